/*
 * Runs the surface walks of a test, one walker per operation (verify, read, write), plus a cache
 * test that writes random data and reads it back. Run sets the walk's bounds, works out whether
 * this walker resumes an interrupted walk, opens or reopens its chart page, walks flat or by
 * areas, then writes results, saves or shows the defect list and fills the continuation data. Each
 * walker classes its blocks by the time they took, adds them to a batch of map cells and sends the
 * batch every second or once it grows large. A block whose command failed stays open until retries
 * or a defect decide it, and only then gets its cell and its logged error. The read walker can
 * hand each block to a copy thread that writes it to a second drive, through a small pool of
 * buffers.
 */
#include "bench/engine/TestWalkers.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/ssCrcProcs.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/Timing.h"

namespace {

// AddCell sends the pending cells once this long has passed since the last send; the check runs
// only when a cell is added, so cells that come after a quiet spell wait for the next cell or for
// AfterWalk.
constexpr DWORD kFlushIntervalMs = 1000;
// AddCell sends after adding, at 1001 pending, so a batch must hold at least that many cells for
// its assert to hold.
constexpr std::int32_t kFlushCells = 1000;  // more pending than this are sent at once
// At most this many blocks wait for the copy thread at once; the reader waits for a buffer before
// it copies a sixth.
constexpr int kCopyBuffers = 5;
// Bounds both the copy thread's start and the total wait for a free copy buffer; the message in
// CopyBlock reports it as 10 seconds.
constexpr DWORD kCopyTimeout = 10000;
// A block waits for its copy buffer in slices of this, so that it notices a copy thread that
// failed and will give no buffer back.
constexpr DWORD kCopyWaitSlice = 100;

// The thresholds of an operation: each walker classes its blocks by its own kind's pair.
const TBlockTiming& ThresholdsOf(const TTestParams& record, BYTE kind) {
  // Any kind other than verify and read, the cache test's included, uses the write pair.
  switch (kind) {
    case wkVerify: return record.VerifyTiming;
    case wkRead: return record.ReadTiming;
    default: return record.WriteTiming;
  }
}

// The pseudo-random data of the cache test.
class TRandomBytes {
 public:
  // Setting the low bit keeps the state nonzero: shifts and xors of a zero state stay zero and
  // would give all-zero data.
  explicit TRandomBytes(std::uint64_t seed) : FState(seed | 1) {}
  void Fill(BYTE* data, std::size_t size) {
    // Steps eight bytes at a time; the last step copies only what is left, e.g. 20 bytes take
    // steps at 0, 8 and 16, the last copying 4 bytes.
    for (std::size_t i = 0; i < size; i += sizeof FState) {
      FState ^= FState >> 12;
      FState ^= FState << 25;
      FState ^= FState >> 27;
      const std::uint64_t value = FState * 0x2545F4914F6CDD1DULL;
      std::memcpy(data + i, &value, std::min(sizeof value, size - i));
    }
  }

 private:
  std::uint64_t FState;
};

}  // namespace

// Names both the chart and its caption; every kind other than verify, read and write falls to the
// cache test's name.
std::string WalkerKindName(BYTE kind) {
  switch (kind) {
    case wkVerify: return "Verifying";
    case wkRead: return "Reading";
    case wkWrite: return "Writing";
    default: return "HDD cache RAM test";
  }
}

// Writes each sector's own LBA little-endian into its first 8 bytes and leaves the rest; e.g. LBA
// 0x1234 gives 34 12 00 00 00 00 00 00.
void StampSectorLBAs(BYTE* data, std::int32_t count, DWORD sectorSize, std::int64_t firstLBA) {
  for (std::int32_t i = 0; i < count; ++i) {
    const auto lba = static_cast<std::uint64_t>(firstLBA + i);
    BYTE* sector = data + static_cast<std::size_t>(i) * sectorSize;
    for (int b = 0; b < 8; ++b) sector[b] = static_cast<BYTE>(lba >> (8 * b));
  }
}

// Lays out the sectors once: the first 8 bytes zero, left for StampSectorLBAs, and each byte after
// them holding its offset less 8, truncated to a byte, so offset 8 holds 0, offset 263 holds 255
// and offset 264 holds 0 again.
void FillLBALayout(BYTE* data, std::int32_t count, DWORD sectorSize) {
  for (std::int32_t i = 0; i < count; ++i) {
    BYTE* sector = data + static_cast<std::size_t>(i) * sectorSize;
    std::memset(sector, 0, 8);
    for (DWORD b = 8; b < sectorSize; ++b) sector[b] = static_cast<BYTE>(b - 8);
  }
}

// Even bytes take the low byte and odd bytes the high byte, so 0xA55A gives 5A A5 5A A5 and so on.
void FillPattern(BYTE* data, std::size_t bytes, WORD pattern) {
  for (std::size_t i = 0; i < bytes; ++i)
    data[i] = static_cast<BYTE>(i % 2 == 0 ? pattern : pattern >> 8);
}

// --- TTesterLBAWalker ---

