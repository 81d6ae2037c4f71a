// How sense data of either format is read: its codes and the ATA registers it carries.
#include "platform/storage/SenseData.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "platform/storage/AtaPassThrough.h"

namespace {

using Bytes = std::vector<BYTE>;

// Builds 18 bytes of fixed-format sense. The response code goes in byte 0 and the key byte in byte
// 2, with the key in the low nibble and flags above it. Byte 7 holds an additional length of 10,
// so the sense ends at 18; ASC goes in byte 12 and ASCQ in 13.
Bytes Fixed(BYTE code, BYTE keyByte, BYTE asc, BYTE ascq) {
  Bytes sense(18);
  sense[0] = code;
  sense[2] = keyByte;
  sense[7] = 10;
  sense[12] = asc;
  sense[13] = ascq;
  return sense;
}

// Builds an 8-byte descriptor-format header with key, ASC and ASCQ in bytes 1 to 3. Byte 7 stays 0
// until descriptors are appended.
Bytes Descriptor(BYTE code, BYTE key, BYTE asc, BYTE ascq) {
  Bytes sense(8);
  sense[0] = code;
  sense[1] = key;
  sense[2] = asc;
  sense[3] = ascq;
  return sense;
}

// Appends a descriptor of `length` bytes in all (code and additional length included).
Bytes& Append(Bytes& sense, BYTE code, std::size_t length) {
  const std::size_t at = sense.size();
  sense.resize(at + length);
  sense[at] = code;
  // A descriptor's byte 1 counts the bytes after it, so a 14-byte descriptor carries 12.
  sense[at + 1] = static_cast<BYTE>(length - 2);
  // Keeps header byte 7 equal to the number of bytes after the header: one 14-byte ATA descriptor
  // makes it 14.
  sense[7] = static_cast<BYTE>(sense.size() - 8);
  return sense;
}

// An ATA Status Return descriptor with distinct registers.
Bytes& AppendAta(Bytes& sense) {
  const std::size_t at = sense.size();
  Append(sense, SCSI_SENSE_DESCRIPTOR_ATA_STATUS, 14);
  const BYTE registers[] = {0x04, 0x05, 0x06, 0x07, 0x08, 0x40, 0x51};
  // Error goes at offset 3, and count and the LBA low, mid and high bytes at the odd offsets 5 to
  // 11. Device goes at 12 and status at 13; the even offsets between stay 0.
  for (std::size_t i = 0; i < 5; ++i) sense[at + 3 + 2 * i] = registers[i];
  sense[at + 12] = registers[5];
  sense[at + 13] = registers[6];
  return sense;
}

TEST(SenseData, CodesOfEitherFormat) {
  // F1h is 71h with the VALID bit set, still fixed format, and E4h in byte 2 leaves key 4. Codes
  // 00h and 7Fh are no known format yet are read with the fixed layout. Three bytes yield only the
  // key, and no bytes yield zeros.
  const struct {
    const char* what;
    Bytes sense;
    SenseFormat format;
    SenseCodes codes;
  } cases[] = {
      {"fixed", Fixed(0x70, 0x03, 0x11, 0x00), SenseFormat::Fixed, {0x03, 0x11, 0x00}},
      {"deferred, VALID", Fixed(0xF1, 0x05, 0x24, 0x00), SenseFormat::Fixed, {0x05, 0x24, 0}},
      {"flags beside the key", Fixed(0x70, 0xE4, 0x44, 0x01), SenseFormat::Fixed, {4, 0x44, 1}},
      {"descriptor", Descriptor(0x72, 0x0B, 0x00, 0x1D), SenseFormat::Descriptor, {11, 0, 0x1D}},
      {"deferred", Descriptor(0x73, 0x02, 0x04, 0x02), SenseFormat::Descriptor, {2, 4, 2}},
      // Sense of no known format is read as fixed.
      {"no response code", Fixed(0x00, 0x06, 0x29, 0x00), SenseFormat::Unknown, {6, 0x29, 0}},
      {"vendor's format", Fixed(0x7F, 0x01, 0x17, 0x01), SenseFormat::Unknown, {1, 0x17, 1}},
      {"bytes missing", Bytes{0x70, 0, 0x03}, SenseFormat::Fixed, {0x03, 0, 0}},
      {"nothing", Bytes{}, SenseFormat::Unknown, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SenseFormatOf(c.sense), c.format) << c.what;
    const SenseCodes codes = DecodeSenseCodes(c.sense);
    EXPECT_EQ(codes.key, c.codes.key) << c.what;
    EXPECT_EQ(codes.asc, c.codes.asc) << c.what;
    EXPECT_EQ(codes.ascq, c.codes.ascq) << c.what;
  }
}

TEST(SenseData, AtaRegistersOfEitherFormat) {
  Bytes descriptor = Descriptor(0x72, 0x01, 0x00, 0x1D);
  AppendAta(descriptor);
  // A 4-byte descriptor of code 0 stands before the ATA one, so the search must step over it by
  // its length.
  Bytes behindAnother = Descriptor(0x72, 0x0B, 0x00, 0x1D);
  Append(behindAnother, 0x00, 4);
  AppendAta(behindAnother);
  Bytes cutShort = descriptor;  // the list's length leaves the ATA descriptor incomplete
  // Byte 7 set to 13 instead of 14 ends the list one byte before the ATA descriptor ends.
  cutShort[7] = 13;
  Bytes truncated = descriptor;  // fewer bytes arrived than the list states
  // 21 bytes, against the 22 that the header promises.
  truncated.resize(21);
  Bytes otherOnly = Descriptor(0x72, 0x03, 0x11, 0x00);
  Append(otherOnly, 0x00, 12);
  // ASC 00h with ASCQ 1Dh announces ATA pass-through information, which fixed sense carries in its
  // information bytes 3 to 6.
  Bytes fixed = Fixed(0x70, 0x01, 0x00, 0x1D);
  fixed[3] = 0x04;  // error, status, device, count
  fixed[4] = 0x51;
  fixed[5] = 0x40;
  fixed[6] = 0x05;
  Bytes fixedOtherCode = fixed;
  // ASCQ 0 no longer announces ATA information.
  fixedOtherCode[13] = 0x00;
  Bytes fixedShort = fixed;
  // 13 bytes end before the ASCQ.
  fixedShort.resize(13);
  Bytes noCode = descriptor;
  noCode[0] = 0x00;

  const SenseAtaRegisters full{0x04, 0x51, 0x05, 0x06, 0x07, 0x08, 0x40};
  // From fixed sense only error, status, count and device are expected; the LBA registers read 0.
  const SenseAtaRegisters fromFixed{0x04, 0x51, 0x05, 0, 0, 0, 0x40};
  const struct {
    const char* what;
    Bytes sense;
    std::optional<SenseAtaRegisters> registers;
  } cases[] = {
      {"descriptor", descriptor, full},
      {"descriptor behind another", behindAnother, full},
      {"descriptor cut short by the list's length", cutShort, std::nullopt},
      {"descriptor cut short by the bytes", truncated, std::nullopt},
      {"other descriptors only", otherOnly, std::nullopt},
      {"fixed with ATA information", fixed, fromFixed},
      {"fixed without it", fixedOtherCode, std::nullopt},
      {"fixed too short for ASC/ASCQ", fixedShort, std::nullopt},
      {"no response code", noCode, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<SenseAtaRegisters> found = FindSenseAtaRegisters(c.sense);
    // ASSERT ends the case before an absent result could be dereferenced.
    ASSERT_EQ(found.has_value(), c.registers.has_value()) << c.what;
    if (!found) continue;
    EXPECT_EQ(found->error, c.registers->error) << c.what;
    EXPECT_EQ(found->status, c.registers->status) << c.what;
    EXPECT_EQ(found->count, c.registers->count) << c.what;
    EXPECT_EQ(found->lbaLow, c.registers->lbaLow) << c.what;
    EXPECT_EQ(found->lbaMid, c.registers->lbaMid) << c.what;
    EXPECT_EQ(found->lbaHigh, c.registers->lbaHigh) << c.what;
    EXPECT_EQ(found->device, c.registers->device) << c.what;
  }
}

// What the emulated drive answers for an ATA command reads back as the registers it put there.
TEST(SenseData, AtaOutcomeReadsBackThroughTheReply) {
  storage::AtaOutcome sent;
  sent.error = storage::kAtaErrorAbort;
  sent.status = 0x51;
  sent.registers = storage::AtaTaskFile{0, 0x05, 0x06, 0x07, 0x08, 0x40, 0};
  // AtaOutcomeReply encodes the outcome as a reply, and DecodeAtaOutcome must recover each
  // register from it.
  const storage::ScsiReply reply = storage::AtaOutcomeReply(sent);
  const std::optional<storage::AtaOutcome> read = storage::DecodeAtaOutcome(reply);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->error, sent.error);
  EXPECT_EQ(read->status, sent.status);
  EXPECT_EQ(read->registers.count, 0x05);
  EXPECT_EQ(read->registers.lbaLow, 0x06);
  EXPECT_EQ(read->registers.lbaMid, 0x07);
  EXPECT_EQ(read->registers.lbaHigh, 0x08);
  EXPECT_EQ(read->registers.device, 0x40);

  storage::ScsiReply fixed;
  // The information value packs error 04h, status 51h, device 40h and count 05h in the byte order
  // of the fixed layout, as the checks below read back.
  storage::SetFixedSense(fixed, SCSI_SENSE_RECOVERED_ERROR, SCSI_ADSENSE_NO_SENSE,
                         SCSI_SENSEQ_ATA_PASS_THROUGH_INFORMATION, 0x04514005);
  const std::optional<storage::AtaOutcome> fromFixed = storage::DecodeAtaOutcome(fixed);
  ASSERT_TRUE(fromFixed);
  EXPECT_EQ(fromFixed->error, 0x04);
  EXPECT_EQ(fromFixed->status, 0x51);
  EXPECT_EQ(fromFixed->registers.device, 0x40);
  EXPECT_EQ(fromFixed->registers.count, 0x05);

  // Only the status changes, and the same sense is then no longer decoded.
  fixed.status = SCSISTAT_GOOD;
  EXPECT_FALSE(storage::DecodeAtaOutcome(fixed)) << "only CHECK CONDITION carries sense";
}

}  // namespace
