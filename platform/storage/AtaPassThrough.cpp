/*
 * Translates ATA commands to and from their SCSI carriers. BuildAtaPassThrough16 packs a task file
 * into an ATA PASS-THROUGH (16) CDB, and ParseAtaCdb reads a task file back out of the standard
 * CDBs or out of a bridge maker's form. For the result, AtaOutcomeReply writes the registers after
 * a command into descriptor-format sense, and DecodeAtaOutcome reads them back from a reply
 * through FindSenseAtaRegisters. SetFixedSense builds fixed-format sense for other errors. All of
 * these functions are stateless.
 */
#include "platform/storage/AtaPassThrough.h"

#include <algorithm>
#include <span>

#include "platform/storage/SenseData.h"

namespace storage {

namespace {

// CK_COND, bit 5 of byte 2 in both standard CDBs: when set, the drive answers with its registers
// in the sense data.
constexpr BYTE kFlagCheckCondition = 0x20;

// PROTOCOL field values; they go into bits 1 to 4 of CDB byte 1.
enum class AtaProtocol : BYTE { NonData = 3, PioIn = 4, PioOut = 5 };

// Seven consecutive bytes in task-file order; the caller checks that the CDB holds them.
AtaTaskFile RegistersAt(const BYTE* p) {
  return AtaTaskFile{p[0], p[1], p[2], p[3], p[4], p[5], p[6]};
}

}  // namespace

std::array<BYTE, 16> BuildAtaPassThrough16(const AtaTaskFile& tf, DataDirection direction,
                                           bool returnRegisters) {
  std::array<BYTE, 16> cdb{};
  cdb[0] = SCSIOP_ATA_PASSTHROUGH16;
  AtaProtocol protocol = direction == DataDirection::In    ? AtaProtocol::PioIn
                         : direction == DataDirection::Out ? AtaProtocol::PioOut
                                                           : AtaProtocol::NonData;
  // PioIn gives 4 << 1 = 0x08. Bit 0 (EXTEND) stays clear, so this is a 28-bit command.
  cdb[1] = static_cast<BYTE>(static_cast<BYTE>(protocol) << 1);
  // T_LENGTH 2: the count register holds the length, in 512-byte blocks (BYT_BLOK).
  BYTE flags = direction == DataDirection::None ? 0x00 : 0x06;
  if (direction == DataDirection::In) flags |= 0x08;  // T_DIR: to the host
  if (returnRegisters) flags |= kFlagCheckCondition;
  cdb[2] = flags;
  // Only the low byte of each register field is written; the extended bytes 3, 5, 7, 9 and 11 stay
  // zero.
  cdb[4] = tf.features;
  cdb[6] = tf.count;
  cdb[8] = tf.lbaLow;
  cdb[10] = tf.lbaMid;
  cdb[12] = tf.lbaHigh;
  cdb[13] = tf.device;
  cdb[14] = tf.command;
  return cdb;
}

// The caller picks the form. The length checks keep every read inside `length` bytes. The bridge
// forms never set returnRegisters.
std::optional<AtaCdb> ParseAtaCdb(const BYTE* cdb, BYTE length, BridgeForm form) {
  if (length == 0) return std::nullopt;
  switch (form) {
    case BridgeForm::None: return std::nullopt;
    case BridgeForm::Sat:
      // The (12) form carries its seven registers contiguously from byte 3.
      if (cdb[0] == SCSIOP_ATA_PASSTHROUGH12 && length >= 12)
        return AtaCdb{RegistersAt(cdb + 3), (cdb[2] & kFlagCheckCondition) != 0};
      if (cdb[0] == SCSIOP_ATA_PASSTHROUGH16 && length >= 16)
        return AtaCdb{AtaTaskFile{cdb[4], cdb[6], cdb[8], cdb[10], cdb[12], cdb[13], cdb[14]},
                      (cdb[2] & kFlagCheckCondition) != 0};
      return std::nullopt;
    case BridgeForm::Samsung:  // registers as little-endian words
      if (cdb[0] == 0xFE && length == 14)
        return AtaCdb{AtaTaskFile{cdb[2], cdb[4], cdb[6], cdb[8], cdb[10], cdb[12], cdb[13]}};
      return std::nullopt;
    case BridgeForm::Logitec:
      if (cdb[0] == 0xE0 && length == 10 && cdb[9] == 0x4C) return AtaCdb{RegistersAt(cdb + 2)};
      return std::nullopt;
    case BridgeForm::Sunplus:
      if (cdb[0] == 0xF8 && length == 12 && cdb[2] == 0x22) return AtaCdb{RegistersAt(cdb + 5)};
      return std::nullopt;
    case BridgeForm::JMicron:
      if (cdb[0] == 0xDF && length == 12) return AtaCdb{RegistersAt(cdb + 5)};
      return std::nullopt;
    case BridgeForm::Cypress:
      if (cdb[0] == 0x24 && length == 16 && cdb[1] == 0x24) return AtaCdb{RegistersAt(cdb + 6)};
      return std::nullopt;
  }
  // Reached only for a value outside the enumeration.
  return std::nullopt;
}

ScsiReply AtaOutcomeReply(const AtaOutcome& outcome) {
  ScsiReply reply;
  reply.status = SCSISTAT_CHECK_CONDITION;
  auto& s = reply.sense;
  s[0] = SCSI_SENSE_DESCRIPTOR_CURRENT;
  // ERR in the ATA status decides the sense key.
  s[1] =
      (outcome.status & kAtaStatusError) ? SCSI_SENSE_ABORTED_COMMAND : SCSI_SENSE_RECOVERED_ERROR;
  s[2] = SCSI_ADSENSE_NO_SENSE;
  s[3] = SCSI_SENSEQ_ATA_PASS_THROUGH_INFORMATION;
  // Additional length: the 2-byte descriptor header plus its 12 bytes.
  s[7] = 14;
  BYTE* d = s.data() + 8;
  d[0] = SCSI_SENSE_DESCRIPTOR_ATA_STATUS;
  d[1] = 12;
  // Registers go at odd offsets, as the low bytes of each pair; byte 2 (EXTEND) is not set.
  d[3] = outcome.error;
  d[5] = outcome.registers.count;
  d[7] = outcome.registers.lbaLow;
  d[9] = outcome.registers.lbaMid;
  d[11] = outcome.registers.lbaHigh;
  d[12] = outcome.registers.device;
  d[13] = outcome.status;
  // 8 bytes of header plus the 14 additional bytes.
  reply.senseLength = 22;
  return reply;
}

std::optional<AtaOutcome> DecodeAtaOutcome(const ScsiReply& reply) {
  if (reply.status != SCSISTAT_CHECK_CONDITION) return std::nullopt;
  // The span is clipped to the array, so an oversized senseLength cannot read past it.
  const std::optional<SenseAtaRegisters> found = FindSenseAtaRegisters(
      std::span(reply.sense).first(std::min<std::size_t>(reply.senseLength, reply.sense.size())));
  if (!found) return std::nullopt;
  // The sense carries no features or command, so those registers stay zero.
  AtaOutcome outcome;
  outcome.error = found->error;
  outcome.status = found->status;
  outcome.registers.count = found->count;
  outcome.registers.lbaLow = found->lbaLow;
  outcome.registers.lbaMid = found->lbaMid;
  outcome.registers.lbaHigh = found->lbaHigh;
  outcome.registers.device = found->device;
  return outcome;
}

void SetFixedSense(ScsiReply& reply, BYTE key, BYTE asc, BYTE ascq,
                   std::optional<ULONGLONG> information) {
  reply.status = SCSISTAT_CHECK_CONDITION;
  // Clearing first ensures no bytes from an earlier sense survive.
  reply.sense.fill(0);
  auto& s = reply.sense;
  s[0] = SCSI_SENSE_FIXED_CURRENT;
  // An LBA above 32 bits leaves VALID clear and the field zero. For example, 0x12345678 is stored
  // big-endian as 12 34 56 78 in bytes 3 to 6.
  if (information && *information <= 0xFFFFFFFFu) {
    s[0] |= 0x80;  // VALID: the information field is the first failing LBA
    for (int i = 0; i < 4; ++i) s[3 + i] = static_cast<BYTE>(*information >> (24 - 8 * i));
  }
  s[2] = key;
  // Additional length 10 gives 18 bytes in all.
  s[7] = 10;
  s[12] = asc;
  s[13] = ascq;
  reply.senseLength = 18;
}

}  // namespace storage
