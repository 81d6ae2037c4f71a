// ATA commands wrapped in SCSI CDBs: the standard ATA PASS-THROUGH (12) and (16) forms, the
// USB bridge makers' own forms, and the ATA status the drive returns in the sense data.
#pragma once

#include <array>
#include <optional>

#include "platform/storage/DriveBackend.h"
#include "platform/win32/Types.h"

namespace storage {

// The seven task-file registers of a 28-bit ATA command, in the order the CDBs carry them.
struct AtaTaskFile {
  BYTE features = 0;
  BYTE count = 0;
  BYTE lbaLow = 0;
  BYTE lbaMid = 0;
  BYTE lbaHigh = 0;
  BYTE device = 0;
  BYTE command = 0;
};

constexpr BYTE kAtaIdentify = 0xEC;
constexpr BYTE kAtaSmart = 0xB0;
constexpr BYTE kAtaStatusError = 0x01;
constexpr BYTE kAtaStatusReady = 0x50;  // DRDY and DSC: a command completed without error
constexpr BYTE kAtaErrorAbort = 0x04;
// SMART subcommands, in the features register of a SMART (B0h) command.
constexpr BYTE kSmartReadData = 0xD0;
constexpr BYTE kSmartReadThresholds = 0xD1;
constexpr BYTE kSmartAutosave = 0xD2;
constexpr BYTE kSmartExecuteOffline = 0xD4;
constexpr BYTE kSmartReadLog = 0xD5;
constexpr BYTE kSmartEnable = 0xD8;
constexpr BYTE kSmartDisable = 0xD9;
constexpr BYTE kSmartReturnStatus = 0xDA;

// Which CDB form a drive (or the bridge in front of it) understands.
enum class BridgeForm { None, Sat, Samsung, Logitec, Sunplus, JMicron, Cypress };

// An ATA command read back out of a CDB.
struct AtaCdb {
  AtaTaskFile taskFile;
  bool returnRegisters = false;  // CK_COND: answer with the registers in the sense data
};

// ATA PASS-THROUGH (16) for one command, PIO in 512-byte blocks counted by the count register
// when data moves, non-data otherwise.
std::array<BYTE, 16> BuildAtaPassThrough16(const AtaTaskFile& taskFile, DataDirection direction,
                                           bool returnRegisters);

// The ATA command a CDB carries in the given form, or nothing when the CDB is not of it.
// The standard form accepts both (12) and (16).
std::optional<AtaCdb> ParseAtaCdb(const BYTE* cdb, BYTE cdbLength, BridgeForm form);

// The registers after an ATA command, as the ATA Status Return sense descriptor carries them.
struct AtaOutcome {
  BYTE error = 0;
  BYTE status = kAtaStatusReady;
  AtaTaskFile registers;  // count, LBA and device after the command
};

// Descriptor-format sense (72h) with the ATA Status Return descriptor (09h). A failed command
// (ERR in status) is ABORTED COMMAND, a requested register return RECOVERED ERROR; both carry
// ASC/ASCQ 00h/1Dh.
ScsiReply AtaOutcomeReply(const AtaOutcome& outcome);

// The ATA registers in a reply's sense data, from either sense format; nothing when the sense
// does not carry them.
std::optional<AtaOutcome> DecodeAtaOutcome(const ScsiReply& reply);

// Fills sense data for CHECK CONDITION: fixed format with the given key, ASC and ASCQ, and the
// information field when information is given and fits 32 bits.
void SetFixedSense(ScsiReply& reply, BYTE key, BYTE asc, BYTE ascq,
                   std::optional<ULONGLONG> information = std::nullopt);

}  // namespace storage
