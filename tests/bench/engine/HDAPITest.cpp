/*
 * Tests TDriveDescriptionList::Scan over an emulated map of three disks, a CD and a D: volume,
 * along with the capacity, letter and bus-name helpers. RecordingList records what the scan passes
 * to its BeginScan, message and error hooks. CancelAfter answers Cancelled so that a scan stops
 * after a set number of calls.
 */
#include "bench/engine/HDAPI.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/bench/engine/EmulatedDrives.h"

namespace {

// Keeps what a scan reports.
class RecordingList : public TDriveDescriptionList {
 public:
  std::vector<std::string> Messages;
  std::vector<std::string> Errors;
  int Begun = 0;

 protected:
  void BeginScan() override { ++Begun; }
  void ScanMessage(const std::string& text) override { Messages.push_back(text); }
  void ScanError(const std::string& text) override { Errors.push_back(text); }
};

class CancelAfter : public THDAPIContext {
 public:
  explicit CancelAfter(int devices) : FLeft(devices) {}
  // The post-decrement makes CancelAfter(2) answer false, false and then true, while
  // CancelAfter(0) answers true on the first call.
  bool Cancelled() override { return FLeft-- <= 0; }

 private:
  int FLeft;
};

class HDAPITest : public EmulatedDrivesTest {
 protected:
  void SetUp() override {
    EmulatedDrivesTest::SetUp();
    // The D: line below names this folder as its root.
    std::filesystem::create_directory(Folder() + "/data");
    SetMap("PhysicalDrive0 = " +
           AddDrive("disk0", "sectors = 1953525168\nvendor = ATA\nproduct = ST1000\nbus = sata\n") +
           "\nPhysicalDrive1 = " + AddDrive("disk1", "sectors = 2048\nbus = usb\n") +
           "\nPhysicalDrive2 = " + AddDrive("empty", "sectors = 1\n") +
           "\nCdRom0 = " + AddDrive("cd", "sectors = 4096\nsector size = 2048\n") +
           "\nD: = root=data type=fixed extent=1:0:1048576\n");
  }
};

TEST_F(HDAPITest, ScanFindsDrivesAndTheirVolumes) {
  RecordingList list;
  list.Scan(nullptr, DeviceKindBit(DEVICE_KIND_DISK) | DeviceKindBit(DEVICE_KIND_CDROM));
  EXPECT_EQ(list.Begun, 1);
  ASSERT_EQ(list.Count(), 3);  // the drive with one sector (last LBA 0) is left out

  const TDriveDescription* disk0 = list.FindDevice(DEVICE_KIND_DISK, 0);
  ASSERT_NE(disk0, nullptr);
  EXPECT_EQ(disk0->LastLBA(), 1953525167u);
  EXPECT_EQ(disk0->SectorSize(), 512u);
  // BusTypeName(11) is "SATA", as checked at the end.
  EXPECT_EQ(disk0->BusType(), 11);
  // Vendor and Product keep their space padding, to 8 and 16 characters.
  EXPECT_EQ(disk0->Vendor(), "ATA     ");
  EXPECT_EQ(disk0->Product(), "ST1000          ");
  EXPECT_EQ(disk0->VolumeMask(), 0u);

  const TDriveDescription* disk1 = list.FindDevice(DEVICE_KIND_DISK, 1);
  ASSERT_NE(disk1, nullptr);
  EXPECT_EQ(disk1->VolumeMask(), VolumeLetterBit('D'));
  EXPECT_EQ(VolumeMaskToStr(disk1->VolumeMask()), "D");

  const TDriveDescription* cd = list.FindDevice(DEVICE_KIND_CDROM, 0);
  ASSERT_NE(cd, nullptr);
  EXPECT_EQ(cd->SectorSize(), 2048u);

  // Every number of both kinds is tried; missing ones are reported by name.
  EXPECT_EQ(list.Messages.front(), "Disk0" + std::string(35, '.') + " : Access Ok");
  EXPECT_NE(std::find_if(list.Errors.begin(), list.Errors.end(),
                         [](const std::string& e) { return e.rfind("DiskA....", 0) == 0; }),
            list.Errors.end());
  // Forty names are tried over both kinds; taking away the four drive entries of the map, the
  // one-sector drive among them, leaves 36 errors.
  EXPECT_EQ(list.Errors.size(), 40u - 4u);
}

TEST_F(HDAPITest, CancelledScanKeepsWhatItFoundAndMapsNoLetters) {
  RecordingList list;
  CancelAfter none(0);
  list.Scan(&none, DeviceKindBit(DEVICE_KIND_DISK));
  // The scan is cancelled before the first device, so nothing is kept and no message is written.
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.Messages.empty());

  CancelAfter two(2);
  list.Scan(&two, DeviceKindBit(DEVICE_KIND_DISK));
  ASSERT_EQ(list.Count(), 2);
  // The scan found disk1 but stopped early, so its volume mask stays 0.
  EXPECT_EQ(list.FindDevice(DEVICE_KIND_DISK, 1)->VolumeMask(), 0u);
}

// The window keeps the drive under test and a copy's target while the copy-target menu rescans.
TEST_F(HDAPITest, ARescanLeavesTheDescriptionsHandedOutValid) {
  RecordingList list;
  list.Scan(nullptr, DeviceKindBit(DEVICE_KIND_DISK));
  const TDriveDescription* held = list.FindDevice(DEVICE_KIND_DISK, 1);
  ASSERT_NE(held, nullptr);
  list.Scan(nullptr, DeviceKindBit(DEVICE_KIND_DISK));
  // Clear empties the list, yet the description handed out above must stay readable.
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  // Read under AddressSanitizer: a freed description would stop the test here.
  EXPECT_EQ(held->LastLBA(), 2047u);
  EXPECT_EQ(held->VolumeMask(), VolumeLetterBit('D'));
}

// Units are binary: 1953525168 × 512 bytes / 1024³ ≈ 931.51, and 2147483648000 × 512 bytes is
// exactly 1000 TiB, printed with a space between thousands.
TEST(CapacityText, PicksTheUnitBySize) {
  const struct {
    DWORD sectorSize;
    std::uint64_t count;
    const char* text;
  } cases[] = {
      {512, 1953525168, "931.51 GB"},
      {512, 2048, "1 MB"},
      {512, 3000, "1.5 MB"},
      {4096, std::uint64_t{1} << 30, "4 TB"},
      {512, 7814037168ull, "3.639 TB"},
      {512, 2147483648000ull, "1 000 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(CapacityText(c.sectorSize, c.count), c.text) << c.count;
  // Letters are joined with commas.
  EXPECT_EQ(VolumeMaskToStr(VolumeLetterBit('C') | VolumeLetterBit('D')), "C,D");
  EXPECT_EQ(BusTypeName(11), "SATA");
  // A bus code with no name gives "Unknown".
  EXPECT_EQ(BusTypeName(200), "Unknown");
}

}  // namespace
