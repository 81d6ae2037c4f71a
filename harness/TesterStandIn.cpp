/*
 * Stands in for the bench window that drives a surface test. The constructor scans the device map
 * for the disk, opens it, reads its capacity and sets the walk and map defaults. The commands
 * reach the live test thread only under the thread lock, and StartThread clears the per-run record
 * before each start. WaitForEnd handles messages until the finish event is set, and
 * SendTimingCells adds each batch to the map and to both counter sets.
 */
#include "harness/TesterStandIn.h"

#include <QWidget>
#include <stdexcept>

#include "platform/win32/Messages.h"
#include "tools/chart/ufPerfomanceChartSet.h"

TTesterStandIn::TTesterStandIn(DWORD number, bool withChart)
    : FDrives(BenchDriveDescriptionFactory(FOptions)),
      FPool(TWorkspace::CreatePool()),
      FWorkspace(std::make_unique<TWorkspace>(*this, *FPool)) {
  // Because the event starts set, the destructor's WaitForEnd returns at once when no test was
  // ever started.
  FFinishEvent.SetEvent();  // no test thread yet
  FDrives.Scan(nullptr, DeviceKindBit(DEVICE_KIND_DISK));
  FDrive = FDrives.FindDevice(DEVICE_KIND_DISK, number);
  if (!FDrive) throw std::runtime_error("no drive " + std::to_string(number));
  FDevice = std::make_unique<TBenchDevice>(FOptions, static_cast<BYTE>(number), FDrive->Use16(),
                                           DEVICE_KIND_DISK);
  // The capacity must be read before LastLBA gives the end of the walk.
  FDevice->ReadCapacity();
  Params.EndLBA = static_cast<std::int64_t>(FDevice->LastLBA());
  Walk.JumpOnErrors = true;
  Walk.JumpSize = 256;
  Walk.SearchPasses = 1;
  Map.SetCellSize(8, 11, [] { return std::make_unique<TTimingMapMapItem>(); });
  if (withChart) {
    Charts = CoKsPerformanceChartSet::Create();
    OleCheck(Charts->Init(0, nullptr));
    LONG_PTR form = 0;
    // A failing GetForm throws here, so a chart set without a form fails the constructor.
    OleCheck(Charts->GetForm(&form));
  }
}

TTesterStandIn::~TTesterStandIn() {
  // Terminating first keeps WaitForEnd from running to its timeout on a live test.
  if (Busy()) Stop();
  WaitForEnd();
  if (Charts) Charts->Close();
}

TfrmPerfomanceChartSet* TTesterStandIn::ChartWindow() const {
  if (!Charts) return nullptr;
  LONG_PTR form = 0;
  if (FAILED(Charts->GetForm(&form))) return nullptr;
  return dynamic_cast<TfrmPerfomanceChartSet*>(WindowObject(reinterpret_cast<HWND>(form)));
}

bool TTesterStandIn::Busy() {
  TMutexLock lock(FThreadLock);
  return FThread != nullptr;
}

bool TTesterStandIn::StandsPaused() {
  TMutexLock lock(FThreadLock);
  return FThread != nullptr && FThread->StandsPaused();
}

void TTesterStandIn::StartThread(bool continuing) {
  Counters = {};
  Cells.clear();
  Map.Clear();
  // The event is reset before the thread exists, so a WaitForEnd that follows cannot return early;
  // AllCounters is not cleared here and spans runs.
  FFinishEvent.ResetEvent();
  FThread = TMultyTests::Create(*this, continuing);
  FThread->Start();
}

void TTesterStandIn::Run() {
  FContinuePossible = false;
  // Continue keeps FContinuation, so the thread it starts can read it back through Continuation().
  FContinuation = TContinuation{};  // nothing to continue, and no list kept for it
  StartThread(false);
}

void TTesterStandIn::Continue() { StartThread(true); }

void TTesterStandIn::Stop() {
  TMutexLock lock(FThreadLock);
  if (FThread) {
    // The pause is released first so that a paused thread wakes up and sees the termination.
    FThread->ReleasePause();
    FThread->Terminate();
  }
}

void TTesterStandIn::Pause(bool paused) {
  TMutexLock lock(FThreadLock);
  if (FThread) paused ? FThread->Pause() : FThread->ReleasePause();
}

void TTesterStandIn::Jump(std::int64_t amount) {
  TMutexLock lock(FThreadLock);
  if (FThread) FThread->RequestJump(amount);
}

bool TTesterStandIn::WaitForEnd(DWORD timeout) {
  // The thread clears its reference and then sets the finish event, which stays set: only the
  // event says that it no longer touches this window. Polls of 1 ms keep the thread's
  // SendMessage calls (chart set, chart page, jump switch) from waiting 10 ms each.
  const bool ended = TEventThread::WaitEventProcessingMessages(FFinishEvent, timeout, 1);
  // What the thread posted before it ended.
  for (int i = 0; i < 3; ++i) ProcessMessages();
  return ended;
}

void TTesterStandIn::SetContinuePosition(const TContinuation& continuation) {
  FContinuation = continuation;
  FContinuePossible = true;
}

void TTesterStandIn::Progress(double percent, TDateTime elapsed, TDateTime, std::int64_t position) {
  // A position of -1 leaves LastElapsed as it was, but LastPosition still takes the -1.
  if (position != -1) LastElapsed = elapsed;
  LastPercent = percent;
  LastPosition = position;
}

void TTesterStandIn::SendTimingCells(const TTimingMapBatch& batch) {
  // Only the growth is added to AllCounters: Good at 5 before and 8 after adds 3.
  const TTimingCounters before = Counters;
  AddTimingCells(Map, FOptions.TimingMap, batch.Count, batch.Cells, Counters);
  AllCounters.Good += Counters.Good - before.Good;
  AllCounters.Slow += Counters.Slow - before.Slow;
  AllCounters.Hang += Counters.Hang - before.Hang;
  AllCounters.Error += Counters.Error - before.Error;
  if (KeepCells && batch.Count > 0)
    Cells.insert(Cells.end(), batch.Cells, batch.Cells + batch.Count);
}
