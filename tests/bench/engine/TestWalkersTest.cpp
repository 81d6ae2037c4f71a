// The test walkers on their own: a walker and its run (TTestRun) with no test thread, over an
// emulated drive, with the reports kept as the window would get them. A Stop comes at a log line
// as the window's Interrupt would, and a Continue is a second run from what the first one left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/engine/DiskAccess.h"
#include "bench/engine/TestRun.h"
#include "bench/engine/TestWalkers.h"
#include "platform/com/Bstr.h"
#include "tests/bench/engine/EmulatedDrives.h"
#include "tests/support/RegisteredServers.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gServers = ::testing::AddGlobalTestEnvironment(
    new RegisteredServers{"libKsHDDTools.so", "libCollection.so"});

using Lines = std::vector<std::string>;
using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

Ranges RangesOf(IKsDefectList* list) {
  Ranges ranges;
  for (const TLbaSpan& span : SpansOf(list)) ranges.emplace_back(span.First, span.Last);
  return ranges;
}

// The thread's side of a run and the window's side of its reports: it ends the run at the first
// log line that starts with StopAt once a line that starts with StopAfter came, or while its drive
// command StopAtCommand runs (the first being 1).
class TLoneThread : public TTestRunThread, public TTesterReports {
 public:
  std::string StopAt;
  std::string StopAfter;
  std::size_t StopAtCommand = 0;
  std::size_t Commands = 0;  // the walkers' drive commands so far
  Lines Logged;              // error lines start with "! "
  std::string Counter;
  // The lists shown unsaved, and the files saved.
  std::vector<ComPtr<IKsDefectList>> Unsaved;
  std::vector<std::string> Saved;

  bool Terminated() const override { return FTerminated; }
  void Terminate() override { FTerminated = true; }
  bool Failed() const override { return FFailed; }
  void SetFailed() override { FFailed = true; }
  // Each drive command of a walker waits here first.
  void WaitIfPaused() override {
    if (++Commands == StopAtCommand) FTerminated = true;
  }
  std::int64_t PausedMilliseconds() const override { return 0; }
  TDateTime GetDuration() const override { return 0; }

  void TestStarted() override {}
  void TestStopped() override {}
  void Log(const std::string& text) override { Keep(text); }
  void LogError(const std::string& text) override { Keep("! " + text); }
  void SetProgressRange(std::int64_t) override {}
  void Progress(double, TDateTime, TDateTime, std::int64_t) override {}
  void ShowMessage(const std::string&) override {}
  void ShowCounter(const std::string& text) override { Counter = text; }
  void OpenDefects(const std::string& fileName, bool) override { Saved.push_back(fileName); }
  void OpenUnsavedDefects(ComPtr<IKsDefectList> list, const std::string&) override {
    Unsaved.push_back(std::move(list));
  }
  void SendTimingCells(const TTimingMapBatch&) override {}
  void EnableJumpRequest() override {}
  void DisableJumpRequest() override {}
  ComPtr<IKsPerformanceChartSet> GetPerformanceChart() override { return nullptr; }

 private:
  void Keep(const std::string& line) {
    Logged.push_back(line);
    if (line.rfind(StopAfter, 0) == 0) FArmed = true;
    if (FArmed && !StopAt.empty() && line.rfind(StopAt, 0) == 0) FTerminated = true;
  }

  bool FTerminated = false;
  bool FFailed = false;
  bool FArmed = false;
};

// What one run of a verify walker left.
struct TLoneResult {
  std::int32_t KeptCount = 0;  // the counter's items when the run began
  std::size_t Commands = 0;    // the walkers' drive commands
  bool Failed = false;
  Lines Log;
  std::string Counter;
  ComPtr<IKsDefectList> Defects;  // the run's list
  std::vector<ComPtr<IKsDefectList>> Unsaved;
  std::optional<TContinuation> Left;  // when it was stopped
};

// A drive of 2,048 sectors walked forward in blocks of 16 with the window's defaults: error
// jumps of 256, one search pass, a failed block searched, "Save defects" off.
class WalkerRunTest : public EmulatedDrivesTest {
 protected:
  void SetUp() override {
    EmulatedDrivesTest::SetUp();
    Record.Kinds = {wkVerify};
    Record.KindCount = 1;
    Record.EndLBA = 2047;
    Record.DefectFileName = Folder() + "/Defects.lba";
    Params.JumpOnErrors = true;
    Params.JumpSize = 256;
    Params.SearchPasses = 1;
  }

  // Runs the verify walker once, from the beginning or continuing from `kept`; the run is
  // stopped at the first log line that starts with `stopAt`.
  TLoneResult Verify(const std::optional<TContinuation>& kept, const std::string& stopAt = {}) {
    return Walk({wkVerify}, kept, stopAt);
  }

