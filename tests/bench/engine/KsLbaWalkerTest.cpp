#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <functional>
#include <optional>
#include <utility>

#include "bench/engine/KsLbaWalker.h"
#include "bench/engine/SPTIDevice.h"
#include "common/ssScsiDefs.h"
#include "platform/com/Bstr.h"
#include "platform/storage/StorageIoctl.h"
#include "platform/win32/Errors.h"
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
  Ranges Good, Failed;  // the commands after the probe that read good, and those that failed
  Ranges WalkBlocks;    // the blocks of the walk itself: neither its probe nor a search's sectors
  std::string Status;   // the last status line
  std::int64_t StopAt = -1;
  // A jump the user asks for while the block at JumpAt is verified.
  std::int64_t JumpAt = -1;
  std::int64_t JumpAmount = 0;
  // Commands count from 1 (the probe): the walk is ended while command StopAtCommand runs (a
  // stop when StopByRequest, else a termination), and a jump asked for while JumpAtCommand runs.
  std::size_t StopAtCommand = 0;
  bool StopByRequest = false;
  std::size_t JumpAtCommand = 0;
  std::size_t CommandsBeforeJump = 0;
  // The drive is lost at this command, which it does not carry out; 0 never.
  std::size_t LoseAtCommand = 0;
  // The bad-area events, which drive the window's Jump button.
  int AreasStarted = 0, AreasEnded = 0;
  // Readies the walker for another walk over the drive it has open (opening one takes long);
  // a jump it was asked for and did not make stays pending.
  void Restart(std::size_t stopAtCommand, bool stopByRequest, std::size_t jumpAtCommand,
               std::size_t loseAtCommand = 0) {
    Log.clear();
    Blocks.clear();
    Good.clear();
    Failed.clear();
    WalkBlocks.clear();
    StopAtCommand = stopAtCommand;
    StopByRequest = stopByRequest;
    JumpAtCommand = jumpAtCommand;
    LoseAtCommand = loseAtCommand;
    CommandsBeforeJump = 0;
    AreasStarted = AreasEnded = 0;
    FStop = false;
    SetWalkedAhead({});
    SetUnsearched({});
    SetCutArea({});
    SetRecorded({});
  }
  // Runs before each block reaches the drive; it may raise in the drive's place.
  std::function<void(std::int64_t lba)> BeforeBlock;
  // An operation whose reports fail: "status" (the status line while a bad area is closed),
  // "defect" or "counter".
  std::string FailingReport;

 protected:
  void DoBlock(std::int32_t count, std::int64_t lba) override {
    if (Blocks.size() + 1 == LoseAtCommand)
      throw EOSError(ERROR_DEV_NOT_EXIST, "Device \"\\\\.\\PhysicalDrive0\" is lost");
    Blocks.emplace_back(lba, lba + count - 1);
    const bool probe = std::exchange(FProbe, false);
    if (!probe && FSearchDepth == 0) WalkBlocks.push_back(Blocks.back());
    if ((StopAt >= 0 && lba >= StopAt) || Blocks.size() == StopAtCommand) FStop = true;
    if (lba == JumpAt || Blocks.size() == JumpAtCommand) RequestJump(JumpAmount);
    if (BeforeBlock) BeforeBlock(lba);
    try {
      FDevice.VerifySectors(static_cast<WORD>(count), static_cast<std::uint64_t>(lba));
    } catch (...) {
      // The probe is left out: a failure of it records nothing.
      if (!probe) Failed.push_back(Blocks.back());
      throw;
    }
    // The probe is left out: it reads one sector of a block that, failing unsearched, is
    // recorded whole.
    if (!probe) Good.push_back(Blocks.back());
  }
  // Each walk, of the range or of an area, begins with its probe.
  void BeforeWalk(TLBAWalkParams&) override { FProbe = true; }
  void BeginFind(TLBAWalkParams&) override { ++FSearchDepth; }
  void EndFind(TLBAWalkParams&) override { --FSearchDepth; }
  void JumpDone(std::int64_t) override { CommandsBeforeJump = Blocks.size(); }
  void BadAreaStarted(TLBAWalkParams&) override {
    EXPECT_EQ(AreasStarted, AreasEnded) << "an area started inside another";
    ++AreasStarted;
  }
  void BadAreaEnded(TLBAWalkParams&) override { ++AreasEnded; }
  // The drive's own message after the LBA is the drive layer's business, not the walker's.
  void LogError(const std::string& text) override {
    Log.push_back(text.substr(0, text.find(" Sectors")));
  }
  void LogMessage(const std::string& text) override { Log.push_back(text); }
  bool IsTerminated() override { return FStop && !StopByRequest; }
  bool IsStopRequested() override { return FStop && StopByRequest; }
  void Progress(double, TDateTime, TDateTime, std::int64_t) override {}
  void SetProgressRange(std::int64_t) override {}
  void ShowStatus(const std::string& text) override {
    Status = text;
    if (FailingReport == "status" && text.rfind(">> ", 0) == 0)
      throw Exception("the status line failed");
  }
  void ShowCounter(const std::string&) override {
    if (FailingReport == "counter") throw Exception("the error counter failed");
  }
  void DefectFound(std::int64_t, std::int64_t) override {
    if (FailingReport == "defect") throw Exception("the defect list failed");
  }

 private:
  TSPTIDevice FDevice;
  bool FStop = false;
  bool FProbe = false;
  int FSearchDepth = 0;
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
  const char* Name = "";
  const char* Faults = "";  // fault lines of the drive description
  BYTE Direction = WalkForward;
  bool Jumps = false;
  bool DontSeek = false;
  bool StopOnError = false;
  bool Areas = false;  // four areas over 10 % of the drive
  std::int64_t StopAt =
      -1;  // the user stops the walk once a block at or past it was verified; -1 none
  Ranges Defects;
  Lines Log;
  std::int32_t SearchPasses = 1;
  std::int64_t JumpAt = -1;  // the user asks for a jump of JumpAmount while this block is verified
  std::int64_t JumpAmount = 0;
  std::int64_t FirstStop = -1;  // where a walk stopped at StopAt ends, when not StopAt + 16
  std::int64_t StopLBA = -1;    // where the (last) walk ends
};

