#include "bench/engine/KsLbaWalker.h"

#include <algorithm>
#include <exception>
#include <functional>

#include "common/ssScsiDefs.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Variant.h"
#include "platform/win32/Timing.h"

namespace {

constexpr DWORD ReportIntervalMs = 1000;

struct TArea {
  std::int64_t First;
  std::int64_t Last;
  std::int64_t Size() const { return Last - First + 1; }
};

TArea AreaAt(IKsDefectList* areas, LONG index) {
  ComPtr<IDefectListItem> item;
  OleCheck(areas->get_Defects(index, &item));
  TArea area{};
  OleCheck(item->get_LBA(&area.First));
  OleCheck(item->get_EndLBA(&area.Last));
  return area;
}

LONG CountOf(IKsDefectList* list) {
  LONG count = 0;
  OleCheck(list->get_Count(&count));
  return count;
}

void AddRange(IKsDefectList* list, std::int64_t first, std::int64_t last) {
  ComPtr<IDefectListItem> item;
  OleCheck(list->Add(DIK_LBA, &item));
  OleCheck(item->put_LBA(first));
  OleCheck(item->put_EndLBA(last));
}

}  // namespace

TDateTime NowDateTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  DATE date = 0;
  SystemTimeToVariantTime(&now, &date);
  return date;
}

std::string ErrorCounterText(std::int64_t count, std::int64_t sectors) {
  return "Errors : " + std::to_string(count) + " / " + std::to_string(sectors) + " sect";
}

TKsLbaWalkerBase::TKsLbaWalkerBase() : FJumpLock("") {}
TKsLbaWalkerBase::~TKsLbaWalkerBase() = default;

// --- default operations ---

void TKsLbaWalkerBase::ReportError(const Exception& e, bool, bool log, std::int64_t lba) {
  // A log entry is one line.
  if (log) LogError("ERROR! LBA : " + IntToGroupedStr(lba) + " " + JoinLines(e.Message()));
}
std::string TKsLbaWalkerBase::GetTestName() { return "Unknown test"; }
void TKsLbaWalkerBase::BeginFind(TLBAWalkParams&) {}
void TKsLbaWalkerBase::EndFind(TLBAWalkParams&) {}
void TKsLbaWalkerBase::BeforeWalk(TLBAWalkParams&) {}
void TKsLbaWalkerBase::AfterWalk(TLBAWalkParams&) {}
void TKsLbaWalkerBase::BadAreaStarted(TLBAWalkParams&) {}
void TKsLbaWalkerBase::BadAreaEnded(TLBAWalkParams&) {}
void TKsLbaWalkerBase::ChartSample(DWORD, bool, std::int64_t) {}
std::string TKsLbaWalkerBase::GetStatusPrefix() { return "LBA : "; }
void TKsLbaWalkerBase::DefectFound(std::int64_t, std::int64_t) {}
void TKsLbaWalkerBase::JumpDone(std::int64_t) {}
void TKsLbaWalkerBase::SetParams(TLBAWalkParams&) {}

void TKsLbaWalkerBase::RequestJump(std::int64_t amount) {
  // A jump goes on in the walk's direction; a negative one would leave the range behind it.
  if (amount < 0)
    throw Exception("A jump of " + IntToGroupedStr(amount) + " sectors is refused: it must not be negative");
  FJumpLock.Acquire(INFINITE);
  FJumpAmount = amount;
  FJumpPending.store(true, std::memory_order_release);
  FJumpLock.Release();
}

std::int64_t TKsLbaWalkerBase::TakeJump() {
  // The flag is looked at without the lock first: a walk asks before every block, and a jump
  // is rare.
  if (!FJumpPending.load(std::memory_order_acquire)) return 0;
  FJumpLock.Acquire(INFINITE);
  const std::int64_t amount = FJumpPending ? FJumpAmount : 0;
  FJumpPending = false;
  FJumpLock.Release();
  return amount;
}

std::int32_t TKsLbaWalkerBase::Passes() const { return std::max(FParams->SearchPasses, 1); }

// --- reports and defects ---

