// Whole surface tests over emulated drives: the test thread with its walkers, the queue, the
// timing map and the chart window, driven as the main window's commands drive them.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <thread>

#include "harness/TesterStandIn.h"
#include "platform/com/Bstr.h"
#include "platform/win32/ManualClock.h"
#include "platform/win32/Messages.h"
#include "tests/bench/engine/DemoDrive.h"
#include "tests/bench/engine/EmulatedDrives.h"
#include "tests/bench/window/RunChecks.h"
#include "tests/support/EventWait.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WholeSeconds.h"
#include "tools/chart/ufPerfomanceChartSet.h"
#include "typelibs/DefListIntf.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gApplication = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("testrunstests"));
[[maybe_unused]] ::testing::Environment* const gServers = ::testing::AddGlobalTestEnvironment(
    new RegisteredServers{"libKsHDDTools.so", "libArbor.so", "libCollection.so"});

using Lines = std::vector<std::string>;

// 2,048 sectors walked in blocks of 16 (a largest transfer of 8 KiB).
constexpr char kDisk[] = "sectors = 2048\nmax transfer = 8192\n";
// Every block takes 20 ms: the clock can hold the walk at each block, to stop or jump it there.
constexpr char kSlowDisk[] = "sectors = 2048\nmax transfer = 8192\nfault = slow 0-2047 delay 20\n";

// A parameter line of the log.
std::string P(const char* name, const char* value) { return FormatNameValue(name, value, 40, '.'); }

struct Counts {
  std::int64_t Good, Slow, Hang, Error;
};

struct RunCase {
  const char* Name;
  std::string Source;  // the drive under test
  std::vector<BYTE> Kinds;
  Ranges Defects;
  Counts Classes;     // timing-map cells of every run of the case: one per block tested
  Lines Log;          // in this order, each line starting with the text given
  Lines Absent = {};  // no line starts with any of these
  std::vector<std::u16string> ChartPages = {};
  BYTE Direction = WalkForward;
  bool Jumps = false;
  bool DontSeek = true;
  std::int64_t StopAt = -1;  // Stop once the progress passes it, then Continue
  std::int64_t JumpAt = -1;  // the user jumps 512 sectors once the progress passes it
  std::function<void(TTesterStandIn&)> Setup = {};
};

const RunCase kRunCases[] = {
    {.Name = "verify: slow and hanging blocks classed by the verify thresholds",
     .Source =
         std::string(kDisk) + "fault = slow 320-335 delay 250\nfault = slow 640-655 delay 500\n",
     .Kinds = {wkVerify},
     .Defects = {},
     .Classes = {126, 1, 1, 0},
     .Log = {"Test \"Verifying\" started", "Verifying", "Duration", P("Errors", "0"),
             "Test \"Verifying\" completed"},
     .ChartPages = {u"Verifying"}},
    {.Name = "verify reverse: failed blocks recorded whole",
     .Source = std::string(kDisk) + "fault = read 100\nfault = read 1000-1001\n",
     .Kinds = {wkVerify},
     .Defects = {{992, 1007}, {96, 111}},
     .Classes = {126, 0, 0, 2},
     .Log = {P("Scan direction", "Reverse"), "! ERROR! LBA : 1 007", "Defect 992 - 1 007 (16)",
             "! ERROR! LBA : 111", "Defect 96 - 111 (16)", "! " + P("Errors", "2 (32)"),
             "Test \"Verifying\" completed"},
     .ChartPages = {u"Verifying"},
     .Direction = WalkReverse},
    {.Name = "read: the bad sector of a failed block searched",
     .Source = std::string(kDisk) + "fault = read 500\n",
     .Kinds = {wkRead},
     .Defects = {{500, 500}},
     .Classes = {127, 0, 0, 1},
     .Log = {"Reading", P("Data integrity test", "[NO]"), P("Copy data to the othed disk", "[NO]"),
             "! ERROR! LBA : 496", "! ERROR! LBA : 500", "Defect 500 - 500 (1)",
             "! " + P("Errors", "1 (1)")},
     .ChartPages = {u"Reading"},
     .DontSeek = false},
    {.Name = "a block that reads good on retry is recovered: one line, no defect, its time class",
     .Source = std::string(kDisk) + "fault = intermittent 700-703 times 1\n",
     .Kinds = {wkVerify},
     .Defects = {},
     .Classes = {128, 0, 0, 0},
     .Log = {"LBA : 688 - 703 recovered: read good on retry after ", P("Errors", "0"),
             "Test \"Verifying\" completed"},
     .Absent = {"! ", "Defect"},
     .ChartPages = {u"Verifying"},
     .DontSeek = false},
    {.Name = "recovered also with error jumps, in reverse",
     .Source = std::string(kDisk) + "fault = intermittent 700-703 times 1\n",
     .Kinds = {wkVerify},
     .Defects = {},
     .Classes = {128, 0, 0, 0},
     .Log = {"LBA : 688 - 703 recovered: read good on retry after ", P("Errors", "0")},
     .Absent = {"! ", "Defect", "Error not found"},
     .ChartPages = {u"Verifying"},
     .Direction = WalkReverse,
     .Jumps = true,
     .DontSeek = false},
    {.Name = "write with LBA data, then read with the integrity test",
     .Source = kDisk,
     .Kinds = {wkWrite, wkRead},
     .Defects = {},
     .Classes = {256, 0, 0, 0},
     .Log = {"Test \"Writing,Reading\" started", "Writing",
             P("Data to write", "Data combination with LBA value"), "Reading",
             P("Data integrity test", "[YES]"), "Test \"Writing,Reading\" completed"},
     .Absent = {"! LBA: "},
     .ChartPages = {u"Writing", u"Reading"},
     .Setup =
         [](TTesterStandIn& w) {
           w.Params.WriteDataMode = 1;
           w.Params.IntegrityTest = true;
         }},
    {.Name = "stop and continue on the same chart page",
     .Source = std::string(kSlowDisk) + "fault = read 200\nfault = read 1500\n",
     .Kinds = {wkVerify},
     .Defects = {{192, 207}, {1488, 1503}},
     .Classes = {126, 0, 0, 2},
     .Log = {"Test \"Verifying\" started", "Defect 192 - 207", "Test \"Verifying\" interrupted",
             "Test \"Verifying\" continued", "Continuation from LBA", "Defect 1 488 - 1 503",
             "Test \"Verifying\" completed"},
     .ChartPages = {u"Verifying"},
     .StopAt = 512},
    {.Name = "a stopped run starts no further walker; Continue runs both",
     .Source = kSlowDisk,
     .Kinds = {wkVerify, wkWrite},
     .Defects = {},
     .Classes = {256, 0, 0, 0},
     .Log = {"Test \"Verifying,Writing\" started", "Verifying",
             "Test \"Verifying,Writing\" interrupted", "Test \"Verifying,Writing\" continued",
             "Verifying", "Writing", "Test \"Verifying,Writing\" completed"},
     .ChartPages = {u"Verifying", u"Writing"},
     .StopAt = 512},
    // The stop comes while the slow last block is read (the one before it outlasts the progress
    // interval, so that its position shows): Continue has nothing left to walk.
    {.Name = "stopped in the last block: Continue walks no block twice",
     .Source = std::string(kDisk) +
               "fault = slow 2016-2031 delay 1100\nfault = slow 2032-2047 delay 600\n",
     .Kinds = {wkVerify},
     .Defects = {},
     .Classes = {126, 0, 2, 0},
     .Log = {"Test \"Verifying\" interrupted", "Test \"Verifying\" continued", P("Errors", "0"),
             "Test \"Verifying\" completed"},
     .ChartPages = {u"Verifying"},
     .StopAt = 2016},
    {.Name = "a user jump skips 512 sectors",
     .Source = kSlowDisk,
     .Kinds = {wkVerify},
     .Defects = {},
     .Classes = {96, 0, 0, 0},
     .Log = {"Test \"Verifying\" started", "Jump from LBA", "Test \"Verifying\" completed"},
     .ChartPages = {u"Verifying"},
     .JumpAt = 512},
    {.Name = "each walker classes its blocks by its own thresholds",
     .Source = std::string(kDisk) + "fault = slow 320-335 delay 250\n",
     .Kinds = {wkVerify, wkWrite},
     .Defects = {},
     .Classes = {255, 1, 0, 0},
     .Log = {"Verifying", "Writing"},
     .ChartPages = {u"Verifying", u"Writing"},
     .Setup =
         [](TTesterStandIn& w) {
           w.Params.WriteTiming = {600, 1200};
         }},
    {.Name = "cache test",
     .Source = "sectors = 40960\nmax transfer = 65536\n",
     .Kinds = {wkCacheTest},
     .Defects = {},
     .Classes = {0, 0, 0, 0},
     .Log = {"Test \"HDD cache RAM test\" started", P("Initial LBA", "0"), P("Data size", "10 MB"),
             "Hash of the written data", "Hash of the read data", "Errors have not been detected",
             "Test \"HDD cache RAM test\" completed"}},
    {.Name = "areas: 10 % in four areas",
     .Source = kDisk,
     .Kinds = {wkVerify},
     .Defects = {},
     .Classes = {16, 0, 0, 0},
     .Log = {P("Scan", "10 %"), P("Test areas number", "4"), "Test \"Verifying\" completed"},
     .ChartPages = {u"Verifying 10%"},
     .Setup =
         [](TTesterStandIn& w) {
           w.Params.AreaMode = 1;
           w.Params.ScanPercent = 10;
           w.Params.AreaCount = 4;
         }},
    // Continue goes on in the area where the test stopped: no block is tested twice.
    {.Name = "areas: stopped and continued",
     .Source = kSlowDisk,
     .Kinds = {wkVerify},
     .Defects = {},
     .Classes = {16, 0, 0, 0},
     .Log = {"Test \"Verifying\" interrupted", "Test \"Verifying\" continued",
             "Test \"Verifying\" completed"},
     .ChartPages = {u"Verifying 10%"},
     .StopAt = 100,
     .Setup =
         [](TTesterStandIn& w) {
           w.Params.AreaMode = 1;
           w.Params.ScanPercent = 10;
           w.Params.AreaCount = 4;
         }},
    {.Name = "the simple error page's stop on error reaches the walk and ends the test",
     .Source = std::string(kDisk) + "fault = read 300\nfault = read 1200\n",
     .Kinds = {wkVerify, wkWrite},
     .Defects = {{300, 300}, {301, 303}},
     .Classes = {18, 0, 0, 1},
     .Log = {P("Stop on error", "[YES]"), "! ERROR! LBA : 288", "Stopped on the error at LBA : 300",
             "Not tested : LBA 304 - 2 047 (1 744)", "Test \"Writing\" not run",
             "Test \"Verifying,Writing\" stopped on the error"},
     .Absent = {"Writing"},
     .ChartPages = {u"Verifying"},
     .Setup =
         [](TTesterStandIn& w) {
           w.ExtScanOption = false;
           w.Params.StopOnError = true;
         }},
    // Commands of the drive: READ CAPACITY, the probe, then one per block; the 51st block fails.
    {.Name = "a drive that vanishes mid-run fails the test with one error",
     .Source = std::string(kDisk) + "vanish after = 52\n",
     .Kinds = {wkVerify, wkRead},
     .Defects = {},
     .Classes = {50, 0, 0, 0},
     .Log = {"Verifying", "! Device \"\\\\.\\PhysicalDrive0\" is lost",
             "Test \"Verifying,Reading\" failed"},
     .Absent = {"Reading", "! ERROR!"},
     .ChartPages = {u"Verifying"}},
};