// A drive of 1024 sectors walked in blocks of 16 (aligned in both directions), jumps of 32.
const WalkCase kWalkCases[] = {
    {"forward, bad sector mid-block, searched",
     "fault = read 168\n",
     WalkForward,
     false,
     false,
     false,
     false,
     -1,
     {{168, 168}},
     {"ERROR! LBA : 160", "ERROR! LBA : 168", "Defect 168 - 168 (1)"}},
    // The failed block's line names its first sector, which the search finds bad: one line.
    {"forward, bad sector at block start, searched",
     "fault = read 160\n",
     WalkForward,
     false,
     false,
     false,
     false,
     -1,
     {{160, 160}},
     {"ERROR! LBA : 160", "Defect 160 - 160 (1)"}},
    {"forward, bad sector at block end, not searched",
     "fault = read 175\n",
     WalkForward,
     false,
     true,
     false,
     false,
     -1,
     {{160, 175}},
     {"ERROR! LBA : 160", "Defect 160 - 175 (16)"}},
    {"reverse, bad sector at block start, searched",
     "fault = read 160\n",
     WalkReverse,
     false,
     false,
     false,
     false,
     -1,
     {{160, 160}},
     {"ERROR! LBA : 175", "ERROR! LBA : 160", "Defect 160 - 160 (1)"}},
    {"forward, bad area jumped over and searched at both ends",
     "fault = read 300-340\n",
     WalkForward,
     true,
     false,
     false,
     false,
     -1,
     {{300, 340}},
     {"ERROR! LBA : 288", "ERROR! LBA : 300", "ERROR! LBA : 304", "ERROR! LBA : 336",
      "ERROR! LBA : 340", "Defect 300 - 340 (41)"}},
    {"reverse, bad area jumped over and searched at both ends",
     "fault = read 300-340\n",
     WalkReverse,
     true,
     false,
     false,
     false,
     -1,
     {{300, 340}},
     {"ERROR! LBA : 351", "ERROR! LBA : 340", "ERROR! LBA : 335", "ERROR! LBA : 303",
      "ERROR! LBA : 300", "Defect 300 - 340 (41)"}},
    {"forward, bad area jumped over without search",
     "fault = read 300-340\n",
     WalkForward,
     true,
     true,
     false,
     false,
     -1,
     {{288, 367}},
     {"ERROR! LBA : 288", "ERROR! LBA : 304", "ERROR! LBA : 336", "Defect 288 - 367 (80)"}},
    {"forward, bad area that reaches the last sector",
     "fault = read 1000-1023\n",
     WalkForward,
     true,
     false,
     false,
     false,
     -1,
     {{1000, 1023}},
     {"ERROR! LBA : 992", "ERROR! LBA : 1 000", "ERROR! LBA : 1 008", "ERROR! LBA : 1 023",
      "Defect 1 000 - 1 023 (24)"}},
    {"reverse, bad area that reaches the first sector",
     "fault = read 0-20\n",
     WalkReverse,
     true,
     false,
     false,
     false,
     -1,
     {{0, 20}},
     // the probe at the start position passes; sector 0 is the range's end
     {"ERROR! LBA : 31", "ERROR! LBA : 20", "ERROR! LBA : 15", "ERROR! LBA : 0",
      "Defect 0 - 20 (21)"}},
    // The failed block is searched for the sector that fails: the test stops on it, and the rest
    // of the block is not searched.
    {"stop on error records the sector that failed and the rest of its block",
     "fault = read 168\nfault = read 600\n",
     WalkForward,
     false,
     false,
     true,
     false,
     -1,
     {{168, 168}, {169, 175}},
     // the log tells where the test stopped and what it left
     {"ERROR! LBA : 160", "ERROR! LBA : 168", "Defect 168 - 168 (1)", "Defect 169 - 175 (7)",
      "Sectors 169 - 175 (7) not searched: the test stopped on the error",
      "Stopped on the error at LBA : 168", "Not tested : LBA 176 - 1 023 (848)"},
     1,
     -1,
     0,
     -1,
     160},
    {.Name = "reverse, stop on error records the highest sector that failed",
     .Faults = "fault = read 163\nfault = read 168\n",
     .Direction = WalkReverse,
     .StopOnError = true,
     .StopAt = -1,
     .Defects = {{168, 168}, {160, 167}},
     .Log = {"ERROR! LBA : 175", "ERROR! LBA : 168", "Defect 168 - 168 (1)", "Defect 160 - 167 (8)",
             "Sectors 160 - 167 (8) not searched: the test stopped on the error",
             "Stopped on the error at LBA : 168", "Not tested : LBA 0 - 159 (160)"},
     .StopLBA = 175},
    {.Name = "stop on error without search records the failed block",
     .Faults = "fault = read 168\n",
     .Direction = WalkForward,
     .DontSeek = true,
     .StopOnError = true,
     .StopAt = -1,
     .Defects = {{160, 175}},
     .Log = {"ERROR! LBA : 160", "Defect 160 - 175 (16)",
             "Sectors 160 - 175 (16) not searched: the test stopped on the error",
             "Stopped on the error at LBA : 160", "Not tested : LBA 176 - 1 023 (848)"},
     .StopLBA = 160},
    {"areas: only the areas are walked",
     "fault = read 340\nfault = read 500\n",
     WalkForward,
     false,
     false,
     false,
     true,
     -1,
     {{340, 340}},
     {"ERROR! LBA : 333", "ERROR! LBA : 340", "Defect 340 - 340 (1)"}},
    {"stopped, then continued from the stop position",
     "fault = read 168\nfault = read 600\n",
     WalkForward,
     false,
     true,
     false,
     false,
     400,
     {{160, 175}, {592, 607}},
     {"ERROR! LBA : 160", "Defect 160 - 175 (16)", "ERROR! LBA : 592", "Defect 592 - 607 (16)"}},
    // A bad area that begins in the range's last block is searched back from the range's end.
    {.Name = "forward, jumps: a bad sector in the last block is recorded",
     .Faults = "fault = read 1020\n",
     .Direction = WalkForward,
     .Jumps = true,
     .StopAt = -1,
     .Defects = {{1020, 1020}},
     // the search for the area's end meets its first bad sector again: logged once
     .Log = {"ERROR! LBA : 1 008", "ERROR! LBA : 1 020", "Defect 1 020 - 1 020 (1)"}},
    {.Name = "forward, jumps without search: a bad last block is recorded to the range's end",
     .Faults = "fault = read 1020\n",
     .Direction = WalkForward,
     .Jumps = true,
     .DontSeek = true,
     .StopAt = -1,
     .Defects = {{1008, 1023}},
     .Log = {"ERROR! LBA : 1 008", "Defect 1 008 - 1 023 (16)"}},
    {.Name = "reverse, jumps: a bad sector in the first block is recorded",
     .Faults = "fault = read 3\n",
     .Direction = WalkReverse,
     .Jumps = true,
     .StopAt = -1,
     .Defects = {{3, 3}},
     .Log = {"ERROR! LBA : 15", "ERROR! LBA : 3", "Defect 3 - 3 (1)"}},
    {.Name = "areas, jumps: a bad sector in an area's last block is recorded",
     .Faults = "fault = read 355\n",
     .Direction = WalkForward,
     .Jumps = true,
     .Areas = true,
     .StopAt = -1,
     .Defects = {{355, 355}},
     .Log = {"ERROR! LBA : 349", "ERROR! LBA : 355", "Defect 355 - 355 (1)"}},
    // Stopped inside a bad area: it is recorded up to its last failed block, which is noted as not
    // searched, and where Continue goes on searching. The area is then one defect, as without the
    // Stop.
    {.Name = "stopped in a bad area, then continued",
     .Faults = "fault = read 300-340\n",
     .Direction = WalkForward,
     .Jumps = true,
     .StopAt = 304,
     .Defects = {{300, 340}},
     .Log =
         {"ERROR! LBA : 288", "ERROR! LBA : 300", "ERROR! LBA : 304", "Defect 300 - 303 (4)",
          "Defect 304 - 319 (16)",
          "Sectors 304 - 319 (16) not searched: the test was interrupted, Continue searches them",
          "ERROR! LBA : 304", "ERROR! LBA : 320", "ERROR! LBA : 340", "Defect 300 - 340 (41)"},
     .FirstStop = 304},
    {.Name = "stopped at the last failed block of a bad area",
     .Faults = "fault = read 300-340\n",
     .Direction = WalkForward,
     .Jumps = true,
     .StopAt = 336,
     .Defects = {{300, 340}},
     .Log =
         {"ERROR! LBA : 288", "ERROR! LBA : 300", "ERROR! LBA : 304", "ERROR! LBA : 336",
          "Defect 300 - 335 (36)", "Defect 336 - 351 (16)",
          "Sectors 336 - 351 (16) not searched: the test was interrupted, Continue searches them",
          "ERROR! LBA : 336", "ERROR! LBA : 340", "Defect 300 - 340 (41)"},
     .FirstStop = 336},
    // The part not read good is a defect, said to be unsearched, until Continue searches it.
    {.Name = "stopped while a failed block is searched, then continued",
     .Faults = "fault = read 168\n",
     .Direction = WalkForward,
     .StopAt = 165,
     .Defects = {{168, 168}},
     .Log =
         {"ERROR! LBA : 160", "Defect 166 - 175 (10)",
          "Sectors 166 - 175 (10) not searched: the test was interrupted, Continue searches them",
          "ERROR! LBA : 168", "Defect 168 - 168 (1)"},
     .FirstStop = 166},
    // A user jump inside a bad area closes it at its last failed block; the sectors jumped over
    // are neither defects nor searched.
    {.Name = "user jump in a bad area, not searched",
     .Faults = "fault = read 300-340\n",
     .Direction = WalkForward,
     .Jumps = true,
     .DontSeek = true,
     .StopAt = -1,
     .Defects = {{288, 319}},
     .Log = {"ERROR! LBA : 288", "ERROR! LBA : 304", "Defect 288 - 319 (32)",
             "Jump from LBA 336 to LBA 836 (500 sectors skipped)"},
     .JumpAt = 304,
     .JumpAmount = 500},
    {.Name = "user jump in a bad area, searched",
     .Faults = "fault = read 300-340\n",
     .Direction = WalkForward,
     .Jumps = true,
     .StopAt = -1,
     .Defects = {{300, 319}},
     .Log = {"ERROR! LBA : 288", "ERROR! LBA : 300", "ERROR! LBA : 304", "ERROR! LBA : 319",
             "Defect 300 - 319 (20)", "Jump from LBA 336 to LBA 836 (500 sectors skipped)"},
     .JumpAt = 304,
     .JumpAmount = 500},
    {.Name = "user jump beyond the range in a bad area",
     .Faults = "fault = read 300-340\n",
     .Direction = WalkForward,
     .Jumps = true,
     .DontSeek = true,
     .StopAt = -1,
     .Defects = {{288, 319}},
     .Log = {"ERROR! LBA : 288", "ERROR! LBA : 304", "Defect 288 - 319 (32)",
             "Jump from LBA 336 past the range's last LBA 1 023 (688 sectors skipped)"},
     .JumpAt = 304,
     .JumpAmount = 5000},
    {.Name = "reverse, user jump",
     .Direction = WalkReverse,
     .StopAt = -1,
     .Defects = {},
     .Log = {"Jump from LBA 1 007 to LBA 507 (500 sectors skipped)"},
     .JumpAt = 1008,
     .JumpAmount = 500},
    {.Name = "reverse, user jump beyond the range",
     .Direction = WalkReverse,
     .StopAt = -1,
     .Defects = {},
     .Log = {"Jump from LBA 1 007 past the range's first LBA 0 (1 008 sectors skipped)"},
     .JumpAt = 1008,
     .JumpAmount = 5000},
    // No search passes is one pass.
    {.Name = "search passes 0, no jumps",
     .Faults = "fault = read 168\n",
     .Direction = WalkForward,
     .StopAt = -1,
     .Defects = {{168, 168}},
     .Log = {"ERROR! LBA : 160", "ERROR! LBA : 168", "Defect 168 - 168 (1)"},
     .SearchPasses = 0},
    {.Name = "search passes 0, jumps",
     .Faults = "fault = read 300-340\n",
     .Direction = WalkReverse,
     .Jumps = true,
     .StopAt = -1,
     .Defects = {{300, 340}},
     .Log = {"ERROR! LBA : 351", "ERROR! LBA : 340", "ERROR! LBA : 335", "ERROR! LBA : 303",
             "ERROR! LBA : 300", "Defect 300 - 340 (41)"},
     .SearchPasses = 0},
    // Stop on error ends the whole test: no later area is walked.
    {.Name = "stop on error in areas",
     .Faults = "fault = read 340\nfault = read 680\n",
     .Direction = WalkForward,
     .StopOnError = true,
     .Areas = true,
     .StopAt = -1,
     .Defects = {{340, 340}, {341, 348}},
     .Log = {"ERROR! LBA : 333", "ERROR! LBA : 340", "Defect 340 - 340 (1)", "Defect 341 - 348 (8)",
             "Sectors 341 - 348 (8) not searched: the test stopped on the error",
             "Stopped on the error at LBA : 340", "Not tested : LBA 349 - 357 (9)",
             "Not tested : 2 more areas between LBA 666 and 1 023 (50)"},
     .StopLBA = 333},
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
    params.SearchPasses = c.SearchPasses;
    params.DontSeekErrors = c.DontSeek;
    params.StopOnError = c.StopOnError;

    TVerifyWalker walker;
    walker.StopAt = c.StopAt;
    walker.JumpAt = c.JumpAt;
    walker.JumpAmount = c.JumpAmount;
    std::int64_t stopLBA = 0;
    if (c.Areas) {
      ComPtr<IKsDefectList> areas(MakeComObject<TDefectListImpl>());
      TKsLbaWalkerBase::BuildAreas(4, 10, areas.Get(), 1023, 0);
      const Ranges areaRanges = RangesOf(areas.Get());
      ASSERT_EQ(areaRanges, (Ranges{{0, 24}, {333, 357}, {666, 690}, {999, 1023}}));
      walker.WalkAreas(params, areas.Get(), stopLBA, defects.Get());
      for (const auto& [first, last] : walker.Blocks)
        EXPECT_TRUE(std::any_of(
            areaRanges.begin(), areaRanges.end(),
            [&](const auto& area) { return area.first <= first && last <= area.second; }))
            << first << ".." << last;
    } else {
      TWalkProgress progress;
      walker.Walk(params, defects.Get(), progress, false, stopLBA);
    }
    if (c.StopAt >= 0) {
      EXPECT_EQ(stopLBA, c.FirstStop >= 0 ? c.FirstStop : c.StopAt + 16);
      TVerifyWalker next;
      next.Log = walker.Log;
      next.SetUnsearched(walker.Unsearched());
      next.SetCutArea(walker.CutArea());
      params.CurrentLBA = stopLBA;
      TWalkProgress progress;
      next.Walk(params, defects.Get(), progress, false, stopLBA);
      walker.Log = next.Log;
    }
    EXPECT_EQ(stopLBA, c.StopLBA);
    EXPECT_EQ(walker.AreasStarted, walker.AreasEnded);
    EXPECT_EQ(walker.StoppedOnError(), c.StopOnError);
    EXPECT_EQ(RangesOf(defects.Get()), c.Defects);
    EXPECT_EQ(walker.Log, c.Log);
    // The block a stop on error books was not searched, and its list says so.
    EXPECT_EQ(UnsearchedNote(defects.Get()),
              c.StopOnError ? UnsearchedText({c.Defects.back().first, c.Defects.back().second},
                                             TUnsearchedCause::StoppedOnError)
                            : "");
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
      // Jumps shorter than the block go on after it: the failed blocks 16 to 39 are the area.
      {"jump size 0", "fault = read 20-35\n", 8, true, {{16, 39}}, {56, 63}},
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

// A walk over a drive of 1024 sectors in blocks of 16 with jumps of 32 and no search.
struct TJumpWalk {
  explicit TJumpWalk(bool jumps = true) : params(testParams) {
    params.EndLBA = 1023;
    params.BlockSize = 16;
    params.JumpOnErrors = jumps;
    params.JumpSize = 32;
    params.SearchPasses = 1;
    params.DontSeekErrors = true;
  }
  // Walks; the message of the failure that left the walk, or "" when it ran.
  std::string Run() {
    try {
      walker.Walk(params, defects.Get(), progress, false, stopLBA);
    } catch (const Exception& e) {
      return e.Message();
    }
    return "";
  }
  TTestParams testParams;
  TTesterLBAWalkParams params;
  ComPtr<IKsDefectList> defects{MakeComObject<TDefectListImpl>()};
  TWalkProgress progress;
  TVerifyWalker walker;
  std::int64_t stopLBA = 0;
};

TEST_F(LbaWalkerTest, AFailingReportLeavesTheWalkAndIsNoFailedBlock) {
  // The bad area 288-367 is closed by the good block at 368; a failure before it is recorded
  // ends the area at its last failed block.
  const struct {
    const char* Report;
    const char* Message;
    Ranges Defects;
  } cases[] = {
      {"status", "the status line failed", {{288, 351}}},
      {"defect", "the defect list failed", {}},
      {"counter", "the error counter failed", {{288, 367}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Report);
    SetSingleDrive("sectors = 1024\nfault = read 300-340\n");
    TJumpWalk walk;
    walk.walker.FailingReport = c.Report;
    EXPECT_EQ(walk.Run(), c.Message);
    EXPECT_EQ(RangesOf(walk.defects.Get()), c.Defects);
    for (const std::string& line : walk.walker.Log)
      EXPECT_EQ(line.find(c.Message), std::string::npos) << line;
    EXPECT_EQ(std::count_if(walk.walker.Log.begin(), walk.walker.Log.end(),
                            [](const std::string& line) { return line.rfind("ERROR!", 0) == 0; }),
              3);
    EXPECT_EQ(walk.walker.Blocks.back().first, 368);
  }
}

TEST_F(LbaWalkerTest, ALostDriveEndsTheWalkWithOneErrorNamingIt) {
  // Commands: the probe, then one per block (and per searched sector); the drive vanishes
  // after `vanish` of them.
  const struct {
    const char* Name;
    const char* Faults;
    int Vanish;
    bool Jumps;
    bool Search;
    Ranges Defects;
    Lines Log;
    std::int64_t StopLBA;
  } cases[] = {
      {"clean drive", "", 10, false, false, {}, {}, 144},
      {"in a bad area: recorded up to its last failed block",
       "fault = read 300-340\n",
       21,
       true,
       false,
       {{288, 319}},
       {"ERROR! LBA : 288", "ERROR! LBA : 304", "Defect 288 - 319 (32)"},
       320},
      {"while a failed block is searched: the part not read good is recorded",
       "fault = read 168\n",
       14,
       false,
       true,
       {{162, 175}},
       {"ERROR! LBA : 160", "Defect 162 - 175 (14)",
        "Sectors 162 - 175 (14) not searched: the test failed"},
       176},
      // The good block at 368 closes the area 300-340, whose last failed block is 336-351; its
      // end is searched from 367 down, and the drive is lost at 354, the 50th command.
      {"while a bad area's end is searched: the rest of its last failed block is noted",
       "fault = read 300-340\n",
       49,
       true,
       true,
       {{300, 335}, {336, 351}},
       {"ERROR! LBA : 288", "ERROR! LBA : 300", "ERROR! LBA : 304", "ERROR! LBA : 336",
        "Defect 300 - 335 (36)", "Defect 336 - 351 (16)",
        "Sectors 336 - 351 (16) not searched: the test failed"},
       352},
      // An I/O error at 496 after the drive was removed from the map: it cannot be opened again.
      {"an I/O error, and the drive cannot be opened again",
       "fault = io 500\n",
       0,
       false,
       false,
       {},
       {},
       496},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SetSingleDrive(std::string("sectors = 1024\n") + c.Faults +
                   (c.Vanish ? "vanish after = " + std::to_string(c.Vanish) + "\n" : ""));
    TJumpWalk walk(c.Jumps);
    walk.params.DontSeekErrors = !c.Search;
    walk.walker.BeforeBlock = [this](std::int64_t lba) {
      if (lba == 496) SetMap("");
    };
    try {
      walk.walker.Walk(walk.params, walk.defects.Get(), walk.progress, false, walk.stopLBA);
      ADD_FAILURE() << "the walk must fail";
    } catch (const EOSError& e) {
      EXPECT_TRUE(IsDeviceLostError(e)) << e.Message();
      EXPECT_NE(e.Message().find("\"\\\\.\\PhysicalDrive0\""), std::string::npos) << e.Message();
    }
    EXPECT_EQ(RangesOf(walk.defects.Get()), c.Defects);
    EXPECT_EQ(walk.walker.Log, c.Log);
    EXPECT_EQ(walk.stopLBA, c.StopLBA);
  }
}

TEST_F(LbaWalkerTest, AnErrorTextOfSeveralLinesIsLoggedOnOne) {
  SetSingleDrive("sectors = 1024\n");
  TJumpWalk walk(false);
  walk.walker.BeforeBlock = [](std::int64_t lba) {
    if (lba == 160) throw Exception("Unit attention\r\n  medium may have changed\nretry");
  };
  EXPECT_EQ(walk.Run(), "");
  EXPECT_EQ(walk.walker.Log, (Lines{"ERROR! LBA : 160 Unit attention medium may have changed retry",
                                    "Defect 160 - 175 (16)"}));
}

TEST_F(LbaWalkerTest, ANegativeJumpIsRefused) {
  SetSingleDrive("sectors = 1024\n");
  TJumpWalk walk;
  EXPECT_THROW(walk.walker.RequestJump(-100), Exception);
  walk.params.CurrentLBA = 512;
  walk.params.StartLBA = 512;
  EXPECT_EQ(walk.Run(), "");
  // The probe, then the blocks from 512 on, none before it.
  EXPECT_EQ(walk.walker.Blocks[1].first, 512);
  EXPECT_EQ(walk.walker.Blocks.size(), 1u + 32u);
}

TEST_F(LbaWalkerTest, AWalkEndedInABadAreaThatReachesTheRangesEndLeavesNothingToContinue) {
  // The range's last block (240-250) fails in the bad area from 230 while the walk is ended:
  // stopped, the walk searches the block and records the area to the range's end; terminated,
  // it records the area to the block and the block as not searched. Continue must not walk the
  // range again: it has nothing left, or only the block to search.
  SetSingleDrive("sectors = 256\nfault = read 230-250\n");
  for (const bool stopped : {true, false}) {
    SCOPED_TRACE(stopped ? "stopped" : "terminated");
    TJumpWalk walk;
    walk.params.EndLBA = 250;
    walk.params.DontSeekErrors = false;
    walk.walker.StopAt = 240;
    walk.walker.StopByRequest = stopped;
    EXPECT_EQ(walk.Run(), "");
    EXPECT_EQ(RangesOf(walk.defects.Get()),
              (stopped ? Ranges{{230, 250}} : Ranges{{230, 239}, {240, 250}}));
    EXPECT_EQ(walk.stopLBA, stopped ? 251 : 240);
    EXPECT_EQ(walk.walker.RangeWalked(), stopped);
    if (stopped) continue;
    TVerifyWalker next;
    next.SetUnsearched(walk.walker.Unsearched());
    next.SetCutArea(walk.walker.CutArea());
    walk.params.CurrentLBA = walk.stopLBA;
    next.Walk(walk.params, walk.defects.Get(), walk.progress, false, walk.stopLBA);
    EXPECT_EQ(walk.stopLBA, -1);
    EXPECT_EQ(RangesOf(walk.defects.Get()), (Ranges{{230, 250}}));
    EXPECT_TRUE(next.WalkBlocks.empty()) << "Continue walked blocks again";
  }
}

// Sectors of the drive in the table below, as flags.
constexpr std::int64_t kCutDriveSectors = 256;
using Sectors = std::bitset<kCutDriveSectors>;

Sectors SectorsIn(const Ranges& ranges) {
  Sectors sectors;
  for (const auto& [first, last] : ranges)
    for (std::int64_t s = std::max<std::int64_t>(first, 0);
         s <= std::min(last, kCutDriveSectors - 1); ++s)
      sectors.set(static_cast<std::size_t>(s));
  return sectors;
}

Ranges RangesIn(const Sectors& sectors) {
  Ranges ranges;
  for (std::int64_t s = 0; s < kCutDriveSectors; ++s) {
    if (!sectors[static_cast<std::size_t>(s)]) continue;
    if (!ranges.empty() && ranges.back().second == s - 1)
      ranges.back().second = s;
    else
      ranges.emplace_back(s, s);
  }
  return ranges;
}

std::int64_t SectorCount(const Ranges& ranges) {
  std::int64_t count = 0;
  for (const auto& [first, last] : ranges) count += last - first + 1;
  return count;
}

// What a walk that lost the drive recorded: the bad sectors it read (sector by sector when it
// searches, whole failed blocks when it does not) and the part of the failed block whose search
// the loss cut short, which was not proven good. With error jumps the bad area it was in also
// holds the sectors jumped over, never read: the list lies between the two.
void ExpectListOfALostDrive(const TVerifyWalker& walker, const Ranges& list, bool search,
                            bool jumps) {
  const Sectors recorded = SectorsIn(list);
  Sectors proven, failedBlocks;
  for (const auto& command : walker.Failed) {
    failedBlocks |= SectorsIn({command});
    if (!search || command.first == command.second) proven |= SectorsIn({command});
  }
  // The failed block whose search was under way: the last block of the walk, followed only by
  // single sectors of its own.
  Sectors rest;
  std::size_t next = walker.Blocks.size();
  while (next > 0 && walker.Blocks[next - 1].first == walker.Blocks[next - 1].second) --next;
  if (search && next > 0) {
    const auto block = walker.Blocks[next - 1];
    const bool failed =
        std::find(walker.Failed.begin(), walker.Failed.end(), block) != walker.Failed.end();
    Sectors searched;
    bool inside = true;
    for (std::size_t i = next; i < walker.Blocks.size(); ++i) {
      const auto& [lo, hi] = walker.Blocks[i];
      inside = inside && lo >= block.first && hi <= block.second;
      searched |= SectorsIn({walker.Blocks[i]});
    }
    if (failed && inside) rest = SectorsIn({block}) & ~searched;
  }
  EXPECT_EQ(RangesIn(proven & ~recorded), Ranges{}) << "bad sectors read not recorded";
  if (jumps) {
    Sectors read;
    for (const auto& command : walker.Blocks) read |= SectorsIn({command});
    EXPECT_EQ(RangesIn(recorded & ~(proven | rest | failedBlocks | ~read)), Ranges{})
        << "sectors read good recorded";
  } else {
    EXPECT_EQ(RangesIn(recorded), RangesIn(proven | rest));
  }
}

TEST_F(LbaWalkerTest, AWalkCutShortRecordsOnlyTheBadSectorsItRead) {
  // A range of 0-250 in blocks of 16 (the last one short in either direction), error jumps of
  // 32, user jumps of 40; bad areas of several lengths, at block edges, across the last block
  // and at both ends of the range. Every command of a whole walk is a point where the walk is
  // stopped (then continued), terminated (then continued), jumped, or where the drive is lost
  // (then continued when it is back).
  constexpr std::int64_t kEnd = 250;
  const Ranges faultSets[] = {{{100, 100}}, {{112, 127}}, {{60, 100}},           {{230, 250}},
                              {{0, 20}},    {{236, 245}}, {{40, 44}, {150, 190}}};
  enum TCut { Stop, Termination, UserJump, Lost };
  for (const Ranges& faults : faultSets) {
    std::string description = "sectors = " + std::to_string(kCutDriveSectors) + "\n";
    for (const auto& [first, last] : faults)
      description += "fault = read " + std::to_string(first) + "-" + std::to_string(last) + "\n";
    SetSingleDrive(description);
    const Sectors bad = SectorsIn(faults);
    for (const BYTE direction : {WalkForward, WalkReverse})
      for (const bool jumps : {false, true})
        for (const bool search : {true, false}) {
          const bool forward = direction == WalkForward;
          SCOPED_TRACE(::testing::Message()
                       << "bad " << ::testing::PrintToString(faults)
                       << (forward ? ", forward" : ", reverse") << (jumps ? ", error jumps" : "")
                       << (search ? ", searched" : ""));
          TTestParams testParams;
          TTesterLBAWalkParams params(testParams);
          params.EndLBA = kEnd;
          params.BlockSize = 16;
          params.Direction = direction;
          params.JumpOnErrors = jumps;
          params.JumpSize = 32;
          params.SearchPasses = 1;
          params.DontSeekErrors = !search;
          const auto walk = [&](TVerifyWalker& walker, IKsDefectList* list, std::int64_t from) {
            params.CurrentLBA = from;
            TWalkProgress progress;
            std::int64_t stopLBA = 0;
            try {
              walker.Walk(params, list, progress, false, stopLBA);
              EXPECT_EQ(walker.LoseAtCommand, 0u) << "the walk must fail";
            } catch (const EOSError& e) {
              EXPECT_NE(walker.LoseAtCommand, 0u) << e.Message();
              EXPECT_TRUE(IsDeviceLostError(e)) << e.Message();
            }
            EXPECT_EQ(walker.AreasStarted, walker.AreasEnded)
                << "a bad area that started did not end";
            return stopLBA;
          };

          ComPtr<IKsDefectList> whole(MakeComObject<TDefectListImpl>());
          TVerifyWalker reference;
          EXPECT_EQ(walk(reference, whole.Get(), forward ? 0 : kEnd), -1);
          const Sectors referenceList = SectorsIn(RangesOf(whole.Get()));
          if (search) {
            EXPECT_EQ(RangesIn(referenceList), faults);
          }

          TVerifyWalker stopped, next;
          std::optional<TVerifyWalker> jumping;
          for (const TCut cut : {Stop, Termination, UserJump, Lost})
            for (std::size_t command = 1; command <= reference.Blocks.size(); ++command) {
              SCOPED_TRACE(::testing::Message() << (cut == Stop          ? "stop"
                                                    : cut == Termination ? "termination"
                                                    : cut == UserJump    ? "jump"
                                                                         : "lost drive")
                                                << " at command " << command);
              ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
              TVerifyWalker& first = cut != UserJump ? stopped
                                     : jumping       ? *jumping
                                                     : jumping.emplace();
              if (cut == UserJump)
                first.Restart(0, false, command);
              else if (cut == Lost)
                first.Restart(0, false, 0, command);
              else
                first.Restart(command, cut == Stop, 0);
              first.JumpAmount = 40;
              const std::int64_t stopLBA = walk(first, list.Get(), forward ? 0 : kEnd);
              const Ranges cutList = RangesOf(list.Get());
              if (cut == Lost) ExpectListOfALostDrive(first, cutList, search, jumps);

              // The commands of both walks: all, those that read good and those that failed.
              Ranges read = first.Blocks, good = first.Good, failed = first.Failed;
              Sectors expected = bad;
              if (cut == UserJump) {
                EXPECT_EQ(stopLBA, -1);
                if (first.CommandsBeforeJump > 0) {
                  // Neither the sectors jumped over nor those an error jump crossed before it are
                  // defects.
                  std::int64_t reached = forward ? -1 : kCutDriveSectors,
                               resumed = forward ? kEnd + 1 : -1;
                  for (std::size_t i = 0; i < first.Blocks.size(); ++i) {
                    const auto& [lo, hi] = first.Blocks[i];
                    if (i < first.CommandsBeforeJump)
                      reached = forward ? std::max(reached, hi) : std::min(reached, lo);
                    else
                      resumed = forward ? std::min(resumed, lo) : std::max(resumed, hi);
                  }
                  const Sectors skipped =
                      SectorsIn({forward ? std::pair{reached + 1, resumed - 1}
                                         : std::pair{resumed + 1, reached - 1}});
                  EXPECT_EQ(RangesIn(SectorsIn(cutList) & skipped), Ranges{})
                      << "sectors jumped over recorded";
                  expected = bad & ~skipped;
                }
              } else if (stopLBA >= 0 && stopLBA <= kEnd) {
                // The walk cut short records nothing it did not reach, but for the rest of a
                // failed block it did not search, where it stopped; what it records a whole walk
                // records too, or it failed: a walk resumed at stopLBA tests the rest.
                const TLbaSpan unsearched = first.Unsearched();
                if (!unsearched.Empty()) {
                  EXPECT_EQ(stopLBA, forward ? unsearched.First : unsearched.Last);
                }
                for (const auto& [lo, hi] : cutList)
                  EXPECT_TRUE((forward ? hi < stopLBA : lo > stopLBA) ||
                              (lo == unsearched.First && hi == unsearched.Last))
                      << lo << "-" << hi << " stop " << stopLBA;
                EXPECT_EQ(RangesIn(SectorsIn(cutList) & ~(referenceList | SectorsIn(first.Failed))),
                          Ranges{});
                next.Restart(0, false, 0);
                next.SetWalkedAhead(first.WalkedAhead());
                next.SetUnsearched(first.Unsearched());
                next.SetCutArea(first.CutArea());
                walk(next, list.Get(), stopLBA);
                read.insert(read.end(), next.Blocks.begin(), next.Blocks.end());
                good.insert(good.end(), next.Good.begin(), next.Good.end());
                failed.insert(failed.end(), next.Failed.begin(), next.Failed.end());
              }  // else it was cut after its last block

              const Ranges items = RangesOf(list.Get());
              const Sectors recorded = SectorsIn(items);
              EXPECT_EQ(SectorCount(items), SectorCount(RangesIn(recorded)))
                  << "a sector recorded twice";
              EXPECT_EQ(RangesIn(expected & ~recorded), Ranges{}) << "bad sectors not recorded";
              EXPECT_EQ(RangesIn(recorded & SectorsIn(good)), Ranges{})
                  << "sectors read good recorded";
              // Searched, the list is exact (Continue searches what a termination left
              // unsearched), but for a failed block whose search a lost drive cut short; without
              // search, it lies in the areas a whole walk records and in the blocks that failed,
              // and with error jumps also in sectors they crossed, never read.
              if (search || cut != UserJump) {
                Sectors allowed = search && cut != Lost ? expected
                                  : search              ? expected | SectorsIn(failed)
                                                        : referenceList | SectorsIn(failed);
                if (!search && jumps) allowed |= ~SectorsIn(read);
                EXPECT_EQ(RangesIn(recorded & ~allowed), Ranges{})
                    << "sectors never read bad recorded";
              }
              // A jump asked for during the walk's last command is left pending.
              if (cut == UserJump && first.CommandsBeforeJump == 0) jumping.reset();
            }
        }
  }
}

TEST_F(LbaWalkerTest, ContinueAfterAStopWalksEverySectorOnce) {
  // A range of 0-250, or three areas of it, in blocks of 16, error jumps with search: the Stop
  // (a termination) comes at every command of a whole walk, searches for a bad area's start and
  // end among them, and at its last. Continue goes on from the first sector the stopped walk had
  // not walked and reads no sector it had read good; together the two walks read every sector
  // good or record it, never both, and no sector twice.
  constexpr std::int64_t kEnd = 250;
  int cutBehindWalked = 0;  // stops that left sectors walked beyond the stop LBA
  const struct {
    Ranges Faults;
    std::int32_t JumpSize;  // the gap an error jump crosses, searched back from the good block
    bool Areas = false;     // 60 % in three areas: 0-39, 104-143, 208-250
  } cases[] = {
      {{{245, 245}}, 256},          {{{3, 3}}, 256},
      {{{100, 140}}, 32},           {{{100, 140}}, 64},
      {{{60, 61}, {150, 190}}, 48}, {{{36, 36}, {110, 130}}, 16, true},
  };
  for (const auto& c : cases) {
    std::string description = "sectors = " + std::to_string(kCutDriveSectors) + "\n";
    for (const auto& [first, last] : c.Faults)
      description += "fault = read " + std::to_string(first) + "-" + std::to_string(last) + "\n";
    SetSingleDrive(description);
    ComPtr<IKsDefectList> areas(MakeComObject<TDefectListImpl>());
    TKsLbaWalkerBase::BuildAreas(3, 60, areas.Get(), kEnd, 0);
    const Sectors range = c.Areas ? SectorsIn(RangesOf(areas.Get())) : SectorsIn({{0, kEnd}});
    for (const BYTE direction : {WalkForward, WalkReverse}) {
      const bool forward = direction == WalkForward;
      SCOPED_TRACE(::testing::Message()
                   << "bad " << ::testing::PrintToString(c.Faults) << ", jumps of " << c.JumpSize
                   << (c.Areas ? ", areas" : "") << (forward ? ", forward" : ", reverse"));
      TTestParams testParams;
      TTesterLBAWalkParams params(testParams);
      params.EndLBA = kEnd;
      params.BlockSize = 16;
      params.Direction = direction;
      params.JumpOnErrors = true;
      params.JumpSize = c.JumpSize;
      params.SearchPasses = 1;
      const auto walk = [&](TVerifyWalker& walker, IKsDefectList* list, std::int64_t from) {
        params.CurrentLBA = from;
        std::int64_t stopLBA = 0;
        if (c.Areas) {
          walker.WalkAreas(params, areas.Get(), stopLBA, list);
        } else {
          params.StartLBA = 0;
          params.EndLBA = kEnd;
          TWalkProgress progress;
          walker.Walk(params, list, progress, false, stopLBA);
        }
        return stopLBA;
      };
      const std::int64_t start = c.Areas ? -1 : forward ? 0 : kEnd;
      TVerifyWalker reference;
      {
        ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
        EXPECT_EQ(walk(reference, list.Get(), start), -1);
      }
      for (std::size_t command = 1; command <= reference.Blocks.size(); ++command) {
        SCOPED_TRACE(::testing::Message() << "Stop at command " << command);
        ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
        TVerifyWalker stopped;
        stopped.Restart(command, false, 0);
        const std::int64_t stopLBA = walk(stopped, list.Get(), start);
        Sectors goodBefore;
        for (const auto& block : stopped.Good) goodBefore |= SectorsIn({block});
        // The rest of a failed block a Stop left unsearched is a defect of the list, noted so,
        // from the stop LBA on: Continue searches it.
        const TLbaSpan unsearched = stopped.Unsearched();
        const Ranges listed = RangesOf(list.Get());
        const Sectors pending =
            unsearched.Empty() ? Sectors{} : SectorsIn({{unsearched.First, unsearched.Last}});
        EXPECT_EQ(UnsearchedNote(list.Get()), unsearched.Empty() ? "" : UnsearchedText(unsearched));
        if (!unsearched.Empty()) {
          EXPECT_EQ(stopLBA, forward ? unsearched.First : unsearched.Last);
          EXPECT_NE(
              std::find(listed.begin(), listed.end(), std::pair{unsearched.First, unsearched.Last}),
              listed.end());
        }
        const Sectors recordedBefore = SectorsIn(listed) & ~pending;
        const TLbaSpan ahead = stopped.WalkedAhead();
        cutBehindWalked += !ahead.Empty();
        // What lies behind the stop LBA was walked; the stop LBA, a sector to walk, was not.
        const bool left = !stopped.RangeWalked();
        EXPECT_EQ(left, forward ? stopLBA <= kEnd : stopLBA >= 0) << "stop LBA " << stopLBA;
        const Sectors behind =
            range & (left ? SectorsIn({forward ? std::pair{std::int64_t{0}, stopLBA - 1}
                                               : std::pair{stopLBA + 1, kEnd}})
                          : Sectors{}.set());
        EXPECT_EQ(RangesIn(behind & ~(goodBefore | recordedBefore)), Ranges{})
            << "not walked before the stop LBA " << stopLBA;
        if (left) {
          const auto at = static_cast<std::size_t>(stopLBA);
          EXPECT_TRUE(stopLBA >= 0 && stopLBA <= kEnd && range[at] &&
                      !(goodBefore | recordedBefore)[at])
              << "the stop LBA " << stopLBA << " is not one to walk";
        }
        // Anything walked ahead of it read good, and is the only thing walked there.
        const Sectors walked = ahead.Empty() ? Sectors{} : SectorsIn({{ahead.First, ahead.Last}});
        EXPECT_EQ(RangesIn(walked & ~goodBefore), Ranges{});
        EXPECT_EQ(RangesIn((goodBefore | recordedBefore) & ~behind & ~walked), Ranges{})
            << "walked ahead of the stop LBA " << stopLBA;

        Ranges good = stopped.Good;
        if (left) {
          TVerifyWalker next;
          next.SetWalkedAhead(ahead);
          next.SetUnsearched(stopped.Unsearched());
          next.SetCutArea(stopped.CutArea());
          EXPECT_EQ(walk(next, list.Get(), stopLBA), -1);
          good.insert(good.end(), next.Good.begin(), next.Good.end());
        }
        const Ranges items = RangesOf(list.Get());
        const Sectors recorded = SectorsIn(items);
        EXPECT_EQ(SectorCount(items), SectorCount(RangesIn(recorded))) << "a sector recorded twice";
        EXPECT_EQ(SectorCount(good), SectorCount(RangesIn(SectorsIn(good))))
            << "a sector read good twice";
        EXPECT_EQ(RangesIn(recorded & SectorsIn(good)), Ranges{}) << "sectors read good recorded";
        EXPECT_EQ(RangesIn(range & ~(recorded | SectorsIn(good))), Ranges{})
            << "sectors neither read good nor recorded";
      }
    }
  }
  EXPECT_GT(cutBehindWalked, 0);
}

// A drive of 1024 sectors with bad sectors at `faults`, walked whole in blocks of `blockSize`.
struct TWholeWalk {
  TWholeWalk(std::int32_t blockSize, BYTE direction) : params(testParams) {
    params.EndLBA = 1023;
    params.BlockSize = blockSize;
    params.Direction = direction;
    params.SearchPasses = 1;
  }
  std::int64_t Begin() const { return params.Direction == WalkForward ? 0 : params.EndLBA; }
  // Walks from `from` into `list`; the stop LBA.
  std::int64_t Run(TVerifyWalker& walker, IKsDefectList* list, std::int64_t from) {
    params.CurrentLBA = from;
    TWalkProgress progress;
    std::int64_t stopLBA = 0;
    walker.Walk(params, list, progress, false, stopLBA);
    return stopLBA;
  }
  TTestParams testParams;
  TTesterLBAWalkParams params;
};

// The sectors of `ranges` as ranges in ascending order, those that touch joined: a walk without
// error jumps records each bad sector of a block alone, a reverse walk from the block's end down.
Ranges Merged(Ranges ranges) {
  std::sort(ranges.begin(), ranges.end());
  Ranges merged;
  for (const auto& range : ranges)
    if (!merged.empty() && range.first <= merged.back().second + 1)
      merged.back().second = std::max(merged.back().second, range.second);
    else
      merged.push_back(range);
  return merged;
}

std::string FaultLines(const Ranges& faults) {
  std::string lines;
  for (const auto& [first, last] : faults)
    lines += "fault = read " + std::to_string(first) + "-" + std::to_string(last) + "\n";
  return lines;
}

// The walk of the issue: 0-1023 in blocks of 16, searched, no error jumps, sector 1020 bad, the
// Stop during the failed block's own command (the 65th, the probe being the first). Until
// Continue the list holds the block as one defect that it notes as not searched, in its file too,
// and the log says so; Continue searches the block sector by sector, and the list holds the bad
// sector alone.
TEST_F(LbaWalkerTest, AStopInASearchIsNotedAndContinueSearchesOn) {
  SetSingleDrive("sectors = 1024\nfault = read 1020\n");
  TWholeWalk walk(16, WalkForward);
  ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
  TVerifyWalker stopped;
  stopped.Restart(65, false, 0);
  const std::int64_t stopLBA = walk.Run(stopped, list.Get(), 0);
  EXPECT_EQ(stopLBA, 1008);
  EXPECT_EQ(stopped.Status, "LBA : 1 008");  // where Continue goes on
  EXPECT_FALSE(stopped.RangeWalked());
  EXPECT_EQ(stopped.Unsearched().First, 1008);
  EXPECT_EQ(stopped.Unsearched().Last, 1023);
  EXPECT_EQ(RangesOf(list.Get()), (Ranges{{1008, 1023}}));
  const std::string said =
      "Sectors 1 008 - 1 023 (16) not searched: the test was interrupted, Continue searches them";
  EXPECT_EQ(stopped.Log, (Lines{"ERROR! LBA : 1 008", "Defect 1 008 - 1 023 (16)", said}));
  EXPECT_EQ(UnsearchedNote(list.Get()), said);

  const std::string file = Folder() + "/Stopped.lba";
  OleCheck(list->SaveToFile(BStr::FromUtf8(file)));
  ComPtr<IKsDefectList> loaded(MakeComObject<TDefectListImpl>());
  OleCheck(loaded->LoadFromFile(BStr::FromUtf8(file)));
  EXPECT_EQ(RangesOf(loaded.Get()), (Ranges{{1008, 1023}}));
  EXPECT_EQ(UnsearchedNote(loaded.Get()), said);

  // The counters start with the loaded list, as a continued test's do.
  walk.params.ErrorCount = 1;
  walk.params.ErrorSectors = 16;
  TVerifyWalker next;
  next.SetUnsearched(stopped.Unsearched());
  EXPECT_EQ(walk.Run(next, loaded.Get(), stopLBA), -1);
  EXPECT_EQ(RangesOf(loaded.Get()), (Ranges{{1020, 1020}}));
  EXPECT_EQ(UnsearchedNote(loaded.Get()), "");
  EXPECT_EQ(walk.params.ErrorCount, 1);
  EXPECT_EQ(walk.params.ErrorSectors, 1);
  EXPECT_EQ(next.Log, (Lines{"ERROR! LBA : 1 020", "Defect 1 020 - 1 020 (1)"}));
  // The probe, then each sector once, and no block.
  Ranges commands{{1008, 1008}};
  for (std::int64_t lba = 1008; lba <= 1023; ++lba) commands.emplace_back(lba, lba);
  EXPECT_EQ(next.Blocks, commands);
  EXPECT_TRUE(next.WalkBlocks.empty());
}

// Stopped as the search of block 496-511 found sector 500 bad, then continued: the drive is lost
// during the Continue's search of the rest, at sector 507. What is left of the rest stays a defect
// whose sectors the list says were not searched.
TEST_F(LbaWalkerTest, ADriveLostInTheContinuesSearchKeepsTheNote) {
  SetSingleDrive("sectors = 1024\nfault = read 500\nfault = read 505\nfault = read 511\n");
  TWholeWalk walk(16, WalkForward);
  ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
  TVerifyWalker stopped;
  // The probe, 31 good blocks, the failed block, then its sectors 496 to 500.
  stopped.Restart(38, false, 0);
  const std::int64_t stopLBA = walk.Run(stopped, list.Get(), 0);
  ASSERT_EQ(stopLBA, 501);
  ASSERT_EQ(RangesOf(list.Get()), (Ranges{{500, 500}, {501, 511}}));

  TVerifyWalker next;
  next.Restart(0, false, 0, 8);  // the probe, then sectors 501 to 506; lost at 507
  next.SetUnsearched(stopped.Unsearched());
  EXPECT_THROW(walk.Run(next, list.Get(), stopLBA), EOSError);
  EXPECT_EQ(RangesOf(list.Get()), (Ranges{{500, 500}, {505, 505}, {507, 511}}));
  const std::string said = "Sectors 507 - 511 (5) not searched: the test failed";
  EXPECT_EQ(UnsearchedNote(list.Get()), said);
  EXPECT_EQ(next.Log.back(), said);
}

// Searched walks without error jumps, in blocks of 16 and of 7, stopped (terminated) at every
// command of a whole walk and continued where they stopped: the list then holds the bad sectors
// exactly, its counters tell the same, and no sector was read good twice.
TEST_F(LbaWalkerTest, AStopAtAnyCommandThenContinueListsTheBadSectorsExactly) {
  const Ranges faultSets[] = {{{1020, 1020}}, {{3, 3}, {9, 9}}, {{500, 503}, {510, 510}}};
  int leftUnsearched = 0;
  for (const Ranges& faults : faultSets) {
    SetSingleDrive("sectors = 1024\n" + FaultLines(faults));
    for (const std::int32_t blockSize : {16, 7})
      for (const BYTE direction : {WalkForward, WalkReverse}) {
        SCOPED_TRACE(::testing::Message()
                     << "bad " << ::testing::PrintToString(faults) << ", blocks of " << blockSize
                     << (direction == WalkForward ? ", forward" : ", reverse"));
        TWholeWalk walk(blockSize, direction);
        TVerifyWalker reference;
        {
          ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
          ASSERT_EQ(walk.Run(reference, list.Get(), walk.Begin()), -1);
          ASSERT_EQ(Merged(RangesOf(list.Get())), faults);
        }
        TVerifyWalker stopped, next;
        for (std::size_t command = 1; command <= reference.Blocks.size(); ++command) {
          SCOPED_TRACE(::testing::Message() << "Stop at command " << command);
          ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
          walk.params.ErrorCount = 0;
          walk.params.ErrorSectors = 0;
          stopped.Restart(command, false, 0);
          const std::int64_t stopLBA = walk.Run(stopped, list.Get(), walk.Begin());
          leftUnsearched += !stopped.Unsearched().Empty();
          Ranges good = stopped.Good;
          if (!stopped.RangeWalked()) {
            next.Restart(0, false, 0);
            next.SetWalkedAhead(stopped.WalkedAhead());
            next.SetUnsearched(stopped.Unsearched());
            EXPECT_EQ(walk.Run(next, list.Get(), stopLBA), -1);
            good.insert(good.end(), next.Good.begin(), next.Good.end());
          }
          const Ranges listed = RangesOf(list.Get());
          EXPECT_EQ(Merged(listed), faults);
          EXPECT_EQ(SectorCount(listed), SectorCount(faults)) << "a sector recorded twice";
          EXPECT_EQ(UnsearchedNote(list.Get()), "");
          EXPECT_EQ(walk.params.ErrorCount, static_cast<std::int32_t>(listed.size()));
          EXPECT_EQ(walk.params.ErrorSectors, SectorCount(listed));
          std::vector<int> readGood(1024);
          for (const auto& [first, last] : good)
            for (std::int64_t lba = first; lba <= last; ++lba) ++readGood[lba];
          EXPECT_EQ(*std::max_element(readGood.begin(), readGood.end()), 1);
        }
      }
  }
  EXPECT_GT(leftUnsearched, 0);
}

// Error jumps over bad areas, blocks of 16 and 7, jumps of 32 and 64, both directions: an
// Interrupt at any command, the searches for an area's start and end among them, ends the walk
// there, and no drive command follows it. The area is recorded as far as it is known bad, the
// rest of its last failed block noted as not searched; Continue searches on from there. The list
// then holds each bad area as one item, as a walk without the Interrupt records it, and so do
// the walker's defects, which its "Errors" tell.
TEST_F(LbaWalkerTest, AnInterruptInABadAreaIsObeyedAndContinueSearchesOn) {
  const Ranges faultSets[] = {{{300, 340}}, {{1000, 1023}}, {{0, 20}}, {{100, 100}, {500, 530}}};
  for (const Ranges& faults : faultSets) {
    SetSingleDrive("sectors = 1024\n" + FaultLines(faults));
    for (const std::int32_t blockSize : {16, 7})
      for (const std::int32_t jumpSize : {32, 64})
        for (const BYTE direction : {WalkForward, WalkReverse}) {
          SCOPED_TRACE(::testing::Message()
                       << "bad " << ::testing::PrintToString(faults) << ", blocks of " << blockSize
                       << ", jumps of " << jumpSize
                       << (direction == WalkForward ? ", forward" : ", reverse"));
          TWholeWalk walk(blockSize, direction);
          walk.params.JumpOnErrors = true;
          walk.params.JumpSize = jumpSize;
          TVerifyWalker reference;
          {
            ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
            ASSERT_EQ(walk.Run(reference, list.Get(), walk.Begin()), -1);
            Ranges listed = RangesOf(list.Get());
            std::sort(listed.begin(), listed.end());
            ASSERT_EQ(listed, faults);
          }
          TVerifyWalker stopped, next;
          for (std::size_t command = 1; command <= reference.Blocks.size(); ++command) {
            SCOPED_TRACE(::testing::Message() << "Interrupt at command " << command);
            ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
            walk.params.ErrorCount = 0;
            walk.params.ErrorSectors = 0;
            stopped.Restart(command, false, 0);
            const std::int64_t stopLBA = walk.Run(stopped, list.Get(), walk.Begin());
            EXPECT_EQ(stopped.Blocks.size(), command) << "drive commands after the Interrupt";
            const TLbaSpan unsearched = stopped.Unsearched();
            EXPECT_EQ(UnsearchedNote(list.Get()),
                      unsearched.Empty() ? "" : UnsearchedText(unsearched));
            TDefectTally found = stopped.Recorded();
            if (!stopped.RangeWalked()) {
              next.Restart(0, false, 0);
              next.SetWalkedAhead(stopped.WalkedAhead());
              next.SetUnsearched(unsearched);
              next.SetCutArea(stopped.CutArea());
              next.SetRecorded(stopped.Recorded());
              EXPECT_EQ(walk.Run(next, list.Get(), stopLBA), -1);
              found = next.Recorded();
            }
            Ranges listed = RangesOf(list.Get());
            std::sort(listed.begin(), listed.end());
            EXPECT_EQ(listed, faults);
            EXPECT_EQ(UnsearchedNote(list.Get()), "");
            EXPECT_EQ(walk.params.ErrorCount, static_cast<std::int32_t>(faults.size()));
            EXPECT_EQ(walk.params.ErrorSectors, SectorCount(faults));
            EXPECT_EQ(found.Areas, static_cast<std::int64_t>(faults.size()));
            EXPECT_EQ(found.Sectors, SectorCount(faults));
          }
        }
  }
}

// With error jumps, a bad area that reaches the range's end (or its start, in reverse) is
// recorded up to it, and no sector is read by two blocks: the last failed block is not read
// again as a block of one sector, nor its error line logged twice.
TEST_F(LbaWalkerTest, ABadAreaAtTheRangesEndIsReadOnce) {
  const Ranges faultSets[] = {{{1000, 1023}}, {{1020, 1023}}, {{1022, 1023}}, {{1023, 1023}},
                              {{0, 20}},      {{0, 2}},       {{0, 1}},       {{0, 0}}};
  for (const Ranges& faults : faultSets) {
    SetSingleDrive("sectors = 1024\n" + FaultLines(faults));
    for (const std::int32_t blockSize : {16, 7, 1})
      for (const BYTE direction : {WalkForward, WalkReverse})
        for (const bool search : {true, false}) {
          SCOPED_TRACE(::testing::Message()
                       << "bad " << ::testing::PrintToString(faults) << ", blocks of " << blockSize
                       << (direction == WalkForward ? ", forward" : ", reverse")
                       << (search ? ", searched" : ""));
          TWholeWalk walk(blockSize, direction);
          walk.params.JumpOnErrors = true;
          walk.params.JumpSize = 32;
          walk.params.DontSeekErrors = !search;
          ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
          TVerifyWalker walker;
          EXPECT_EQ(walk.Run(walker, list.Get(), walk.Begin()), -1);
          std::vector<int> blocks(1024);
          for (const auto& [first, last] : walker.WalkBlocks)
            for (std::int64_t lba = first; lba <= last; ++lba) ++blocks[lba];
          EXPECT_EQ(*std::max_element(blocks.begin(), blocks.end()), 1);
          Lines errors;
          for (const std::string& line : walker.Log)
            if (line.rfind("ERROR!", 0) == 0) errors.push_back(line);
          std::sort(errors.begin(), errors.end());
          EXPECT_EQ(std::adjacent_find(errors.begin(), errors.end()), errors.end());
          // Every bad sector is recorded; searched, the area is exact at the range's end.
          const Ranges listed = Merged(RangesOf(list.Get()));
          if (search) {
            EXPECT_EQ(listed, faults);
          } else {
            for (const auto& [first, last] : faults)
              EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const auto& item) {
                return item.first <= first && last <= item.second;
              })) << ::testing::PrintToString(listed);
          }
        }
  }
}

