// The demo's drive, as scripts/demo-drive.sh writes it: an emulated disk with slow and bad
// places and S.M.A.R.T. data that a demo run of the bench shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <vector>

#include "bench/engine/ATATransports.h"
#include "bench/engine/SPTIDevice.h"
#include "bench/engine/aaATAClasses.h"
#include "common/ssScsiDefs.h"
#include "platform/storage/EmulatedDriveDescription.h"
#include "tests/bench/engine/EmulatedDrives.h"

namespace {

class DemoDriveTest : public EmulatedDrivesTest {
 protected:
  void SetUp() override {
    EmulatedDrivesTest::SetUp();
    ASSERT_EQ(std::system(("bash " DEMO_DRIVE_SCRIPT " " + Folder()).c_str()), 0);
    SetMap("PhysicalDrive0 = demo.drive\n");
  }
};

TEST_F(DemoDriveTest, ItsSurfaceTakesAboutAMinuteToVerify) {
  const storage::EmulatedDriveDescription d = storage::LoadEmulatedDriveDescription(Folder() + "/demo.drive");
  EXPECT_GT(d.rate.firstMBps, d.rate.lastMBps);  // the outer zones are the fast ones
  double milliseconds = 0;
  constexpr DWORD kBlock = 256;
  for (ULONGLONG lba = 0; lba < d.sectors; lba += kBlock) milliseconds += d.MediaMilliseconds(lba, kBlock);
  EXPECT_GT(milliseconds, 50e3);
  EXPECT_LT(milliseconds, 80e3);
}

TEST_F(DemoDriveTest, AnswersAsItsDescriptionSays) {
  TSPTIDevice device(0, false, DEVICE_KIND_DISK);
  device.ReadCapacity();
  EXPECT_EQ(device.LastLBA(), 16777215u);

  TATAIdData id;
  id.SetSize(ATA_SECTOR);
  SATReadIdentify(device.Handle(), 0, id.Memory(), &device.RequestBuffer(), SAT_MODE_STANDARD,
                  ATA_SECTOR);
  EXPECT_EQ(id.ModelNumber().rfind("DEMO DISK 8G", 0), 0u);

  std::vector<BYTE> block(8 * 512);
  device.ReadSectors(8, block.data(), 8999992);
  EXPECT_THROW(device.ReadSectors(8, block.data(), 9000000), ESCSIError);

  TSMARTList::TBlock data{}, thresholds{}, selfTests{}, errors{};
  for (auto [read, into] : {std::pair{&SATReadSMARTData, &data},
                            std::pair{&SATReadSMARTThresholds, &thresholds},
                            std::pair{&SATReadSelfTestLog, &selfTests},
                            std::pair{&SATReadErrorLog, &errors}})
    read(device.Handle(), 0, into->data(), &device.RequestBuffer(), SAT_MODE_STANDARD, ATA_SECTOR);
  TSMARTList list;
  list.LoadData(data, thresholds);
  ASSERT_NE(list.FindAttribute(5), nullptr);
  EXPECT_EQ(list.FindAttribute(5)->Raw, 24u);
  EXPECT_EQ(list.FindAttribute(5)->Threshold, 140);
  EXPECT_EQ(list.FindAttribute(9)->Raw, 2741u);

  // Both logs are whole: checksummed, the latest self-test names the first bad LBA, and the
  // error log holds one error.
  for (const auto* log : {&selfTests, &errors})
    EXPECT_EQ(std::accumulate(log->begin(), log->end(), 0u) % 256, 0u);
  EXPECT_EQ(selfTests[508], 2);
  EXPECT_EQ(selfTests[26 + 1], 0x73);
  EXPECT_EQ(selfTests[26 + 5] | selfTests[26 + 6] << 8 | selfTests[26 + 7] << 16, 9000000);
  EXPECT_EQ(errors[1], 1);
  EXPECT_EQ(errors[452], 1);
}

}  // namespace