void TKsLbaWalkerBase::ReportProgress(bool force, bool sendChart, const std::string& prefix, bool jump,
                                      std::int64_t lba) {
  const DWORD tick = GetTickCount();
  if (!force && tick - FLastReport <= ReportIntervalMs) return;
  FLastReport = tick;
  ShowStatus(prefix + GetStatusPrefix() + IntToGroupedStr(lba));
  std::int64_t done = Forward() ? lba - FParams->StartLBA : FParams->EndLBA - lba;
  std::int64_t total = FParams->EndLBA - FParams->StartLBA + 1;
  if (FInAreas) {
    done += FProgress->DoneBefore;
    FProgress->Done = done;
    total = FProgress->Total;
  }
  const double percent = total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 0.0;
  Progress(percent, NowDateTime() - FProgress->StartTime, FProgress->StartTime, done);
  if (sendChart) ChartSample(tick, jump, lba);
}

void TKsLbaWalkerBase::RecordDefect(std::int64_t first, std::int64_t last) {
  DefectFound(last, first);
  if (FDefects) AddRange(FDefects.Get(), first, last);
  LogMessage("Defect " + IntToGroupedStr(first) + " - " + IntToGroupedStr(last) + " (" +
             std::to_string(last - first + 1) + ")");
  FParams->ErrorCount += 1;
  FParams->ErrorSectors += last - first + 1;
  ShowCounter(ErrorCounterText(FParams->ErrorCount, FParams->ErrorSectors));
}

// --- sector searches ---

bool TKsLbaWalkerBase::FindErrForward(std::int32_t step, std::int64_t& found, std::int64_t high,
                                      std::int64_t low) {
  ReportProgress(true, false, "->", false, low);
  for (std::int64_t position = low; !IsTerminated() && position <= high;) {
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(step, high - position + 1));
    try {
      DoBlock(count, position);
    } catch (const Exception& e) {
      if (IsDeviceLostError(e)) throw;
      ReportError(e, count == 1, count == 1, position);
      if (count > 1) return FindErrForward(1, found, position + count - 1, position);
      found = position;
      ReportProgress(false, false, "->", false, position);
      return true;
    }
    ReportProgress(false, false, "->", false, position);
    position += count;
  }
  return false;
}

bool TKsLbaWalkerBase::FindErrReverse(std::int32_t step, std::int64_t& found, std::int64_t high,
                                      std::int64_t low) {
  ReportProgress(true, false, "<-", false, high);
  for (std::int64_t position = high; !IsTerminated() && position >= low;) {
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(step, position - low + 1));
    const std::int64_t first = position - count + 1;
    try {
      DoBlock(count, first);
    } catch (const Exception& e) {
      if (IsDeviceLostError(e)) throw;
      ReportError(e, count == 1, count == 1, position);
      if (count > 1) return FindErrReverse(1, found, position, first);
      found = position;
      ReportProgress(false, false, "<-", false, position);
      return true;
    }
    ReportProgress(false, false, "<-", false, position);
    position -= count;
  }
  return false;
}

bool TKsLbaWalkerBase::Finding(const std::function<bool()>& search) {
  BeginFind(*FParams);
  bool result;
  try {
    result = search();
  } catch (...) {
    EndFind(*FParams);
    throw;
  }
  EndFind(*FParams);
  return result;
}

bool TKsLbaWalkerBase::SearchPasses(TSearch search, std::int64_t& found, std::int64_t high, std::int64_t low) {
  found = -1;
  return Finding([&] {
    for (std::int32_t pass = 0; pass < Passes(); ++pass)
      if ((this->*search)(1, found, high, low)) return true;
    return false;
  });
}

bool TKsLbaWalkerBase::RetestBlock(std::int32_t count, std::int64_t first) {
  return Finding([&] {
    bool found = false;
    for (std::int64_t sector = first; sector < first + count && !IsTerminated(); ++sector) {
      try {
        DoBlock(1, sector);
      } catch (const Exception& e) {
        if (IsDeviceLostError(e)) throw;
        RecordDefect(sector, sector);
        ReportError(e, true, true, sector);
        found = true;
      }
      ReportProgress(false, false, "", false, sector + 1);
    }
    return found;
  });
}

void TKsLbaWalkerBase::StartBlockSearch(std::int64_t first, std::int64_t last) {
  FSearching = true;
  FSearchFirst = first;
  FSearchLast = last;
  FSearchErrors = FParams->ErrorCount;
}

