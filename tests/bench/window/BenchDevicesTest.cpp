/*
 * Checks how a bench device chooses its ATA access road, against an emulated drive described by
 * text. kDrive supplies the names, the size and one SMART attribute, and each case appends bus and
 * ata lines. The options allow a set of roads per bus group, and detection then opens the device
 * and records which allowed road the drive answers. Further tests cover drive scanning, the SMART
 * device's reference file under the profile folder's Data folder, and the drive-id client's
 * folders.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bench/engine/ATATransports.h"
#include "bench/window/uBenchDevices.h"
#include "bench/window/uProfile.h"
#include "common/ssStrProcs.h"
#include "tests/bench/engine/EmulatedDrives.h"
#include "tests/bench/window/BenchOptions.h"

namespace fs = std::filesystem;

namespace {

// 8192 sectors and attribute 5 with value 99 and threshold 36 are the values later checked through
// identify, SMART and MaxLBA.
const char kDrive[] =
    "sectors = 8192\nvendor = AC/DC\nproduct = BENCH\nrevision = R1\nmodel = BENCH MODEL 7\n"
    "firmware = FW42\nserial = SER123\n"
    "attribute 5 = flags 0033 value 99 worst 98 raw 12 threshold 36\n";

class BenchDevicesTest : public EmulatedDrivesTest {
 protected:
  // OptionsRecord is declared first, so it is built before Options binds to it; members initialize
  // in declaration order.
  std::shared_ptr<TMainSettings> OptionsRecord = NewOptions();
  TMainSettings& Options = *OptionsRecord;
};

TEST_F(BenchDevicesTest, OnlyTheRoadsTheOptionsAllowForTheBusAreProbed) {
  struct Case {
    const char* drive;
    TBusGroup bus;
    BYTE allowed;
    BYTE access;
    BYTE mode;
  };
  // The resulting access is never wider than what the options allow. Allowing none gives aaNone,
  // and a drive with ata = none gives aaNone even with roads allowed. The SAT mode is nonzero only
  // when aaSAT is part of the result.
  const Case cases[] = {
      {"bus = sata\nata = sat\n", TBusGroup::ATA_SATA, 0, aaNone, 0},
      {"bus = sata\nata = sat\n", TBusGroup::ATA_SATA, aaIdePassThrough, aaIdePassThrough, 0},
      {"bus = ata\nata = sat\n", TBusGroup::ATA_SATA, aaSMARTIoctl | aaIdePassThrough | aaSAT,
       aaSMARTIoctl | aaIdePassThrough | aaSAT, SAT_MODE_STANDARD},
      // Unlike the plain drive, a USB drive may use the control codes and a SATA drive SAT.
      {"bus = usb\nata = sat\n", TBusGroup::USB, aaSMARTIoctl, aaSMARTIoctl, 0},
      {"bus = usb\nata = jmicron\n", TBusGroup::USB, aaSAT, aaSAT, SAT_MODE_JMICRON},
      {"bus = raid\nata = sat\n", TBusGroup::RAID, 0, aaNone, 0},
      {"bus = 1394\nata = sat\n", TBusGroup::Bus1394, aaSAT, aaSAT, SAT_MODE_STANDARD},
      {"bus = scsi\nata = none\n", TBusGroup::Other, aaSMARTIoctl | aaSAT, aaNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    SetSingleDrive(std::string(kDrive) + c.drive);
    SetBusAccess(Options, c.bus, c.allowed);
    TBenchDevice device(Options, 0, false, DEVICE_KIND_DISK);
    device.Open();
    device.DetectAccess();
    EXPECT_EQ(device.ATAAccess(), c.access);
    EXPECT_EQ(device.SATMode(), c.mode);
  }
}

TEST_F(BenchDevicesTest, DetectionRunsOnceAndWithoutARoadFeaturesAreRefused) {
  SetSingleDrive(std::string(kDrive) + "bus = sata\nata = sat\n");
  SetBusAccess(Options, TBusGroup::ATA_SATA, 0);
  TBenchDevice device(Options, 0, false, DEVICE_KIND_DISK);
  device.Open();
  device.DetectAccess();
  SetBusAccess(Options, TBusGroup::ATA_SATA, aaSMARTIoctl);
  // A second call after widening the options changes nothing, because the first detection's aaNone
  // stays.
  device.DetectAccess();
  EXPECT_EQ(device.ATAAccess(), aaNone);
  std::array<BYTE, 512> block{};
  try {
    device.ReadIdentify(block.data());
    ADD_FAILURE() << "IDENTIFY went through without a road";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Features is not avalabled");
  }
}

TEST_F(BenchDevicesTest, AScannedDriveTakesItsNamesFromIdentifyWhenARoadIsAllowed) {
  SetSingleDrive(std::string(kDrive) + "bus = sata\nata = sat\n");
  // The first pass allows the pass-through road and the second allows none. Without a road the
  // model comes back empty and the firmware falls back to Revision().
  for (BYTE allowed : {BYTE{aaIdePassThrough}, BYTE{0}}) {
    SCOPED_TRACE(int{allowed});
    SetBusAccess(Options, TBusGroup::ATA_SATA, allowed);
    TDriveDescriptionList list(BenchDriveDescriptionFactory(Options));
    list.Scan(nullptr, DeviceKindBit(DEVICE_KIND_DISK));
    ASSERT_EQ(list.Count(), 1);
    const auto& drive = dynamic_cast<const TBenchDriveDescription&>(*list.GetItem(0));
    if (allowed) {
      EXPECT_TRUE(drive.IdentifyMatched());
      EXPECT_EQ(drive.Model(), "BENCH MODEL 7");
      EXPECT_EQ(drive.FirmwareRevision(), "FW42");
      EXPECT_EQ(drive.SerialNumber(), "SER123");
    } else {
      EXPECT_FALSE(drive.IdentifyMatched());
      EXPECT_EQ(drive.Model(), "");
      EXPECT_EQ(drive.FirmwareRevision(), drive.Revision());
    }
  }
}

class SMARTSysDeviceTest : public BenchDevicesTest {
 protected:
  void SetUp() override {
    BenchDevicesTest::SetUp();
    Profile = MakeComObject<TSysProfileImpl>(Folder());
  }
  // The open drive over the S.M.A.R.T. road of a SATA drive.
  void OpenDrive(const std::string& extra = "") {
    SetSingleDrive(std::string(kDrive) + "bus = sata\nata = sat\n" + extra);
    Drive = std::make_unique<TBenchDevice>(Options, 0, false, DEVICE_KIND_DISK);
    Drive->Open();
    // Reads the capacity, so MaxLBA has sectors - 1 to report: 8191 for 8192 sectors.
    Drive->ReadCapacity();
  }

  ComPtr<IKsProfileItem> Profile;
  std::unique_ptr<TBenchDevice> Drive;
};

std::string FileBytes(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST_F(SMARTSysDeviceTest, TheFirstReferenceOfADriveIsStoredAndLaterOnesReadBack) {
  OpenDrive();
  TSMARTSysDevice device(*Drive, Profile);
  const std::string fileName = device.ReferenceFileName();
  EXPECT_EQ(fs::path(fileName).parent_path(), fs::path(Folder()) / "Data");
  // The drive's own strings cannot lead the file out of the Data folder.
  EXPECT_EQ(fs::path(fileName).filename().string().rfind("SMARTData-AC_DC", 0), 0u);
  EXPECT_EQ(fs::path(fileName).extension(), ".bin");

  TATABlock first{};
  first[2] = 5;
  // With no file present, the first load writes the given block out byte for byte and returns
  // true.
  EXPECT_TRUE(device.LoadReference(first));
  EXPECT_EQ(FileBytes(fileName), std::string(reinterpret_cast<char*>(first.data()), 512));

  TATABlock later{};
  later[2] = 9;
  // Once the file exists, loading replaces the block with the stored one, so byte 2 reads 5 again
  // instead of 9.
  EXPECT_TRUE(device.LoadReference(later));
  EXPECT_EQ(later, first);

  later[2] = 7;
  // Saving overwrites the stored reference, so the next load returns 7.
  device.SaveReference(later);
  TATABlock again{};
  device.LoadReference(again);
  EXPECT_EQ(again[2], 7);
}

TEST_F(SMARTSysDeviceTest, AShortReferenceFileLeavesTheBlockAsItIs) {
  OpenDrive();
  TSMARTSysDevice device(*Drive, Profile);
  // The file holds 5 bytes, fewer than a block. Loading still returns true but copies nothing.
  std::ofstream(device.ReferenceFileName(), std::ios::binary) << "short";
  TATABlock block{};
  block[0] = 1;
  EXPECT_TRUE(device.LoadReference(block));
  EXPECT_EQ(block[0], 1);
}

TEST_F(SMARTSysDeviceTest, ForwardsToTheOpenDrive) {
  SetBusAccess(Options, TBusGroup::ATA_SATA, aaSMARTIoctl);
  OpenDrive();
  TSMARTSysDevice device(*Drive, Profile);
  TATABlock data, thresholds;
  data.fill(0xEE);
  thresholds.fill(0xEE);
  // Both 0xEE-filled blocks are overwritten from the emulated drive, so attribute 5 is found with
  // its configured value and threshold.
  device.ReadData(data, thresholds);
  TSMARTList list;
  list.LoadData(data, thresholds);
  const TSMARTAttribute* attribute = list.FindAttribute(5);
  ASSERT_TRUE(attribute);
  EXPECT_EQ(attribute->Value, 99);
  EXPECT_EQ(attribute->Threshold, 36);
  TATABlock selective{};
  EXPECT_NO_THROW(device.ReadSelectiveLog(selective));
  // The span dialog's Max: the drive's last LBA.
  EXPECT_EQ(device.MaxLBA(), 8191u);
}

TEST_F(SMARTSysDeviceTest, WithoutARoadTheSelectiveLogIsRefused) {
  SetBusAccess(Options, TBusGroup::ATA_SATA, 0);
  OpenDrive();
  // With no road allowed, detection gives aaNone. Both log calls then throw and leave the buffer's
  // byte 0 at 3.
  Drive->DetectAccess();
  TSMARTSysDevice device(*Drive, Profile);
  TATABlock log{};
  log[0] = 3;
  EXPECT_THROW(device.ReadSelectiveLog(log), Exception);
  EXPECT_THROW(device.WriteSelectiveLog(log), Exception);
  EXPECT_EQ(log[0], 3);
}

TEST_F(SMARTSysDeviceTest, MaxLBAOfADriveBeyondThirtyTwoBitsStaysInRange) {
  // 8589934592 is 2^33 sectors, so the last LBA, 2^33 - 1, needs 33 bits. The 32-bit MaxLBA is
  // expected to read FFFFFFFFh.
  OpenDrive("sectors = 8589934592\n");
  EXPECT_EQ(TSMARTSysDevice(*Drive, Profile).MaxLBA(), 0xFFFFFFFFu);
}

TEST_F(BenchDevicesTest, DriveIdClientAnswersWithTheProfileFolders) {
  // The client reports the profile folder with "/Data" and "/Reports" appended.
  TMyHDDIdClient client(MakeComObject<TSysProfileImpl>(Folder()));
  EXPECT_EQ(client.DataFolder(), Folder() + "/Data");
  EXPECT_EQ(client.ReportsFolder(), Folder() + "/Reports");
}

}  // namespace
