/*
 * Sends ATA commands to a drive over three roads and turns each failure into an exception with a
 * context line. The SMART control codes and the IDE pass-through control code each pack the
 * registers into a Win32 buffer and call DeviceIoControl, then check the driver status, the
 * drive's error bit and the reply length. For SAT, MakeSATCdb lays the seven registers into the
 * CDB a mode needs and SendSATCommand sends it through the SPTI layer: the standard mode with its
 * sense handling, the vendor modes as plain pass-through. The named reads at the end only choose
 * the registers and the error context.
 */
#include "bench/engine/ATATransports.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/ssScsiDefs.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Files.h"

namespace {

// Indexed by the access method or SAT mode number, so index 5 is SAT_MODE_STANDARD and index 10 is
// SAT_MODE_CYPRESS; AccessModeName guards the bound.
constexpr const char* kAccessModeNames[11] = {"",
                                              "IDE PASS THROUGH",
                                              "ATA PASS THROUGH",
                                              "SMART PASS THROUGH",
                                              "SCSI PASS THROUGH",
                                              "SAT PASS THROUGH",
                                              "SAMSUNG SAT PASS THROUGH",
                                              "LOGITEC SAT PASS THROUGH",
                                              "SUNPLUS SAT PASS THROUGH",
                                              "JMICRON SAT PASS THROUGH",
                                              "CYPRESS SAT PASS THROUGH"};

constexpr BYTE kDevice0 = 0xA0;
// The SMART input is sent without its data buffer, and both reply headers are measured up to where
// the data begins, so the buffer sizes below add the data length to these offsets.
constexpr DWORD kSmartInSize = offsetof(SENDCMDINPARAMS, bBuffer);
constexpr DWORD kSmartOutHeader = offsetof(SENDCMDOUTPARAMS, bBuffer);
constexpr DWORD kIdeHeader = offsetof(IDE_PASS_THROUGH_BUFFER, DataBuffer);
constexpr BYTE kAtaStatusError = 0x01;

// The seven registers in the order the CDBs carry them.
std::array<BYTE, 7> RegisterBytes(const TATARegs& regs) {
  // Features comes first and command last; CdbWith and the Samsung layout both depend on this
  // order.
  return {regs.bFeaturesReg, regs.bSectorCountReg, regs.bSectorNumberReg, regs.bCylLowReg,
          regs.bCylHighReg,  regs.bDriveHeadReg,   regs.bCommandReg};
}

// Copies the head bytes from byte 0, then the seven register bytes from regsAt, and sets the CDB
// length. For example, the 12-byte standard form holds opcode, protocol and flags in bytes 0 to 2
// and the registers in bytes 3 to 9.
TCdb CdbWith(std::initializer_list<BYTE> head, BYTE length, const TATARegs& regs, size_t regsAt) {
  TCdb cdb;
  cdb.Length = length;
  std::copy(head.begin(), head.end(), cdb.Bytes.begin());
  const auto bytes = RegisterBytes(regs);
  std::copy(bytes.begin(), bytes.end(), cdb.Bytes.begin() + regsAt);
  return cdb;
}

BYTE DataInOf(TSATDirection direction) {
  // NoData gets the data-in value as well; SATExecuteOffline pairs it with a null buffer and a
  // length of 0.
  return direction == TSATDirection::DataOut ? SCSI_IOCTL_DATA_OUT : SCSI_IOCTL_DATA_IN;
}

TATARegs IdentifyRegs(BYTE count, BYTE device) {
  // IDENTIFY uses only the count and device registers; the ioctl reads pass a count of 0, the SAT
  // reads a count of 1.
  return {0, count, 0, 0, 0, device, ATA_IDENTIFY_DEVICE, 0};
}

TATARegs SmartRegs(BYTE feature, BYTE count, BYTE lbaLow, BYTE device) {
  return {feature, count, lbaLow, 0x4F, 0xC2, device, ATA_SMART, 0};
}

// Always asks for one 512-byte sector. A method other than 0 or 1 sends nothing and leaves dest as
// it was, and any transport failure is raised again under context.
void IoctlRead(HANDLE handle, const TATARegs& regs, void* dest, BYTE method, const char* context) {
  try {
    if (method == 0) {
      SMARTRcvDriveData(handle, 0, regs, ATA_SECTOR, dest);
    } else if (method == 1) {
      IdePassThrough(handle, regs, ATA_SECTOR, dest);
    }
  } catch (const std::exception& e) {
    RaiseWithContext(context, e);
  }
}

std::string Hex2(BYTE value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Two uppercase hex digits and an h suffix, so 0x51 gives "51h".
  return {kDigits[value >> 4], kDigits[value & 0x0F], 'h'};
}

// Only a complete reply is data: a short one would hand over what the buffer held before.
void RequireFullReply(DWORD received, DWORD asked) {
  // Equal or larger counts pass, so a read that asks for 0 bytes never fails here.
  if (received < asked)
    throw Exception("Short reply: " + std::to_string(received) + " of " + std::to_string(asked) +
                    " bytes");
}

// The input of the SMART control codes: the registers and the drive number.
std::array<BYTE, kSmartInSize> SmartInput(BYTE driveNumber, const TATARegs& regs) {
  std::array<BYTE, kSmartInSize> in{};
  // The array is value-initialised, so every field except the registers and the drive number is
  // zero.
  std::memcpy(in.data() + offsetof(SENDCMDINPARAMS, irDriveRegs), &regs, sizeof regs);
  in[offsetof(SENDCMDINPARAMS, bDriveNumber)] = driveNumber;
  return in;
}

// A call that succeeds may still carry the drive's refusal in the returned registers.
void RequireNoDriveError(BYTE status, BYTE error) {
  // Bit 0 of the returned status register is the ATA error bit; the error register then gives the
  // reason.
  if (status & kAtaStatusError)
    throw Exception("The drive aborted the command: status " + Hex2(status) + ", error " +
                    Hex2(error));
}

// The header of a SMART control code's reply, once its driver status says the command ran.
SENDCMDOUTPARAMS RequireDriverSuccess(const BYTE* reply) {
  SENDCMDOUTPARAMS header;
  // Only the header is copied out; the data stays in the caller's buffer.
  std::memcpy(&header, reply, kSmartOutHeader);
  if (header.DriverStatus.bDriverError != SMART_NO_ERROR)
    throw Exception("The command failed: driver error " +
                    std::to_string(header.DriverStatus.bDriverError) + ", drive error " +
                    Hex2(header.DriverStatus.bIDEError));
  return header;
}

// What a reply holds past its header, by the size the driver returned.
DWORD ReceivedPast(DWORD returned, DWORD header) {
  // Clamped at 0 so that a reply smaller than its header cannot wrap the unsigned subtraction.
  return returned > header ? returned - header : 0;
}

// Sends one SAT command and raises its failure again under the command's own context.
void SATCommand(HANDLE handle, const TATARegs& regs, void* data, DWORD length,
                TSATDirection direction, TSPTIBuffer* buffer, BYTE mode, const char* context) {
  try {
    SendSATCommand(handle, regs, data, length, direction, mode, buffer);
  } catch (const std::exception& e) {
    RaiseWithContext(context, e);
  }
}

}  // namespace