TTesterLBAWalker::TTesterLBAWalker(TTestRun& run)
    : FRun(run), FDevice(run.Device()), FWorkspace(run.Reports()), FBatch() {}

TTesterLBAWalker::~TTesterLBAWalker() = default;

// Both thresholds are exclusive upper bounds: with Good 50 and Slow 200, 49 is good, 50 slow and
// 200 a hang.
BYTE TTesterLBAWalker::ClassOf(std::int64_t elapsed, const TBlockTiming& thresholds) {
  if (elapsed < thresholds.Good) return tcGood;
  if (elapsed < thresholds.Slow) return tcSlow;
  return tcHang;
}

// The cast does no check at run time, so params must really be a TTesterLBAWalkParams.
void TTesterLBAWalker::SetParams(TLBAWalkParams& params) {
  FThresholds = ThresholdsOf(static_cast<TTesterLBAWalkParams&>(params).TestParams(), GetKind());
}

void TTesterLBAWalker::LogHeader(TTesterLBAWalkParams&) {}

void TTesterLBAWalker::WaitIfPaused() { FRun.Thread().WaitIfPaused(); }

// Records the thread's paused total, so PausedInWalk gives only what was paused in this walk:
// paused 3 s before and 8 s now gives 5 s.
void TTesterLBAWalker::StartWalkTime() { FPausedBefore = PausedTime(); }

TDateTime TTesterLBAWalker::PausedInWalk() const { return PausedTime() - FPausedBefore; }

TDateTime TTesterLBAWalker::PausedTime() const {
  return MillisecondsAsTime(FRun.Thread().PausedMilliseconds());
}

void TTesterLBAWalker::LogParam(const std::string& name, const std::string& value) {
  FRun.LogParam(name, value);
}

// The cell keeps only the first LBA and the class; count serves the order check alone.
void TTesterLBAWalker::AddCell(std::int64_t lba, std::int32_t count, BYTE cellClass) {
  const TLbaSpan block{lba, lba + count - 1};
  // One cell a block: the blocks of a walk come one after the other in its direction.
  assert(!FLastCell || (FForward ? block.First > FLastCell->Last : block.Last < FLastCell->First));
  assert(FPending < TTimingMapBatch::kMaxCells);
  FLastCell = block;
  TTimingMapCell& cell = FBatch.Cells[FPending++];
  cell.LBA = static_cast<std::uint64_t>(lba);
  cell.Class = cellClass;
  // GetTickCount wraps around, but the unsigned subtraction still gives the elapsed time across
  // the wrap.
  const DWORD now = GetTickCount();
  // The walker's first cell only starts the flush clock; nothing resets FFlushed, so later walks
  // flush on the interval at once.
  if (!FFlushed) {
    FFlushed = true;
    FLastFlush = now;
  } else if (now - FLastFlush >= kFlushIntervalMs || FPending > kFlushCells) {
    FlushCells();
  }
}

void TTesterLBAWalker::FlushCells() {
  // With nothing pending, nothing is sent and the flush clock stays where it was.
  if (FPending == 0) return;
  FBatch.Count = FPending;
  FWorkspace.SendTimingCells(FBatch);
  FPending = 0;
  FLastFlush = GetTickCount();
}

// Marks the retried sectors that fall in the failed block as good, counting each sector once
// however often it is retried. With a block of 100..163 and a retry of 8 sectors from 96, the
// overlap is 100..103 and four sectors are marked; a retry outside the block adds no time either.
void TTesterLBAWalker::TFailedBlock::ReadGood(std::int64_t first, std::int32_t count,
                                              std::int64_t milliseconds) {
  const std::int64_t from = std::max(first, First), to = std::min(first + count, First + Count);
  if (from >= to) return;
  for (std::int64_t lba = from; lba < to; ++lba) {
    const auto index = static_cast<std::size_t>(lba - First);
    if (!Good[index]) {
      Good[index] = true;
      ++GoodCount;
    }
  }
  // The summed retry time classes the block if it turns out recovered.
  Milliseconds += milliseconds;
}

// A failed block command outside a search is not reported now: it opens the failed block, which
// the retries that follow decide. A retry that fails inside it proves the block bad, logs the
// saved error and then reports its own.
void TTesterLBAWalker::ReportError(const Exception& e, TErrorReport report, std::int64_t lba) {
  if (FRole == crProbe) return;  // the probe only wakes the drive: the first block tells
  if (FRole == crBlock && !report.InSearch) {
    // Any earlier failed block is replaced, not decided.
    FFailed = {};
    FFailed.Open = true;
    FFailed.First = FCommandFirst;
    FFailed.Count = FCommandCount;
    FFailed.Good.assign(static_cast<std::size_t>(FCommandCount), false);
    FFailed.ErrorLBA = lba;
    FFailed.Milliseconds = FFailedMilliseconds;
    FFailed.Error = Exception(e.Message());
    // A report that asked for no log counts as already logged, so MarkFailedBlockBad will not log
    // it later.
    FFailed.Logged = !report.Log;
    return;
  }
  if (FRole == crRetry && FFailed.Covers(FCommandFirst, FCommandFirst + FCommandCount - 1))
    MarkFailedBlockBad();
  TKsLbaWalkerBase::ReportError(e, report, lba);
}

