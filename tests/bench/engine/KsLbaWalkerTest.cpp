#include <gtest/gtest.h>

#include <algorithm>

#include "bench/engine/KsLbaWalker.h"
#include "bench/engine/SPTIDevice.h"
#include "platform/storage/StorageIoctl.h"
#include "tests/bench/engine/EmulatedDrives.h"
#include "tools/defects/uDefListImplNew.h"

namespace {

using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
using Lines = std::vector<std::string>;

// A verify walker over an emulated drive that keeps its log and the blocks it verified, and
// is stopped by the user once it has verified a block at or past StopAt.
class TVerifyWalker : public TKsLbaWalkerBase {
 public:
  TVerifyWalker() : FDevice(0, false, DEVICE_KIND_DISK) {}
  Lines Log;
  Ranges Blocks;
  std::int64_t StopAt = -1;
  // A jump the user asks for while the block at JumpAt is verified.
  std::int64_t JumpAt = -1;
  std::int64_t JumpAmount = 0;

 protected:
  void DoBlock(std::int32_t count, std::int64_t lba) override {
    Blocks.emplace_back(lba, lba + count - 1);
    if (StopAt >= 0 && lba >= StopAt) FStop = true;
    if (lba == JumpAt) RequestJump(JumpAmount);
    FDevice.VerifySectors(static_cast<WORD>(count), static_cast<std::uint64_t>(lba));
  }
  // The drive's own message after the LBA is the drive layer's business, not the walker's.
  void LogError(const std::string& text) override { Log.push_back(text.substr(0, text.find(" Sectors"))); }
  void LogMessage(const std::string& text) override { Log.push_back(text); }
  bool IsTerminated() override { return FStop; }
  bool IsStopRequested() override { return false; }
  void Progress(double, TDateTime, TDateTime, std::int64_t) override {}
  void SetProgressRange(std::int64_t) override {}
  void ShowStatus(const std::string&) override {}
  void ShowCounter(const std::string&) override {}

 private:
  TSPTIDevice FDevice;
  bool FStop = false;
};

Ranges RangesOf(IKsDefectList* list) {
  Ranges ranges;
  LONG count = 0;
  list->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IDefectListItem> item;
    list->get_Defects(i, &item);
    std::int64_t first = 0, last = 0;
    item->get_LBA(&first);
    item->get_EndLBA(&last);
    ranges.emplace_back(first, last);
  }
  return ranges;
}

class LbaWalkerTest : public EmulatedDrivesTest {};

struct WalkCase {
  const char* Name;
  const char* Faults;  // fault lines of the drive description
  BYTE Direction;
  bool Jumps;
  bool DontSeek;
  bool StopOnError;
  bool Areas;           // four areas over 10 % of the drive
  std::int64_t StopAt;  // the user stops the walk once a block at or past it was verified; -1 none
  Ranges Defects;
  Lines Log;
};