void TKsLbaWalkerBase::EndBlockSearch(bool found) {
  FSearching = false;
  if (!found && IsTerminated() && FParams->ErrorCount == FSearchErrors)
    RecordDefect(FSearchFirst, FSearchLast);
}

void TKsLbaWalkerBase::RetestFailedBlock(std::int32_t count, std::int64_t first) {
  StartBlockSearch(first, first + count - 1);
  bool found = false;
  for (std::int32_t pass = 0; pass < Passes() && !found; ++pass) found = RetestBlock(count, first);
  EndBlockSearch(found);
}

// --- bad areas ---

bool TKsLbaWalkerBase::OpenBadArea(std::int64_t blockStart, std::int32_t count) {
  const std::int64_t blockEnd = blockStart + count - 1;
  if (FParams->DontSeekErrors) {
    FErr = FPosition;
    FLastBadFirst = blockStart;
    FLastBadLast = blockEnd;
    FBadArea = true;
    return true;
  }
  StartBlockSearch(blockStart, blockEnd);
  std::int64_t err = -1;
  const bool found = Forward() ? SearchPasses(&TKsLbaWalkerBase::FindErrForward, err, blockEnd, blockStart)
                               : SearchPasses(&TKsLbaWalkerBase::FindErrReverse, err, blockEnd, blockStart);
  EndBlockSearch(found);
  // A block that reads good on retry is no defect; the descendant tells of its recovery.
  if (!found) return false;
  FErr = FLastBadFirst = FLastBadLast = err;
  FBadArea = true;
  return true;
}

void TKsLbaWalkerBase::CloseBadArea(std::int64_t blockStart, std::int64_t position) {
  // The area stays open while its end is searched: a walk that fails meanwhile still
  // records it.
  std::int64_t first = FErr, last = FErr, found = -1;
  if (Forward()) {
    if (FParams->DontSeekErrors)
      last = blockStart - 1;
    else if (SearchPasses(&TKsLbaWalkerBase::FindErrReverse, found, blockStart - 1, FErr))
      last = found;
    else if (IsTerminated())
      last = blockStart - 1;
  } else {
    if (FParams->DontSeekErrors)
      first = position + 1;
    else if (SearchPasses(&TKsLbaWalkerBase::FindErrForward, found, FErr, position + 1))
      first = found;
    else if (IsTerminated())
      first = position + 1;
  }
  EndBadArea(first, last);
}

void TKsLbaWalkerBase::CloseBadAreaAtLastFailure() {
  // The sectors jumped over inside the area were never tested: only the last failed block is
  // searched for the area's end.
  const bool search = !FParams->DontSeekErrors && FLastBadFirst < FLastBadLast;
  std::int64_t first = FErr, last = FErr, found = -1;
  if (Forward()) {
    last = FLastBadLast;
    if (search) {
      if (SearchPasses(&TKsLbaWalkerBase::FindErrReverse, found, FLastBadLast, FLastBadFirst))
        last = found;
      else if (!IsTerminated())
        last = FErr;
    }
  } else {
    first = FLastBadFirst;
    if (search) {
      if (SearchPasses(&TKsLbaWalkerBase::FindErrForward, found, FLastBadLast, FLastBadFirst))
        first = found;
      else if (!IsTerminated())
        first = FErr;
    }
  }
  EndBadArea(first, last);
}

void TKsLbaWalkerBase::EndBadArea(std::int64_t first, std::int64_t last) {
  // Closed before it is recorded, so a failing record is not recorded twice.
  FBadArea = false;
  RecordDefect(first, last);
  BadAreaEnded(*FParams);
}

void TKsLbaWalkerBase::RecordOpenFailures() {
  if (FSearching) {
    FSearching = false;
    if (FParams->ErrorCount == FSearchErrors) RecordDefect(FSearchFirst, FSearchLast);
  }
  if (!FBadArea) return;
  if (Forward())
    EndBadArea(FErr, std::max(FErr, std::min(FPosition - 1, FParams->EndLBA)));
  else
    EndBadArea(std::min(FErr, std::max(FPosition + 1, FParams->StartLBA)), FErr);
}

// --- the walk ---