void TTesterLBAWalker::DefectFound(std::int64_t lastLBA, std::int64_t firstLBA) {
  // A defect recorded within the failed block's range marks it bad as well.
  if (FFailed.Covers(firstLBA, lastLBA)) MarkFailedBlockBad();
}

void TTesterLBAWalker::MarkFailedBlockBad() {
  FFailed.Bad = true;
  // The saved error is logged once, however many retries or defects prove the block bad.
  if (FFailed.Logged) return;
  FFailed.Logged = true;
  TKsLbaWalkerBase::ReportError(*FFailed.Error, {.Log = true}, FFailed.ErrorLBA);
}

// Gives the open failed block its one cell: a recovered block is classed by the time its retries
// took, any other becomes an error cell with its error logged. Closing it keeps a second call from
// adding a second cell.
void TTesterLBAWalker::DecideFailedBlock() {
  if (!FFailed.Open) return;
  if (FFailed.Recovered()) {
    LogMessage("LBA : " + IntToGroupedStr(FFailed.First) + " - " +
               IntToGroupedStr(FFailed.First + FFailed.Count - 1) +
               " recovered: read good on retry after " + JoinLines(FFailed.Error->Message()));
    AddCell(FFailed.First, FFailed.Count, ClassOf(FFailed.Milliseconds, FThresholds));
  } else {
    MarkFailedBlockBad();
    AddCell(FFailed.First, FFailed.Count, tcError);
  }
  FFailed.Open = false;
}

// Counts nested searches; each BeginFind is matched by an EndFind.
void TTesterLBAWalker::BeginFind(TLBAWalkParams&) { ++FSearchDepth; }
void TTesterLBAWalker::EndFind(TLBAWalkParams&) { --FSearchDepth; }

void TTesterLBAWalker::BeforeWalk(TLBAWalkParams& params) {
  // Resets the state of one walk; the flush clock and the pending cells carry over.
  FForward = params.Direction != WalkReverse;
  FLastCell.reset();
  FProbePending = true;
  FSearchDepth = 0;
  FFailed = {};
}

void TTesterLBAWalker::AfterWalk(TLBAWalkParams&) {
  // Deciding first puts the failed block's cell into the batch sent at the walk's end.
  DecideFailedBlock();
  FlushCells();
}
// Jump requests stay disabled while a bad area is handled; an area's end or a finished jump
// enables them again.
void TTesterLBAWalker::BadAreaStarted(TLBAWalkParams&) { FWorkspace.DisableJumpRequest(); }
void TTesterLBAWalker::BadAreaEnded(TLBAWalkParams&) { FWorkspace.EnableJumpRequest(); }
void TTesterLBAWalker::JumpDone(std::int64_t) { FWorkspace.EnableJumpRequest(); }

void TTesterLBAWalker::ChartSample(DWORD tickCount, bool jump, std::int64_t lba) {
  // The chart's clock stands while the test is paused: the rates count transfer time only.
  auto chartTick = static_cast<DWORD>(tickCount - FRun.Thread().PausedMilliseconds());
  // Only a jump or the first sample after OpenChart starts a line; exchange clears the flag so one
  // sample does it.
  const bool startsLine = jump || std::exchange(FFirstChartSample, false);
  // A rate needs time: what was done within the millisecond of the sample before (a few blocks
  // of a drive that answers at once) counts as done in one, rather than not drawn at all.
  if (!startsLine && chartTick == FLastChartTick) ++chartTick;
  FLastChartTick = chartTick;
  TTesterReports::SendChartData(FRun.Chart(), chartTick, startsLine, lba);
}

void TTesterLBAWalker::LogMessage(const std::string& text) { FWorkspace.Log(text); }
void TTesterLBAWalker::LogError(const std::string& text) { FWorkspace.LogError(text); }
bool TTesterLBAWalker::IsTerminated() { return FRun.Thread().Terminated(); }
void TTesterLBAWalker::Progress(double percent, TDateTime elapsed, TDateTime startTime,
                                std::int64_t position) {
  // The reported time covers the whole walk without pauses: 600 s before the interruption, 120 s
  // elapsed and 20 s paused gives 700 s.
  FWorkspace.Progress(percent, FWalkedBefore + elapsed - PausedInWalk(), startTime, position);
}
void TTesterLBAWalker::SetProgressRange(std::int64_t total) { FWorkspace.SetProgressRange(total); }
void TTesterLBAWalker::ShowStatus(const std::string& text) { FWorkspace.ShowMessage(text); }
void TTesterLBAWalker::ShowCounter(const std::string& text) { FWorkspace.ShowCounter(text); }

