// A stand-in for the test bench's main window around a surface test: it opens a drive, keeps
// the test record, the thread reference, its lock and finish event, and the continuation
// data; its window side records every report that comes through the queue, adds the timing
// cells to a real timing map and keeps a real chart window. Run, Continue, Stop, Pause and
// Jump work as the window's commands do.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/engine/TestThreads.h"
#include "bench/window/uBenchDevices.h"
#include "bench/window/uTimingMap.h"
#include "bench/window/uWorkspace.h"
#include "typelibs/PerfChartIntf.h"

class TTesterStandIn : public TTesterHost, public TTesterReports {
 public:
  // Opens physical drive `number` of the device map; makes the chart set when `withChart`.
  explicit TTesterStandIn(DWORD number, bool withChart = true);
  ~TTesterStandIn() override;

  // The window's commands.
  void Run();
  void Continue();
  void Stop();
  void Pause(bool paused);
  void Jump(std::int64_t amount);
  // Handles messages until the test thread has ended; false after `timeout` ms.
  bool WaitForEnd(DWORD timeout = 60000);
  bool Busy();
  // The test thread stands in its pause.
  bool StandsPaused();

  // TTesterHost
  TTesterReports& Workspace() override { return *FWorkspace; }
  TCustomDevice& Device() override { return *FDevice; }
  const TDriveDescription& Drive() override { return *FDrive; }
  TTesterLBAWalkParams& WalkParams() override { return Walk; }
  bool ExtScan() override { return ExtScanOption; }
  TEvent& FinishEvent() override { return FFinishEvent; }
  TMutex& ThreadLock() override { return FThreadLock; }
  void ClearTestThread(const TTesterThread& thread) override {
    if (FThread == &thread) FThread = nullptr;
  }
  TContinuation Continuation() override { return FContinuation; }
  void SetContinuePosition(const TContinuation& continuation) override;
  void SetTestCaption(const std::string& caption) override { Captions.push_back(caption); }

  // TTesterReports: the window's handlers, on the main thread.
  void TestStarted() override { ++Started; }
  void TestStopped() override { ++Stopped; }
  void Log(const std::string& text) override { Lines.push_back(text); }
  void LogError(const std::string& text) override { Lines.push_back("! " + text); }
  void SetProgressRange(std::int64_t total) override { ProgressTotal = total; }
  void Progress(double percent, TDateTime elapsed, TDateTime, std::int64_t position) override;
  void ShowMessage(const std::string& text) override { Status = text; }
  void ShowCounter(const std::string& text) override { Counter = text; }
  void OpenDefects(const std::string& fileName, bool holdsItems) override {
    if (holdsItems) OpenedDefects.push_back(fileName);
    SavedDefects.push_back(fileName);
  }
  void OpenUnsavedDefects(ComPtr<IKsDefectList> list, const std::string& fileName) override {
    UnsavedDefects.emplace_back(fileName, std::move(list));
  }
  void SendTimingCells(const TTimingMapBatch& batch) override;
  void EnableJumpRequest() override { ++JumpEnables; }
  void DisableJumpRequest() override { ++JumpDisables; }
  ComPtr<IKsPerformanceChartSet> GetPerformanceChart() override { return Charts; }

  TDriveDescriptionList& Drives() { return FDrives; }
  // The chart window, when there is one.
  class TfrmPerfomanceChartSet* ChartWindow() const;

  TTestParams Params;
  TTesterLBAWalkParams Walk{Params};
  bool ExtScanOption = true;

  // What reached the window.
  std::vector<std::string> Lines;  // error lines start with "! "
  std::vector<std::string> Captions;
  std::vector<std::string> OpenedDefects;  // saved lists that hold items
  std::vector<std::string> SavedDefects;   // every save
  // The lists shown unsaved, with the names proposed for them.
  std::vector<std::pair<std::string, ComPtr<IKsDefectList>>> UnsavedDefects;
  std::string Status;
  std::string Counter;
  std::int64_t ProgressTotal = 0;
  std::int64_t LastPosition = -1;
  double LastPercent = 0;
  TDateTime LastElapsed = 0;  // the time the progress panel shows, until it is cleared
  int Started = 0;
  int Stopped = 0;
  int JumpEnables = 0;
  int JumpDisables = 0;
  TTimingCounters Counters;     // of the last Run or Continue, as the window counts
  TTimingCounters AllCounters;  // of every run this window started
  std::vector<TTimingMapCell>
      Cells;  // every cell of the last Run or Continue, in the order they came
  bool KeepCells = true;
  TFixedMap Map;
  TContinuation Kept() const { return FContinuation; }
  bool ContinuePossible() const { return FContinuePossible; }
  ComPtr<IKsPerformanceChartSet> Charts;

 private:
  void StartThread(bool continuing);

  TMainSettings FOptions;
  TDriveDescriptionList FDrives;
  const TDriveDescription* FDrive = nullptr;
  std::unique_ptr<TBenchDevice> FDevice;
  std::unique_ptr<TThreadBuffersPullSafe> FPool;
  std::unique_ptr<TWorkspace> FWorkspace;
  // Set while no test thread runs (the thread sets it last, after clearing its reference).
  TEvent FFinishEvent{"", true};
  TMutex FThreadLock{""};
  TMultyTests* FThread = nullptr;
  TContinuation FContinuation;
  bool FContinuePossible = false;
};
