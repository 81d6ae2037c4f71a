// The drive with ATA features against the guest's disks (see GuestDriveTest.cpp): the SATA
// disk is reached over the control codes, the scsi_debug disk has no ATA road.
#include <gtest/gtest.h>

#include <array>

#include "bench/engine/DiskAccess.h"
#include "bench/engine/aaATAClasses.h"
#include "platform/storage/StorageLayer.h"

namespace {

class GuestDiskAccess : public ::testing::Test {
 protected:
  // No device map is written here, unlike in EmulatedDrivesTest; the disk numbers are those of the
  // guest's setup.
  void SetUp() override { InstallStorageLayer(); }
};

TEST_F(GuestDiskAccess, SataDiskAnswersOverTheControlCodes) {
  TCustomDevice disk(0, false, DEVICE_KIND_DISK);
  disk.DetectAccess();
  // The SATA disk gets both control-code bits, as the emulated sata case does.
  EXPECT_EQ(disk.ATAAccess(), aaSMARTIoctl | aaIdePassThrough);
  TATAIdData id;
  id.SetSize(ATA_BLOCK_SIZE);
  disk.ReadIdentify(id.Memory());
  EXPECT_EQ(id.ModelNumber().substr(0, 9), "BENCHDISK");
  TSMARTList::TBlock data{}, thresholds{};
  disk.ReadSMARTData(data.data());
  disk.ReadSMARTThresholds(thresholds.data());
  TSMARTList list;
  list.LoadData(data, thresholds);
  // A count above zero shows that the data and threshold blocks loaded at least one attribute.
  EXPECT_GT(list.Count(), 0);
}

TEST_F(GuestDiskAccess, ScsiDiskHasNoATARoad) {
  TCustomDevice disk(1, false, DEVICE_KIND_DISK);
  std::array<BYTE, ATA_BLOCK_SIZE> block{};
  // With no DetectAccess first, the read itself ends in Exception and leaves the road at aaNone.
  EXPECT_THROW(disk.ReadSMARTData(block.data()), Exception);
  EXPECT_EQ(disk.ATAAccess(), aaNone);
}

TEST_F(GuestDiskAccess, ScanTakesTheSataDiskStringsFromIdentify) {
  struct Never : THDAPIContext {
    // Never cancels, so Scan is never stopped early.
    bool Cancelled() override { return false; }
  } context;
  TCustomDriveDescriptionList list;
  list.Scan(&context, DeviceKindBit(DEVICE_KIND_DISK));
  auto* sata = static_cast<TCustomDriveDescription*>(list.FindDevice(DEVICE_KIND_DISK, 0));
  ASSERT_NE(sata, nullptr);
  // Model and serial come from identify, matching the guest's BENCHDISK and SN1.
  EXPECT_TRUE(sata->IdentifyMatched());
  EXPECT_EQ(sata->Model(), "BENCHDISK");
  EXPECT_EQ(sata->SerialNumber(), "SN1");
}

}  // namespace