// A drive of 1024 sectors walked in blocks of 16 (aligned in both directions), jumps of 32.
const WalkCase kWalkCases[] = {
    {"forward, bad sector mid-block, searched", "fault = read 168\n", WalkForward, false, false, false, false, -1,
     {{168, 168}},
     {"ERROR! LBA : 160", "Defect 168 - 168 (1)", "ERROR! LBA : 168"}},
    {"forward, bad sector at block end, not searched", "fault = read 175\n", WalkForward, false, true, false, false,
     -1, {{160, 175}},
     {"ERROR! LBA : 160", "Defect 160 - 175 (16)"}},
    {"reverse, bad sector at block start, searched", "fault = read 160\n", WalkReverse, false, false, false, false,
     -1, {{160, 160}},
     {"ERROR! LBA : 175", "Defect 160 - 160 (1)", "ERROR! LBA : 160"}},
    {"forward, bad area jumped over and searched at both ends", "fault = read 300-340\n", WalkForward, true, false,
     false, false, -1, {{300, 340}},
     {"ERROR! LBA : 288", "ERROR! LBA : 300", "ERROR! LBA : 304", "ERROR! LBA : 336", "ERROR! LBA : 340",
      "Defect 300 - 340 (41)"}},
    {"reverse, bad area jumped over and searched at both ends", "fault = read 300-340\n", WalkReverse, true, false,
     false, false, -1, {{300, 340}},
     {"ERROR! LBA : 351", "ERROR! LBA : 340", "ERROR! LBA : 335", "ERROR! LBA : 303", "ERROR! LBA : 300",
      "Defect 300 - 340 (41)"}},
    {"forward, bad area jumped over without search", "fault = read 300-340\n", WalkForward, true, true, false, false,
     -1, {{288, 367}},
     {"ERROR! LBA : 288", "ERROR! LBA : 304", "ERROR! LBA : 336", "Defect 288 - 367 (80)"}},
    {"forward, bad area that reaches the last sector", "fault = read 1000-1023\n", WalkForward, true, false, false,
     false, -1, {{1000, 1023}},
     {"ERROR! LBA : 992", "ERROR! LBA : 1 000", "ERROR! LBA : 1 008", "ERROR! LBA : 1 023",
      "Defect 1 000 - 1 023 (24)"}},
    {"reverse, bad area that reaches the first sector", "fault = read 0-20\n", WalkReverse, true, false, false, false,
     -1, {{0, 20}},
     // the probe at the start position passes; sector 0 is the range's end
     {"ERROR! LBA : 31", "ERROR! LBA : 20", "ERROR! LBA : 15", "ERROR! LBA : 0", "Defect 0 - 20 (21)"}},
    {"stop on error still records the failed block", "fault = read 168\nfault = read 600\n", WalkForward, false,
     false, true, false, -1, {{160, 175}},
     {"ERROR! LBA : 160", "Defect 160 - 175 (16)"}},
    {"areas: only the areas are walked", "fault = read 340\nfault = read 500\n", WalkForward, false, false, false,
     true, -1, {{340, 340}},
     {"ERROR! LBA : 333", "Defect 340 - 340 (1)", "ERROR! LBA : 340"}},
    {"stopped, then continued from the stop position", "fault = read 168\nfault = read 600\n", WalkForward, false,
     true, false, false, 400, {{160, 175}, {592, 607}},
     {"ERROR! LBA : 160", "Defect 160 - 175 (16)", "ERROR! LBA : 592", "Defect 592 - 607 (16)"}},
};

TEST_F(LbaWalkerTest, WalksRecordDefectsAndLog) {
  for (const WalkCase& c : kWalkCases) {
    SCOPED_TRACE(c.Name);
    SetSingleDrive(std::string("sectors = 1024\n") + c.Faults);
    ComPtr<IKsDefectList> defects(MakeComObject<TDefectListImpl>());
    TTestParams testParams;
    TTesterLBAWalkParams params(testParams);
    params.StartLBA = 0;
    params.EndLBA = 1023;
    params.CurrentLBA = c.Direction == WalkForward ? 0 : 1023;
    params.BlockSize = 16;
    params.Direction = c.Direction;
    params.JumpOnErrors = c.Jumps;
    params.JumpSize = 32;
    params.SearchPasses = 1;
    params.DontSeekErrors = c.DontSeek;
    params.StopOnError = c.StopOnError;

    TVerifyWalker walker;
    walker.StopAt = c.StopAt;
    std::int64_t stopLBA = 0;
    if (c.Areas) {
      ComPtr<IKsDefectList> areas(MakeComObject<TDefectListImpl>());
      TKsLbaWalkerBase::BuildAreas(4, 10, areas.Get(), 1023, 0);
      const Ranges areaRanges = RangesOf(areas.Get());
      ASSERT_EQ(areaRanges, (Ranges{{0, 24}, {333, 357}, {666, 690}, {999, 1023}}));
      walker.WalkAreas(params, areas.Get(), stopLBA, defects.Get());
      for (const auto& [first, last] : walker.Blocks)
        EXPECT_TRUE(std::any_of(areaRanges.begin(), areaRanges.end(),
                                [&](const auto& area) { return area.first <= first && last <= area.second; }))
            << first << ".." << last;
    } else {
      TWalkProgress progress;
      walker.Walk(params, defects.Get(), progress, false, stopLBA);
    }
    if (c.StopAt >= 0) {
      EXPECT_EQ(stopLBA, c.StopAt + 16);
      TVerifyWalker next;
      next.Log = walker.Log;
      params.CurrentLBA = stopLBA;
      TWalkProgress progress;
      next.Walk(params, defects.Get(), progress, false, stopLBA);
      walker.Log = next.Log;
    }
    EXPECT_EQ(stopLBA, -1);
    EXPECT_EQ(RangesOf(defects.Get()), c.Defects);
    EXPECT_EQ(walker.Log, c.Log);
  }
}

