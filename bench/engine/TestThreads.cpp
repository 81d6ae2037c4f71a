#include "bench/engine/TestThreads.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "common/ssComExt.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComApi.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/ScopeExit.h"
#include "platform/win32/Timing.h"

namespace {

constexpr int kParamWidth = 40;
constexpr double kMillisecondsPerDay = 86'400'000.0;
// A block is counted in 16 bits by the drive commands.
constexpr std::int32_t kMaxBlockSectors = 0xFFFF;

std::string DirectionText(BYTE direction) {
  return direction == WalkReverse ? "Reverse" : "Direct";
}

}  // namespace

TDefectTally TallyOf(IKsDefectList* list, LONG from) {
  LONG count = 0;
  OleCheck(list->get_Count(&count));
  TDefectTally tally;
  for (LONG i = std::max<LONG>(from, 0); i < count; ++i) {
    ComPtr<IDefectListItem> item;
    OleCheck(list->get_Defects(i, &item));
    std::int64_t first = 0, last = 0;
    OleCheck(item->get_LBA(&first));
    OleCheck(item->get_EndLBA(&last));
    ++tally.Areas;
    tally.Sectors += last - first + 1;
  }
  return tally;
}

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
  Workspace().Log("Test paused for " + TimeToHMSText(paused / kMillisecondsPerDay));
}

TDateTime TTesterThread::PausedTime() const { return FPausedMilliseconds / kMillisecondsPerDay; }

TDateTime TTesterThread::GetDuration() const {
  return FDuration != 0 ? FDuration : FTimeBefore + NowDateTime() - FStartTime - PausedTime();
}

void TTesterThread::LogParam(const std::string& name, const std::string& value) {
  Workspace().Log(FormatNameValue(name, value, kParamWidth, '.'));
}

