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
// log line that starts with StopAt.
class TLoneThread : public TTestRunThread, public TTesterReports {
 public:
  std::string StopAt;
  Lines Logged;  // error lines start with "! "
  std::string Counter;
  // The lists shown unsaved, and the files saved.
  std::vector<ComPtr<IKsDefectList>> Unsaved;
  std::vector<std::string> Saved;

  bool Terminated() const override { return FTerminated; }
  void Terminate() override { FTerminated = true; }
  bool Failed() const override { return FFailed; }
  void SetFailed() override { FFailed = true; }
  void WaitIfPaused() override {}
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
    if (!StopAt.empty() && line.rfind(StopAt, 0) == 0) FTerminated = true;
  }

  bool FTerminated = false;
  bool FFailed = false;
};

// What one run of a verify walker left.
struct TLoneResult {
  std::int32_t KeptCount = 0;  // the counter's items when the run began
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
  TLoneResult Walk(const std::vector<BYTE>& kinds, const std::optional<TContinuation>& kept,
                   const std::string& stopAt = {}) {
    TCustomDevice device(0, false, DEVICE_KIND_DISK);
    device.ReadCapacity();
    const TDriveDescription drive(0, DEVICE_KIND_DISK);
    TLoneThread thread;
    thread.StopAt = stopAt;
    TTestRun run(thread, device, drive, thread, Params);
    if (kept) run.ContinueFrom(*kept);
    const std::int32_t keptCount = Params.ErrorCount;
    Params.StartLBA = Record.StartLBA;
    Params.EndLBA = Record.EndLBA;
    Params.BlockSize = 16;
    TLoneResult result;
    for (const BYTE kind : kinds) {
      std::unique_ptr<TTesterLBAWalker> walker;
      if (kind == wkVerify)
        walker = std::make_unique<TVerifyWalker>(run);
      else
        walker = std::make_unique<TReadWalker>(run);
      walker->SetParams(Params);
      walker->Run(Params);
      if (thread.Terminated()) {
        result.Left = run.LeftBy(kind, walker->LeftOver());
        break;
      }
    }
    result.KeptCount = keptCount;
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

}  // namespace