// Hands every report of a test on to the window's queue, and each log line first to the test, on
// the test's own thread: the test acts at that moment of the walk, whatever the machine's speed.
class TReportsTap : public TTesterReports {
 public:
  TReportsTap(TTesterReports& queue, std::function<void(const std::string&)> logged)
      : FQueue(queue), FLogged(std::move(logged)) {}
  void TestStarted() override { FQueue.TestStarted(); }
  void TestStopped() override { FQueue.TestStopped(); }
  void Log(const std::string& text) override {
    FLogged(text);
    FQueue.Log(text);
  }
  void LogError(const std::string& text) override {
    FLogged(text);
    FQueue.LogError(text);
  }
  void SetProgressRange(std::int64_t total) override { FQueue.SetProgressRange(total); }
  void Progress(double percent, TDateTime elapsed, TDateTime startTime,
                std::int64_t position) override {
    FQueue.Progress(percent, elapsed, startTime, position);
  }
  void ShowMessage(const std::string& text) override { FQueue.ShowMessage(text); }
  void ShowCounter(const std::string& text) override { FQueue.ShowCounter(text); }
  void OpenDefects(const std::string& fileName, bool holdsItems) override {
    FQueue.OpenDefects(fileName, holdsItems);
  }
  void OpenUnsavedDefects(ComPtr<IKsDefectList> list, const std::string& fileName) override {
    FQueue.OpenUnsavedDefects(std::move(list), fileName);
  }
  void SendTimingCells(const TTimingMapBatch& batch) override { FQueue.SendTimingCells(batch); }
  void EnableJumpRequest() override { FQueue.EnableJumpRequest(); }
  void DisableJumpRequest() override { FQueue.DisableJumpRequest(); }
  ComPtr<IKsPerformanceChartSet> GetPerformanceChart() override {
    return FQueue.GetPerformanceChart();
  }

 private:
  TTesterReports& FQueue;
  std::function<void(const std::string&)> FLogged;
};

// The stand-in whose test thread's log lines reach OnThreadLog first.
class TTappedStandIn : public TTesterStandIn {
 public:
  using TTesterStandIn::TTesterStandIn;
  // Set while no test runs.
  std::function<void(const std::string&)> OnThreadLog;
  TTesterReports& Workspace() override { return FTap; }

  // Runs the test, stopping it at its first log line that starts with `line`, and waits for its
  // end; false when no such line came.
  // Stops the run at the `occurrence`th line that begins with `line`.
  bool RunStoppedAt(const std::string& line, int occurrence = 1) {
    bool stopped = false;
    OnThreadLog = [&](const std::string& logged) {
      if (!stopped && logged.rfind(line, 0) == 0 && --occurrence == 0) {
        stopped = true;
        Stop();
      }
    };
    Run();
    const bool ended = WaitForEnd();
    OnThreadLog = nullptr;
    return ended && stopped;
  }

 private:
  TReportsTap FTap{TTesterStandIn::Workspace(), [this](const std::string& line) {
                     if (OnThreadLog) OnThreadLog(line);
                   }};
};

class TestRunsTest : public EmulatedDrivesTest {
 protected:
  static std::vector<std::u16string> ChartPages(TTesterStandIn& window) {
    std::vector<std::u16string> pages;
    TfrmPerfomanceChartSet* form = window.ChartWindow();
    for (int i = 0; i < form->Charts().Count(); ++i)
      pages.push_back(form->PageControl()->tabText(i).toStdU16String());
    return pages;
  }

  // Runs the test, stopping or jumping once the progress passes a point, and waits for its end.
  // To act in the middle the clock is held: the walk stands still in each drive command that
  // takes time until the window has read the reports before it, so the action comes where the
  // reports say, however fast the machine runs.
  void RunToEnd(TTesterStandIn& window, std::int64_t stopAt, std::int64_t jumpAt) {
    const bool acts = stopAt >= 0 || jumpAt >= 0;
    if (acts) Clock.Hold();
    window.Run();
    bool stopped = false, jumped = false;
    ASSERT_TRUE(!acts || ProcessEventsUntil([&] {
      if (window.FinishEvent().WaitFor(0)) return true;
      if (!Clock.Waiting()) return false;
      for (int i = 0; i < 3; ++i) ProcessMessages();
      if (stopAt >= 0 && !stopped && window.LastPosition >= stopAt) {
        window.Stop();
        stopped = true;
      }
      if (jumpAt >= 0 && !jumped && window.LastPosition >= jumpAt) {
        window.Jump(512);
        jumped = true;
      }
      Clock.Step();
      return false;
    })) << "the walk hangs";
    Clock.Run();
    ASSERT_TRUE(window.WaitForEnd());
    if (stopAt >= 0) {
      ASSERT_TRUE(stopped) << "the walk ended before it could be stopped";
      EXPECT_TRUE(window.ContinuePossible());
      window.Continue();
      ASSERT_TRUE(window.WaitForEnd());
    }
    if (jumpAt >= 0) {
      EXPECT_TRUE(jumped);
    }
  }

