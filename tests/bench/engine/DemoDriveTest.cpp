// The demo's drive, as scripts/demo-drive.sh writes it: an emulated disk with slow and bad
// places and S.M.A.R.T. data that a demo run of the bench shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "bench/engine/ATATransports.h"
#include "bench/engine/SPTIDevice.h"
#include "bench/engine/aaATAClasses.h"
#include "common/ssScsiDefs.h"
#include "platform/storage/EmulatedDriveDescription.h"
#include "tests/bench/engine/DemoDrive.h"
#include "tests/bench/engine/EmulatedDrives.h"

namespace {

class DemoDriveTest : public EmulatedDrivesTest {
 protected:
  void SetUp() override {
    EmulatedDrivesTest::SetUp();
    ASSERT_TRUE(WriteDemoDrive(Folder()));
    SetMap("PhysicalDrive0 = demo.drive\n");
  }
};

TEST_F(DemoDriveTest, ItsSurfaceTakesAboutAMinuteToVerify) {
  const storage::EmulatedDriveDescription d =
      storage::LoadEmulatedDriveDescription(Folder() + "/demo.drive");
  EXPECT_GT(d.rate.firstMBps, d.rate.lastMBps);  // the outer zones are the fast ones
  double milliseconds = 0;
  constexpr DWORD kBlock = 256;
  for (ULONGLONG lba = 0; lba < d.sectors; lba += kBlock)
    milliseconds += d.MediaMilliseconds(lba, kBlock);
  EXPECT_GT(milliseconds, 50e3);
  EXPECT_LT(milliseconds, 80e3);
}

// The timing map of the default verify test (blocks of the largest transfer, thresholds of 5
// and 20 ms) as the description times it: most blocks good with room to spare, a slowing
// zone, and the slow and bad places as short runs among good blocks. The window tests run a
// part of it for real.
TEST_F(DemoDriveTest, ItsDefaultVerifyGivesAReadableTimingMap) {
  const storage::EmulatedDriveDescription d =
      storage::LoadEmulatedDriveDescription(Folder() + "/demo.drive");
  const TBlockTiming thresholds = TTestParams{}.VerifyTiming;
  const DWORD block = d.info.maxTransfer / d.sectorSize;
  std::vector<BYTE> classes;
  double slowestGood = 0;
  for (ULONGLONG lba = 0; lba < d.sectors; lba += block) {
    const DWORD count = static_cast<DWORD>(std::min<ULONGLONG>(block, d.sectors - lba));
    classes.push_back(DemoBlockClass(d, lba, count, thresholds));
    if (classes.back() == tcGood)
      slowestGood = std::max(slowestGood, d.MediaMilliseconds(lba, count));
  }
  ASSERT_EQ(classes.size(), 32768u);  // 256 KiB blocks
  const auto count = [&](BYTE c) { return std::count(classes.begin(), classes.end(), c); };
  EXPECT_GT(count(tcGood), 0.95 * static_cast<double>(classes.size()));
  // A good block stays good on a busy machine: it takes well under the threshold.
  EXPECT_LT(slowestGood, 0.65 * thresholds.Good);

  // Runs of one class: the slowing zone is one long run; a hang or an error is a short run
  // between good blocks.
  struct Run {
    BYTE Class;
    std::size_t First, Length;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < classes.size(); ++i)
    if (runs.empty() || runs.back().Class != classes[i])
      runs.push_back({classes[i], i, 1});
    else
      ++runs.back().Length;
  std::vector<Run> slow, standing;
  for (const Run& run : runs) {
    if (run.Class == tcSlow) slow.push_back(run);
    if (run.Class == tcHang || run.Class == tcError) standing.push_back(run);
  }
  ASSERT_EQ(slow.size(), 1u);
  EXPECT_GE(slow[0].Length, 500u);
  EXPECT_GE(standing.size(), 5u);  // three slow places, the bad sectors, the block that recovers
  for (const Run& run : standing) {
    EXPECT_LE(run.Length, 8u) << run.First;
    EXPECT_EQ(classes[run.First - 1], tcGood) << run.First;
    EXPECT_EQ(classes[run.First + run.Length], tcGood) << run.First;
  }
  EXPECT_EQ(classes[9000000 / block], tcError);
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
  for (auto [read, into] :
       {std::pair{&SATReadSMARTData, &data}, std::pair{&SATReadSMARTThresholds, &thresholds},
        std::pair{&SATReadSelfTestLog, &selfTests}, std::pair{&SATReadErrorLog, &errors}})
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