void TTesterLBAWalker::OpenChart(const TTesterLBAWalkParams& params, std::int64_t begin,
                                 std::int64_t end, bool resumes) {
  // Cleared first, so a workspace without charts or a failed lookup leaves no page of an earlier
  // walker.
  FRun.SetChart(nullptr);
  const ComPtr<IKsPerformanceChartSet> charts = FWorkspace.GetPerformanceChart();
  if (!charts) return;
  ComPtr<IKsPerformanceChart> chart;
  const std::int32_t kept = FRun.Kept().ChartId;
  // A zero id means no page was kept; when no chart comes back, a new page is made.
  if (resumes && kept != 0) OleCheck(charts->ChartById(kept, &chart));
  if (!chart) {
    const std::string name = WalkerKindName(GetKind());
    std::string caption = name;
    // In area mode the caption shows the share scanned, e.g. "Reading 10%".
    if (params.GetAreaMode() == 1) caption += " " + std::to_string(params.GetScanPercent()) + "%";
    // A verify's rate is in LBAs a second, the others' in megabytes.
    const BYTE kind = GetKind() == wkVerify ? PFK_LBA_PER_SECOND : PFK_MGB_PER_SECOND;
    OleCheck(charts->NewChart(BStr::FromUtf8(caption), BStr::FromUtf8(name), kind, begin, end,
                              static_cast<LONGLONG>(FDevice.LastLBA()) - 1, params.BlockSize,
                              params.Direction == WalkReverse ? VARIANT_TRUE : VARIANT_FALSE,
                              &chart));
  }
  FRun.SetChart(chart);
  // The first sample on this page starts a new line.
  FFirstChartSample = true;
}

// Outside area mode this is the configured range; in area mode it builds the areas into the given
// list, or into a list of its own, and spans from the first area's first LBA to the last area's
// last. The area list must come out with at least one span.
std::pair<std::int64_t, std::int64_t> TTesterLBAWalker::Bounds(const TTesterLBAWalkParams& params,
                                                               IKsDefectList* areas) {
  if (params.GetAreaMode() != 1) return {params.StartLBA, params.EndLBA};
  ComPtr<IKsDefectList> own;
  if (!areas) {
    own = CoKsDefectList::Create();
    areas = own.Get();
  }
  BuildAreas(params.GetAreaCount(), params.GetScanPercent(), areas,
             static_cast<std::int64_t>(FDevice.LastLBA()), 0);
  const std::vector<TLbaSpan> spans = SpansOf(areas);
  return {spans.front().First, spans.back().Last};
}

void TTesterLBAWalker::LogAreas(const TTesterLBAWalkParams& params) {
  if (params.GetAreaMode() != 1) return;
  // A list of its own, so the areas can be listed after Bounds fills it; they are numbered from 1.
  const ComPtr<IKsDefectList> areas = CoKsDefectList::Create();
  Bounds(params, areas.Get());
  int number = 0;
  for (const TLbaSpan& area : SpansOf(areas.Get()))
    LogParam("Test area " + std::to_string(++number),
             IntToGroupedStr(area.First) + " - " + IntToGroupedStr(area.Last));
}

std::int64_t TTesterLBAWalker::BeginLBA(const TTesterLBAWalkParams& params) {
  const auto [begin, end] = Bounds(params, nullptr);
  // Forward walks begin at the lower bound, reverse walks at the upper.
  return params.Direction != WalkReverse ? begin : end;
}

bool TTesterLBAWalker::Resumes(const TTesterLBAWalkParams& params, std::int64_t lba) {
  const auto [begin, end] = Bounds(params, nullptr);
  // Both bounds are inclusive.
  return lba >= begin && lba <= end;
}