// Modes 11 and above give an empty name instead of reading past the table.
std::string AccessModeName(BYTE mode) { return mode < 11 ? kAccessModeNames[mode] : ""; }

void SMARTRcvDriveData(HANDLE handle, BYTE driveNumber, const TATARegs& regs, DWORD dataLength,
                       void* dest) {
  try {
    auto in = SmartInput(driveNumber, regs);
    // Header plus data, zero-filled so that any part the driver does not write holds zeros.
    std::vector<BYTE> out(kSmartOutHeader + dataLength, 0);
    // The first DWORD of the reply header is its cBufferSize field, preset here to the expected
    // data length.
    std::memcpy(out.data(), &dataLength, sizeof dataLength);
    DWORD returned = 0;
    Win32Check(DeviceIoControl(handle, SMART_RCV_DRIVE_DATA, in.data(), kSmartInSize, out.data(),
                               static_cast<DWORD>(out.size()), &returned, nullptr));
    const SENDCMDOUTPARAMS reply = RequireDriverSuccess(out.data());
    // The received count is the smaller of the bytes the returned size leaves past the header and
    // the driver's cBufferSize. With 512 asked, a reply of the header plus 100 bytes gives 100 and
    // raises.
    RequireFullReply(std::min(ReceivedPast(returned, kSmartOutHeader), reply.cBufferSize),
                     dataLength);
    std::memcpy(dest, out.data() + kSmartOutHeader, dataLength);
  } catch (const std::exception& e) {
    RaiseWithContext("ATA Command sending error (data receiving, method 1)", e);
  }
}

