// The roads by which ATA commands reach a drive: method 1, the SMART control codes; method 2,
// the IDE pass-through control code; method 3, ATA commands wrapped in SCSI CDBs (the standard
// ATA PASS-THROUGH (12) and five USB bridge makers' own forms). And the IDENTIFY and
// S.M.A.R.T. commands sent over each.
#pragma once

#include <string>

#include "bench/engine/SPTI.h"
#include "platform/storage/StorageIoctl.h"
#include "platform/win32/Types.h"

// SAT access modes.
constexpr BYTE SAT_MODE_STANDARD = 5;
constexpr BYTE SAT_MODE_SAMSUNG = 6;
constexpr BYTE SAT_MODE_LOGITEC = 7;
constexpr BYTE SAT_MODE_SUNPLUS = 8;
constexpr BYTE SAT_MODE_JMICRON = 9;
constexpr BYTE SAT_MODE_CYPRESS = 10;
// The names of the access methods 1 to 4 and of the SAT modes 5 to 10; empty for 0.
std::string AccessModeName(BYTE mode);

// Direction of a SAT command.
enum class TSATDirection : BYTE { DataIn = 0, DataOut = 1, NoData = 2 };

// A0h for drive 0, B0h for drive 1 (by bit 0).
constexpr BYTE SATDeviceByte(BYTE drive) { return (drive & 1) ? 0xB0 : 0xA0; }

// The task-file registers; the SAT routines use the first seven.
using TATARegs = IDEREGS;

constexpr BYTE ATA_IDENTIFY_DEVICE = 0xEC;
constexpr BYTE ATA_SMART = 0xB0;
constexpr BYTE SMART_READ_DATA = 0xD0;
constexpr BYTE SMART_READ_THRESHOLDS = 0xD1;
constexpr BYTE SMART_EXECUTE_OFFLINE = 0xD4;
constexpr BYTE SMART_READ_LOG = 0xD5;
constexpr BYTE SMART_LOG_SUMMARY_ERROR = 0x01;
constexpr BYTE SMART_LOG_SELF_TEST = 0x06;
constexpr DWORD ATA_SECTOR = 512;
constexpr DWORD SAT_TIMEOUT = 10;  // seconds

// Transports; each raises its failure again with its context. Their reply buffers start out
// zeroed, and a reply that is short or carries the drive's error is a failure.
void SMARTRcvDriveData(HANDLE handle, BYTE driveNumber, const TATARegs& regs, DWORD dataLength,
                       void* dest);
// dest may be null.
void IdePassThrough(HANDLE handle, const TATARegs& regs, DWORD dataLength, void* dest);
void SMARTSendDriveCommand(HANDLE handle, BYTE driveNumber, const TATARegs& regs);
// The mode-5 CDB; only a refused request raises. transferred, when given, receives the bytes
// the drive returned.
BYTE SendATAPassThrough12(HANDLE handle, const TATARegs& regs, void* data, DWORD dataLength,
                          BYTE dataIn, BYTE protocol, BYTE flags, BYTE* senseDest,
                          BYTE& senseLength, TSPTIBuffer* buffer, DWORD* transferred = nullptr);
// Raises ESCSI_ATA_PASS_THROUGH for CHECK CONDITION and "Unknown SAT error" for any other
// status but GOOD.
void ExecuteATAPassThrough12(HANDLE handle, const TATARegs& regs, void* data, DWORD dataLength,
                             BYTE dataIn, BYTE protocol, BYTE flags, TSPTIBuffer* buffer,
                             DWORD* transferred = nullptr);
// Any of the SAT modes; another mode raises "Unknow SAT access mode". A read that returns less
// than asked raises as well.
void SendSATCommand(HANDLE handle, const TATARegs& regs, void* data, DWORD dataLength,
                    TSATDirection direction, BYTE mode, TSPTIBuffer* buffer);

// The CDB a SAT mode builds for the registers, for the modes 5 to 10.
TCdb MakeSATCdb(const TATARegs& regs, TSATDirection direction, BYTE mode);

// Methods 1 and 2: method 0 means the SMART codes, 1 the IDE pass-through; another value
// sends nothing.
void ReadIdentifyIoctl(HANDLE handle, void* dest, BYTE method);
void ReadSMARTDataIoctl(HANDLE handle, void* dest, BYTE method);
void ReadSMARTThresholdsIoctl(HANDLE handle, void* dest, BYTE method);
void ReadErrorLogIoctl(HANDLE handle, void* dest, BYTE method);
void ReadSelfTestLogIoctl(HANDLE handle, void* dest, BYTE method);
void ExecuteOfflineIoctl(HANDLE handle, BYTE subcommand);

// Method 3, with the device's request buffer.
void SATReadIdentify(HANDLE handle, BYTE drive, void* dest, TSPTIBuffer* buffer, BYTE mode,
                     DWORD length);
void SATReadSMARTData(HANDLE handle, BYTE drive, void* dest, TSPTIBuffer* buffer, BYTE mode,
                      DWORD length);
void SATReadSMARTThresholds(HANDLE handle, BYTE drive, void* dest, TSPTIBuffer* buffer, BYTE mode,
                            DWORD length);
void SATReadErrorLog(HANDLE handle, BYTE drive, void* dest, TSPTIBuffer* buffer, BYTE mode,
                     DWORD length);
void SATReadSelfTestLog(HANDLE handle, BYTE drive, void* dest, TSPTIBuffer* buffer, BYTE mode,
                        DWORD length);
void SATExecuteOffline(HANDLE handle, BYTE drive, BYTE subcommand, TSPTIBuffer* buffer, BYTE mode);