void TTesterLBAWalker::Run(TTesterLBAWalkParams& params) {
  ComPtr<IKsDefectList> areas = CoKsDefectList::Create();
  const bool areaMode = params.GetAreaMode() == 1;
  const bool forward = params.Direction != WalkReverse;
  const auto [begin, end] = Bounds(params, areas.Get());
  // Only Continue resumes, and only the walker that was interrupted, inside its range; a fresh
  // run starts at the beginning with a page of its own.
  const TContinuation& before = FRun.Kept();
  // A reference into the run: the walk moves it as it goes, and a negative value afterwards counts
  // as the range passed.
  std::int64_t& kept = FRun.StopLBA();
  const bool interrupted = FRun.Continuing() && GetKind() == before.Kind;
  // Stopped in its last block, the walker had walked its whole range: Continue only ends it,
  // with its results on its page, and the test goes on with the next walker.
  const bool walkedBefore = interrupted && before.RangeWalked;
  // A stop LBA outside this walker's bounds means a fresh start: kept 5000 with bounds 0..999 does
  // not resume.
  const bool resumes = walkedBefore || (interrupted && Resumes(params, kept));
  // What the interrupted walk had walked beyond the continue LBA is not walked again, and what
  // it left unsearched is searched first.
  SetWalkedAhead(resumes ? before.WalkedAhead : TLbaSpan{});
  SetUnsearched(resumes ? before.Unsearched : TLbaSpan{});
  SetCutArea(resumes ? before.CutArea : TLbaSpan{});
  // Tells the walk whether an earlier walker has already passed the range.
  SetPassedBefore(FRun.RangePassed());
  // Emptied first, so a walk that throws hands over no continuation data.
  FLeftOver = {};
  // A walk stopped while it searched its first block goes on at its beginning, on its page.
  OpenChart(params, begin, end,
            resumes && (kept != (forward ? begin : end) || !Unsearched().Empty()));

  // The walker's defects: those it records, and when it resumes, those it had recorded before.
  IKsDefectList* defects = FRun.Defects();
  SetRecorded(resumes ? before.Found : TDefectTally{});
  // A walker that resumes reports the time of its whole walk, the part before the interruption
  // included.
  FWalkedBefore = resumes ? before.WalkTime : 0;
  StartWalkTime();
  const TDateTime walkStart = NowDateTime();
  // The same sum as Progress: time before the interruption, plus elapsed time, less pauses in this
  // walk.
  const auto walkTime = [&] { return FWalkedBefore + NowDateTime() - walkStart - PausedInWalk(); };
  const auto finish = [&] {
    // The rest of a block whose search an Interrupt cut short is listed, but not as an error.
    const TLbaSpan unsearched = Unsearched();
    const TDefectTally errors = ErrorsApart(Recorded(), unsearched);
    try {
      FRun.WriteResults(errors);
    } catch (const std::exception& e) {
      LogError(e.what());
    }
    // A lock that cannot be taken back now is given back when the chart object goes.
    if (IKsPerformanceChart* chart = FRun.Chart()) chart->Unlock();
    LogParam("Duration", TimeToHMSText(walkTime()));
    if (errors.Areas > 0)
      FRun.LogParamError(
          "Errors", IntToGroupedStr(errors.Areas) + " (" + IntToGroupedStr(errors.Sectors) + ")");
    else
      LogParam("Errors", "0");
    if (!unsearched.Empty())
      LogParam("Not searched", "1 (" + IntToGroupedStr(unsearched.Size()) + ")");
  };

  // Saving when the user did not ask for it would overwrite a list kept under that name: the
  // Defects tab then shows the list unsaved. Either way the tab shows the list as it now is, also
  // when that is an empty list.
  bool saveTried = false;
  // saveTried keeps the failure path from saving again when a save in the normal path threw.
  const auto saveDefects = [&] {
    if (saveTried) return;
    saveTried = true;
    const std::string file = params.GetDefectFileName();
    if (params.GetSaveDefects()) {
      OleCheck(defects->SaveToFile(BStr::FromUtf8(file)));
      FWorkspace.OpenDefects(file, CountOf(defects) > 0);
    } else {
      FWorkspace.OpenUnsavedDefects(CopyOfList(defects), file);
    }
  };

  try {
    // Locked for the walk; finish unlocks it on both paths.
    if (IKsPerformanceChart* chart = FRun.Chart()) OleCheck(chart->Lock());
    FRun.WriteParams();
    if (walkedBefore) {
      // Nothing is walked; -1 marks the range as done for the check below.
      kept = -1;
    } else if (areaMode) {
      // A walker that resumes goes on in the area where it stopped; the areas before it are
      // in the run's list and map already.
      params.CurrentLBA = resumes ? kept : -1;
      WalkAreas(params, areas.Get(), kept, defects);
    } else {
      // A fresh flat walk starts at the lower bound forward, at the upper bound in reverse.
      params.CurrentLBA = resumes ? kept : forward ? begin : end;
      TWalkProgress progress;
      Walk(params, defects, progress, false, kept);
    }
    // The walkers after it need not book what it read good.
    if (kept < 0 || RangeWalked()) FRun.SetRangePassed();
    saveDefects();
    // A walker that had walked its range before leaves nothing but its results.
    FLeftOver.WalkTime = walkTime();
    FLeftOver.RangeWalked = walkedBefore || RangeWalked();
    FLeftOver.Found = Recorded();
    if (!walkedBefore) {
      FLeftOver.WalkedAhead = WalkedAhead();
      FLeftOver.Unsearched = Unsearched();
      FLeftOver.CutArea = CutArea();
    }
  } catch (...) {
    // The failure is marked before anything else runs; finish then writes the results and the
    // exception goes on to the thread.
    FRun.Thread().SetFailed();
    // What was found before the failure (a drive that went, say) is kept all the same.
    try {
      saveDefects();
    } catch (const std::exception& e) {
      LogError(e.what());
    }
    finish();
    throw;
  }
  finish();
}

// --- verify ---

void TVerifyWalker::LogHeader(TTesterLBAWalkParams&) { LogMessage("Verifying"); }

void TVerifyWalker::DoBlock(std::int32_t count, std::int64_t lba) {
  TimedBlock(count, lba, [&] {
    // A verify moves no data, so no buffer is needed.
    FDevice.VerifySectors(static_cast<WORD>(count), static_cast<std::uint64_t>(lba));
  });
}

// --- copy thread ---