  // Runs walkers of `kinds` one after the other on one run, as its thread would.
  // A Continue goes on with the interrupted walker, as the thread does. The run is stopped as
  // `stop` says.
  TLoneResult Walk(const std::vector<BYTE>& kinds, const std::optional<TContinuation>& kept,
                   const std::string& stopAt = {}) {
    return Walk(kinds, kept, [&](TLoneThread& thread) { thread.StopAt = stopAt; });
  }
  TLoneResult Walk(const std::vector<BYTE>& kinds, const std::optional<TContinuation>& kept,
                   const std::function<void(TLoneThread&)>& stop) {
    TCustomDevice device(0, false, DEVICE_KIND_DISK);
    device.ReadCapacity();
    const TDriveDescription drive(0, DEVICE_KIND_DISK);
    TLoneThread thread;
    stop(thread);
    TTestRun run(thread, device, drive, thread, Params);
    if (kept) run.ContinueFrom(*kept);
    const std::int32_t keptCount = Params.ErrorCount;
    Params.StartLBA = Record.StartLBA;
    Params.EndLBA = Record.EndLBA;
    Params.BlockSize = 16;
    TLoneResult result;
    bool started = !kept;
    for (const BYTE kind : kinds) {
      started = started || kind == kept->Kind;
      if (!started) continue;
      std::unique_ptr<TTesterLBAWalker> walker;
      if (kind == wkVerify)
        walker = std::make_unique<TVerifyWalker>(run);
      else
        walker = std::make_unique<TReadWalker>(run);
      walker->SetParams(Params);
      try {
        walker->Run(Params);
      } catch (const std::exception&) {
        // A lost drive, say: the thread ends the run.
        result.Failed = true;
        break;
      }
      if (thread.Terminated()) {
        result.Left = run.LeftBy(kind, walker->LeftOver());
        break;
      }
    }
    result.KeptCount = keptCount;
    result.Commands = thread.Commands;
    result.Log = thread.Logged;
    result.Counter = thread.Counter;
    result.Defects = ComPtr<IKsDefectList>(run.Defects());
    result.Unsaved = thread.Unsaved;
    return result;
  }

  TTestParams Record;
  TTesterLBAWalkParams Params{Record};
};

// A walker runs on its run alone: it records into the run's list, says so in the log and on the
// counter, and a stop leaves where Continue goes on.
TEST_F(WalkerRunTest, AWalkerRunsAloneAndAStopLeavesWhereContinueGoesOn) {
  SetSingleDrive("sectors = 2048\nmax transfer = 8192\nfault = read 300\nfault = read 1500\n");
  Record.SaveDefects = true;
  Params.JumpOnErrors = false;
  const TLoneResult stopped = Verify(std::nullopt, "Defect 300 - 300");
  ASSERT_TRUE(stopped.Left);
  EXPECT_EQ(stopped.Left->Kind, wkVerify);
  EXPECT_EQ(stopped.Left->LBA, 301);
  EXPECT_EQ(stopped.Left->Unsearched.First, 301);
  EXPECT_EQ(stopped.Left->Unsearched.Last, 303);
  EXPECT_EQ(RangesOf(stopped.Defects.Get()), (Ranges{{300, 300}, {301, 303}}));

  const TLoneResult continued = Verify(stopped.Left);
  EXPECT_FALSE(continued.Left);
  EXPECT_EQ(RangesOf(continued.Defects.Get()), (Ranges{{300, 300}, {1500, 1500}}));
  EXPECT_EQ(continued.Counter, "2 / 2 sect");
}