void IdePassThrough(HANDLE handle, const TATARegs& regs, DWORD dataLength, void* dest) {
  try {
    // One buffer serves as both input and output: the registers go first, and DataBufferSize tells
    // the driver how many data bytes follow.
    std::vector<BYTE> buffer(dataLength + 16, 0);
    std::memcpy(buffer.data(), &regs, sizeof regs);
    std::memcpy(buffer.data() + offsetof(IDE_PASS_THROUGH_BUFFER, DataBufferSize), &dataLength,
                sizeof dataLength);
    DWORD returned = 0;
    Win32Check(DeviceIoControl(handle, IOCTL_IDE_PASS_THROUGH, buffer.data(),
                               static_cast<DWORD>(buffer.size()), buffer.data(),
                               static_cast<DWORD>(buffer.size()), &returned, nullptr));
    IDE_PASS_THROUGH_BUFFER reply;
    std::memcpy(&reply, buffer.data(), kIdeHeader);
    // On return the command register holds the drive's status and the features register holds its
    // error, hence this argument order.
    RequireNoDriveError(reply.IdeReg.bCommandReg, reply.IdeReg.bFeaturesReg);
    RequireFullReply(std::min<DWORD>(ReceivedPast(returned, kIdeHeader), reply.DataBufferSize),
                     dataLength);
    // A null dest discards the data once the checks have passed.
    if (dest) std::memcpy(dest, buffer.data() + kIdeHeader, dataLength);
  } catch (const std::exception& e) {
    RaiseWithContext("ATA Command sending error (data receiving, method 2)", e);
  }
}

void SMARTSendDriveCommand(HANDLE handle, BYTE driveNumber, const TATARegs& regs) {
  try {
    auto in = SmartInput(driveNumber, regs);
    // The reply has room for the header and one byte, since this command moves no data.
    std::array<BYTE, kSmartOutHeader + 1> out{};
    DWORD returned = 0;
    Win32Check(DeviceIoControl(handle, SMART_SEND_DRIVE_COMMAND, in.data(), kSmartInSize,
                               out.data(), static_cast<DWORD>(out.size()), &returned, nullptr));
    // The returned header is not used; only its driver status is checked.
    RequireDriverSuccess(out.data());
  } catch (const std::exception& e) {
    RaiseWithContext("ATA Command sending error (method 1)", e);
  }
}

BYTE SendATAPassThrough12(HANDLE handle, const TATARegs& regs, void* data, DWORD dataLength,
                          BYTE dataIn, BYTE protocol, BYTE flags, BYTE* senseDest,
                          BYTE& senseLength, TSPTIBuffer* buffer, DWORD* transferred) {
  // The registers fill bytes 3 to 9 of the 12-byte CDB.
  TCdb cdb = CdbWith({SCSIOP_ATA_PASSTHROUGH12, protocol, flags}, 12, regs, 3);
  DWORD received = 0;
  try {
    const BYTE status = SendPassThrough(handle, cdb, data, dataLength, dataIn, senseDest,
                                        senseLength, SAT_TIMEOUT, buffer, received);
    // Filled only when the send returns; a failing send raises before this point.
    if (transferred) *transferred = received;
    return status;
  } catch (const std::exception& e) {
    RaiseWithContext("ATA Command sending error (method 3)", e);
  }
}

void ExecuteATAPassThrough12(HANDLE handle, const TATARegs& regs, void* data, DWORD dataLength,
                             BYTE dataIn, BYTE protocol, BYTE flags, TSPTIBuffer* buffer,
                             DWORD* transferred) {
  TSenseBuffer sense{};
  BYTE senseLength = 0;
  const BYTE status = SendATAPassThrough12(handle, regs, data, dataLength, dataIn, protocol, flags,
                                           sense.data(), senseLength, buffer, transferred);
  // GOOD means the command ran. CHECK CONDITION carries the sense data into the exception, and any
  // other status raises a generic error.
  if (status == SCSISTAT_GOOD) return;
  if (status == SCSISTAT_CHECK_CONDITION) throw ESCSI_ATA_PASS_THROUGH(u"", sense, status);
  throw Exception("Unknown SAT error");
}