TCopyThread::TCopyThread(TEvent& copyEvent, TMutex& copyLock, TCopyThread*& ownerReference,
                         TCustomDevice& drive, TTesterReports& workspace)
    : TInteractiveThread(
          &copyEvent, [&ownerReference] { ownerReference = nullptr; }, &copyLock),
      FDrive(drive),
      FWorkspace(workspace) {}

void TCopyThread::ProcessMessage(UINT message, WPARAM, LPARAM lParam) {
  // The stop message terminates the thread; any message other than these two is ignored.
  if (message == WM_COPY_STOP) {
    // Posted after the last block: everything before it is written.
    Terminate();
    return;
  }
  if (message != WM_COPY_BLOCK) return;
  auto* buffer = reinterpret_cast<TCopyDataBuffer*>(lParam);
  try {
    FDrive.WriteSectors(static_cast<WORD>(buffer->Count), buffer->Data(),
                        static_cast<std::uint64_t>(buffer->LBA));
  } catch (const std::exception& e) {
    // After a write error the thread ends and later posts fail, which CopyBlock reports.
    FWorkspace.LogError(std::string("Destination device error: ") + e.what());
    Terminate();
  }
  // The buffer goes back to the pool on both paths, so the reader never waits for a buffer already
  // handled.
  buffer->Release();
}

// --- read ---

TReadWalker::~TReadWalker() { StopCopy(); }

void TReadWalker::SetParams(TLBAWalkParams& params) {
  TTesterLBAWalker::SetParams(params);
  const auto& tester = static_cast<TTesterLBAWalkParams&>(params);
  FIntegrityTest = tester.GetIntegrityTest();
  FWriteDataMode = tester.GetWriteDataMode();
  FWritePattern = tester.GetWritePattern();
  // Copying needs both the option and a target; FCopyTarget is kept either way.
  FCopyToDisk = tester.GetCopyToDisk() && tester.GetCopyTarget();
  FCopyTarget = tester.GetCopyTarget();
}

void TReadWalker::LogHeader(TTesterLBAWalkParams&) {
  LogMessage("Reading");
  LogParam("Data integrity test", YesNo(FIntegrityTest));
  LogParam("Copy data to the othed disk", YesNo(FCopyToDisk));
  if (!FCopyToDisk) return;
  const TDriveDescription& target = *FCopyTarget;
  LogParam("Destination drive", DevicePath(target.Kind(), target.Number()));
  LogParam("Model", Trim(Trim(target.Vendor()) + " " + Trim(target.Product())));
  LogParam("Firmware", Trim(target.Revision()));
  if (!Trim(target.SerialNumber()).empty()) LogParam("Serial", Trim(target.SerialNumber()));
  LogParam("Capacity", CapacityText(target.SectorSize(), target.LastLBA()));
}

void TReadWalker::BeforeWalk(TLBAWalkParams& params) {
  TTesterLBAWalker::BeforeWalk(params);
  // The copy thread starts before the buffers are sized, so a target with another sector size
  // throws before any reading.
  if (FCopyToDisk) StartCopy(params.BlockSize);
  // E.g. 256 sectors of 512 bytes give a 131072-byte buffer.
  const std::size_t bytes = static_cast<std::size_t>(params.BlockSize) * FDevice.SectorSize();
  FReadBuffer.resize(bytes);
  std::memset(FReadBuffer.data(), 0, bytes);
  if (FIntegrityTest) {
    // Built once a walk; in LBA mode DoBlock stamps the LBAs of each block into it.
    FExpected.assign(bytes, 0);
    if (FWriteDataMode == 1)
      FillLBALayout(FExpected.data(), params.BlockSize, FDevice.SectorSize());
    else
      FillPattern(FExpected.data(), bytes, FWritePattern);
  }
}

void TReadWalker::AfterWalk(TLBAWalkParams& params) {
  StopCopy();
  FReadBuffer = storage::PageBuffer();
  FExpected = {};
  TTesterLBAWalker::AfterWalk(params);
}

void TReadWalker::DoBlock(std::int32_t count, std::int64_t lba) {
  TimedBlock(count, lba, [&] {
    FDevice.ReadSectors(static_cast<WORD>(count), FReadBuffer.data(),
                        static_cast<std::uint64_t>(lba));
  });
  if (FIntegrityTest) {
    const DWORD sectorSize = FDevice.SectorSize();
    // Only the block's own sectors are stamped; a pattern stays as built.
    if (FWriteDataMode == 1) StampSectorLBAs(FExpected.data(), count, sectorSize, lba);
    // Each mismatching sector is logged on its own and the walk goes on.
    for (std::int32_t i = 0; i < count; ++i) {
      const std::size_t offset = static_cast<std::size_t>(i) * sectorSize;
      if (std::memcmp(FReadBuffer.data() + offset, FExpected.data() + offset, sectorSize) != 0)
        LogError("LBA: " + IntToGroupedStr(lba + i) + " compare error");
    }
  }
  // Copies only after the compare, from the same read buffer.
  if (FCopyToDisk) CopyBlock(count, lba);
}

