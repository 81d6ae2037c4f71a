// A surface test's run as its walkers see it. The test thread owns a TTestRun and hands it to
// each walker: the drive and the reports, the run's defect list, the continuation the run goes
// on from and the LBA where a walk stopped, and the chart page of the running walker; of the
// thread itself a walker sees only TTestRunThread, whether it is to stop, its pause and its time.
// A walker knows nothing else of its thread, so that a walker, and a Continue, can run without
// one.
#pragma once

#include <cstdint>
#include <string>

#include "bench/engine/TesterHost.h"
#include "typelibs/DefListIntf.h"
#include "typelibs/PerfChartIntf.h"

class OleVariant;
class TCustomDevice;

// The items of `list`.
TDefectTally TallyOf(IKsDefectList* list);
// A copy of a list of LBA ranges with its notes, for another thread to keep.
ComPtr<IKsDefectList> CopyOfList(IKsDefectList* list);

// Milliseconds as a span of date-time.
inline TDateTime MillisecondsAsTime(std::int64_t milliseconds) {
  return static_cast<double>(milliseconds) / 86'400'000.0;
}

// "Direct" or "Reverse", as the log and the chart page name a walk's direction.
std::string DirectionText(BYTE direction);

// A "Name........ : Value" line of the log, an error line when `error`.
void LogParam(TTesterReports& reports, const std::string& name, const std::string& value,
              bool error = false);

// What a walker needs of the thread that runs it.
class TTestRunThread {
 public:
  virtual ~TTestRunThread() = default;
  // The test is to end: Stop was asked for, or a walker ended it.
  virtual bool Terminated() const = 0;
  virtual void Terminate() = 0;
  // The test ended by a failure instead of walking its range.
  virtual bool Failed() const = 0;
  virtual void SetFailed() = 0;
  // Waits while the test is paused; the milliseconds it stood paused so far.
  virtual void WaitIfPaused() = 0;
  virtual std::int64_t PausedMilliseconds() const = 0;
  // The test's time so far, less its pauses; a continued test's includes the time before its
  // interruption.
  virtual TDateTime GetDuration() const = 0;
};

// What a walker's last walk leaves a Continue, should the test count as interrupted: its walking
// time, whether it walked its whole range, the sectors it walked ahead of its stop, those of a
// failed block it left unsearched and the bad area it cut, and the defects it found.
struct TWalkLeftOver {
  TDateTime WalkTime = 0;
  bool RangeWalked = false;
  TLbaSpan WalkedAhead;
  TLbaSpan Unsearched;
  TLbaSpan CutArea;
  TDefectTally Found;
};

class TTestRun {
 public:
  TTestRun(TTestRunThread& thread, TCustomDevice& device, const TDriveDescription& drive,
           TTesterReports& reports, TTesterLBAWalkParams& params);
  TTestRun(const TTestRun&) = delete;
  TTestRun& operator=(const TTestRun&) = delete;

  TTestRunThread& Thread() const { return FThread; }
  TCustomDevice& Device() const { return FDevice; }
  TTesterReports& Reports() const { return FReports; }

  // The run's defect list, which every walker of the run records into; the walk parameters'
  // counters count its items.
  IKsDefectList* Defects() const { return FDefects.Get(); }

  // A continued run goes on from `kept`, what the interrupted one left, and with its list.
  void ContinueFrom(const TContinuation& kept);
  bool Continuing() const { return FContinuing; }
  // What the interrupted run left; nothing for a run that does not continue.
  const TContinuation& Kept() const { return FKept; }
  // Where the last walk stopped, -1 when it ran to its end; the walkers write it.
  std::int64_t& StopLBA() { return FStopLBA; }
  // A walker of the run went over the whole range: the sectors the list does not hold passed it.
  bool RangePassed() const { return FRangePassed; }
  void SetRangePassed() { FRangePassed = true; }
  // What the run leaves Continue once the walker of `kind` was stopped, leaving `left`; and once
  // it was stopped before the walker of `kind` began.
  TContinuation LeftBy(BYTE kind, const TWalkLeftOver& left) const;
  TContinuation LeftBefore(BYTE kind) const;

  // The chart page of the running walker, or none.
  IKsPerformanceChart* Chart() const { return FChart.Get(); }
  void SetChart(ComPtr<IKsPerformanceChart> chart) { FChart = std::move(chart); }
  // The drive under "Device" and the walk's parameters under "Params" of the chart page.
  void WriteParams();
  // "Test status", "Duration", "Error count" and "Error sectors" under "Results": a test passes
  // only when it walked its range and found no defect.
  void WriteResults(const TDefectTally& found);

  void LogParam(const std::string& name, const std::string& value);
  void LogParamError(const std::string& name, const std::string& value);

  // Lets go of the list and the chart, while COM is still initialised on the thread.
  void Release();

 private:
  // A named value of the chart's profile; nothing without a chart.
  void SetChartItem(const char16_t* category, const char16_t* name, const OleVariant& value);

  TTestRunThread& FThread;
  TCustomDevice& FDevice;
  const TDriveDescription& FDrive;
  TTesterReports& FReports;
  TTesterLBAWalkParams& FParams;
  ComPtr<IKsDefectList> FDefects;
  bool FContinuing = false;
  TContinuation FKept;
  std::int64_t FStopLBA = -1;
  bool FRangePassed = false;
  ComPtr<IKsPerformanceChart> FChart;
};