TCdb MakeSATCdb(const TATARegs& regs, TSATDirection direction, BYTE mode) {
  switch (mode) {
    case SAT_MODE_STANDARD: {
      // The protocol byte follows the direction, and the flags differ only for data-in.
      // SendSATCommand reads both back from bytes 1 and 2 of this CDB.
      const BYTE protocol = direction == TSATDirection::DataIn    ? 0x08
                            : direction == TSATDirection::DataOut ? 0x0A
                                                                  : 0x06;
      const BYTE flags = direction == TSATDirection::DataIn ? 0x0E : 0x06;
      return CdbWith({SCSIOP_ATA_PASSTHROUGH12, protocol, flags}, 12, regs, 3);
    }
    case SAT_MODE_SAMSUNG: {
      // An empty register set is passed so that CdbWith contributes only the two head bytes; the
      // registers are then laid out by hand.
      TCdb cdb = CdbWith({0xFE, 0x00}, 14, TATARegs{}, 2);
      const auto bytes = RegisterBytes(regs);
      // For example, features goes to byte 2, count to 4, sector number to 6, cylinder low to 8
      // and cylinder high to 10.
      for (int i = 0; i < 5; ++i) cdb.Bytes[2 + 2 * i] = bytes[i];  // 16-bit words, high byte 0
      cdb.Bytes[12] = regs.bDriveHeadReg;
      cdb.Bytes[13] = regs.bCommandReg;
      return cdb;
    }
    case SAT_MODE_LOGITEC: {
      // The registers occupy bytes 2 to 8 of a 10-byte CDB, with a fixed value in byte 9.
      TCdb cdb = CdbWith({0xE0, 0x00}, 10, regs, 2);
      cdb.Bytes[9] = 0x4C;
      return cdb;
    }
    // Sunplus and JMicron both put the registers in bytes 5 to 11 of a 12-byte CDB; Cypress puts
    // them in bytes 6 to 12 of a 16-byte one.
    case SAT_MODE_SUNPLUS: return CdbWith({0xF8, 0x00, 0x22, 0x10, 0x01}, 12, regs, 5);
    case SAT_MODE_JMICRON: return CdbWith({0xDF, 0x10, 0x00, 0x02, 0x00}, 12, regs, 5);
    case SAT_MODE_CYPRESS: return CdbWith({0x24, 0x24, 0x00, 0xBE, 0x01, 0x00}, 16, regs, 6);
    // Raised before anything is sent, which also keeps SendSATCommand's context index within its
    // five entries.
    default: throw Exception("Unknow SAT access mode");
  }
}

void SendSATCommand(HANDLE handle, const TATARegs& regs, void* data, DWORD dataLength,
                    TSATDirection direction, BYTE mode, TSPTIBuffer* buffer) {
  const TCdb cdb = MakeSATCdb(regs, direction, mode);
  // Only reads are length-checked; writes and non-data commands ask for 0 bytes and cannot fail
  // the check.
  const DWORD asked = direction == TSATDirection::DataIn ? dataLength : 0;
  DWORD transferred = 0;
  if (mode == SAT_MODE_STANDARD) {
    // The standard mode rebuilds its CDB inside ExecuteATAPassThrough12 from the protocol and
    // flags taken out of the CDB built here, and so gets its sense handling.
    ExecuteATAPassThrough12(handle, regs, data, dataLength, DataInOf(direction), cdb.Bytes[1],
                            cdb.Bytes[2], buffer, &transferred);
    RequireFullReply(transferred, asked);
    return;
  }
  static constexpr const char* kVendorContexts[] = {
      "Samsung SAT command sending error", "Logitec SAT command sending error",
      "Sunplus SAT command sending error", "JMicron SAT command sending error",
      "Cypress SAT command sending error"};
  try {
    ExecutePassThrough(handle, cdb, data, dataLength, DataInOf(direction), SAT_TIMEOUT, buffer,
                       &transferred);
    RequireFullReply(transferred, asked);
  } catch (const std::exception& e) {
    // Modes 6 to 10 index entries 0 to 4; for example, SAT_MODE_JMICRON selects the JMicron
    // context.
    RaiseWithContext(kVendorContexts[mode - SAT_MODE_SAMSUNG], e);
  }
}

void ReadIdentifyIoctl(HANDLE handle, void* dest, BYTE method) {
  // The ioctl reads always address device A0h, unlike the SAT reads, which take a drive number.
  IoctlRead(handle, IdentifyRegs(0, kDevice0), dest, method, "IDE(ATA) HDD ID reading error");
}

