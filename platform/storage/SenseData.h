// Sense data after CHECK CONDITION, read the same way by every layer: the fixed (70h/71h) and
// descriptor (72h/73h) formats, their sense key, ASC and ASCQ, and the ATA registers that
// SCSI-to-ATA translation leaves in them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>

#include "platform/storage/ScsiCodes.h"

enum class SenseFormat { Fixed, Descriptor, Unknown };

// By the response code (byte 0 without the VALID bit).
constexpr SenseFormat SenseFormatOf(std::span<const BYTE> sense) {
  if (sense.empty()) return SenseFormat::Unknown;
  switch (sense[0] & 0x7F) {
    case SCSI_SENSE_FIXED_CURRENT:
    case SCSI_SENSE_FIXED_DEFERRED: return SenseFormat::Fixed;
    case SCSI_SENSE_DESCRIPTOR_CURRENT:
    case SCSI_SENSE_DESCRIPTOR_DEFERRED: return SenseFormat::Descriptor;
    default: return SenseFormat::Unknown;
  }
}

// The key comes without the filemark, end-of-medium and length-indicator flags beside it.
struct SenseCodes {
  BYTE key = 0;
  BYTE asc = 0;
  BYTE ascq = 0;
};

// Sense of no known format is read as fixed, the older layout; bytes past the end read as 0.
constexpr SenseCodes DecodeSenseCodes(std::span<const BYTE> sense) {
  const auto at = [sense](std::size_t i) -> BYTE { return i < sense.size() ? sense[i] : 0; };
  if (SenseFormatOf(sense) == SenseFormat::Descriptor)
    return {static_cast<BYTE>(at(1) & 0x0F), at(2), at(3)};
  return {static_cast<BYTE>(at(2) & 0x0F), at(12), at(13)};
}

// The ATA registers after a command that went through SCSI-to-ATA translation.
struct SenseAtaRegisters {
  BYTE error = 0;
  BYTE status = 0;
  BYTE count = 0;
  BYTE lbaLow = 0;
  BYTE lbaMid = 0;
  BYTE lbaHigh = 0;
  BYTE device = 0;
};

// The first ATA Status Return descriptor (09h) that a list of sense descriptors holds whole.
constexpr std::optional<SenseAtaRegisters> FindAtaStatusDescriptor(
    std::span<const BYTE> descriptors) {
  constexpr std::size_t kLength = 14;
  for (std::size_t at = 0; at + kLength <= descriptors.size(); at += 2u + descriptors[at + 1]) {
    if (descriptors[at] != SCSI_SENSE_DESCRIPTOR_ATA_STATUS) continue;
    const auto d = descriptors.subspan(at, kLength);
    return SenseAtaRegisters{d[3], d[13], d[5], d[7], d[9], d[11], d[12]};
  }
  return std::nullopt;
}

// The ATA registers in sense data: the ATA Status Return descriptor of descriptor sense, or
// the information field of fixed sense marked "ATA pass-through information available"
// (ASC/ASCQ 00h/1Dh), which holds error, status, device and count only.
constexpr std::optional<SenseAtaRegisters> FindSenseAtaRegisters(std::span<const BYTE> sense) {
  constexpr std::size_t kDescriptorsStart = 8;
  switch (SenseFormatOf(sense)) {
    case SenseFormat::Descriptor: {
      if (sense.size() < kDescriptorsStart) return std::nullopt;
      const std::size_t listed = std::min<std::size_t>(sense[7], sense.size() - kDescriptorsStart);
      return FindAtaStatusDescriptor(sense.subspan(kDescriptorsStart, listed));
    }
    case SenseFormat::Fixed: {
      if (sense.size() < 14 || sense[12] != SCSI_ADSENSE_NO_SENSE ||
          sense[13] != SCSI_SENSEQ_ATA_PASS_THROUGH_INFORMATION)
        return std::nullopt;
      SenseAtaRegisters registers;
      registers.error = sense[3];
      registers.status = sense[4];
      registers.device = sense[5];
      registers.count = sense[6];
      return registers;
    }
    case SenseFormat::Unknown: break;
  }
  return std::nullopt;
}