  // The drives spend their delays and transfers on this clock alone: a block takes the time its
  // drive's description gives it, however busy the machine.
  TManualClock Clock;
};

TEST_F(TestRunsTest, WholeRunsOverEmulatedDrives) {
  int drive = 0;
  for (const RunCase& c : kRunCases) {
    SCOPED_TRACE(c.Name);
    // A drive and a defect file of its own for each case.
    SetMap("PhysicalDrive0 = " + AddDrive("case" + std::to_string(drive++), c.Source) + "\n");
    std::filesystem::remove(Folder() + "/Defects.lba");
    TTesterStandIn window(0);
    TTestParams& record = window.Params;
    record.Kinds = {};
    std::copy(c.Kinds.begin(), c.Kinds.end(), record.Kinds.begin());
    record.KindCount = static_cast<std::int32_t>(c.Kinds.size());
    record.VerifyTiming = record.ReadTiming = record.WriteTiming = {200, 400};
    record.SaveDefects = true;
    record.DefectFileName = Folder() + "/Defects.lba";
    window.Walk.Direction = c.Direction;
    window.Walk.JumpOnErrors = c.Jumps;
    window.Walk.DontSeekErrors = c.DontSeek;
    if (c.Setup) c.Setup(window);

    RunToEnd(window, c.StopAt, c.JumpAt);

    const int runs = c.StopAt >= 0 ? 2 : 1;
    EXPECT_EQ(window.Started, runs);
    EXPECT_EQ(window.Stopped, runs);
    const bool walks =
        std::any_of(c.Kinds.begin(), c.Kinds.end(), [](BYTE k) { return k != wkCacheTest; });
    if (walks)
      EXPECT_EQ(DefectsIn(record.DefectFileName), c.Defects);  // saved even when empty
    else
      EXPECT_FALSE(std::filesystem::exists(record.DefectFileName));
    EXPECT_EQ(window.OpenedDefects.empty(), c.Defects.empty());
    EXPECT_TRUE(window.UnsavedDefects.empty());
    const TTimingCounters& counts = window.AllCounters;
    EXPECT_EQ((std::vector<std::int64_t>{counts.Good, counts.Slow, counts.Hang, counts.Error}),
              (std::vector<std::int64_t>{c.Classes.Good, c.Classes.Slow, c.Classes.Hang,
                                         c.Classes.Error}));
    ExpectLinesInOrder(window.Lines, c.Log);
    for (const std::string& line : window.Lines)
      for (const std::string& absent : c.Absent) EXPECT_NE(line.rfind(absent, 0), 0u) << line;
    EXPECT_EQ(ChartPages(window), c.ChartPages);
    // A single walker's chart page tells what the saved list holds; only a clean run passes.
    if (c.Kinds.size() == 1 && walks) {
      std::int64_t sectors = 0;
      for (const auto& [first, last] : c.Defects) sectors += last - first + 1;
      const auto results =
          ChartResults(*window.ChartWindow(), window.ChartWindow()->Charts().Count() - 1);
      EXPECT_EQ(results.count(u"Test status") ? results.at(u"Test status") : "",
                c.Defects.empty() ? "PASS" : "Failed");
      EXPECT_EQ(results.count(u"Error count") ? results.at(u"Error count") : "",
                std::to_string(c.Defects.size()));
      EXPECT_EQ(results.count(u"Error sectors") ? results.at(u"Error sectors") : "",
                std::to_string(sectors));
    }
    VARIANT_BOOL canClose = VARIANT_FALSE;
    OleCheck(window.Charts->CanClose(&canClose));
    EXPECT_TRUE(canClose) << "a chart page is still locked";
    EXPECT_EQ(window.LastPosition, -1);  // the progress display is cleared at the end
  }
}

// The durations in the log and on the chart page are the time the test took on the clock: the
// probe and 128 blocks of 20 ms, 2.58 s begun 10 ms before a whole second, make two seconds,
// not the three seconds of the wall clock that they span.
TEST_F(TestRunsTest, DurationsAreTheTimeTakenNotTheSecondsSpanned) {
  SetSingleDrive(kSlowDisk);
  TTesterStandIn window(0);
  window.Params.Kinds = {wkVerify};
  window.Params.KindCount = 1;
  RunToBeforeAWholeSecond(Clock, 10'000'000);
  window.Run();
  ASSERT_TRUE(window.WaitForEnd());
  ExpectLinesInOrder(window.Lines, {P("Duration", "0:00:02"), P("Errors", "0"),
                                    "Test \"Verifying\" completed", P("Duration", "0:00:02")});
  const auto results = ChartResults(*window.ChartWindow(), 0);
  EXPECT_EQ(results.count(u"Duration") ? results.at(u"Duration") : "", "0:00:02");
}

// 2,048 sectors in blocks of 16, each command 100 ms on the test's clock: the chart gets a sample
// every 11 blocks, 176 sectors in 1.1 s, 160 LBA/s.
constexpr char kChartDisk[] =
    "sectors = 2048\nmax transfer = 8192\nfault = slow 0-2047 delay 100\n";

// The gaps of a run's chart over kChartDisk, each as the LBA where its line broke off and the
// one where it started again. Every rate is the drive's: a sample names the last sector done,
// so it counts the blocks timed since the sample before (a new line starts a sector early: 1 in
// 16 of its first block).
std::vector<std::pair<double, double>> ChartGaps(TfrmPerfomanceChartSet& charts) {
  const std::vector<TChartPoint>& points = charts.Charts().Items(0).Frame->Model().Series();
  EXPECT_GT(points.size(), 8u);
  std::vector<std::pair<double, double>> gaps;
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_NEAR(points[i].Y, 160.0, 12.0) << "at LBA " << points[i].X;
    if (points[i].AfterGap && i > 0) gaps.emplace_back(points[i - 1].X, points[i].X);
  }
  return gaps;
}

// A Pause, an Interrupt and Continue, and a Jump, each once the progress passes LBA 512. What
// the test stood still and the sectors it skipped are no transfer: every rate of the chart is the
// drive's, the chart leaves a gap where nothing was measured, and the durations count the
// drive's commands alone (the probe and 128 blocks of 100 ms, 12.9 s; 32 blocks fewer with the
// jump), also on the chart page; the log tells the pause.
TEST_F(TestRunsTest, TheChartAndTheDurationsCountTransferTimeOnly) {
  constexpr LONGLONG kMinute = 60'000'000'000;
  const auto passMinute = [this] {
    Clock.Run();
    WaitForMonotonic(Clock.Now() + kMinute);
  };
  const struct {
    const char* Name;
    std::function<void(TTesterStandIn&)> Act;  // leaves the clock running
    bool Gap;                                  // the chart leaves a gap after the act
    Lines Log;
    const char* Duration;
    const char* Screenshot;
  } cases[] = {
      {"a pause of a minute",
       [&](TTesterStandIn& window) {
         window.Pause(true);
         Clock.Step();  // the block under way ends
         ASSERT_TRUE(ProcessEventsUntil([&] { return window.StandsPaused(); }));
         passMinute();
         window.Pause(false);
       },
       false,
       {"Test paused for 0:01:00", P("Duration", "0:00:12"), "Test \"Verifying\" completed",
        P("Duration", "0:00:12")},
       "0:00:12",
       "PerformanceChartAfterPause"},
      {"an Interrupt, a minute, then Continue",
       [&](TTesterStandIn& window) {
         window.Stop();
         Clock.Run();
         ASSERT_TRUE(window.WaitForEnd());
         passMinute();
         window.Continue();
       },
       true,
       {"Test \"Verifying\" interrupted", "Test \"Verifying\" continued", P("Duration", "0:00:13"),
        "Test \"Verifying\" completed", P("Duration", "0:00:13")},
       "0:00:13",  // Continue probes the drive again
       nullptr},
      {"a jump of 512 sectors",
       [&](TTesterStandIn& window) {
         window.Jump(512);
         Clock.Run();
       },
       true,
       {"Jump from LBA", P("Duration", "0:00:09"), "Test \"Verifying\" completed",
        P("Duration", "0:00:09")},
       "0:00:09",
       "PerformanceChartAfterJump"},
  };
  SetSingleDrive(kChartDisk);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTesterStandIn window(0);
    window.Params.Kinds = {wkVerify};
    window.Params.KindCount = 1;
    Clock.Hold();
    window.Run();
    bool acted = false;
    ASSERT_TRUE(ProcessEventsUntil([&] {
      if (window.FinishEvent().WaitFor(0) || !Clock.Waiting()) return false;
      for (int i = 0; i < 3; ++i) ProcessMessages();
      if (window.LastPosition < 512) return !Clock.Step();
      c.Act(window);
      acted = true;
      return true;
    })) << "the walk hangs";
    ASSERT_TRUE(acted);
    ASSERT_TRUE(window.WaitForEnd());
    ExpectLinesInOrder(window.Lines, c.Log);
    const auto results = ChartResults(*window.ChartWindow(), 0);
    EXPECT_EQ(results.count(u"Duration") ? results.at(u"Duration") : "", c.Duration);
    EXPECT_LT(window.LastElapsed * 86'400, 14.0) << "the progress panel's duration";

    const auto gaps = ChartGaps(*window.ChartWindow());
    EXPECT_EQ(gaps.size(), c.Gap ? 1u : 0u);
    for (const auto& [before, after] : gaps) EXPECT_GT(after, before);
    if (c.Screenshot) {
      TfrmPerfomanceChartSet& form = *window.ChartWindow();
      form.resize(900, 520);
      form.show();
      ProcessMessages();
      SaveScreenshot(form, c.Screenshot);
      form.hide();  // as the other cases leave it, for the chart set to free it
    }
  }
}