void TKsLbaWalkerBase::Walk(TLBAWalkParams& params, IKsDefectList* defects, TWalkProgress& progress,
                            bool inAreas, std::int64_t& stopLBA) {
  FParams = &params;
  FDefects = ComPtr<IKsDefectList>(defects);
  FProgress = &progress;
  FInAreas = inAreas;
  FStoppedOnError = false;
  FBadArea = false;
  FSearching = false;
  FPosition = params.CurrentLBA;

  BeforeWalk(params);
  std::exception_ptr failure;
  try {
    WalkRange();
  } catch (...) {
    failure = std::current_exception();
    try {
      RecordOpenFailures();
    } catch (...) {
      // The failure that ended the walk is the one to report.
    }
  }
  const bool ended = failure || FStoppedOnError || IsTerminated() || IsStopRequested();
  stopLBA = ended ? FPosition : -1;
  try {
    if (!ended && !inAreas) ReportProgress(true, false, "", false, params.StartLBA);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    AfterWalk(params);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  FDefects.Reset();
  if (failure) std::rethrow_exception(failure);
}

void TKsLbaWalkerBase::WalkRange() {
  TLBAWalkParams& params = *FParams;
  const bool forward = Forward();
  try {
    DoBlock(1, FPosition);
  } catch (const Exception& e) {
    if (IsDeviceLostError(e)) throw;
    ReportError(e, false, false, FPosition);
  }
  if (!FInAreas) {
    FProgress->StartTime = NowDateTime();
    Progress(0, 0, FProgress->StartTime, 0);
    SetProgressRange(params.EndLBA - params.StartLBA + 1);
  }
  ShowStatus(GetStatusPrefix() + IntToGroupedStr(FPosition));
  // A block of no sectors would never advance: a drive whose sectors are larger than its
  // largest transfer is walked sector by sector.
  std::int32_t n = std::max(params.BlockSize, 1);
  bool lastJump = false;
  ReportProgress(true, params.SendChartData, "", FInAreas, FPosition);

  while (!IsTerminated() && !IsStopRequested()) {
    if (forward ? FPosition > params.EndLBA : FPosition < params.StartLBA) break;
    params.CurrentLBA = FPosition;
    if (IsStopRequested()) {
      ReportProgress(true, params.SendChartData, "", false, FPosition);
      break;
    }
    std::int64_t blockStart;
    if (forward) {
      if (FPosition + n - 1 > params.EndLBA) n = static_cast<std::int32_t>(params.EndLBA - FPosition + 1);
      blockStart = FPosition;
    } else {
      if (FPosition - n < params.StartLBA) n = static_cast<std::int32_t>(FPosition - params.StartLBA + 1);
      blockStart = FPosition - n + 1;
    }

    // Only the block's own command is a failed block: a failure of what follows it (reports,
    // defects) leaves the walk.
    bool failed = false;
    bool leave = false;
    try {
      DoBlock(n, blockStart);
    } catch (const Exception& e) {
      if (IsDeviceLostError(e)) throw;
      failed = true;
      leave = FailedBlock(e, blockStart, n, lastJump);
    }
    if (leave) break;
    if (!failed && FBadArea) {
      ReportProgress(true, false, ">> ", false, FPosition);
      CloseBadArea(blockStart, FPosition);
    } else if (!failed) {
      ReportProgress(false, true, "", false, FPosition);
    }

    FPosition = forward ? FPosition + n : FPosition - n;

    if (const std::int64_t jump = TakeJump()) {
      if (FBadArea) {
        CloseBadAreaAtLastFailure();
        lastJump = false;
      }
      FPosition = forward ? FPosition + jump : FPosition - jump;
      JumpDone(jump);
      ReportProgress(true, false, "", false, FPosition);
      ChartSample(GetTickCount(), true, FPosition);
    }
  }

  if (IsTerminated() || IsStopRequested())
    RecordOpenFailures();
  else if (FBadArea)  // the range ends inside the bad area
    CloseBadArea(params.EndLBA + 1, params.StartLBA - 1);
  if (!FStoppedOnError) {
    if (!IsTerminated()) FPosition = forward ? params.EndLBA : params.StartLBA;
    ReportProgress(true, params.SendChartData && !IsTerminated(), "", false, FPosition);
  }
}

bool TKsLbaWalkerBase::FailedBlock(const Exception& e, std::int64_t blockStart, std::int32_t& n,
                                   bool& lastJump) {
  TLBAWalkParams& params = *FParams;
  const bool forward = Forward();
  ReportError(e, false, true, FPosition);
  if (params.StopOnError) {
    // The block that ends the test is a defect like any other.
    RecordDefect(blockStart, blockStart + n - 1);
    FStoppedOnError = true;
    return true;
  }
  ReportProgress(true, false, "", false, FPosition);
  if (!params.JumpOnErrors) {
    if (params.DontSeekErrors)
      RecordDefect(blockStart, blockStart + n - 1);
    else
      RetestFailedBlock(n, blockStart);
    return false;
  }
  if (!FBadArea) {
    BadAreaStarted(params);
    if (!OpenBadArea(blockStart, n)) BadAreaEnded(params);
    return false;
  }
  if (lastJump) {
    FBadArea = false;
    if (forward)
      RecordDefect(FErr, blockStart);
    else
      RecordDefect(blockStart, FErr);
    return true;
  }
  FLastBadFirst = blockStart;
  FLastBadLast = blockStart + n - 1;
  // A jump of no sectors would try the same failing block forever.
  const std::int32_t jumpSize = std::max(params.JumpSize, 1);
  if (forward) {
    FPosition += jumpSize;
    if (FPosition > params.EndLBA - n) {
      FPosition = params.EndLBA;
      n = 1;
      lastJump = true;
    }
    FPosition -= n;
  } else {
    FPosition -= jumpSize;
    if (FPosition < params.StartLBA + n) {
      FPosition = params.StartLBA;
      n = 1;
      lastJump = true;
    }
    FPosition += n;
  }
  return false;
}

void TKsLbaWalkerBase::WalkAreas(TLBAWalkParams& params, IKsDefectList* areas, std::int64_t& stopLBA,
                                 IKsDefectList* defects) {
  TWalkProgress progress;
  progress.StartTime = NowDateTime();
  const LONG count = CountOf(areas);
  std::vector<TArea> list;
  for (LONG i = 0; i < count; ++i) {
    list.push_back(AreaAt(areas, i));
    progress.Total += list.back().Size();
  }
  Progress(0, 0, progress.StartTime, 0);
  SetProgressRange(progress.Total);
  stopLBA = -1;
  if (list.empty()) return;

  const bool forward = params.Direction != WalkReverse;
  LONG first = -1;
  OleCheck(areas->IndexOfLBA(params.CurrentLBA, &first));
  if (first < 0) {
    first = forward ? 0 : count - 1;
    params.CurrentLBA = forward ? list[first].First : list[first].Last;
  }
  const LONG step = forward ? 1 : -1;
  for (LONG i = forward ? 0 : count - 1; i != first; i += step) progress.DoneBefore += list[i].Size();

  for (LONG i = first; i >= 0 && i < count && !IsTerminated(); i += step) {
    if (i != first) params.CurrentLBA = forward ? list[i].First : list[i].Last;
    params.StartLBA = list[i].First;
    params.EndLBA = list[i].Last;
    Walk(params, defects, progress, true, stopLBA);
    if (!IsTerminated()) progress.DoneBefore += list[i].Size();
    // A stopped walk keeps its position for Continue instead of starting the next area.
    if (stopLBA >= 0) break;
  }
  if (!IsTerminated()) Progress(100, NowDateTime() - progress.StartTime, progress.StartTime, 0);
}

void TKsLbaWalkerBase::BuildAreas(std::int32_t count, std::int32_t percent, IKsDefectList* areas,
                                  std::int64_t lastLBA, std::int64_t firstLBA) {
  OleCheck(areas->Clear());
  if (percent == 100) {
    AddRange(areas, firstLBA, lastLBA);
    return;
  }
  if (count < 1) count = 30;
  const std::int64_t total = lastLBA - firstLBA + 1;
  const std::int64_t size = (total / 100) * percent / count;
  const std::int64_t step = total / count;
  const bool spread = step > size && count > 1;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int64_t start = static_cast<std::int64_t>(i) * step;
    if (spread) start += static_cast<std::int64_t>(i) * ((step - size) / (count - 1));
    const std::int64_t end = i == count - 1 ? lastLBA : start + (spread ? size : step) - 1;
    AddRange(areas, start, end);
  }
}