void TReadWalker::StartCopy(std::int32_t blockSize) {
  const TDriveDescription& target = *FCopyTarget;
  // Sector by sector copying needs sectors of one size on both drives.
  if (target.SectorSize() != FDevice.SectorSize())
    throw Exception("The destination drive has another sector size: nothing is copied");
  // Every pool buffer holds a full block; a shorter last block uses part of one.
  const int bytes = blockSize * static_cast<int>(FDevice.SectorSize());
  FCopyPool = std::make_unique<TThreadBuffersPull>(
      kCopyBuffers, bytes, kCopyWaitSlice, [](int size, DWORD timeout) {
        return std::unique_ptr<TThreadBuffer>(new TCopyDataBuffer(size, timeout));
      });
  FCopyLock = std::make_unique<TMutex>("");
  FCopyEvent = std::make_unique<TEvent>("", false);
  // The target is opened, its capacity read and write access taken before the thread starts, so a
  // failure there throws from this walker's thread.
  FCopyDrive = std::make_unique<TCustomDevice>(static_cast<BYTE>(target.Number()), target.Use16(),
                                               target.Kind());
  FCopyDrive->ReadCapacity();
  FCopyAccess = std::make_unique<TSPTIDevice::TWriteAccess>(*FCopyDrive);
  FCopyThreadObject =
      std::make_unique<TCopyThread>(*FCopyEvent, *FCopyLock, FCopyThread, *FCopyDrive, FWorkspace);
  FCopyThread = FCopyThreadObject.get();
  FCopyThreadObject->Start();
  // Waits up to kCopyTimeout for the copy event.
  if (!FCopyEvent->WaitFor(kCopyTimeout)) throw Exception("The copy thread did not start");
}

void TReadWalker::CopyBlock(std::int32_t count, std::int64_t lba) {
  const auto copyThreadAlive = [this] {
    TMutexLock lock(*FCopyLock);
    return FCopyThread != nullptr;
  };
  const auto fail = [this](const std::string& message) {
    LogError(message);
    FRun.Thread().Terminate();
  };
  // The buffer is waited for outside the lock, which the ending copy thread takes.
  const std::int64_t deadline = MilliTicks() + kCopyTimeout;
  TCopyDataBuffer* buffer = nullptr;
  while (!(buffer = static_cast<TCopyDataBuffer*>(FCopyPool->Acquire()))) {
    if (!copyThreadAlive()) return fail("Writing copied data process failed!");
    if (MilliTicks() >= deadline)
      return fail("The destination drive took no data for " + std::to_string(kCopyTimeout / 1000) +
                  " seconds: copying stopped before LBA " + IntToGroupedStr(lba));
  }
  buffer->LBA = lba;
  buffer->Count = count;
  // Copies only count sectors, so a short last block copies less.
  std::memcpy(buffer->Data(), FReadBuffer.data(),
              static_cast<std::size_t>(count) * FDevice.SectorSize());
  bool posted = false;
  {
    // Posting under the lock keeps the thread from ending between the check and the post.
    TMutexLock lock(*FCopyLock);
    if (FCopyThread) {
      try {
        FCopyThread->PostMessage(TCopyThread::WM_COPY_BLOCK, 0, reinterpret_cast<LPARAM>(buffer));
        posted = true;
      } catch (const std::exception&) {
      }
    }
  }
  // An unposted buffer goes back to the pool and the test is terminated.
  if (!posted) {
    buffer->Release();
    fail("Writing copied data process failed!");
  }
}

// Does nothing when no copy runs, so the destructor and AfterWalk may both call it.
void TReadWalker::StopCopy() {
  if (!FCopyThreadObject) return;
  {
    TMutexLock lock(*FCopyLock);
    if (FCopyThread) {
      try {
        FCopyThread->PostMessage(TCopyThread::WM_COPY_STOP, 0, 0);
      } catch (const std::exception&) {
        FCopyThread->Terminate();  // its queue is gone: it is ending anyway
      }
    }
  }
  // The copy thread writes every block queued before the stop message, then ends.
  FCopyThreadObject->WaitFor();
  // Torn down thread first, as it holds the event, the lock and the drive, then the rest in the
  // reverse of their making.
  FCopyThreadObject.reset();
  FCopyAccess.reset();
  FCopyDrive.reset();
  FCopyPool.reset();
  FCopyEvent.reset();
  FCopyLock.reset();
}

// --- write ---

void TWriteWalker::SetParams(TLBAWalkParams& params) {
  TTesterLBAWalker::SetParams(params);
  const auto& tester = static_cast<TTesterLBAWalkParams&>(params);
  // The same mode and pattern as the read walker's integrity test uses, so data written here can
  // be compared there.
  FWriteDataMode = tester.GetWriteDataMode();
  FWritePattern = tester.GetWritePattern();
}

void TWriteWalker::LogHeader(TTesterLBAWalkParams&) {
  LogMessage("Writing");
  char pattern[8];
  // Four hex digits, e.g. 0xA55A gives "A55A".
  std::snprintf(pattern, sizeof pattern, "%04X", FWritePattern);
  LogParam("Data to write", FWriteDataMode == 1 ? "Data combination with LBA value"
                                                : std::string("Pattern : ") + pattern);
}