// Error jumps shorter than the block: blocks of 2,048, jumps of 256, sectors 20,000 to 24,999 bad.
// A jump that landed inside the block that had just failed would read most of it again; the walk
// goes on after the failed block instead, and fails as many blocks as a walk without jumps.
TEST_F(LbaWalkerTest, AJumpShorterThanTheBlockNeverReadsAFailedBlockAgain) {
  SetSingleDrive("sectors = 65536\nfault = read 20000-24999\n");
  for (const BYTE direction : {WalkForward, WalkReverse}) {
    SCOPED_TRACE(direction == WalkForward ? "forward" : "reverse");
    const auto failedBlocks = [&](bool jumps) {
      TTestParams testParams;
      TTesterLBAWalkParams params(testParams);
      params.EndLBA = 65535;
      params.CurrentLBA = direction == WalkForward ? 0 : 65535;
      params.Direction = direction;
      params.BlockSize = 2048;
      params.JumpOnErrors = jumps;
      params.JumpSize = 256;
      params.DontSeekErrors = true;
      ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
      TVerifyWalker walker;
      TWalkProgress progress;
      std::int64_t stopLBA = 0;
      walker.Walk(params, list.Get(), progress, false, stopLBA);
      EXPECT_EQ(stopLBA, -1);
      std::vector<int> reads(65536);
      for (const auto& [first, last] : walker.WalkBlocks)
        for (std::int64_t lba = first; lba <= last; ++lba) ++reads[lba];
      EXPECT_EQ(*std::max_element(reads.begin(), reads.end()), 1) << "a sector read twice";
      Ranges failed;
      for (const auto& block : walker.WalkBlocks)
        if (std::find(walker.Failed.begin(), walker.Failed.end(), block) != walker.Failed.end())
          failed.push_back(block);
      return failed;
    };
    const Ranges withoutJumps = failedBlocks(false);
    EXPECT_EQ(withoutJumps.size(), 4u);
    EXPECT_EQ(failedBlocks(true), withoutJumps);
  }
}