// With "Save defects" off, the wizard's default, a Continue goes on with the list the run had
// when it was interrupted: the final list, its counters and the log's "Errors" are those of the
// whole test, whatever was found before the Interrupt and whatever after.
TEST_F(WalkerRunTest, AContinueGoesOnWithTheRunsOwnListUnsaved) {
  const struct {
    const char* Name;
    const char* Faults;
    bool Jumps;
    const char* StopAt;
    std::int32_t KeptCount;  // the counter a Continue starts with
    Ranges Defects;
    const char* Errors;
  } cases[] = {
      {"bad sectors before and after the stop, searched sector by sector",
       "fault = read 300\nfault = read 500\nfault = read 501\nfault = read 511\n", false,
       "Defect 500 - 500", 3, Ranges{{300, 300}, {500, 500}, {501, 501}, {511, 511}}, "4 (4)"},
      {"no bad sector after the stop: the rest it had not searched goes",
       "fault = read 300\nfault = read 500\n", false, "Defect 500 - 500", 3,
       Ranges{{300, 300}, {500, 500}}, "2 (2)"},
      {"a bad area before the stop, one after, with error jumps",
       "fault = read 300-303\nfault = read 1500-1503\n", true, "Defect 300 - 303", 1,
       Ranges{{300, 303}, {1500, 1503}}, "2 (8)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SetSingleDrive(std::string("sectors = 2048\nmax transfer = 8192\n") + c.Faults);
    Params.JumpOnErrors = c.Jumps;
    const TLoneResult stopped = Verify(std::nullopt, c.StopAt);
    ASSERT_TRUE(stopped.Left);
    const TLoneResult continued = Verify(stopped.Left);
    EXPECT_FALSE(continued.Left);
    EXPECT_EQ(RangesOf(continued.Defects.Get()), c.Defects);
    EXPECT_EQ(continued.KeptCount, c.KeptCount);
    std::int64_t sectors = 0;
    for (const auto& [first, last] : c.Defects) sectors += last - first + 1;
    EXPECT_EQ(continued.Counter,
              ErrorCounterText(static_cast<std::int64_t>(c.Defects.size()), sectors));
    ASSERT_FALSE(continued.Unsaved.empty());
    EXPECT_EQ(RangesOf(continued.Unsaved.back().Get()), c.Defects);
    EXPECT_EQ(continued.Log.back(), "! " + FormatNameValue("Errors", c.Errors, 40, '.'));
    EXPECT_FALSE(std::filesystem::exists(Record.DefectFileName));
  }
}

// A verify and a read over one range meet the same bad sectors: the run's list, and its counter,
// hold each once, while each walker's "Errors" tell what it found.
TEST_F(WalkerRunTest, WalkersOfOneRunListEachBadSectorOnce) {
  SetSingleDrive("sectors = 2048\nmax transfer = 8192\nfault = read 300\nfault = read 1000-1283\n");
  const TLoneResult run = Walk({wkVerify, wkRead}, std::nullopt);
  EXPECT_EQ(RangesOf(run.Defects.Get()), (Ranges{{300, 300}, {1000, 1283}}));
  EXPECT_EQ(run.Counter, "2 / 285 sect");
  const std::string errors = "! " + FormatNameValue("Errors", "2 (285)", 40, '.');
  EXPECT_EQ(std::count(run.Log.begin(), run.Log.end(), errors), 2);
}

// The items of `list` in ascending order: a reverse walk records from the range's end down.
Ranges SortedRangesOf(IKsDefectList* list) {
  Ranges ranges = RangesOf(list);
  std::sort(ranges.begin(), ranges.end());
  return ranges;
}

std::int64_t SectorCount(const Ranges& ranges) {
  std::int64_t count = 0;
  for (const auto& [first, last] : ranges) count += last - first + 1;
  return count;
}

Lines ErrorsLines(const Lines& log) {
  Lines errors;
  const std::string name = "! " + FormatNameValue("Errors", "", 40, '.');
  for (const std::string& line : log)
    if (line.rfind(name, 0) == 0) errors.push_back(line);
  return errors;
}

// Verify then Read over one range, bad 300, 500, 501 and 511, searched without error jumps: a
// Stop while the Read searches the block of 500, at its "Defect 500" line, then Continue. The
// list holds each bad sector once and no sector the Verify read good, the note is gone, and the
// Read's "Errors" count its own finds, with "Save defects" on or off.
TEST_F(WalkerRunTest, AStopInTheSecondTestsSearchThenContinueListsEachBadSectorOnce) {
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "Save defects on" : "Save defects off");
    SetSingleDrive(
        "sectors = 2048\nmax transfer = 8192\nfault = read 300\nfault = read 500\n"
        "fault = read 501\nfault = read 511\n");
    Record.SaveDefects = save;
    Params.JumpOnErrors = false;
    const TLoneResult stopped = Walk({wkVerify, wkRead}, std::nullopt, [](TLoneThread& thread) {
      thread.StopAfter = "Duration";  // the Verify's closing lines
      thread.StopAt = "Defect 500 - 500";
    });
    ASSERT_TRUE(stopped.Left);
    EXPECT_EQ(stopped.Left->Kind, wkRead);
    EXPECT_EQ(stopped.Left->Unsearched.First, 501);
    EXPECT_EQ(stopped.Left->Unsearched.Last, 511);

    const TLoneResult continued = Walk({wkVerify, wkRead}, stopped.Left);
    EXPECT_FALSE(continued.Left);
    EXPECT_EQ(RangesOf(continued.Defects.Get()),
              (Ranges{{300, 300}, {500, 500}, {501, 501}, {511, 511}}));
    EXPECT_EQ(continued.Counter, "4 / 4 sect");
    EXPECT_EQ(UnsearchedNote(continued.Defects.Get()), "");
    EXPECT_EQ(ErrorsLines(continued.Log),
              Lines{"! " + FormatNameValue("Errors", "4 (4)", 40, '.')});
  }
}