void TWriteWalker::BeforeWalk(TLBAWalkParams& params) {
  TTesterLBAWalker::BeforeWalk(params);
  const DWORD sectorSize = FDevice.SectorSize();
  // At least the drive's largest transfer: 65536 against 64 sectors of 512 bytes gives 65536
  // bytes.
  const std::size_t bytes =
      std::max<std::size_t>(static_cast<std::size_t>(FDevice.GetMaxTransfer()),
                            static_cast<std::size_t>(params.BlockSize) * sectorSize);
  FWriteBuffer.assign(bytes, 0);
  // The LBA layout covers BlockSize sectors; a pattern fills the whole buffer.
  if (FWriteDataMode == 1)
    FillLBALayout(FWriteBuffer.data(), params.BlockSize, sectorSize);
  else
    FillPattern(FWriteBuffer.data(), bytes, FWritePattern);
}

void TWriteWalker::AfterWalk(TLBAWalkParams& params) {
  FWriteBuffer = {};
  TTesterLBAWalker::AfterWalk(params);
}

void TWriteWalker::DoBlock(std::int32_t count, std::int64_t lba) {
  // Stamps this block's LBAs before each write, into its first count sectors only.
  if (FWriteDataMode == 1) StampSectorLBAs(FWriteBuffer.data(), count, FDevice.SectorSize(), lba);
  TimedBlock(count, lba, [&] {
    FDevice.WriteSectors(static_cast<WORD>(count), FWriteBuffer.data(),
                         static_cast<std::uint64_t>(lba));
  });
}

// --- cache test ---

void TCacheTestWalker::Run(TTesterLBAWalkParams& params) {
  // Draws no chart: Progress and the log report it.
  FRun.SetChart(nullptr);
  StartWalkTime();
  try {
    const TDateTime start = NowDateTime();
    // A zero sector size would divide by zero below; 1 is used instead.
    const DWORD sectorSize = std::max<DWORD>(FDevice.SectorSize(), 1);
    const TCacheDataSize& size =
        CacheDataSizes[std::min<std::size_t>(params.CacheDataSize, CacheDataSizes.size() - 1)];
    // E.g. 8 MiB with 512-byte sectors gives 16384 sectors.
    const std::int64_t sectors = size.Bytes / sectorSize;
    const std::int64_t first = params.CacheStartLBA;
    // A zero block size would never advance the loop.
    const std::int32_t blockSize = std::max(params.BlockSize, 1);
    // Each sector counts twice, once written and once read.
    SetProgressRange(2 * sectors);
    Progress(0, 0, start, 0);
    LogParam("Initial LBA", IntToGroupedStr(first));
    LogParam("Data size", size.Label);

    std::vector<BYTE> buffer(static_cast<std::size_t>(blockSize) * sectorSize);
    // Seeded from the clock, so each run writes other data.
    TRandomBytes random(static_cast<std::uint64_t>(MilliTicks()));
    std::uint32_t written = 0, read = 0;
    std::int64_t done = 0;
    const auto report = [&] {
      Progress(static_cast<double>(done) / static_cast<double>(2 * sectors) * 100.0,
               NowDateTime() - start, start, done);
    };
    const auto pass = [&](bool writing) {
      // A terminated test stops between blocks; a pause is waited out before each block.
      for (std::int64_t lba = first; lba < first + sectors && !IsTerminated();) {
        WaitIfPaused();
        const auto count =
            static_cast<std::int32_t>(std::min<std::int64_t>(blockSize, first + sectors - lba));
        const std::size_t bytes = static_cast<std::size_t>(count) * sectorSize;
        if (writing) {
          random.Fill(buffer.data(), bytes);
          // Chained over the blocks in order; the read pass goes in the same order, so equal data
          // gives equal CRCs.
          written = UpdateCrc32(written, buffer.data(), bytes);
          FDevice.WriteSectors(static_cast<WORD>(count), buffer.data(),
                               static_cast<std::uint64_t>(lba));
        } else {
          FDevice.ReadSectors(static_cast<WORD>(count), buffer.data(),
                              static_cast<std::uint64_t>(lba));
          read = UpdateCrc32(read, buffer.data(), bytes);
        }
        lba += count;
        done += count;
        report();
      }
      report();
    };
    const auto hash = [](std::uint32_t crc) {
      char text[16];
      std::snprintf(text, sizeof text, "%08X", crc);
      return std::string(text);
    };

    pass(true);
    // The read pass and the verdict follow only when the test was not stopped.
    if (!IsTerminated()) {
      LogParam("Hash of the written data", hash(written));
      pass(false);
    }
    if (!IsTerminated()) {
      LogParam("Hash of the read data", hash(read));
      if (written == read)
        LogMessage("Errors have not been detected");
      else
        LogError("Errors have been detected!");
    }
  } catch (const Exception& e) {
    // Logged and not rethrown, so the test thread does not see this failure.
    LogError(e.Message());
  }
}