// An error jump over a bad area: the sectors it passed and the reads that searched for the
// area's end are no transfer, so the chart breaks off before the area and measures on after it.
TEST_F(TestRunsTest, TheChartLeavesAGapOverABadArea) {
  SetSingleDrive(std::string(kChartDisk) + "fault = read 800-900\n");
  TTesterStandIn window(0);
  window.Params.Kinds = {wkVerify};
  window.Params.KindCount = 1;
  window.Run();
  ASSERT_TRUE(window.WaitForEnd());
  ExpectLinesInOrder(window.Lines, {"Defect 800 - 900 (101)", "Test \"Verifying\" completed"});
  const auto gaps = ChartGaps(*window.ChartWindow());
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_LE(gaps[0].first, 800) << "the line goes on into the area";
  EXPECT_GT(gaps[0].second, 900) << "the line starts again inside the area";
}

// The demo drive's default verify, run for real over three of its places: each block is classed
// as the drive's description times it, slow places and bad sectors as it says.
TEST_F(TestRunsTest, TheDemoDrivesDefaultVerifyShowsItsPlaces) {
  ASSERT_TRUE(WriteDemoDrive(Folder()));
  SetMap("PhysicalDrive0 = demo.drive\n");
  const storage::EmulatedDriveDescription demo =
      storage::LoadEmulatedDriveDescription(Folder() + "/demo.drive");
  const struct {
    const char* Name;
    std::int64_t Start, End;  // whole blocks of 512 sectors
    Counts Expected;          // the cells' classes as the description times them
  } places[] = {
      {"the slowing zone begins", 7712 * 512, 7912 * 512 - 1, {100, 100, 0, 0}},
      {"a slow place", 1951 * 512, 1960 * 512 - 1, {6, 0, 3, 0}},
      {"bad sectors", 17560 * 512, 17600 * 512 - 1, {39, 0, 0, 1}},
  };
  TTesterStandIn window(0);
  window.Params.Kinds = {wkVerify};
  window.Params.KindCount = 1;
  ASSERT_EQ(window.Params.VerifyTiming.Good, 5);  // the defaults
  ASSERT_EQ(window.Params.VerifyTiming.Slow, 20);
  for (const auto& place : places) {
    SCOPED_TRACE(place.Name);
    window.Params.StartLBA = place.Start;
    window.Params.EndLBA = place.End;
    window.Run();
    ASSERT_TRUE(window.WaitForEnd());
    std::vector<std::int64_t> expected(tcError + 1);
    for (const TTimingMapCell& cell : window.Cells) {
      const std::int64_t count =
          std::min<std::int64_t>(512, place.End - static_cast<std::int64_t>(cell.LBA) + 1);
      const BYTE timed =
          DemoBlockClass(demo, cell.LBA, static_cast<DWORD>(count), window.Params.VerifyTiming);
      ++expected[timed];
      EXPECT_EQ(cell.Class, timed) << cell.LBA;
    }
    EXPECT_EQ((std::vector<std::int64_t>{expected[tcGood], expected[tcSlow], expected[tcHang],
                                         expected[tcError]}),
              (std::vector<std::int64_t>{place.Expected.Good, place.Expected.Slow,
                                         place.Expected.Hang, place.Expected.Error}));
  }
}