// Verify then Read over 512 sectors, a Stop at every drive command of the run, then Continue,
// stopped once more early or not: the list holds exactly the bad sectors, each once, and each
// test's "Errors" are those of a run without the Stops.
TEST_F(WalkerRunTest, AStopAtAnyCommandOfTwoTestsThenContinueListsExactlyTheBadSectors) {
  const struct {
    const char* Name;
    Ranges Bad;
    bool Jumps;
  } cases[] = {
      {"single sectors, searched sector by sector",
       {{100, 100}, {200, 200}, {201, 201}, {207, 207}},
       false},
      {"bad areas, with error jumps", {{20, 20}, {150, 190}, {500, 511}}, true},
  };
  Record.EndLBA = 511;
  for (const auto& c : cases)
    for (const BYTE direction : {WalkForward, WalkReverse}) {
      SCOPED_TRACE(::testing::Message()
                   << c.Name << (direction == WalkForward ? ", forward" : ", reverse"));
      std::string description = "sectors = 512\nmax transfer = 8192\n";
      for (const auto& [first, last] : c.Bad)
        description += "fault = read " + std::to_string(first) + "-" + std::to_string(last) + "\n";
      SetSingleDrive(description);
      Params.JumpOnErrors = c.Jumps;
      Params.JumpSize = 32;
      Params.Direction = direction;
      const TLoneResult whole = Walk({wkVerify, wkRead}, std::nullopt);
      ASSERT_EQ(SortedRangesOf(whole.Defects.Get()), c.Bad);
      const Lines errors = ErrorsLines(whole.Log);
      ASSERT_EQ(errors.size(), 2u);
      for (std::size_t command = 1; command <= whole.Commands; ++command) {
        SCOPED_TRACE(::testing::Message() << "Stop at command " << command);
        const TLoneResult stopped =
            Walk({wkVerify, wkRead}, std::nullopt,
                 [&](TLoneThread& thread) { thread.StopAtCommand = command; });
        ASSERT_TRUE(stopped.Left);
        // A second Stop, early in the Continue (its probe being its first command), or none.
        for (const std::size_t second : {0, 2, 5}) {
          SCOPED_TRACE(::testing::Message() << "then at command " << second);
          TLoneResult continued = Walk({wkVerify, wkRead}, stopped.Left,
                                       [&](TLoneThread& thread) { thread.StopAtCommand = second; });
          if (continued.Left) continued = Walk({wkVerify, wkRead}, continued.Left);
          EXPECT_FALSE(continued.Left);
          EXPECT_EQ(SortedRangesOf(continued.Defects.Get()), c.Bad);
          EXPECT_EQ(UnsearchedNote(continued.Defects.Get()), "");
          EXPECT_EQ(Params.ErrorCount, static_cast<std::int32_t>(c.Bad.size()));
          EXPECT_EQ(Params.ErrorSectors, SectorCount(c.Bad));
          // The tests the Continue ran, the interrupted one first.
          const Lines continuedErrors = ErrorsLines(continued.Log);
          ASSERT_LE(continuedErrors.size(), errors.size());
          EXPECT_EQ(continuedErrors,
                    Lines(errors.end() - static_cast<std::ptrdiff_t>(continuedErrors.size()),
                          errors.end()));
        }
      }
    }
}

// Verify then Read, bad 500, 505 and 511, searched without error jumps: the drive is lost while
// the Read searches the block of 500, at sector 503. The rest of the block is noted as not
// searched, and the list gains none of the sectors the Verify read good.
TEST_F(WalkerRunTest, ADriveLostInTheSecondTestsSearchListsNothingTheFirstReadGood) {
  const std::string disk =
      "sectors = 2048\nmax transfer = 8192\nfault = read 500\nfault = read 505\n"
      "fault = read 511\n";
  Params.JumpOnErrors = false;
  SetSingleDrive(disk);
  const TLoneResult before = Walk({wkVerify, wkRead}, std::nullopt, [](TLoneThread& thread) {
    thread.StopAfter = "Duration";
    thread.StopAt = "Defect 500 - 500";
  });
  ASSERT_TRUE(before.Left);
  // The drive answers READ CAPACITY, the walkers' commands up to the Read's of sector 500, then
  // those of 501 and 502.
  SetSingleDrive(disk + "vanish after = " + std::to_string(before.Commands + 3) + "\n");
  const TLoneResult lost = Walk({wkVerify, wkRead}, std::nullopt);
  EXPECT_TRUE(lost.Failed);
  EXPECT_EQ(RangesOf(lost.Defects.Get()), (Ranges{{500, 500}, {505, 505}, {511, 511}}));
  const std::string said = "Sectors 503 - 511 (9) not searched: the test failed";
  EXPECT_EQ(UnsearchedNote(lost.Defects.Get()), said);
  EXPECT_NE(std::find(lost.Log.begin(), lost.Log.end(), said), lost.Log.end());
}

}  // namespace
