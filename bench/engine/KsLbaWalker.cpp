#include "bench/engine/KsLbaWalker.h"

#include <algorithm>
#include <functional>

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

TKsLbaWalkerBase::TKsLbaWalkerBase() : FJumpLock("") {}
TKsLbaWalkerBase::~TKsLbaWalkerBase() = default;

// --- default operations ---

void TKsLbaWalkerBase::ReportError(const Exception& e, bool, bool log, std::int64_t lba) {
  if (log) LogError("ERROR! LBA : " + IntToGroupedStr(lba) + " " + e.Message());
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
  ShowCounter("Errors : " + std::to_string(FParams->ErrorCount) + " / " + std::to_string(FParams->ErrorSectors) +
              " sect");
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
    for (std::int32_t pass = 0; pass < FParams->SearchPasses; ++pass)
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
        RecordDefect(sector, sector);
        ReportError(e, true, true, sector);
        found = true;
      }
      ReportProgress(false, false, "", false, sector + 1);
    }
    return found;
  });
}

void TKsLbaWalkerBase::CloseBadArea(std::int64_t err, std::int64_t blockStart, std::int64_t position) {
  std::int64_t found = -1;
  if (Forward()) {
    if (FParams->DontSeekErrors)
      RecordDefect(err, blockStart - 1);
    else if (SearchPasses(&TKsLbaWalkerBase::FindErrReverse, found, blockStart - 1, err))
      RecordDefect(err, found);
    else
      RecordDefect(err, err);
  } else {
    if (FParams->DontSeekErrors)
      RecordDefect(position + 1, err);
    else if (SearchPasses(&TKsLbaWalkerBase::FindErrForward, found, err, position + 1))
      RecordDefect(found, err);
    else
      RecordDefect(err, err);
  }
}

// --- the walk ---

void TKsLbaWalkerBase::Walk(TLBAWalkParams& params, IKsDefectList* defects, TWalkProgress& progress,
                            bool inAreas, std::int64_t& stopLBA) {
  FParams = &params;
  FDefects = ComPtr<IKsDefectList>(defects);
  FProgress = &progress;
  FInAreas = inAreas;
  const bool forward = Forward();
  std::int64_t position = params.CurrentLBA;

  const auto finish = [&] {
    if (IsTerminated() || IsStopRequested()) {
      stopLBA = position;
    } else {
      stopLBA = -1;
      if (!inAreas) ReportProgress(true, false, "", false, params.StartLBA);
    }
    AfterWalk(params);
    FDefects.Reset();
  };

  BeforeWalk(params);
  try {
    try {
      DoBlock(1, position);
    } catch (const Exception& e) {
      ReportError(e, false, false, position);
    }
    if (!inAreas) {
      progress.StartTime = NowDateTime();
      Progress(0, 0, progress.StartTime, 0);
      SetProgressRange(params.EndLBA - params.StartLBA + 1);
    }
    ShowStatus(GetStatusPrefix() + IntToGroupedStr(position));
    // A block of no sectors would never advance: a drive whose sectors are larger than its
    // largest transfer is walked sector by sector.
    std::int32_t n = std::max(params.BlockSize, 1);
    // Likewise a jump of no sectors would try the same failing block forever.
    const std::int32_t jumpSize = std::max(params.JumpSize, 1);
    bool badArea = false;
    bool lastJump = false;
    bool stoppedOnError = false;
    std::int64_t err = 0;
    ReportProgress(true, params.SendChartData, "", inAreas, position);

    while (!IsTerminated() && !IsStopRequested()) {
      if (forward ? position > params.EndLBA : position < params.StartLBA) break;
      params.CurrentLBA = position;
      if (IsStopRequested()) {
        ReportProgress(true, params.SendChartData, "", false, position);
        break;
      }
      std::int64_t blockStart;
      if (forward) {
        if (position + n - 1 > params.EndLBA) n = static_cast<std::int32_t>(params.EndLBA - position + 1);
        blockStart = position;
      } else {
        if (position - n < params.StartLBA) n = static_cast<std::int32_t>(position - params.StartLBA + 1);
        blockStart = position - n + 1;
      }

      bool leave = false;
      try {
        DoBlock(n, blockStart);
        if (badArea) {
          ReportProgress(true, false, ">> ", false, position);
          CloseBadArea(err, blockStart, position);
          badArea = false;
          BadAreaEnded(params);
        } else {
          ReportProgress(false, true, "", false, position);
        }
      } catch (const Exception& e) {
        ReportError(e, false, true, position);
        if (params.StopOnError) {
          // The block that ends the test is a defect like any other.
          RecordDefect(blockStart, blockStart + n - 1);
          stoppedOnError = true;
          leave = true;
        } else {
          ReportProgress(true, false, "", false, position);
          if (!params.JumpOnErrors) {
            if (params.DontSeekErrors) {
              RecordDefect(blockStart, blockStart + n - 1);
            } else {
              for (std::int32_t pass = 0; pass < params.SearchPasses; ++pass)
                if (RetestBlock(n, blockStart)) break;
            }
          } else if (!badArea) {
            BadAreaStarted(params);
            if (params.DontSeekErrors) {
              err = position;
              badArea = true;
            } else if (forward) {
              badArea = SearchPasses(&TKsLbaWalkerBase::FindErrForward, err, blockStart + n - 1, blockStart);
            } else {
              badArea = SearchPasses(&TKsLbaWalkerBase::FindErrReverse, err, blockStart + n - 1, blockStart);
              if (!badArea) LogMessage("Error not found");
            }
            if (!badArea) BadAreaEnded(params);
          } else if (lastJump) {
            if (forward)
              RecordDefect(err, blockStart);
            else
              RecordDefect(blockStart, err);
            leave = true;
          } else if (forward) {
            position += jumpSize;
            if (position > params.EndLBA - n) {
              position = params.EndLBA;
              n = 1;
              lastJump = true;
            }
            position -= n;
          } else {
            position -= jumpSize;
            if (position < params.StartLBA + n) {
              position = params.StartLBA;
              n = 1;
              lastJump = true;
            }
            position += n;
          }
        }
      }
      if (leave) break;

      position = forward ? position + n : position - n;

      if (const std::int64_t jump = TakeJump()) {
        position = forward ? position + jump : position - jump;
        JumpDone(jump);
        ReportProgress(true, false, "", false, position);
        ChartSample(GetTickCount(), true, position);
      }
    }

    if (!stoppedOnError) {
      if (!IsTerminated()) position = forward ? params.EndLBA : params.StartLBA;
      ReportProgress(true, params.SendChartData && !IsTerminated(), "", false, position);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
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
