/*
 * Tests sense-data decoding. Helpers build fixed and descriptor sense buffers byte by byte, and
 * the tests check the texts for sense keys, sense codes and ATA registers, the messages of
 * ESCSIError and ESCSI_ATA_PASS_THROUGH, and how RaiseWithContext, RaiseSCSIContext and
 * RaiseSPTIContext chain context onto an error. A message grows as "outer; inner; original", while
 * kind, status, sense and Win32 code survive every layer.
 */
#include "common/ssScsiDefs.h"

#include <gtest/gtest.h>

#include "common/ssDiskAccessTypes.h"
#include "platform/win32/Errors.h"

namespace {

// Fixed format puts the response code at byte 0, the key at byte 2, and ASC and ASCQ at 12 and 13;
// an additional length of 10 makes bytes 8 to 17 valid.
TSenseBuffer FixedSense(BYTE keyByte, BYTE asc, BYTE ascq) {
  TSenseBuffer sense{};
  sense[0] = 0x70;
  sense[2] = keyByte;
  sense[7] = 10;
  sense[12] = asc;
  sense[13] = ascq;
  return sense;
}

// Descriptor format keeps key, ASC and ASCQ in bytes 1 to 3; the additional length at byte 7 stays
// 0 until a descriptor is added.
TSenseBuffer DescriptorSense(BYTE key, BYTE asc, BYTE ascq) {
  TSenseBuffer sense{};
  sense[0] = 0x72;
  sense[1] = key;
  sense[2] = asc;
  sense[3] = ascq;
  return sense;
}

// Appends an ATA Status Return descriptor to descriptor sense.
void AddATAStatusReturn(TSenseBuffer& sense, size_t at, BYTE error, BYTE status) {
  sense[at] = 0x09;
  sense[at + 1] = 0x0C;
  sense[at + 3] = error;
  sense[at + 13] = status;
  // Byte 7 counts the bytes after itself: a descriptor at 8 ends at 22, giving 14; one at 14 gives
  // 20.
  sense[7] = static_cast<BYTE>(at + 14 - 8);
}

// Unknown values fall back to text carrying their hex codes, while LookupAdditionalSense returns
// empty for them. ErrorRegisterText names set bits from bit 0 up, so 0x41 (bits 0 and 6) gives
// "AMN;UNC", and unnamed bits show as <bitN>.
TEST(SenseTexts, NameKeysAndAdditionalCodes) {
  EXPECT_EQ(SenseKeyText(3), "Medium Error");
  EXPECT_EQ(SenseKeyText(11), "Abort command");
  EXPECT_EQ(SenseKeyText(0x23), "Unknown sense key (Code : x23)");
  EXPECT_EQ(AdditionalSenseText(0x11, 0x00), "Unrecovered Read Error");
  EXPECT_EQ(AdditionalSenseText(0x04, 0x04), "O Logical Unit not Ready, Format in Progress");
  EXPECT_EQ(AdditionalSenseText(0x5D, 0xFF), "Failure Prediction Threshold Exceeded (false)");
  EXPECT_EQ(AdditionalSenseText(0x73, 0x05), "Program Memory Area Is Full");
  EXPECT_EQ(AdditionalSenseText(0x11, 0x99), "Undefined SCSI error ASC: 0x11; SCQ: 0x99");
  EXPECT_EQ(AdditionalSenseText(0x40, 0x81), "Undefined SCSI error ASC: 0x40; SCQ: 0x81");
  EXPECT_EQ(LookupAdditionalSense(0x40, 0x81), "");
  EXPECT_EQ(ErrorRegisterText(0x41), "AMN;UNC");
  EXPECT_EQ(ErrorRegisterText(0x28), "<bit3>;<bit5>");
  EXPECT_EQ(ErrorRegisterText(0), "");
}

TEST(SenseTexts, MessageOfCheckConditionInBothFormats) {
  const struct {
    TSenseBuffer sense;
    const char* message;
  } cases[] = {
      {FixedSense(0x03, 0x11, 0x00), "Medium Error : Unrecovered Read Error"},
      // Filemark, end-of-medium and length-indicator flags beside the key.
      {FixedSense(0x23, 0x11, 0x00), "Medium Error : Unrecovered Read Error"},
      {FixedSense(0xE5, 0x24, 0x00), "Illegal Request : Invalid Field in CDB"},
      {DescriptorSense(0x04, 0x44, 0x00), "Hardware Error : Internal Target Failure"},
      {DescriptorSense(0x02, 0x04, 0x99), "Not Ready : Undefined SCSI error ASC: 0x04; SCQ: 0x99"},
  };
  // The low nibble of the key byte is the key, so 0x23 reads as 3 and 0xE5 as 5.
  for (const auto& c : cases) {
    ESCSIError e("", c.sense, SCSISTAT_CHECK_CONDITION);
    EXPECT_EQ(e.Message(), c.message);
    EXPECT_EQ(e.Status(), SCSISTAT_CHECK_CONDITION);
    EXPECT_EQ(e.Sense(), c.sense);
  }
  // Any other status has no sense text; a given message wins.
  EXPECT_EQ(ESCSIError("", FixedSense(3, 0x11, 0), 0x08).Message(), "");
  EXPECT_EQ(ESCSIError("Busy", FixedSense(3, 0x11, 0), 0x08).Message(), "Busy");
}

TEST(ATAPassThroughError, NamesTheATARegistersInEitherFormat) {
  TSenseBuffer descriptor = DescriptorSense(0x0B, 0x00, 0x00);
  // Registers print as status/error, then the names of the set error bits.
  AddATAStatusReturn(descriptor, 8, 0x04, 0x51);

  // A second descriptor in front of the ATA one.
  TSenseBuffer second = DescriptorSense(0x0B, 0x00, 0x00);
  // This 00h descriptor has 4 bytes after its 2-byte header and fills 8 to 13, so the ATA one at
  // 14 is reached only by stepping over it.
  second[8] = 0x00;
  second[9] = 0x04;
  AddATAStatusReturn(second, 14, 0x40, 0x51);

  TSenseBuffer fixed = FixedSense(0x01, 0x00, 0x1D);
  // Here the registers sit in bytes 3 and 4 beside ASC 00h and ASCQ 1Dh; fixedNoATA, without that
  // pair, yields none even with 09h at byte 8.
  fixed[3] = 0x10;  // error
  fixed[4] = 0x51;  // status

  // No response code: a descriptor right at byte 8.
  TSenseBuffer bare{};
  bare[8] = 0x09;
  bare[11] = 0x04;
  bare[21] = 0x51;

  // Fixed sense whose byte 8 happens to be 09h carries no ATA registers.
  TSenseBuffer fixedNoATA = FixedSense(0x05, 0x24, 0x00);
  fixedNoATA[8] = 0x09;

  const struct {
    TSenseBuffer sense;
    const char* message;
  } cases[] = {
      {descriptor, "SAT command error: Device error detected 51/04 (ABR)"},
      {second, "SAT command error: Device error detected 51/40 (UNC)"},
      {fixed, "SAT command error: Device error detected 51/10 (INF)"},
      {bare, "SAT command error: Device error detected 51/04 (ABR)"},
      {fixedNoATA, "SAT command sending error: Illegal Request : Invalid Field in CDB"},
  };
  for (const auto& c : cases) {
    ESCSI_ATA_PASS_THROUGH e(u"", c.sense, SCSISTAT_CHECK_CONDITION);
    EXPECT_EQ(e.Message(), c.message);
  }
  EXPECT_EQ(ESCSI_ATA_PASS_THROUGH(u"Identify failed", bare, 2).Message(), "Identify failed");
}

TEST(RaiseWithContext, KeepsKindStatusSenseAndCode) {
  const TSenseBuffer sense = FixedSense(0x03, 0x11, 0x00);
  const ESCSI_ATA_PASS_THROUGH ata(u"ata", sense, 2);
  try {
    // Context goes in front of the old message with "; " between, and the same exception kind is
    // thrown again.
    RaiseWithContext("Identify", ata);
  } catch (const ESCSI_ATA_PASS_THROUGH& e) {
    EXPECT_EQ(e.Message(), "Identify; ata");
    EXPECT_EQ(e.Sense(), sense);
  }
  // Through the SCSI layer an ATA failure continues as a plain SCSI error.
  try {
    RaiseSCSIContext("Sectors 1 000(256) reading error", ata);
  } catch (const ESCSIError& e) {
    EXPECT_EQ(dynamic_cast<const ESCSI_ATA_PASS_THROUGH*>(&e), nullptr);
    EXPECT_EQ(e.Message(), "Sectors 1 000(256) reading error; ata");
    EXPECT_EQ(e.Status(), 2);
    EXPECT_EQ(e.Sense(), sense);
  }
  try {
    RaiseWithContext("", ESCSIError("same", sense, 2));
  } catch (const ESCSIError& e) {
    EXPECT_EQ(e.Message(), "same");
  }
  try {
    RaiseWithContext("x", std::runtime_error("plain"));
  } catch (const EOSError&) {
    FAIL() << "a plain failure stays plain";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "x; plain");
  }
}