void TTesterThread::LogParamError(const std::string& name, const std::string& value) {
  Workspace().LogError(FormatNameValue(name, value, kParamWidth, '.'));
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
  if (FParams.ErrorCount > 0)
    Workspace().ShowCounter(ErrorCounterText(FParams.ErrorCount, FParams.ErrorSectors));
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

void TTesterThread::SetChartItem(const char16_t* category, const char16_t* name,
                                 const OleVariant& value) {
  if (FChart) OleCheck(FChart->SetProfileItem(BStr(category), BStr(name), value));
}

void TTesterThread::WriteParams() {
  const TDriveDescription& drive = FHost.Drive();
  const std::string model = Trim(Trim(drive.Vendor()) + " " + Trim(drive.Product()));
  SetChartItem(u"Device", u"Model", OleVariant(Utf8ToWide(model)));
  SetChartItem(u"Device", u"Firmware", OleVariant(Utf8ToWide(Trim(drive.Revision()))));
  SetChartItem(
      u"Device", u"Capacity",
      OleVariant(Utf8ToWide(IntToGroupedStr(static_cast<std::int64_t>(drive.LastLBA()) + 1))));
  SetChartItem(u"Device", u"Sector", OleVariant(static_cast<LONG>(drive.SectorSize())));
}

void TTesterThread::WriteResults(bool defectsFound) {
  // A test that failed (a lost drive, say) or found defects did not pass.
  SetChartItem(u"Results", u"Test status",
               OleVariant(Terminated()               ? u"Interrupt"
                          : Failed() || defectsFound ? u"Failed"
                                                     : u"PASS"));
  SetChartItem(u"Results", u"Duration", OleVariant(Utf8ToWide(TimeToHMSText(GetDuration()))));
}

// --- TLBAWalkerThread ---

TLBAWalkerThread::TLBAWalkerThread(TTesterHost& host, bool continuing)
    : TTesterThread(host), FParams(host.WalkParams()), FContinuing(continuing) {
  const TContinuation kept = host.Continuation();
  FContinuation.ChartId = kept.ChartId;
  if (continuing) {
    FContinuation = kept;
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

  FDefects = CoKsDefectList::Create();
  const std::string file = FParams.GetDefectFileName();
  if (FContinuing && FParams.GetSaveDefects() && std::filesystem::exists(file))
    OleCheck(FDefects->LoadFromFile(BStr::FromUtf8(file)));
  // The counters describe this run's list, which a Continue starts with what it loaded.
  const TDefectTally loaded = TallyOf(FDefects.Get());
  FParams.ErrorCount = static_cast<std::int32_t>(loaded.Areas);
  FParams.ErrorSectors = loaded.Sectors;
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
    if (FWalkers[i] && (!FContinuing || FWalkers[i]->GetKind() == FContinuation.Kind)) first = i;
  // A kept kind that no walker of this run has: the run starts from its beginning.
  for (int i = 0; i < kSlots && first < 0; ++i)
    if (FWalkers[i]) first = i;
  return first;
}

std::optional<std::int64_t> TLBAWalkerThread::ContinuationLBA() const {
  const int first = FirstSlot();
  if (first < 0) return std::nullopt;
  TTesterLBAWalker& walker = *FWalkers[first];
  const bool interrupted = walker.GetKind() == FContinuation.Kind;
  if (!interrupted || !FContinuation.RangeWalked)
    return interrupted && walker.Resumes(FParams, FContinuation.LBA) ? FContinuation.LBA
                                                                     : walker.BeginLBA(FParams);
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
      if (i != first && FContinuation.LBA < 0) {
        FContinuation = TContinuation{};
        FContinuation.Kind = FWalkers[i]->GetKind();
        StoreContinuation();
      }
      break;
    }
    RunWalker(*FWalkers[i], i == first);
    // Stop on error ends the whole test, not only the walker that met the error.
    if (FWalkers[i]->StoppedOnError()) {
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
    walker.Run(FParams, FContinuing);
  }
  Workspace().Log("");
  // Decided only once the walker has written its results: a Stop that came meanwhile finds its
  // walk as it ended, at the end of its range or not.
  if (Terminated()) {
    const TTesterLBAWalker::TLeftOver& left = walker.LeftOver();
    FContinuation.Kind = walker.GetKind();
    FContinuation.WalkTime = left.WalkTime;
    FContinuation.RangeWalked = left.RangeWalked;
    FContinuation.WalkedAhead = left.WalkedAhead;
    FContinuation.Unsearched = left.Unsearched;
    LONG chartId = 0;
    if (Chart()) OleCheck(Chart()->get_Id(&chartId));
    FContinuation.ChartId = chartId;
    StoreContinuation();
  }
}

void TLBAWalkerThread::StoreContinuation() {
  FContinuation.TestTime = GetDuration();
  const TContinuation kept = FContinuation;
  Synchronize([&] { Host().SetContinuePosition(kept); });
}

void TLBAWalkerThread::LogStart() {
  const std::string name = GetTestName();
  Workspace().Log("Test \"" + name + (FContinuing ? "\" continued" : "\" started"));
  if (FParams.GetAreaMode() == 1) {
    LogParam("Scan", std::to_string(FParams.GetScanPercent()) + " %");
    LogParam("Test areas number", std::to_string(FParams.GetAreaCount()));
    if (const int first = FirstSlot(); first >= 0) FWalkers[first]->LogAreas(FParams);
  } else {
    LogParam("Initial LBA", IntToGroupedStr(FParams.StartLBA));
    LogParam("Final LBA", IntToGroupedStr(FParams.EndLBA));
  }
  if (FContinuing)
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
  const char* end = Terminated() ? "\" interrupted" : Failed() ? "\" failed" : "\" completed";
  Workspace().Log("Test \"" + GetTestName() + end);
  LogParam("Duration", TimeToHMSText(GetDuration()));
  Workspace().Log("");
}

void TLBAWalkerThread::WriteParams() {
  TTesterThread::WriteParams();
  if (FParams.GetAreaMode() == 1)
    SetChartItem(u"Params", u"Disk part to test",
                 OleVariant(Utf8ToWide(std::to_string(FParams.GetScanPercent()) + "%")));
  SetChartItem(u"Params", u"Direction", OleVariant(Utf8ToWide(DirectionText(FParams.Direction))));
  SetChartItem(u"Params", u"Stop on errror", OleVariant(FParams.StopOnError));
  SetChartItem(u"Params", u"Dont seek errors", OleVariant(FParams.DontSeekErrors));
  SetChartItem(u"Params", u"Jump on errors", OleVariant(FParams.JumpOnErrors));
  if (FParams.JumpOnErrors)
    SetChartItem(u"Params", u"Jump size", OleVariant(static_cast<LONG>(FParams.JumpSize)));
}

void TLBAWalkerThread::WriteResults(const TDefectTally& found) {
  TTesterThread::WriteResults(found.Areas > 0);
  SetChartItem(u"Results", u"Error count", OleVariant(Utf8ToWide(IntToGroupedStr(found.Areas))));
  SetChartItem(u"Results", u"Error sectors",
               OleVariant(Utf8ToWide(IntToGroupedStr(found.Sectors))));
}

void TLBAWalkerThread::ReleaseObjects() {
  TTesterThread::ReleaseObjects();
  FDefects.Reset();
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

BYTE TMultyTests::GetChartKind() {
  const TTesterLBAWalker* walker = RunningWalker();
  return walker && walker->GetKind() != wkVerify ? PFK_MGB_PER_SECOND : PFK_LBA_PER_SECOND;
}

std::unique_ptr<TTesterLBAWalker> TMultyTests::GetWalkerClass(BYTE kind) {
  switch (kind) {
    case wkVerify: return std::make_unique<TVerifyWalker>(*this);
    case wkRead: return std::make_unique<TReadWalker>(*this);
    case wkWrite: return std::make_unique<TWriteWalker>(*this);
    default: return std::make_unique<TCacheTestWalker>(*this);
  }
}