// Fills an image with bytes that differ from sector to sector.
void FillImage(const std::string& file, std::size_t sectors) {
  std::vector<char> data(sectors * 512);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>((i * 7 + i / 512) & 0xFF);
  std::ofstream(file, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string ImageBytes(const std::string& file, std::size_t sectors) {
  std::ifstream in(file, std::ios::binary);
  std::string data(sectors * 512, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  return data;
}

// A read test of drive 0 that copies it to drive 1.
void SetUpCopy(TTesterStandIn& window) {
  window.Params.Kinds = {wkRead};
  window.Params.KindCount = 1;
  window.Params.CopyToDisk = true;
  window.Params.CopyTarget = window.Drives().FindDevice(DEVICE_KIND_DISK, 1);
  window.Params.ReadTiming = {200, 400};
}

TEST_F(TestRunsTest, ACopyEqualsTheSourceAlsoOnASlowerDrive) {
  const struct {
    const char* Name;
    const char* Target;
    bool Complete;
    Lines Log;
  } cases[] = {
      {"slower target with a smaller transfer",
       "sectors = 2048\nmax transfer = 4096\nfault = slow 0-2047 delay 5\n",
       true,
       {P("Copy data to the othed disk", "[YES]"), P("Destination drive", "\\\\.\\PhysicalDrive1"),
        "Test \"Reading\" completed"}},
      {"target that fails a write",
       "sectors = 2048\nmax transfer = 4096\nfault = write 1000\n",
       false,
       {"! Destination device error: ", "! Writing copied data process failed!",
        "Test \"Reading\" interrupted"}},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string source = "source" + std::to_string(number),
                      target = "target" + std::to_string(number);
    ++number;
    SetMap("PhysicalDrive0 = " + AddDrive(source, "sectors = 2048\nmax transfer = 8192\n") +
           "\nPhysicalDrive1 = " + AddDrive(target, c.Target) + "\n");
    FillImage(Folder() + "/" + source + ".img", 2048);
    TTesterStandIn window(0);
    SetUpCopy(window);
    window.Run();
    ASSERT_TRUE(window.WaitForEnd());
    ExpectLinesInOrder(window.Lines, c.Log);
    const std::string copied = ImageBytes(Folder() + "/" + target + ".img", 2048);
    const std::string original = ImageBytes(Folder() + "/" + source + ".img", 2048);
    if (c.Complete) {
      EXPECT_TRUE(copied == original) << "the copy differs from the source";
      // The smaller transfer of the target sets the block: 8 sectors.
      EXPECT_EQ(window.AllCounters.Good, 2048 / 8);
      for (const std::string& line : window.Lines) EXPECT_NE(line.rfind("! ", 0), 0u) << line;
    } else {
      // Everything before the failing block of the target was written.
      EXPECT_TRUE(copied.compare(0, 1000 * 512, original, 0, 1000 * 512) == 0);
    }
  }
}

// The text after "Continuation from LBA" in the log; none without the line.
std::optional<std::string> ContinuationLine(const Lines& lines) {
  const std::string name = P("Continuation from LBA", "");
  for (const std::string& line : lines)
    if (line.rfind(name, 0) == 0) return line.substr(name.size());
  return std::nullopt;
}

// The blocks of 16 sectors the cells stand for (forward and reverse walks of a drive of whole
// blocks test the same blocks), with the number of cells each got.
std::map<std::int64_t, int> CellsPerBlock(const std::vector<TTimingMapCell>& cells) {
  std::map<std::int64_t, int> blocks;
  for (const TTimingMapCell& cell : cells) ++blocks[static_cast<std::int64_t>(cell.LBA) / 16];
  return blocks;
}

// 256 sectors in 16 blocks of 16, each command 20 ms on the test's clock.
constexpr char kStopDisk[] = "sectors = 256\nmax transfer = 8192\nfault = slow 0-255 delay 20\n";

class StopAndContinueTest : public TestRunsTest {
 protected:
  // Runs or continues the test with the clock held, counting the drive's sector commands; Stop
  // comes while command `stopAt` is under way (0: never). The number of commands.
  std::size_t RunCounting(TTesterStandIn& window, bool continuing, std::size_t stopAt) {
    Clock.Hold();
    continuing ? window.Continue() : window.Run();
    std::size_t commands = 0;
    EXPECT_TRUE(ProcessEventsUntil([&] {
      ProcessMessages();
      if (window.FinishEvent().WaitFor(0)) return true;
      if (!Clock.Waiting()) return false;
      if (++commands == stopAt) window.Stop();
      Clock.Step();
      return false;
    })) << "the walk hangs";
    Clock.Run();
    EXPECT_TRUE(window.WaitForEnd());
    return commands;
  }
};

// A Stop at any command from a bad area's first failed block to the walk's end (the searches
// for the area's start and end among them), then Continue: the timing map gets one cell for
// each block the walk tests, Continue goes on from the first sector the stopped walk had not
// walked, and the log names that sector, or no sector when none is left.
TEST_F(StopAndContinueTest, ContinueAfterAStopWalksEachBlockOnce) {
  const struct {
    const char* Name;
    const char* Fault;
    BYTE Direction;
    std::int32_t JumpSize;
    std::size_t FirstFailed;  // the command of the first failed block, the probe being the first
    bool EveryBlock;          // no error jump crosses a block: each gets its cell
  } cases[] = {
      {"forward, a bad sector in the last block", "fault = read 252\n", WalkForward, 256, 16, true},
      {"reverse, a bad sector in the first block", "fault = read 3\n", WalkReverse, 256, 16, true},
      // The error jump in the area ends at the range's last sector, inside the failed last block.
      {"forward, a bad area to the range's end", "fault = read 232-255\n", WalkForward, 32, 15,
       true},
      // An error jump crosses sectors the search for the area's end reads back from the good
      // block.
      {"forward, a bad area mid-range", "fault = read 100-140\n", WalkForward, 32, 7, false},
      {"reverse, a bad area mid-range", "fault = read 115-155\n", WalkReverse, 32, 7, false},
  };
  int drive = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool forward = c.Direction == WalkForward;
    SetMap("PhysicalDrive0 = " +
           AddDrive("stop" + std::to_string(drive++), std::string(kStopDisk) + c.Fault) + "\n");
    TTesterStandIn window(0, false);  // no chart: a page a run would pile up
    window.Params.Kinds = {wkVerify};
    window.Params.KindCount = 1;
    window.Params.VerifyTiming = {200, 400};
    window.Params.SaveDefects = true;
    window.Params.DefectFileName = Folder() + "/Stopped.lba";
    window.Walk.Direction = c.Direction;
    window.Walk.JumpSize = c.JumpSize;
    window.Walk.DontSeekErrors = false;

    const std::size_t whole = RunCounting(window, false, 0);
    if (c.EveryBlock) {
      EXPECT_EQ(window.Cells.size(), 16u);
    }
    const Ranges defects = DefectsIn(window.SavedDefects.back());
    for (std::size_t stopAt = c.FirstFailed; stopAt <= whole; ++stopAt) {
      SCOPED_TRACE("Stop during command " + std::to_string(stopAt));
      RunCounting(window, false, stopAt);
      ASSERT_TRUE(window.ContinuePossible());
      std::vector<TTimingMapCell> cells = window.Cells;
      const TLbaSpan unsearched = window.Kept().Unsearched;
      window.Lines.clear();
      RunCounting(window, true, 0);
      ExpectLinesInOrder(window.Lines,
                         {"Test \"Verifying\" continued", "Test \"Verifying\" completed"});
      // Continue names an LBA of the range: the first sector of a failed block the Stop left
      // unsearched, where it goes on searching, or where its first block begins (forward) or ends
      // (reverse); with nothing left it names none and tests no block.
      const std::optional<std::string> from = ContinuationLine(window.Lines);
      EXPECT_EQ(from.has_value(), !window.Cells.empty() || !unsearched.Empty());
      if (from && !unsearched.Empty()) {
        EXPECT_EQ(*from, IntToGroupedStr(forward ? unsearched.First : unsearched.Last));
      } else if (from && !window.Cells.empty()) {
        const std::int64_t lba = std::stoll(*from);
        const auto first = static_cast<std::int64_t>(window.Cells.front().LBA);
        if (forward) {
          EXPECT_EQ(lba, first);
        } else {
          EXPECT_TRUE(lba >= first && lba < first + 16) << lba << ", first block at " << first;
        }
      }
      cells.insert(cells.end(), window.Cells.begin(), window.Cells.end());
      const std::map<std::int64_t, int> blocks = CellsPerBlock(cells);
      for (const auto& [block, count] : blocks) EXPECT_EQ(count, 1) << "block at " << block * 16;
      if (c.EveryBlock) {
        EXPECT_EQ(blocks.size(), 16u);
      }
      // Every bad sector is recorded.
      const Ranges recorded = DefectsIn(window.SavedDefects.back());
      for (const auto& [first, last] : defects)
        for (std::int64_t lba = first; lba <= last; ++lba)
          EXPECT_TRUE(std::any_of(
              recorded.begin(), recorded.end(),
              [&](const auto& range) { return range.first <= lba && lba <= range.second; }))
              << lba << " is not recorded";
    }
  }
}

// An Interrupt at any command of a walk over a bad area with error jumps, the searches for its
// first and last bad sectors among them, on the test's clock: the walk stands in no drive command
// after it, and Continue searches on, so that the list holds the area as one item.
TEST_F(StopAndContinueTest, AnInterruptInABadAreaIsObeyedAtOnce) {
  SetSingleDrive(std::string(kStopDisk) + "fault = read 100-140\n");
  TTesterStandIn window(0, false);
  window.Params.Kinds = {wkVerify};
  window.Params.KindCount = 1;
  window.Params.VerifyTiming = {200, 400};
  window.Params.SaveDefects = true;
  window.Params.DefectFileName = Folder() + "/Interrupted.lba";
  window.Walk.JumpSize = 32;
  window.Walk.DontSeekErrors = false;
  const std::size_t whole = RunCounting(window, false, 0);
  ASSERT_EQ(DefectsIn(window.SavedDefects.back()), (Ranges{{100, 140}}));
  for (std::size_t stopAt = 1; stopAt <= whole; ++stopAt) {
    SCOPED_TRACE("Interrupt during command " + std::to_string(stopAt));
    EXPECT_EQ(RunCounting(window, false, stopAt), stopAt) << "drive commands after the Interrupt";
    ASSERT_TRUE(window.ContinuePossible());
    RunCounting(window, true, 0);
    EXPECT_EQ(DefectsIn(window.SavedDefects.back()), (Ranges{{100, 140}}));
  }
}

// Two Stops in a row in a reverse walk of 0-250 with error jumps over blocks of 7 (a largest
// transfer of 3,584 bytes), sectors 100 to 140 bad: the first Stop leaves the block 84-90 walked
// ahead of its stop LBA, the second more right above it; the third walk passes them: no other
// block of up to 7 sectors, one starting from 78 to 90, reads any of them again.
TEST_F(StopAndContinueTest, TwoStopsInARowWalkTheBlockWalkedAheadOnce) {
  SetSingleDrive(
      "sectors = 256\nmax transfer = 3584\nfault = slow 0-255 delay 20\n"
      "fault = read 100-140\n");
  for (std::size_t second = 5; second <= 13; ++second) {
    SCOPED_TRACE(::testing::Message() << "second Stop at command " << second);
    TTesterStandIn window(0, false);
    window.Params.Kinds = {wkVerify};
    window.Params.KindCount = 1;
    window.Params.VerifyTiming = {200, 400};
    window.Params.EndLBA = 250;
    window.Walk.Direction = WalkReverse;
    window.Walk.JumpSize = 48;
    window.Walk.DontSeekErrors = false;
    RunCounting(window, false, 25);
    ASSERT_EQ(window.Kept().WalkedAhead.First, 84);
    ASSERT_EQ(window.Kept().WalkedAhead.Last, 90);
    std::vector<TTimingMapCell> cells = window.Cells;
    RunCounting(window, true, second);
    cells.insert(cells.end(), window.Cells.begin(), window.Cells.end());
    RunCounting(window, true, 0);
    cells.insert(cells.end(), window.Cells.begin(), window.Cells.end());
    EXPECT_EQ(
        std::count_if(cells.begin(), cells.end(),
                      [](const TTimingMapCell& cell) { return cell.LBA >= 78 && cell.LBA <= 90; }),
        1);
  }
}

// A Stop that comes while the walker writes its results, once its walk reached the range's end:
// the test counts as interrupted, and Continue has nothing left to walk.
TEST_F(StopAndContinueTest, AStopWhileTheResultsAreWrittenLeavesNothingToWalk) {
  SetSingleDrive(kStopDisk);
  TTappedStandIn window(0);
  window.Params.Kinds = {wkVerify};
  window.Params.KindCount = 1;
  window.Params.VerifyTiming = {200, 400};
  bool stopped = false;
  window.OnThreadLog = [&](const std::string& line) {
    // The walker's closing lines: its duration, then its errors.
    if (!stopped && line.rfind(P("Duration", ""), 0) == 0) {
      stopped = true;
      window.Stop();
    }
  };
  RunCounting(window, false, 0);
  ASSERT_TRUE(stopped);
  window.OnThreadLog = nullptr;
  EXPECT_EQ(window.Cells.size(), 16u);
  ExpectLinesInOrder(window.Lines, {"Test \"Verifying\" interrupted"});
  ASSERT_TRUE(window.ContinuePossible());
  EXPECT_TRUE(window.Kept().RangeWalked);
  window.Lines.clear();
  RunCounting(window, true, 0);
  ExpectLinesInOrder(window.Lines,
                     {"Test \"Verifying\" continued", "Test \"Verifying\" completed"});
  EXPECT_EQ(ContinuationLine(window.Lines), std::nullopt);
  EXPECT_TRUE(window.Cells.empty()) << "Continue walked the range again";
}

// Stopped as its first block failed, before the block was searched, the walk goes on at its
// beginning: Continue searches the block, then walks on, on the chart page the walk had.
TEST_F(StopAndContinueTest, AStopBeforeTheFirstBlockIsSearchedGoesOnOnItsPage) {
  SetSingleDrive(std::string(kStopDisk) + "fault = read 3\n");
  TTesterStandIn window(0);
  window.Params.Kinds = {wkVerify};
  window.Params.KindCount = 1;
  window.Params.VerifyTiming = {200, 400};
  window.Walk.DontSeekErrors = false;
  window.Walk.JumpOnErrors = false;
  RunCounting(window, false, 2);  // the probe, then the first block, which fails
  ASSERT_TRUE(window.ContinuePossible());
  EXPECT_EQ(window.Kept().LBA, 0);
  EXPECT_EQ(window.Kept().Unsearched.Last, 15);
  window.Lines.clear();
  RunCounting(window, true, 0);
  ExpectLinesInOrder(window.Lines, {P("Continuation from LBA", "0"), "Defect 3 - 3 (1)",
                                    "Test \"Verifying\" completed"});
  EXPECT_EQ(window.Cells.size(), 15u);  // the blocks after the first, which has its cell
  EXPECT_EQ(ChartPages(window), std::vector<std::u16string>{u"Verifying"});
}

// A Stop as one walker finishes its range, or between two walkers: Continue names the next
// walker's first LBA and goes on with it.
TEST_F(StopAndContinueTest, AStopAsAWalkerFinishesContinuesWithTheNextOne) {
  SetSingleDrive(kStopDisk);
  for (const BYTE direction : {WalkForward, WalkReverse}) {
    const bool forward = direction == WalkForward;
    SCOPED_TRACE(forward ? "forward" : "reverse");
    TTesterStandIn window(0);
    window.Params.Kinds = {wkVerify, wkWrite};
    window.Params.KindCount = 2;
    window.Params.VerifyTiming = window.Params.WriteTiming = {200, 400};
    window.Walk.Direction = direction;
    const std::string from = P("Continuation from LBA", forward ? "0" : "255");
    // Stopped during the verify's last command (after the probe and 15 blocks): it had walked
    // its range.
    RunCounting(window, false, 17);
    EXPECT_EQ(window.Cells.size(), 16u);
    // The status shows the last LBA the verify reached, not the one beyond its range.
    EXPECT_EQ(window.Status, forward ? "255" : "0");
    window.Lines.clear();
    RunCounting(window, true, 0);
    ExpectLinesInOrder(window.Lines, {"Test \"Verifying,Writing\" continued", from, "Writing",
                                      "Test \"Verifying,Writing\" completed"});
    EXPECT_EQ(window.Cells.size(), 16u) << "the write walks its range, the verify nothing";
    // The Stop came once the verify had ended, before the write began.
    TContinuation betweenWalkers;
    betweenWalkers.Kind = wkWrite;
    window.SetContinuePosition(betweenWalkers);
    window.Lines.clear();
    RunCounting(window, true, 0);
    ExpectLinesInOrder(window.Lines, {"Test \"Verifying,Writing\" continued", from, "Writing",
                                      "Test \"Verifying,Writing\" completed"});
    EXPECT_EQ(window.Cells.size(), 16u);
  }
}

// A read test copying to another drive, stopped as the search of a failed block found its first
// bad sector: the rest of the block is a defect noted as not searched until Continue, which reads
// the rest and copies it. The list then holds the bad sectors alone, and the copy equals the
// source but for them.
TEST_F(TestRunsTest, ACopyStoppedInASearchReadsAndCopiesTheRestOnContinue) {
  SetMap("PhysicalDrive0 = " +
         AddDrive("source", std::string(kDisk) + "fault = read 500\nfault = read 505\n") +
         "\nPhysicalDrive1 = " + AddDrive("target", kDisk) + "\n");
  FillImage(Folder() + "/source.img", 2048);
  TTappedStandIn window(0);
  SetUpCopy(window);
  window.Params.SaveDefects = true;
  window.Params.DefectFileName = Folder() + "/Copied.lba";
  window.Walk.DontSeekErrors = false;
  window.Walk.JumpOnErrors = false;
  ASSERT_TRUE(window.RunStoppedAt("Defect 500 - 500"));
  const std::string said =
      "Sectors 501 - 511 (11) not searched: the test was interrupted, Continue searches them";
  ExpectLinesInOrder(window.Lines, {"Defect 500 - 500 (1)", "Defect 501 - 511 (11)", said,
                                    "Test \"Reading\" interrupted"});
  EXPECT_EQ(DefectsIn(window.Params.DefectFileName), (Ranges{{500, 500}, {501, 511}}));
  {
    ComPtr<IKsDefectList> saved = CoKsDefectList::Create();
    OleCheck(saved->LoadFromFile(BStr::FromUtf8(window.Params.DefectFileName)));
    EXPECT_EQ(UnsearchedNote(saved.Get()), said);
  }
  ASSERT_TRUE(window.ContinuePossible());
  EXPECT_EQ(window.Kept().Unsearched.First, 501);
  EXPECT_EQ(window.Kept().Unsearched.Last, 511);

  window.Lines.clear();
  window.Continue();
  ASSERT_TRUE(window.WaitForEnd());
  ExpectLinesInOrder(window.Lines, {"Test \"Reading\" continued", P("Continuation from LBA", "501"),
                                    "Defect 505 - 505 (1)", "Test \"Reading\" completed"});
  EXPECT_EQ(DefectsIn(window.Params.DefectFileName), (Ranges{{500, 500}, {505, 505}}));
  const std::string copied = ImageBytes(Folder() + "/target.img", 2048);
  std::string expected = ImageBytes(Folder() + "/source.img", 2048);
  for (const std::size_t bad : {500, 505}) std::fill_n(expected.begin() + bad * 512, 512, '\0');
  EXPECT_TRUE(copied == expected) << "the copy differs from the source beyond its bad sectors";
}

// Under the wizard's defaults ("Save defects" off) a Continue goes on with the list the run had
// at its Interrupt: through the queue, the window gets the whole test's list, counter and
// "Errors", and no file is written.
TEST_F(TestRunsTest, AContinueKeepsWhatTheTestFoundBeforeItsInterrupt) {
  SetSingleDrive(std::string(kDisk) +
                 "fault = read 300\nfault = read 500\nfault = read 501\nfault = read 511\n");
  TTappedStandIn window(0);
  window.Params.Kinds = {wkVerify};
  window.Params.KindCount = 1;
  window.Params.DefectFileName = Folder() + "/Unsaved.lba";
  window.Walk.DontSeekErrors = false;
  window.Walk.JumpOnErrors = false;
  ASSERT_FALSE(window.Params.SaveDefects);
  ASSERT_TRUE(window.RunStoppedAt("Defect 500 - 500"));
  ASSERT_TRUE(window.ContinuePossible());
  EXPECT_EQ(window.Status, "501");  // the panel's LBA is where Continue goes on
  window.Lines.clear();
  window.Continue();
  ASSERT_TRUE(window.WaitForEnd());
  ExpectLinesInOrder(
      window.Lines, {"Test \"Verifying\" continued", "Defect 501 - 501 (1)", "Defect 511 - 511 (1)",
                     "! " + P("Errors", "4 (4)"), "Test \"Verifying\" completed"});
  ASSERT_FALSE(window.UnsavedDefects.empty());
  EXPECT_EQ(DefectsIn(window.UnsavedDefects.back().second.Get()),
            (Ranges{{300, 300}, {500, 500}, {501, 501}, {511, 511}}));
  EXPECT_EQ(window.Counter, "4 / 4 sect");
  EXPECT_FALSE(std::filesystem::exists(window.Params.DefectFileName));
}

// Interrupted in the search of a failed block, the test lists the rest of the block but counts it
// apart from its errors: in its "Errors", on its chart page and on the progress panel's counter.
// Continue searches the rest and counts on from the errors alone.
TEST_F(TestRunsTest, SectorsLeftUnsearchedCountApartFromErrors) {
  SetSingleDrive(std::string(kDisk) + "fault = read 500\nfault = read 505\nfault = read 511\n");
  TTappedStandIn window(0);
  window.Params.Kinds = {wkVerify};
  window.Params.KindCount = 1;
  window.Walk.DontSeekErrors = false;
  window.Walk.JumpOnErrors = false;
  ASSERT_TRUE(window.RunStoppedAt("Defect 500 - 500"));
  ExpectLinesInOrder(window.Lines,
                     {"Defect 500 - 500 (1)", "Defect 501 - 511 (11)", "! " + P("Errors", "1 (1)"),
                      P("Not searched", "1 (11)"), "Test \"Verifying\" interrupted"});
  EXPECT_EQ(window.Counter, "1 / 1 sect, 11 not searched");
  const auto interrupted = ChartResults(*window.ChartWindow(), 0);
  EXPECT_EQ(interrupted.at(u"Error count"), "1");
  EXPECT_EQ(interrupted.at(u"Error sectors"), "1");

  window.Lines.clear();
  window.Continue();
  ASSERT_TRUE(window.WaitForEnd());
  ExpectLinesInOrder(
      window.Lines, {"Test \"Verifying\" continued", "Defect 505 - 505 (1)", "Defect 511 - 511 (1)",
                     "! " + P("Errors", "3 (3)"), "Test \"Verifying\" completed"});
  for (const std::string& line : window.Lines)
    EXPECT_EQ(line.find("Not searched"), std::string::npos) << line;
  EXPECT_EQ(window.Counter, "3 / 3 sect");
}

// In a run of two tests, the second test's unsearched rest was read by the first: the list holds
// none of it, and the counter takes nothing off the first test's errors for it.
TEST_F(TestRunsTest, AnUnsearchedRestTheListDoesNotHoldIsNoErrorTakenOff) {
  SetSingleDrive(std::string(kDisk) + "fault = read 500\nfault = read 505\nfault = read 511\n");
  TTappedStandIn window(0);
  window.Params.Kinds = {wkVerify, wkRead};
  window.Params.KindCount = 2;
  window.Walk.DontSeekErrors = false;
  window.Walk.JumpOnErrors = false;
  ASSERT_TRUE(window.RunStoppedAt("Defect 500 - 500", 2));
  EXPECT_EQ(window.Counter, "3 / 3 sect, 11 not searched");

  window.Continue();
  ASSERT_TRUE(window.WaitForEnd());
  EXPECT_EQ(window.Counter, "3 / 3 sect");
}

// A list says what it holds unsearched through the queue too, under the wizard's defaults: the
// failed block a stop on error books, and what a drive lost during the Continue's search of an
// interrupted one leaves.
TEST_F(TestRunsTest, AnUnsavedListSaysWhatWasNotSearched) {
  const struct {
    const char* Name;
    std::string Faults;
    bool StopOnError;
    Ranges Defects;
    const char* Said;
  } cases[] = {
      {"stop on error",
       "fault = read 300\nfault = read 1200\n",
       true,
       {{300, 300}, {301, 303}},
       "Sectors 301 - 303 (3) not searched: the test stopped on the error"},
      // Commands: READ CAPACITY, the probe, 31 blocks, the failed one and its sectors 496 to 500;
      // then Continue's probe and sectors 501 to 506, the 46th command. The drive is gone at 507.
      {"a drive lost during the Continue's search",
       "fault = read 500\nfault = read 505\nfault = read 511\nvanish after = 46\n",
       false,
       {{500, 500}, {505, 505}, {507, 511}},
       "Sectors 507 - 511 (5) not searched: the test failed"},
  };
  int drive = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SetMap("PhysicalDrive0 = " +
           AddDrive("unsearched" + std::to_string(drive++), std::string(kDisk) + c.Faults) + "\n");
    TTappedStandIn window(0);
    window.Params.Kinds = {wkVerify};
    window.Params.KindCount = 1;
    window.Walk.DontSeekErrors = false;
    window.Walk.JumpOnErrors = false;
    window.Walk.StopOnError = c.StopOnError;
    if (c.StopOnError) {
      window.Run();
    } else {
      ASSERT_TRUE(window.RunStoppedAt("Defect 500 - 500"));
      window.Continue();
    }
    ASSERT_TRUE(window.WaitForEnd());
    ASSERT_FALSE(window.UnsavedDefects.empty());
    IKsDefectList* list = window.UnsavedDefects.back().second.Get();
    EXPECT_EQ(DefectsIn(list), c.Defects);
    EXPECT_EQ(UnsearchedNote(list), c.Said);
    ExpectLinesInOrder(window.Lines, {c.Said});
  }
}

// A run of Verifying then Reading over one range, under the wizard's defaults: its list and its
// counter hold each bad sector once, each test's "Errors" and chart page tell what it found.
TEST_F(TestRunsTest, ARunOfTwoTestsListsEachBadSectorOnce) {
  SetSingleDrive(std::string(kDisk) + "fault = read 300\nfault = read 1000-1283\n");
  TTesterStandIn window(0);
  window.Params.Kinds = {wkVerify, wkRead};
  window.Params.KindCount = 2;
  window.Walk.DontSeekErrors = false;
  window.Run();
  ASSERT_TRUE(window.WaitForEnd());
  const std::string errors = "! " + P("Errors", "2 (285)");
  ExpectLinesInOrder(window.Lines, {"Verifying", errors, "Reading", errors,
                                    "Test \"Verifying,Reading\" completed"});
  ASSERT_FALSE(window.UnsavedDefects.empty());
  EXPECT_EQ(DefectsIn(window.UnsavedDefects.back().second.Get()),
            (Ranges{{300, 300}, {1000, 1283}}));
  EXPECT_EQ(window.Counter, "2 / 285 sect");
  const auto read = ChartResults(*window.ChartWindow(), 1);
  EXPECT_EQ(read.count(u"Error sectors") ? read.at(u"Error sectors") : "", "285");
}

// Verifying then Reading, bad 300, 500, 501 and 511, searched without error jumps, under the
// wizard's defaults: a Stop as the Read's search of the block of 500 finds it bad, then Continue.
// Through the test thread and the queue, the list holds each bad sector once and no sector the
// Verify read good, and the Read's "Errors" count its own finds.
TEST_F(TestRunsTest, AStopInTheSecondTestsSearchThenContinueListsEachBadSectorOnce) {
  SetSingleDrive(std::string(kDisk) +
                 "fault = read 300\nfault = read 500\nfault = read 501\nfault = read 511\n");
  TTappedStandIn window(0);
  window.Params.Kinds = {wkVerify, wkRead};
  window.Params.KindCount = 2;
  window.Walk.DontSeekErrors = false;
  window.Walk.JumpOnErrors = false;
  bool reading = false, stopped = false;
  window.OnThreadLog = [&](const std::string& line) {
    reading = reading || line == "Reading";
    if (reading && !stopped && line.rfind("Defect 500 - 500", 0) == 0) {
      stopped = true;
      window.Stop();
    }
  };
  window.Run();
  ASSERT_TRUE(window.WaitForEnd());
  window.OnThreadLog = nullptr;
  ASSERT_TRUE(stopped);
  ASSERT_TRUE(window.ContinuePossible());
  window.Lines.clear();
  window.Continue();
  ASSERT_TRUE(window.WaitForEnd());
  ExpectLinesInOrder(
      window.Lines,
      {"Test \"Verifying,Reading\" continued", P("Continuation from LBA", "501"), "Reading",
       "! " + P("Errors", "4 (4)"), "Test \"Verifying,Reading\" completed"});
  ASSERT_FALSE(window.UnsavedDefects.empty());
  IKsDefectList* list = window.UnsavedDefects.back().second.Get();
  EXPECT_EQ(DefectsIn(list), (Ranges{{300, 300}, {500, 500}, {501, 501}, {511, 511}}));
  EXPECT_EQ(UnsearchedNote(list), "");
  EXPECT_EQ(window.Counter, "4 / 4 sect");
}

// The same under the window's defaults, which jump 256 sectors past an error: stopped as the
// Read searches the block of 1 000 and continued, the run lists what its Verify listed, once.
TEST_F(TestRunsTest, UnderTheDefaultJumpsAStopInTheSecondTestsSearchThenContinueListsItOnce) {
  SetSingleDrive(std::string(kDisk) +
                 "fault = read 300\nfault = read 1000\nfault = read 1001\nfault = read 1011\n");
  TTappedStandIn window(0);
  window.Params.Kinds = {wkVerify, wkRead};
  window.Params.KindCount = 2;
  ASSERT_TRUE(window.Walk.JumpOnErrors);
  bool reading = false, stopped = false;
  window.OnThreadLog = [&](const std::string& line) {
    reading = reading || line == "Reading";
    if (reading && !stopped && line.rfind("ERROR! LBA : 1 000 Sectors 1 000(1)", 0) == 0) {
      stopped = true;
      window.Stop();
    }
  };
  window.Run();
  ASSERT_TRUE(window.WaitForEnd());
  window.OnThreadLog = nullptr;
  ASSERT_TRUE(stopped);
  ASSERT_TRUE(window.ContinuePossible());
  window.Lines.clear();
  window.Continue();
  ASSERT_TRUE(window.WaitForEnd());
  ExpectLinesInOrder(window.Lines,
                     {"Test \"Verifying,Reading\" continued", "Reading",
                      "! " + P("Errors", "2 (13)"), "Test \"Verifying,Reading\" completed"});
  ASSERT_FALSE(window.UnsavedDefects.empty());
  IKsDefectList* list = window.UnsavedDefects.back().second.Get();
  EXPECT_EQ(DefectsIn(list), (Ranges{{300, 300}, {1000, 1011}}));
  EXPECT_EQ(UnsearchedNote(list), "");
  EXPECT_EQ(window.Counter, "2 / 13 sect");
}

// Stop on error in a run of Verifying then Reading: the Verify names the sector that failed, not
// the failed block's first one, the Read does not run, and the run says it stopped.
TEST_F(TestRunsTest, ARunOfTwoTestsStoppedOnAnErrorSaysItStopped) {
  SetSingleDrive(std::string(kDisk) + "fault = read 300\n");
  TTesterStandIn window(0);
  window.Params.Kinds = {wkVerify, wkRead};
  window.Params.KindCount = 2;
  window.Walk.DontSeekErrors = false;
  window.Walk.StopOnError = true;
  window.Run();
  ASSERT_TRUE(window.WaitForEnd());
  ExpectLinesInOrder(window.Lines, {"Stopped on the error at LBA : 300", "Test \"Reading\" not run",
                                    "Test \"Verifying,Reading\" stopped on the error"});
  EXPECT_EQ(
      std::find(window.Lines.begin(), window.Lines.end(), "Test \"Verifying,Reading\" completed"),
      window.Lines.end());
}

// Error jumps of 4 sectors over blocks of 16: the walk goes on after each failed block, so that
// the timing map gets one cell for each block, each error cell a block of its own.
TEST_F(TestRunsTest, AnErrorJumpShorterThanTheBlockGoesOnAfterIt) {
  SetSingleDrive(std::string(kDisk) + "fault = read 300-399\n");
  TTesterStandIn window(0);
  window.Params.Kinds = {wkVerify};
  window.Params.KindCount = 1;
  window.Walk.DontSeekErrors = false;
  window.Walk.JumpSize = 4;
  window.Run();
  ASSERT_TRUE(window.WaitForEnd());
  ASSERT_FALSE(window.UnsavedDefects.empty());
  EXPECT_EQ(DefectsIn(window.UnsavedDefects.back().second.Get()), (Ranges{{300, 399}}));
  ASSERT_EQ(window.Cells.size(), 128u);
  for (std::size_t i = 0; i < window.Cells.size(); ++i) EXPECT_EQ(window.Cells[i].LBA, 16 * i) << i;
  EXPECT_EQ(window.Counters.Error, 7);  // the blocks from 288 to 399
}

// A run of three blocks on a drive that answers at once, within one millisecond of the clock,
// still draws its rate on the chart, as done in a millisecond.
TEST_F(TestRunsTest, AChartOfThreeBlocksIsDrawn) {
  SetSingleDrive(kDisk);
  TTesterStandIn window(0);
  window.Params.Kinds = {wkVerify};
  window.Params.KindCount = 1;
  window.Params.StartLBA = 1000;
  window.Params.EndLBA = 1047;
  window.Run();
  ASSERT_TRUE(window.WaitForEnd());
  const std::vector<TChartPoint>& points =
      window.ChartWindow()->Charts().Items(0).Frame->Model().Series();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].X, 1000);
  EXPECT_EQ(points[1].X, 1047);
  EXPECT_EQ(points[1].Y, 47'000);
}

// Without "Save defects" the run's list goes to the Defects tab unsaved, under the name a saved
// one would have, and no file is written.
TEST_F(TestRunsTest, WithoutSaveDefectsAKeptListStaysUntouched) {
  SetSingleDrive(std::string(kDisk) + "fault = read 300\n");
  const std::string kept = Folder() + "/Kept.lba";
  std::ofstream(kept) << "the user's own list";
  TTesterStandIn window(0);
  window.Params.Kinds = {wkVerify};
  window.Params.KindCount = 1;
  window.Params.DefectFileName = kept;
  window.Run();
  ASSERT_TRUE(window.WaitForEnd());
  std::ifstream in(kept);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own list");
  EXPECT_TRUE(window.OpenedDefects.empty());
  ExpectLinesInOrder(window.Lines, {P("Save defects", "[NO]"), "Defect 300 - 300"});
  ASSERT_EQ(window.UnsavedDefects.size(), 1u);
  EXPECT_EQ(window.UnsavedDefects[0].first, kept);
  EXPECT_EQ(DefectsIn(window.UnsavedDefects[0].second.Get()), (Ranges{{300, 300}}));
}

}  // namespace