TEST(RaiseWithContext, DeviceLossSurvivesEveryLayer) {
  // Passes first through two layers and returns the EOSError that comes out; the last return runs
  // only if nothing was thrown.
  auto layered = [](const std::exception& first) -> EOSError {
    try {
      try {
        RaiseWithContext("inner", first);
      } catch (const std::exception& e) {
        RaiseSCSIContext("outer", e);
      }
    } catch (const EOSError& e) {
      return e;
    }
    return EOSError(0, "");
  };
  const EOSError lost = layered(EOSError(ERROR_DEV_NOT_EXIST, "gone"));
  EXPECT_EQ(lost.Message(), "outer; inner; gone");
  EXPECT_TRUE(IsDeviceLostError(lost));
  // ERROR_DEV_NOT_EXIST and ERROR_INVALID_HANDLE count as a lost device; ERROR_ACCESS_DENIED does
  // not, nor does a SCSI error.
  EXPECT_TRUE(IsDeviceLostError(layered(EOSError(ERROR_INVALID_HANDLE, "bad handle"))));
  EXPECT_FALSE(IsDeviceLostError(layered(EOSError(ERROR_ACCESS_DENIED, "denied"))));
  EXPECT_FALSE(IsDeviceLostError(ESCSIError("", TSenseBuffer{}, 2)));
}

TEST(RaiseSPTIContext, CarriesTheWin32Code) {
  try {
    try {
      RaiseSPTIContext("Open", EOSError(ERROR_DEV_NOT_EXIST, "gone"));
    } catch (const ESPTIError& e) {
      RaiseSPTIContext("Read", e);
    }
  } catch (const ESPTIError& e) {
    EXPECT_EQ(e.Message(), "Read; Open; gone");
    EXPECT_EQ(e.Code(), ERROR_DEV_NOT_EXIST);
    EXPECT_TRUE(IsSPTIDeviceLost(e));
  }
  try {
    RaiseSPTIContext("", std::runtime_error("plain"));
  } catch (const ESPTIError& e) {
    // With no OS error underneath, the code is 0 and the device is not lost.
    EXPECT_EQ(e.Code(), 0u);
    EXPECT_FALSE(IsSPTIDeviceLost(e));
  }
}

}  // namespace