void ReadSMARTDataIoctl(HANDLE handle, void* dest, BYTE method) {
  IoctlRead(handle, SmartRegs(SMART_READ_DATA, 1, 0, kDevice0), dest, method,
            "S.M.A.R.T. data (attibutes) reading error");
}

void ReadSMARTThresholdsIoctl(HANDLE handle, void* dest, BYTE method) {
  IoctlRead(handle, SmartRegs(SMART_READ_THRESHOLDS, 1, 0, kDevice0), dest, method,
            "S.M.A.R.T. data (treshholdes) reading error");
}

void ReadErrorLogIoctl(HANDLE handle, void* dest, BYTE method) {
  // The log reads select the log through the LBA-low register: the summary error log or the
  // self-test log.
  IoctlRead(handle, SmartRegs(SMART_READ_LOG, 1, SMART_LOG_SUMMARY_ERROR, kDevice0), dest, method,
            "S.M.A.R.T. summary error log reading error");
}

void ReadSelfTestLogIoctl(HANDLE handle, void* dest, BYTE method) {
  IoctlRead(handle, SmartRegs(SMART_READ_LOG, 1, SMART_LOG_SELF_TEST, kDevice0), dest, method,
            "S.M.A.R.T. self test log reading error");
}

void ExecuteOfflineIoctl(HANDLE handle, BYTE subcommand) {
  try {
    // The subcommand travels in the LBA-low register, with drive number 0.
    SMARTSendDriveCommand(handle, 0, SmartRegs(SMART_EXECUTE_OFFLINE, 1, subcommand, kDevice0));
  } catch (const std::exception& e) {
    RaiseWithContext("S.M.A.R.T. Self Test Error", e);
  }
}

void SATReadIdentify(HANDLE handle, BYTE drive, void* dest, TSPTIBuffer* buffer, BYTE mode,
                     DWORD length) {
  // SATDeviceByte picks A0h or B0h by bit 0 of drive; length is the number of bytes to read into
  // dest.
  SATCommand(handle, IdentifyRegs(1, SATDeviceByte(drive)), dest, length, TSATDirection::DataIn,
             buffer, mode, "ATA Identify read error");
}

void SATReadSMARTData(HANDLE handle, BYTE drive, void* dest, TSPTIBuffer* buffer, BYTE mode,
                      DWORD length) {
  SATCommand(handle, SmartRegs(SMART_READ_DATA, 1, 0, SATDeviceByte(drive)), dest, length,
             TSATDirection::DataIn, buffer, mode, "S.M.A.R.T. attributes read error");
}

void SATReadSMARTThresholds(HANDLE handle, BYTE drive, void* dest, TSPTIBuffer* buffer, BYTE mode,
                            DWORD length) {
  SATCommand(handle, SmartRegs(SMART_READ_THRESHOLDS, 1, 0, SATDeviceByte(drive)), dest, length,
             TSATDirection::DataIn, buffer, mode, "S.M.A.R.T. thresholds read error");
}

void SATReadErrorLog(HANDLE handle, BYTE drive, void* dest, TSPTIBuffer* buffer, BYTE mode,
                     DWORD length) {
  SATCommand(handle, SmartRegs(SMART_READ_LOG, 1, SMART_LOG_SUMMARY_ERROR, SATDeviceByte(drive)),
             dest, length, TSATDirection::DataIn, buffer, mode,
             "S.M.A.R.T. summary error log reading error");
}

void SATReadSelfTestLog(HANDLE handle, BYTE drive, void* dest, TSPTIBuffer* buffer, BYTE mode,
                        DWORD length) {
  SATCommand(handle, SmartRegs(SMART_READ_LOG, 1, SMART_LOG_SELF_TEST, SATDeviceByte(drive)), dest,
             length, TSATDirection::DataIn, buffer, mode, "S.M.A.R.T. self test log reading error");
}

void SATExecuteOffline(HANDLE handle, BYTE drive, BYTE subcommand, TSPTIBuffer* buffer, BYTE mode) {
  // Count 0, no data buffer and the NoData direction, so SendSATCommand asks for 0 bytes and skips
  // the length check.
  SATCommand(handle, SmartRegs(SMART_EXECUTE_OFFLINE, 0, subcommand, SATDeviceByte(drive)), nullptr,
             0, TSATDirection::NoData, buffer, mode, "S.M.A.R.T. execute off-line immediate error");
}
