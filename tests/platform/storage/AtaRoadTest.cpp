// ATA commands on emulated drives: the SMART control codes, IDE pass-through and ATA
// pass-through in the standard and the bridge makers' CDB forms.
#include <cstring>
#include <numeric>

#include "platform/storage/StorageIoctl.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Files.h"
#include "tests/platform/storage/StorageFixture.h"

using namespace storage_test;

namespace {

constexpr DWORD kData = 16;  // SENDCMDOUTPARAMS: data after cBufferSize and DRIVERSTATUS

// Each value set here is checked later: the serial, firmware and model in IDENTIFY; the attributes
// in SMART data and thresholds; offline status 82 at byte 362; result 73 after a self-test; read
// fault 777 as the first failing LBA; and log 01's bytes as that log.
const char* const kSmartDrive =
    "sectors = 2000000\n"
    "model = BENCH MODEL 1\n"
    "firmware = FW01\n"
    "serial = S3RIAL\n"
    "attribute 1 = flags 000F value 117 worst 99 raw 123456 threshold 6\n"
    "attribute 5 = flags 0033 value 100 worst 100 raw 8 threshold 36\n"
    "attribute 9 = flags 0032 value 90 worst 90 raw 4321 threshold 0\n"
    "offline status = 82\n"
    "self-test status = 00\n"
    "self-test result = 73\n"
    "fault = read 777\n"
    "log 01 = 01 02 AA BB\n"
    "log 09 = 01 00 00 00\n";

// The accumulator starts as unsigned 0u, so the largest possible sum, 512 * 255 = 130560, cannot
// overflow. The block holds only when the checksum byte brings the total to a multiple of 256.
bool ChecksumHolds(const BYTE* block) { return std::accumulate(block, block + 512, 0u) % 256 == 0; }

using AtaRoads = EmulatedDriveTest;

TEST_F(AtaRoads, IdentifyThroughSmartCodeAndIdePassThrough) {
  HANDLE drive = OpenSingleDrive(kSmartDrive);
  bool ok = false;
  auto reply = SmartRequest(drive, SMART_RCV_DRIVE_DATA, IdentifyRegisters(), 512, ok);
  ASSERT_TRUE(ok);
  DWORD size;
  std::memcpy(&size, reply.data(), 4);
  EXPECT_EQ(size, 512u);
  const BYTE* id = reply.data() + kData;
  // The counts are in 16-bit words, two characters each, so 10 words give 20 characters. The
  // serial is space-padded to that width. The firmware takes 4 words (8 characters) and the model
  // 20 words (40 characters), of which only the first 14 are compared.
  EXPECT_EQ(AtaString(id + 2 * 10, 10), "S3RIAL              ");
  EXPECT_EQ(AtaString(id + 2 * 23, 4), "FW01    ");
  EXPECT_EQ(AtaString(id + 2 * 27, 20).substr(0, 14), "BENCH MODEL 1 ");
  // Bit 10 of word 83 lies in the word's high byte as bit 2, which is 0x04 at byte 2 * 83 + 1.
  EXPECT_EQ(id[2 * 83 + 1] & 0x04, 0x04) << "48-bit addressing";
  ULONGLONG sectors = 0;
  // Words 100 to 103 hold the sector count, lowest word first, so the loop starts at word 103 and
  // shifts in each lower word. For example, 2000000 is 0x1E8480: word 100 is 0x8480, word 101 is
  // 0x001E, and the rest are 0.
  for (int i = 3; i >= 0; --i)
    sectors = (sectors << 16) | (id[2 * (100 + i)] | id[2 * (100 + i) + 1] << 8);
  EXPECT_EQ(sectors, 2000000u);
  EXPECT_EQ(id[510], 0xA5);
  EXPECT_TRUE(ChecksumHolds(id));

  // IDE pass-through: the same block behind the registers, with the status of a ready drive.
  std::vector<BYTE> buffer = IdePassThrough(drive, IdentifyRegisters(), 512, ok);
  ASSERT_TRUE(ok) << GetLastError();
  // The IDE pass-through buffer starts with the 8-byte IDEREGS and a 4-byte size, so the data
  // begins at 12. Byte 6 is the command register, which carries the status on return.
  EXPECT_EQ(std::vector<BYTE>(buffer.begin() + 12, buffer.begin() + 12 + 512),
            std::vector<BYTE>(id, id + 512));
  EXPECT_EQ(buffer[6], 0x50) << "status register";
}

TEST_F(AtaRoads, SmartDataThresholdsAndLogs) {
  HANDLE drive = OpenSingleDrive(kSmartDrive);
  bool ok = false;
  // Features 0xD0 is SMART READ DATA. The attribute table starts at byte 2 with 12 bytes per
  // entry: id, 2 flag bytes, value, worst, then raw bytes, lowest first. Only 3 raw bytes are read
  // because 123456 fits in them. Bytes 362 and 363 are the off-line collection status and the
  // self-test execution status.
  auto data = SmartRequest(drive, SMART_RCV_DRIVE_DATA, SmartRegisters(0xD0), 512, ok);
  ASSERT_TRUE(ok);
  const BYTE* d = data.data() + kData;
  EXPECT_TRUE(ChecksumHolds(d));
  const BYTE* first = d + 2;
  EXPECT_EQ(first[0], 1);
  EXPECT_EQ(first[1] | first[2] << 8, 0x000F);
  EXPECT_EQ(first[3], 117);
  EXPECT_EQ(first[4], 99);
  EXPECT_EQ(first[5] | first[6] << 8 | first[7] << 16, 123456);
  EXPECT_EQ(d[2 + 12 * 2], 9);
  EXPECT_EQ(d[362], 0x82);
  EXPECT_EQ(d[363], 0x00);

  auto thresholds = SmartRequest(drive, SMART_RCV_DRIVE_DATA, SmartRegisters(0xD1), 512, ok);
  ASSERT_TRUE(ok);
  const BYTE* t = thresholds.data() + kData;
  // In the threshold block (0xD1), the second entry, at 2 + 12, is attribute 5, with its threshold
  // in the byte after the id.
  EXPECT_EQ(t[2 + 12], 5);
  EXPECT_EQ(t[2 + 12 + 1], 36);
  EXPECT_TRUE(ChecksumHolds(t));

  // Features 0xD5 with log address 01 returns the bytes given on the description's "log 01" line,
  // zero-filled after them.
  auto errorLog = SmartRequest(drive, SMART_RCV_DRIVE_DATA, SmartRegisters(0xD5, 0x01), 512, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::vector<BYTE>(errorLog.begin() + kData, errorLog.begin() + kData + 4),
            (std::vector<BYTE>{0x01, 0x02, 0xAA, 0xBB}));
  auto selective = SmartRequest(drive, SMART_RCV_DRIVE_DATA, SmartRegisters(0xD5, 0x09), 512, ok);
  EXPECT_TRUE(ok);
  // The description has no log 0x80 line, so the read fails.
  SmartRequest(drive, SMART_RCV_DRIVE_DATA, SmartRegisters(0xD5, 0x80), 512, ok);
  EXPECT_FALSE(ok) << "a log the drive does not keep";
}

TEST_F(AtaRoads, OfflineAndSelfTestExecutionUpdateStatusAndLog) {
  HANDLE drive = OpenSingleDrive(kSmartDrive);
  bool ok = false;
  // Features 0xD4 with subcommand 0x00 runs the off-line routine, and with 0x02 the extended
  // self-test. The later read shows the self-test result, 73, in byte 363, while byte 362 still
  // reads 82.
  SmartRequest(drive, SMART_SEND_DRIVE_COMMAND, SmartRegisters(0xD4, 0x00), 0, ok);
  ASSERT_TRUE(ok);
  SmartRequest(drive, SMART_SEND_DRIVE_COMMAND, SmartRegisters(0xD4, 0x02), 0, ok);
  ASSERT_TRUE(ok);
  auto data = SmartRequest(drive, SMART_RCV_DRIVE_DATA, SmartRegisters(0xD0), 512, ok);
  EXPECT_EQ(data[kData + 362], 0x82) << "off-line collection completed, autosave kept";
  EXPECT_EQ(data[kData + 363], 0x73) << "the self-test's described result";

  // Log 06 is read after the self-test. Byte 508 indexes the latest entry, and the entry at byte 2
  // holds the subcommand, its status, the power-on hours taken from attribute 9's raw 4321, and
  // the low bytes of the read fault's LBA, 777.
  auto log = SmartRequest(drive, SMART_RCV_DRIVE_DATA, SmartRegisters(0xD5, 0x06), 512, ok);
  ASSERT_TRUE(ok);
  const BYTE* l = log.data() + kData;
  EXPECT_EQ(l[508], 1) << "latest entry";
  EXPECT_EQ(l[2], 0x02) << "extended self-test";
  EXPECT_EQ(l[3], 0x73);
  EXPECT_EQ(l[4] | l[5] << 8, 4321) << "power-on hours";
  EXPECT_EQ(l[7] | l[8] << 8, 777) << "first failing LBA";
  EXPECT_TRUE(ChecksumHolds(l));

  SmartRequest(drive, SMART_SEND_DRIVE_COMMAND, SmartRegisters(0xD4, 0x55), 0, ok);
  EXPECT_FALSE(ok) << "unknown subcommand";
}

// RETURN STATUS (0xDA) reports through the cylinder registers: 4F/C2 while every attribute is
// above its threshold, and F4/2C once one is not. Here attribute 5 at value 30 is under its
// threshold of 36. The reply is one 8-byte IDEREGS after the 16 header bytes.
TEST_F(AtaRoads, ReturnStatusTellsAThresholdExceeded) {
  struct Case {
    const char* attribute;
    BYTE mid, high;
  } cases[] = {{"attribute 5 = value 100 threshold 36\n", 0x4F, 0xC2},
               {"attribute 5 = value 30 threshold 36\n", 0xF4, 0x2C}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    HANDLE drive = OpenSingleDrive(std::string("sectors = 100\n") + c.attribute);
    bool ok = false;
    auto reply = SmartRequest(drive, SMART_SEND_DRIVE_COMMAND, SmartRegisters(0xDA), 8, ok);
    ASSERT_TRUE(ok);
    IDEREGS regs;
    std::memcpy(&regs, reply.data() + kData, sizeof regs);
    EXPECT_EQ(regs.bCylLowReg, c.mid);
    EXPECT_EQ(regs.bCylHighReg, c.high);
  }
}

TEST_F(AtaRoads, RefusedCommandsFailWithTheDriveError) {
  HANDLE disabled = OpenSingleDrive("sectors = 100\nsmart = disabled\n");
  bool ok = true;
  // The description disables SMART, so the read fails with ERROR_IO_DEVICE. The DRIVERSTATUS, 4
  // bytes into the reply after cBufferSize, reports an IDE error whose error register has the
  // abort bit.
  auto reply = SmartRequest(disabled, SMART_RCV_DRIVE_DATA, SmartRegisters(0xD0), 512, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), ERROR_IO_DEVICE);
  DRIVERSTATUS status;
  std::memcpy(&status, reply.data() + 4, sizeof status);
  EXPECT_EQ(status.bDriverError, SMART_IDE_ERROR);
  EXPECT_EQ(status.bIDEError, 0x04) << "aborted";
  // SMART ENABLE OPERATIONS brings the reads back.
  SmartRequest(disabled, SMART_SEND_DRIVE_COMMAND, SmartRegisters(0xD8), 0, ok);
  ASSERT_TRUE(ok);
  SmartRequest(disabled, SMART_RCV_DRIVE_DATA, SmartRegisters(0xD0), 512, ok);
  EXPECT_TRUE(ok);