// Two Stops in a row in a reverse walk with error jumps, blocks of 7, sectors 100 to 140 bad: the
// first Stop (at the 25th command) leaves sectors 84 to 90 walked ahead of its stop LBA; the second
// one leaves more, right above them, while the search for the area's end runs. The third walk
// passes both as one span: no sector is read good twice.
TEST_F(LbaWalkerTest, TwoStopsInARowJoinTheSectorsWalkedAhead) {
  SetSingleDrive("sectors = 256\nfault = read 100-140\n");
  TTestParams testParams;
  TTesterLBAWalkParams params(testParams);
  params.EndLBA = 250;
  params.BlockSize = 7;
  params.Direction = WalkReverse;
  params.JumpOnErrors = true;
  params.JumpSize = 48;
  params.SearchPasses = 1;
  const auto walk = [&](TVerifyWalker& walker, IKsDefectList* list, std::int64_t from) {
    params.CurrentLBA = from;
    TWalkProgress progress;
    std::int64_t stopLBA = 0;
    walker.Walk(params, list, progress, false, stopLBA);
    return stopLBA;
  };
  for (std::size_t second = 5; second <= 13; ++second) {
    SCOPED_TRACE(::testing::Message() << "second Stop at command " << second);
    ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
    TVerifyWalker first, next, last;
    first.Restart(25, false, 0);
    const std::int64_t firstStop = walk(first, list.Get(), 250);
    ASSERT_EQ(first.WalkedAhead().First, 84);
    ASSERT_EQ(first.WalkedAhead().Last, 90);
    next.Restart(second, false, 0);
    next.SetWalkedAhead(first.WalkedAhead());
    next.SetUnsearched(first.Unsearched());
    next.SetCutArea(first.CutArea());
    const std::int64_t secondStop = walk(next, list.Get(), firstStop);
    last.SetWalkedAhead(next.WalkedAhead());
    last.SetUnsearched(next.Unsearched());
    last.SetCutArea(next.CutArea());
    EXPECT_EQ(walk(last, list.Get(), secondStop), -1);
    std::vector<int> good(256);
    for (const TVerifyWalker* walker : {&first, &next, &last})
      for (const auto& [lo, hi] : walker->Good)
        for (std::int64_t lba = lo; lba <= hi; ++lba) ++good[lba];
    EXPECT_EQ(*std::max_element(good.begin(), good.end()), 1) << "a sector read good twice";
    EXPECT_EQ(Merged(RangesOf(list.Get())), (Ranges{{100, 140}}));
    EXPECT_EQ(SectorCount(RangesOf(list.Get())), 41);
  }
}

// A walk stopped once its last block is done shows the range's last sector it reached, not the
// one beyond it (-1 in reverse from 0).
TEST_F(LbaWalkerTest, AStopAfterTheLastBlockShowsTheLastLBA) {
  SetSingleDrive("sectors = 1024\n");
  for (const BYTE direction : {WalkForward, WalkReverse}) {
    TWholeWalk walk(16, direction);
    TVerifyWalker walker;
    walker.Restart(65, false, 0);  // the probe and 64 blocks: the last one
    EXPECT_EQ(walk.Run(walker, nullptr, walk.Begin()), direction == WalkForward ? 1024 : -1);
    EXPECT_TRUE(walker.RangeWalked());
    EXPECT_EQ(walker.Status, direction == WalkForward ? "LBA : 1 023" : "LBA : 0");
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
