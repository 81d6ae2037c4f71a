// What a surface test's thread needs of the window that starts it: TTesterReports, the reports
// it sends (the window's queue implements it, and so does the window's handler side behind
// the queue), with the batch of timing-map cells they carry; and TTesterHost, the window's
// drive, parameters, locks and continuation data. The main window implements both; tests
// stand in for it.
#pragma once

#include <cstdint>
#include <string>

#include "bench/engine/HDAPI.h"
#include "bench/engine/TestParams.h"
#include "common/ssFSMemory.h"
#include "common/ssStrProcs.h"
#include "platform/win32/Types.h"
#include "typelibs/DefListIntf.h"
#include "typelibs/PerfChartIntf.h"

class TCustomDevice;
class TTesterThread;

// Timing classes of a tested block.
enum TTimingClass : BYTE { tcGood = 1, tcSlow = 2, tcHang = 3, tcError = 5 };

// One block as the timing map receives it.
struct TTimingMapCell {
  std::uint64_t LBA;
  BYTE Class;
  BYTE Reserved[7];
};
static_assert(sizeof(TTimingMapCell) == 16);

// A batch of cells in one queue buffer: a negative count clears the map.
struct TTimingMapBatch {
  static constexpr std::int32_t kMaxCells = 1001;
  std::int32_t Count = 0;
  std::int32_t Reserved = 0;
  TTimingMapCell Cells[kMaxCells];
};
static_assert(sizeof(TTimingMapBatch) == 16024);

// The reports of a test. Called on the test's threads, they never raise: a report that
// cannot be delivered is the queue's business.
class TTesterReports {
 public:
  virtual ~TTesterReports() = default;

  virtual void TestStarted() = 0;
  virtual void TestStopped() = 0;
  virtual void Log(const std::string& text) = 0;
  virtual void LogError(const std::string& text) = 0;
  // Sectors of the whole walk.
  virtual void SetProgressRange(std::int64_t total) = 0;
  // position -1 clears the progress display.
  virtual void Progress(double percent, TDateTime elapsed, TDateTime startTime,
                        std::int64_t position) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void ShowCounter(const std::string& text) = 0;
  // The defect list file was saved: the Defects tab shows it, opened when the list holds
  // items, reloaded when the tab is open.
  virtual void OpenDefects(const std::string& fileName, bool holdsItems) = 0;
  // The run's list was not to be saved: the Defects tab shows it unsaved, as a changed list
  // proposing the name a saved one would have, when it holds items. The list is a copy the test
  // no longer touches.
  virtual void OpenUnsavedDefects(ComPtr<IKsDefectList> list, const std::string& fileName) = 0;
  virtual void SendTimingCells(const TTimingMapBatch& batch) = 0;
  virtual void EnableJumpRequest() = 0;
  // Returns once the window has disabled its Jump button.
  virtual void DisableJumpRequest() = 0;
  // The window's chart set, its chart tab shown; none when the window keeps no chart.
  virtual ComPtr<IKsPerformanceChartSet> GetPerformanceChart() = 0;

  // A chart sample goes straight to the chart on the calling thread. A sample the chart
  // cannot take is lost: they come about once a second.
  static void SendChartData(IKsPerformanceChart* chart, DWORD tickCount, bool jump,
                            std::int64_t lba) {
    if (chart)
      chart->SendData(lba, jump ? VARIANT_TRUE : VARIANT_FALSE, VARIANT_FALSE,
                      static_cast<LONG>(tickCount));
  }
};

// Where a test was interrupted, so that Continue resumes there.
struct TContinuation {
  std::int64_t LBA = -1;     // -1: nothing to continue
  BYTE Kind = 0;             // the interrupted walker: 0 verify, 1 read, 2 write, 3 cache test
  std::int32_t ChartId = 0;  // the interrupted walker's chart page, 0 for none
  bool RangeWalked = false;  // the stop came in the walker's last block: Continue goes on after it
  TLbaSpan WalkedAhead;  // sectors beyond LBA the walker had walked already: Continue passes them
  // The rest of a failed block whose search the stop cut short, from LBA on: Continue searches it
  // first.
  TLbaSpan Unsearched;
  // The bad area the stop cut, right before LBA: Continue records the area going on from there
  // as one with it.
  TLbaSpan CutArea;
  // A walker before the interrupted one had walked the whole range: a sector the list does not
  // hold passed it.
  bool PassedBefore = false;
  // The defects the interrupted walker had found: its "Errors" go on from them.
  TDefectTally Found;
  // The run's defect list as the interruption left it, a copy no thread touches: Continue goes on
  // with it, saved or not.
  ComPtr<IKsDefectList> Defects;
  // What a continued test adds its own time to, so that it reports the whole test's.
  TDateTime TestTime = 0;  // the test's time up to the interruption
  TDateTime WalkTime = 0;  // the interrupted walker's walking time
};

class TTesterHost {
 public:
  virtual ~TTesterHost() = default;

  // The reports; called from the test's threads.
  virtual TTesterReports& Workspace() = 0;
  // The open drive and its description from the scan.
  virtual TCustomDevice& Device() = 0;
  virtual const TDriveDescription& Drive() = 0;
  // The parameters all walkers of a run share, with the test record behind them.
  virtual TTesterLBAWalkParams& WalkParams() = 0;
  // The extended error page edits the walk's error handling; without it the simple page's
  // choices in the record are the ones to use.
  virtual bool ExtScan() = 0;

  // Set by an ending test thread once it has cleared the window's reference to itself.
  virtual TEvent& FinishEvent() = 0;
  // Guards the window's reference to its test thread.
  virtual TMutex& ThreadLock() = 0;
  // Sets that reference to none when it still names `thread`, the one that ends; the thread
  // calls it holding ThreadLock. A thread started meanwhile (an immediate Continue) stays.
  virtual void ClearTestThread(const TTesterThread& thread) = 0;

  // What the last interrupted walker left; read when a thread is made.
  virtual TContinuation Continuation() = 0;
  // On the main thread: the interrupted walker's position, kind and chart page.
  virtual void SetContinuePosition(const TContinuation& continuation) = 0;
  // On the main thread: the running walker's caption for the status bar.
  virtual void SetTestCaption(const std::string& caption) = 0;
};
