#include "bench/engine/TestThreads.h"

#include <algorithm>
#include <optional>

#include "common/ssComExt.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComApi.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/ScopeExit.h"
#include "platform/win32/Timing.h"

namespace {

// A block is counted in 16 bits by the drive commands.
constexpr std::int32_t kMaxBlockSectors = 0xFFFF;

}  // namespace

// --- TTesterThread ---

TTesterThread::TTesterThread(TTesterHost& host)
    : TSafeThread(
          &host.FinishEvent(), [this, &host] { host.ClearTestThread(*this); }, &host.ThreadLock()),
      FHost(host),
      FPauseEvent("", true) {
  FreeOnTerminate = true;
  FPauseEvent.SetEvent();
}

TTesterThread::~TTesterThread() = default;

void TTesterThread::WaitIfPaused() {
  if (FPauseEvent.WaitFor(0)) return;
  const ULONGLONG start = GetTickCount64();
  FStandsPaused = true;
  FPauseEvent.WaitFor(INFINITE);
  FStandsPaused = false;
  const auto paused = static_cast<std::int64_t>(GetTickCount64() - start);
  FPausedMilliseconds += paused;
  Workspace().Log("Test paused for " + TimeToHMSText(MillisecondsAsTime(paused)));
}

TDateTime TTesterThread::PausedTime() const { return MillisecondsAsTime(FPausedMilliseconds); }

TDateTime TTesterThread::GetDuration() const {
  return FDuration != 0 ? FDuration : FTimeBefore + NowDateTime() - FStartTime - PausedTime();
}

void TTesterThread::LogParam(const std::string& name, const std::string& value) {
  ::LogParam(Workspace(), name, value);
}

void TTesterThread::DoWork() {
  // A failure is one line of the log, also when its text has several (a system error's has).
  const auto logFailure = [this](const std::exception& e) {
    Workspace().LogError(JoinLines(e.what()));
  };
  try {
    OleCheck(CoInitialize(nullptr));
  } catch (const std::exception& e) {
    logFailure(e);
    return;
  }
  try {
    StartTest();
    try {
      Run();
    } catch (const std::exception& e) {
      SetFailed();
      logFailure(e);
    }
    FinishTest();
  } catch (const std::exception& e) {
    logFailure(e);
  }
  ReleaseObjects();
  CoUninitialize();
}

void TTesterThread::StartTest() {
  FStartTime = NowDateTime();
  Workspace().TestStarted();
  LogStart();
}

void TLBAWalkerThread::StartTest() {
  TTesterThread::StartTest();
  // The interrupted run's list holds what its search left, which is no error: Continue searches it.
  if (FParams.ErrorCount > 0)
    Workspace().ShowCounter(ErrorCounterText({FParams.ErrorCount, FParams.ErrorSectors},
                                             FRun.Kept().Unsearched, !FRun.Kept().PassedBefore));
}

void TTesterThread::FinishTest() {
  FDuration = GetDuration();
  LogStop();
  Workspace().TestStopped();
}

void TTesterThread::LogStart() {
  Workspace().Log(GetTestName() + " starts at " + DateTimeText(FStartTime));
}

void TTesterThread::LogStop() {
  const char* end = Terminated() ? " interrupted at " : Failed() ? " failed at " : " stops at ";
  Workspace().Log(GetTestName() + end + DateTimeText(NowDateTime()));
  LogParam("Duration ", TimeToHMSText(GetDuration()));
}

// --- TLBAWalkerThread ---

TLBAWalkerThread::TLBAWalkerThread(TTesterHost& host, bool continuing)
    : TTesterThread(host),
      FParams(host.WalkParams()),
      FRun(*this, host.Device(), host.Drive(), host.Workspace(), host.WalkParams()) {
  if (continuing) {
    const TContinuation kept = host.Continuation();
    FRun.ContinueFrom(kept);
    SetTimeBefore(kept.TestTime);
  }
}

TLBAWalkerThread::~TLBAWalkerThread() = default;