  // A USB drive with no ATA road refuses even IDENTIFY with ERROR_INVALID_FUNCTION. ok is set
  // again by each SmartRequest, so its value from the calls above does not carry over.
  HANDLE noAta = OpenSingleDrive("sectors = 100\nbus = usb\nata = none\n");
  SmartRequest(noAta, SMART_RCV_DRIVE_DATA, IdentifyRegisters(), 512, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  // Registers that are no SMART read are refused before they reach the drive.
  IDEREGS write{0, 1, 0, 0, 0, 0xA0, 0x30, 0};
  SmartRequest(noAta, SMART_RCV_DRIVE_DATA, write, 512, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The IDENTIFY and SMART READ DATA CDBs of each form, as the USB probing sends them.
struct BridgeCase {
  // The name is also the value written after "ata =" in the drive description, which selects the
  // form the drive answers.
  const char* name;
  std::vector<BYTE> identify;
  std::vector<BYTE> smartData;
};

const BridgeCase kBridges[] = {
    {"sat",
     {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0xA0, 0xEC, 0, 0},
     {0xA1, 0x08, 0x0E, 0xD0, 1, 0, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0}},
    {"samsung",
     {0xFE, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0xEC},
     {0xFE, 0, 0xD0, 0, 1, 0, 0, 0, 0x4F, 0, 0xC2, 0, 0xA0, 0xB0}},
    {"logitec",
     {0xE0, 0, 0, 1, 0, 0, 0, 0xA0, 0xEC, 0x4C},
     {0xE0, 0, 0xD0, 1, 0, 0x4F, 0xC2, 0xA0, 0xB0, 0x4C}},
    {"sunplus",
     {0xF8, 0, 0x22, 0x10, 1, 0, 1, 0, 0, 0, 0xA0, 0xEC},
     {0xF8, 0, 0x22, 0x10, 1, 0xD0, 1, 0, 0x4F, 0xC2, 0xA0, 0xB0}},
    {"jmicron",
     {0xDF, 0x10, 0, 2, 0, 0, 1, 0, 0, 0, 0xA0, 0xEC},
     {0xDF, 0x10, 0, 2, 0, 0xD0, 1, 0, 0x4F, 0xC2, 0xA0, 0xB0}},
    {"cypress",
     {0x24, 0x24, 0, 0xBE, 1, 0, 0, 1, 0, 0, 0, 0xA0, 0xEC, 0, 0, 0},
     {0x24, 0x24, 0, 0xBE, 1, 0, 0xD0, 1, 0, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0, 0}},
};

// Every form is sent to every drive. A form the drive does not speak must end in CHECK CONDITION
// (status 2) with sense key 5, ILLEGAL REQUEST. Its own form must return the full 512 bytes.
TEST_F(AtaRoads, EachBridgeAnswersItsOwnFormOnly) {
  for (const auto& bridge : kBridges) {
    SCOPED_TRACE(bridge.name);
    HANDLE drive = OpenSingleDrive(std::string("sectors = 5000\nbus = usb\nserial = B1\nata = ") +
                                   bridge.name + "\nattribute 194 = value 40 raw 40\n");
    for (const auto& other : kBridges) {
      auto identify = SendCdb(drive, other.identify, SCSI_IOCTL_DATA_IN, 512);
      ASSERT_TRUE(identify.ok);
      if (&other != &bridge) {
        EXPECT_EQ(identify.status, 2) << other.name;
        EXPECT_EQ(identify.senseKey(), 0x05) << other.name;
        continue;
      }
      EXPECT_EQ(identify.status, 0);
      EXPECT_EQ(identify.transferred, 512u);
      // Byte 20 is word 10, where the serial starts, and one word holds the two characters of
      // "B1". In the SMART data, byte 2 is the first attribute's id, the 194 given in the
      // description.
      EXPECT_EQ(AtaString(identify.data.data() + 20, 1), "B1");
      auto smart = SendCdb(drive, other.smartData, SCSI_IOCTL_DATA_IN, 512);
      ASSERT_TRUE(smart.ok);
      EXPECT_EQ(smart.status, 0);
      EXPECT_EQ(smart.data[2], 194);
    }
  }
}

TEST_F(AtaRoads, SatCommandsWithoutDataAndFailedOnes) {
  HANDLE drive = OpenSingleDrive(kSmartDrive);
  // EXECUTE OFF-LINE IMMEDIATE, extended self-test, sent with DataIn 1 and no data.
  auto offline = SendCdb(drive, {0xA1, 0x06, 0x06, 0xD4, 0x00, 0x02, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0},
                         SCSI_IOCTL_DATA_IN, 0);
  ASSERT_TRUE(offline.ok);
  EXPECT_EQ(offline.status, 0);

  // A command the drive aborts: descriptor sense with the ATA Status Return descriptor.
  auto aborted =
      SendCdb(drive, {0xA1, 0x06, 0x06, 0, 0, 0, 0, 0, 0xA0, 0xF8, 0, 0}, SCSI_IOCTL_DATA_IN, 0);
  ASSERT_TRUE(aborted.ok);
  EXPECT_EQ(aborted.status, 2);
  // Sense byte 0 of 0x72 means descriptor-format sense. The ATA Status Return descriptor begins at
  // byte 8, with the error register at its byte 3 and the status register at its byte 13.
  EXPECT_EQ(aborted.sense[0], 0x72);
  EXPECT_EQ(aborted.sense[8], 0x09);
  EXPECT_EQ(aborted.sense[8 + 3], 0x04) << "error register: ABRT";
  EXPECT_EQ(aborted.sense[8 + 13], 0x51) << "status register: ERR";

  // ATA PASS-THROUGH (16) with CK_COND returns the registers after RETURN STATUS.
  std::vector<BYTE> status16 = {0x85, 0x06, 0x20, 0, 0xDA, 0,    0,    0,
                                0,    0,    0x4F, 0, 0xC2, 0xA0, 0xB0, 0};
  auto registers = SendCdb(drive, status16, SCSI_IOCTL_DATA_IN, 0);
  ASSERT_TRUE(registers.ok);
  EXPECT_EQ(registers.status, 2);
  // With CK_COND the command succeeds yet still returns CHECK CONDITION, with sense key 1,
  // RECOVERED ERROR. The descriptor's bytes 9 and 11 carry 4F/C2, the RETURN STATUS answer for a
  // drive with no threshold exceeded.
  EXPECT_EQ(registers.senseKey(), 0x01);
  EXPECT_EQ(registers.sense[8 + 9], 0x4F);
  EXPECT_EQ(registers.sense[8 + 11], 0xC2);
}

}  // namespace