TEST_F(LbaWalkerTest, ShortLastBlockEndsExactlyAtTheRangeEnd) {
  SetSingleDrive("sectors = 1024\nfault = read 101\n");
  TTestParams testParams;
  TTesterLBAWalkParams params(testParams);
  params.StartLBA = 10;
  params.EndLBA = 100;
  params.CurrentLBA = 10;
  params.BlockSize = 16;
  TVerifyWalker walker;
  TWalkProgress progress;
  std::int64_t stopLBA = 0;
  walker.Walk(params, nullptr, progress, false, stopLBA);
  EXPECT_EQ(walker.Blocks.back(), (std::pair<std::int64_t, std::int64_t>{90, 100}));
  EXPECT_TRUE(walker.Log.empty());
  EXPECT_EQ(stopLBA, -1);
}

TEST_F(LbaWalkerTest, SizesOfNoSectorsStillMoveOn) {
  // A block size of 0 walks sector by sector; a jump size of 0 still crosses a bad area.
  const struct {
    const char* Name;
    const char* Faults;
    std::int32_t BlockSize;
    bool Jumps;
    Ranges Defects;
    std::pair<std::int64_t, std::int64_t> LastBlock;
  } cases[] = {
      {"block size 0", "", 0, false, {}, {63, 63}},
      {"jump size 0", "fault = read 20-35\n", 8, true, {{16, 35}}, {60, 63}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SetSingleDrive(std::string("sectors = 64\n") + c.Faults);
    ComPtr<IKsDefectList> defects(MakeComObject<TDefectListImpl>());
    TTestParams testParams;
    TTesterLBAWalkParams params(testParams);
    params.EndLBA = 63;
    params.BlockSize = c.BlockSize;
    params.JumpOnErrors = c.Jumps;
    params.JumpSize = 0;
    params.DontSeekErrors = true;
    TVerifyWalker walker;
    TWalkProgress progress;
    std::int64_t stopLBA = 0;
    walker.Walk(params, defects.Get(), progress, false, stopLBA);
    EXPECT_EQ(RangesOf(defects.Get()), c.Defects);
    EXPECT_EQ(walker.Blocks.back(), c.LastBlock);
    EXPECT_EQ(stopLBA, -1);
  }
}

TEST_F(LbaWalkerTest, UserJumpMovesTheWalkOrEndsIt) {
  SetSingleDrive("sectors = 1024\n");
  for (const auto& [amount, secondBlock] : {std::pair{std::int64_t{100}, std::int64_t{132}},
                                            std::pair{std::int64_t{5000}, std::int64_t{-1}}}) {
    TTestParams testParams;
    TTesterLBAWalkParams params(testParams);
    params.EndLBA = 1023;
    params.BlockSize = 16;
    TVerifyWalker walker;
    walker.JumpAt = 16;
    walker.JumpAmount = amount;
    TWalkProgress progress;
    std::int64_t stopLBA = 0;
    walker.Walk(params, nullptr, progress, false, stopLBA);
    // The probe, the first two blocks, then the block after the jump, if any.
    ASSERT_GE(walker.Blocks.size(), 3u);
    EXPECT_EQ(walker.Blocks[2].first, 16);
    if (secondBlock < 0)
      EXPECT_EQ(walker.Blocks.size(), 3u);
    else
      EXPECT_EQ(walker.Blocks[3].first, secondBlock);
    EXPECT_EQ(stopLBA, -1);
  }
}

TEST(BuildAreas, OneAreaOrAllPercentCoversTheWholeDrive) {
  for (const auto& [count, percent] : {std::pair{1, 3}, std::pair{10, 100}}) {
    ComPtr<IKsDefectList> areas(MakeComObject<TDefectListImpl>());
    TKsLbaWalkerBase::BuildAreas(count, percent, areas.Get(), 999999, 0);
    EXPECT_EQ(RangesOf(areas.Get()), (Ranges{{0, 999999}}));
  }
}

}  // namespace