void TLBAWalkerThread::CreateWalkers() {
  const TTestParams& record = FParams.TestParams();
  for (int i = 0; i < std::min(record.KindCount, kSlots); ++i)
    FWalkers[i] = GetWalkerClass(record.Kinds[i]);

  FParams.StartLBA = record.StartLBA;
  FParams.EndLBA = record.EndLBA;
  FParams.BlockSize = GetMaxBlockSize();
  FParams.CacheStartLBA = record.CacheStartLBA;
  FParams.CacheDataSize = record.CacheDataSize;
  // The simple error page keeps its choices in the record; the walk reads its own fields.
  if (!Host().ExtScan()) {
    FParams.StopOnError = record.StopOnError;
    FParams.DontSeekErrors = record.DontSeekErrors;
  }
  for (auto& walker : FWalkers)
    if (walker) walker->SetParams(FParams);
}

std::int32_t TLBAWalkerThread::GetMaxBlockSize() {
  TCustomDevice& device = Host().Device();
  std::int64_t sectors = device.GetMaxTransfer() / std::max<DWORD>(device.SectorSize(), 1);
  const TDriveDescription* target = FParams.GetCopyTarget();
  if (FParams.GetCopyToDisk() && target && target->SectorSize() > 0 && target->MaxTransfer() > 0)
    sectors = std::min<std::int64_t>(sectors, target->MaxTransfer() / target->SectorSize());
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sectors, 1, kMaxBlockSectors));
}

void TLBAWalkerThread::RequestJump(std::int64_t amount) {
  if (TTesterLBAWalker* walker = FRunning.load()) walker->RequestJump(amount);
}

int TLBAWalkerThread::FirstSlot() const {
  int first = -1;
  for (int i = 0; i < kSlots && first < 0; ++i)
    if (FWalkers[i] && (!FRun.Continuing() || FWalkers[i]->GetKind() == FRun.Kept().Kind))
      first = i;
  // A kept kind that no walker of this run has: the run starts from its beginning.
  for (int i = 0; i < kSlots && first < 0; ++i)
    if (FWalkers[i]) first = i;
  return first;
}

std::optional<std::int64_t> TLBAWalkerThread::ContinuationLBA() const {
  const int first = FirstSlot();
  if (first < 0) return std::nullopt;
  TTesterLBAWalker& walker = *FWalkers[first];
  const TContinuation& kept = FRun.Kept();
  const bool interrupted = walker.GetKind() == kept.Kind;
  if (!interrupted || !kept.RangeWalked)
    return interrupted && walker.Resumes(FParams, kept.LBA) ? kept.LBA : walker.BeginLBA(FParams);
  // The interrupted walker had walked its range: the next one starts at its beginning.
  for (int i = first + 1; i < kSlots; ++i)
    if (FWalkers[i]) return FWalkers[i]->BeginLBA(FParams);
  return std::nullopt;
}

void TLBAWalkerThread::Run() {
  const int first = FirstSlot();
  if (first < 0) {
    Workspace().LogError("Test initialization error!");
    return;
  }
  // The progress display is cleared at the end, also of a run that failed, unless stopped.
  const TScopeExit clearProgress([this] {
    if (!Terminated()) Workspace().Progress(0, 0, 0, -1);
  });
  for (int i = first; i < kSlots; ++i) {
    if (!FWalkers[i]) continue;
    // After Stop no further walker starts: Continue resumes the one that was interrupted, or
    // this one from its beginning when Stop came after the one before had walked its range.
    if (Terminated()) {
      if (i != first && FRun.StopLBA() < 0)
        StoreContinuation(FRun.LeftBefore(FWalkers[i]->GetKind()));
      break;
    }
    RunWalker(*FWalkers[i], i == first);
    // Stop on error ends the whole test, not only the walker that met the error.
    if (FWalkers[i]->StoppedOnError()) {
      FStoppedOnError = true;
      for (int later = i + 1; later < kSlots; ++later)
        if (FWalkers[later])
          Workspace().Log("Test \"" + WalkerKindName(FWalkers[later]->GetKind()) + "\" not run");
      break;
    }
  }
}

void TLBAWalkerThread::RunWalker(TTesterLBAWalker& walker, bool first) {
  FRunning = &walker;
  const TScopeExit done([this] { FRunning = nullptr; });
  const std::string caption = WalkerKindName(walker.GetKind());
  Synchronize([&] { Host().SetTestCaption(caption); });
  if (first) Workspace().Log("");
  walker.LogHeader(FParams);
  {
    // Only the walkers that write hold the drive open for writing, and only while they walk.
    std::optional<TSPTIDevice::TWriteAccess> access;
    if (walker.GetKind() == wkWrite || walker.GetKind() == wkCacheTest)
      access.emplace(Host().Device());
    walker.Run(FParams);
  }
  Workspace().Log("");
  // Decided only once the walker has written its results: a Stop that came meanwhile finds its
  // walk as it ended, at the end of its range or not.
  if (Terminated()) StoreContinuation(FRun.LeftBy(walker.GetKind(), walker.LeftOver()));
}

void TLBAWalkerThread::StoreContinuation(TContinuation continuation) {
  continuation.TestTime = GetDuration();
  Synchronize([&] { Host().SetContinuePosition(continuation); });
}

void TLBAWalkerThread::LogStart() {
  const std::string name = GetTestName();
  Workspace().Log("Test \"" + name + (FRun.Continuing() ? "\" continued" : "\" started"));
  if (FParams.GetAreaMode() == 1) {
    LogParam("Scan", std::to_string(FParams.GetScanPercent()) + " %");
    LogParam("Test areas number", std::to_string(FParams.GetAreaCount()));
    if (const int first = FirstSlot(); first >= 0) FWalkers[first]->LogAreas(FParams);
  } else {
    LogParam("Initial LBA", IntToGroupedStr(FParams.StartLBA));
    LogParam("Final LBA", IntToGroupedStr(FParams.EndLBA));
  }
  if (FRun.Continuing())
    if (const std::optional<std::int64_t> from = ContinuationLBA())
      LogParam("Continuation from LBA", IntToGroupedStr(*from));
  LogParam("Scan direction", DirectionText(FParams.Direction));
  LogParam("Stop on error", YesNo(FParams.StopOnError));
  if (!FParams.StopOnError) {
    if (FParams.JumpOnErrors)
      LogParam("Skip if an error occured", std::to_string(FParams.JumpSize));
    LogParam("Don`t search sector where error occured", YesNo(FParams.DontSeekErrors));
    LogParam("Save defects", FParams.GetSaveDefects() ? FParams.GetDefectFileName() : "[NO]");
  }
}

void TLBAWalkerThread::LogStop() {
  const char* end = Terminated()      ? "\" interrupted"
                    : Failed()        ? "\" failed"
                    : FStoppedOnError ? "\" stopped on the error"
                                      : "\" completed";
  Workspace().Log("Test \"" + GetTestName() + end);
  LogParam("Duration", TimeToHMSText(GetDuration()));
  Workspace().Log("");
}

void TLBAWalkerThread::ReleaseObjects() {
  TTesterThread::ReleaseObjects();
  FRun.Release();
}

// --- TMultyTests ---

TMultyTests::TMultyTests(TTesterHost& host, bool continuing) : TLBAWalkerThread(host, continuing) {
  CreateWalkers();
}

TMultyTests* TMultyTests::Create(TTesterHost& host, bool continuing) {
  // The thread owns itself from its start to its end.
  return new TMultyTests(host, continuing);
}

std::string TMultyTests::GetTestName() {
  if (TTesterLBAWalker* walker = RunningWalker()) return WalkerKindName(walker->GetKind());
  std::string names;
  for (const auto& walker : Walkers())
    if (walker) names += (names.empty() ? "" : ",") + WalkerKindName(walker->GetKind());
  return names;
}

std::unique_ptr<TTesterLBAWalker> TMultyTests::GetWalkerClass(BYTE kind) {
  switch (kind) {
    case wkVerify: return std::make_unique<TVerifyWalker>(WalkerRun());
    case wkRead: return std::make_unique<TReadWalker>(WalkerRun());
    case wkWrite: return std::make_unique<TWriteWalker>(WalkerRun());
    default: return std::make_unique<TCacheTestWalker>(WalkerRun());
  }
}
