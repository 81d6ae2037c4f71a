#include "bench/engine/KsLbaWalker.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <functional>
#include <iterator>
#include <utility>

#include "common/ssScsiDefs.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Variant.h"
#include "platform/win32/Timing.h"

namespace {

constexpr DWORD ReportIntervalMs = 1000;

TLbaSpan AreaAt(IKsDefectList* areas, LONG index) {
  ComPtr<IDefectListItem> item;
  OleCheck(areas->get_Defects(index, &item));
  TLbaSpan area;
  OleCheck(item->get_LBA(&area.First));
  OleCheck(item->get_EndLBA(&area.Last));
  return area;
}

std::string SpanText(const TLbaSpan& span) {
  return IntToGroupedStr(span.First) + " - " + IntToGroupedStr(span.Last) + " (" +
         IntToGroupedStr(span.Size()) + ")";
}

}  // namespace

LONG CountOf(IKsDefectList* list) {
  LONG count = 0;
  OleCheck(list->get_Count(&count));
  return count;
}

std::vector<TLbaSpan> SpansOf(IKsDefectList* list) {
  std::vector<TLbaSpan> spans;
  for (LONG i = 0, count = CountOf(list); i < count; ++i) spans.push_back(AreaAt(list, i));
  return spans;
}

void AddSpan(IKsDefectList* list, const TLbaSpan& span) {
  ComPtr<IDefectListItem> item;
  OleCheck(list->Add(DIK_LBA, &item));
  OleCheck(item->put_LBA(span.First));
  OleCheck(item->put_EndLBA(span.Last));
}

ComPtr<IVBTable> DefectListProfile(IKsDefectList* list) {
  ComPtr<IDispatch> profile;
  OleCheck(list->get_Profile(&profile));
  ComPtr<IVBTable> table;
  OleCheck(profile->QueryInterface(IidOf<IVBTable>(), table.AsOut()));
  return table;
}

std::string UnsearchedText(const TLbaSpan& unsearched, TUnsearchedCause cause) {
  const char* why = cause == TUnsearchedCause::Interrupted
                        ? "the test was interrupted, Continue searches them"
                    : cause == TUnsearchedCause::StoppedOnError ? "the test stopped on the error"
                                                                : "the test failed";
  return "Sectors " + SpanText(unsearched) + " not searched: " + why;
}

std::string UnsearchedNote(IKsDefectList* list) {
  const ComPtr<IVBTable> profile = DefectListProfile(list);
  const BStr name = BStr(kDefectListUnsearchedEntry);
  VARIANT_BOOL exists = VARIANT_FALSE;
  OleCheck(profile->Exists(name.Get(), &exists));
  if (exists == VARIANT_FALSE) return {};
  OleVariant note;
  OleCheck(profile->get_Items(name.Get(), note.Out()));
  return note.ToString();
}

TDateTime NowDateTime() {
  constexpr double kMillisecondsPerDay = 86'400'000.0;
  SYSTEMTIME now;
  GetLocalTime(&now);
  DATE date = 0;
  SystemTimeToVariantTime(&now, &date);
  // The variant time keeps whole seconds only: a duration, the difference of two readings, would
  // be up to a second off.
  return date + now.wMilliseconds / kMillisecondsPerDay;
}

std::string ErrorCounterText(std::int64_t count, std::int64_t sectors) {
  return std::to_string(count) + " / " + std::to_string(sectors) + " sect";
}

TDefectTally ErrorsApart(const TDefectTally& found, const TLbaSpan& unsearched) {
  if (unsearched.Empty()) return found;
  TDefectTally errors;
  errors.Areas = std::max<std::int64_t>(found.Areas - 1, 0);
  errors.Sectors = std::max<std::int64_t>(found.Sectors - unsearched.Size(), 0);
  return errors;
}

std::string ErrorCounterText(const TDefectTally& listed, const TLbaSpan& unsearched,
                             bool listHoldsUnsearched) {
  const TDefectTally errors = listHoldsUnsearched ? ErrorsApart(listed, unsearched) : listed;
  std::string text = ErrorCounterText(errors.Areas, errors.Sectors);
  if (!unsearched.Empty()) text += ", " + std::to_string(unsearched.Size()) + " not searched";
  return text;
}

void TLbaSet::Add(const TLbaSpan& span) {
  if (span.Empty()) return;
  std::int64_t first = span.First, last = span.Last;
  auto at = FSpans.upper_bound(first);
  if (at != FSpans.begin() && std::prev(at)->second >= first - 1) at = std::prev(at);
  while (at != FSpans.end() && at->first <= last + 1) {
    first = std::min(first, at->first);
    last = std::max(last, at->second);
    at = FSpans.erase(at);
  }
  FSpans.emplace(first, last);
}

std::vector<TLbaSpan> TLbaSet::Missing(const TLbaSpan& span) const {
  std::vector<TLbaSpan> missing;
  std::int64_t next = span.First;
  auto at = FSpans.upper_bound(span.First);
  if (at != FSpans.begin()) --at;
  for (; at != FSpans.end() && at->first <= span.Last && next <= span.Last; ++at) {
    if (at->second < next) continue;
    if (at->first > next) missing.push_back({next, at->first - 1});
    next = at->second + 1;
  }
  if (next <= span.Last) missing.push_back({next, span.Last});
  return missing;
}

TKsLbaWalkerBase::TKsLbaWalkerBase() : FJumpLock("") {}
TKsLbaWalkerBase::~TKsLbaWalkerBase() = default;

// --- default operations ---

void TKsLbaWalkerBase::ReportError(const Exception& e, TErrorReport report, std::int64_t lba) {
  // A log entry is one line.
  if (report.Log) LogError("ERROR! LBA : " + IntToGroupedStr(lba) + " " + JoinLines(e.Message()));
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
    throw Exception("A jump of " + IntToGroupedStr(amount) +
                    " sectors is refused: it must not be negative");
  TMutexLock lock(FJumpLock);
  FJumpAmount = amount;
  FJumpPending.store(true, std::memory_order_release);
}

std::int64_t TKsLbaWalkerBase::TakeJump() {
  // The flag is looked at without the lock first: a walk asks before every block, and a jump
  // is rare.
  if (!FJumpPending.load(std::memory_order_acquire)) return 0;
  TMutexLock lock(FJumpLock);
  const std::int64_t amount = FJumpPending ? FJumpAmount : 0;
  FJumpPending = false;
  return amount;
}

std::int32_t TKsLbaWalkerBase::Passes() const { return std::max(FParams->SearchPasses, 1); }

// --- reports and defects ---

void TKsLbaWalkerBase::ReportProgress(TProgressReport report, const std::string& prefix,
                                      std::int64_t lba) {
  const DWORD tick = GetTickCount();
  if (!report.AtOnce && tick - FLastReport <= ReportIntervalMs) return;
  FLastReport = tick;
  ShowStatus(prefix + GetStatusPrefix() + IntToGroupedStr(lba));
  std::int64_t done = Forward() ? lba - FParams->StartLBA : FParams->EndLBA - lba;
  std::int64_t total = FParams->EndLBA - FParams->StartLBA + 1;
  if (FInAreas) {
    done += FProgress->DoneBefore;
    FProgress->Done = done;
    total = FProgress->Total;
  }
  const double percent =
      total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 0.0;
  Progress(percent, NowDateTime() - FProgress->StartTime, FProgress->StartTime, done);
  if (report.Chart) ChartSample(tick, report.Jump, lba);
}

TLbaSpan TKsLbaWalkerBase::RecordDefect(std::int64_t first, std::int64_t last, TDefectKind kind) {
  assert(first <= last && InRange(first) && InRange(last));
  DefectFound(last, first);
  const TLbaSpan defect{first, last};
  const bool joins = kind == TDefectKind::Area && !FResumedArea.Empty() &&
                     (Forward() ? first == FResumedArea.Last + 1 : last == FResumedArea.First - 1);
  // An earlier walker of the run, over the same range, may have listed some of the sectors; of
  // those a search left undone, the others passed it.
  const std::vector<TLbaSpan> added = kind == TDefectKind::Unsearched && FPassedBefore
                                          ? std::vector<TLbaSpan>{}
                                          : FListed.Missing(defect);
  for (const TLbaSpan& span : added) {
    const bool adjoining = Forward() ? span.First == first : span.Last == last;
    if (!(joins && adjoining && ExtendItemBy(span))) {
      if (FDefects) AddSpan(FDefects.Get(), span);
      FParams->ErrorCount += 1;
    }
    FListed.Add(span);
    FParams->ErrorSectors += span.Size();
  }
  TLbaSpan recorded = defect;
  if (joins) {
    recorded = {std::min(first, FResumedArea.First), std::max(last, FResumedArea.Last)};
    FResumedArea = {};
  } else {
    FRecorded.Areas += 1;
  }
  FRecorded.Sectors += defect.Size();
  LogMessage("Defect " + IntToGroupedStr(recorded.First) + " - " + IntToGroupedStr(recorded.Last) +
             " (" + std::to_string(recorded.Size()) + ")");
  ShowErrorCounter();
  return recorded;
}

bool TKsLbaWalkerBase::ExtendItemBy(const TLbaSpan& span) {
  if (!FDefects) return true;
  const std::int64_t neighbour = Forward() ? span.First - 1 : span.Last + 1;
  LONG index = -1;
  OleCheck(FDefects->IndexOfLBA(neighbour, &index));
  if (index < 0) return false;
  const TLbaSpan held = AreaAt(FDefects.Get(), index);
  if (Forward() ? held.Last != neighbour : held.First != neighbour) return false;
  ComPtr<IDefectListItem> item;
  OleCheck(FDefects->get_Defects(index, &item));
  // Setting the first LBA makes the item one sector: the last is set after it.
  OleCheck(item->put_LBA(std::min(held.First, span.First)));
  OleCheck(item->put_EndLBA(std::max(held.Last, span.Last)));
  return true;
}

void TKsLbaWalkerBase::ReadListed() {
  FListed.Clear();
  if (FDefects)
    for (const TLbaSpan& span : SpansOf(FDefects.Get())) FListed.Add(span);
}

// --- sector searches ---

bool TKsLbaWalkerBase::FindErrForward(std::int32_t step, std::int64_t& found, std::int64_t high,
                                      std::int64_t low) {
  ReportProgress({.AtOnce = true}, "->", low);
  for (std::int64_t position = low; !IsTerminated() && position <= high;) {
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(step, high - position + 1));
    try {
      DoBlock(count, position);
    } catch (const Exception& e) {
      if (IsDeviceLostError(e)) throw;
      ReportError(e, {.InSearch = count == 1, .Log = count == 1 && !ErrorLogged(position)},
                  position);
      if (count > 1) return FindErrForward(1, found, position + count - 1, position);
      found = position;
      ReportProgress({}, "->", position);
      return true;
    }
    FSettled.Last = position + count - 1;
    ReportProgress({}, "->", position);
    position += count;
  }
  return false;
}

bool TKsLbaWalkerBase::FindErrReverse(std::int32_t step, std::int64_t& found, std::int64_t high,
                                      std::int64_t low) {
  ReportProgress({.AtOnce = true}, "<-", high);
  for (std::int64_t position = high; !IsTerminated() && position >= low;) {
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(step, position - low + 1));
    const std::int64_t first = position - count + 1;
    try {
      DoBlock(count, first);
    } catch (const Exception& e) {
      if (IsDeviceLostError(e)) throw;
      ReportError(e, {.InSearch = count == 1, .Log = count == 1 && !ErrorLogged(position)},
                  position);
      if (count > 1) return FindErrReverse(1, found, position, first);
      found = position;
      ReportProgress({}, "<-", position);
      return true;
    }
    FSettled.First = first;
    ReportProgress({}, "<-", position);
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

bool TKsLbaWalkerBase::SearchPasses(TSearch search, std::int64_t& found, std::int64_t high,
                                    std::int64_t low) {
  found = -1;
  const bool upward = search == &TKsLbaWalkerBase::FindErrForward;
  return Finding([&] {
    // A pass that does not run would settle nothing of what an earlier one settled.
    for (std::int32_t pass = 0; pass < Passes() && (pass == 0 || !IsTerminated()); ++pass) {
      FSettled = upward ? TLbaSpan{low, low - 1} : TLbaSpan{high + 1, high};
      if ((this->*search)(1, found, high, low)) return true;
    }
    return false;
  });
}

bool TKsLbaWalkerBase::RetestBlock(std::int32_t count, std::int64_t first) {
  return Finding([&] {
    bool found = false;
    // In the walk's direction: a search cut short leaves its rest next to the walk's next block.
    const bool forward = Forward();
    const std::int64_t last = first + count - 1;
    FSettled = forward ? TLbaSpan{first, first - 1} : TLbaSpan{last + 1, last};
    for (std::int32_t i = 0; i < count && !IsTerminated(); ++i) {
      const std::int64_t sector = forward ? first + i : last - i;
      try {
        DoBlock(1, sector);
      } catch (const Exception& e) {
        if (IsDeviceLostError(e)) throw;
        // The sector's error line comes before its defect line.
        ReportError(e, {.InSearch = true, .Log = !ErrorLogged(sector)}, sector);
        RecordDefect(sector, sector);
        found = true;
      }
      (forward ? FSettled.Last : FSettled.First) = sector;
      ReportProgress({}, "", forward ? sector + 1 : sector - 1);
    }
    return found;
  });
}

void TKsLbaWalkerBase::StartBlockSearch(std::int64_t first, std::int64_t last) {
  FSearching = true;
  FSearchFirst = first;
  FSearchLast = last;
  FSettled = {};
}

void TKsLbaWalkerBase::EndBlockSearch(bool cut) {
  if (cut)
    RecordUnsearchedPart(true);
  else
    FSearching = false;
}

void TKsLbaWalkerBase::RecordUnsearchedPart(bool interrupted) {
  FSearching = false;
  // The settled sectors lie at one end of the block: the rest is the other end.
  TLbaSpan rest{FSearchFirst, FSearchLast};
  if (!FSettled.Empty()) {
    if (FSettled.First == rest.First)
      rest.First = FSettled.Last + 1;
    else
      rest.Last = FSettled.First - 1;
  }
  FResumeAt = Forward() ? FSearchLast + 1 : FSearchFirst - 1;
  if (rest.Empty()) return;
  RecordDefect(rest.First, rest.Last, TDefectKind::Unsearched);
  if (!interrupted) {
    NoteUnsearched(rest, TUnsearchedCause::Failed);
    return;
  }
  // A search runs in the walk's direction: its rest ends the block, and the walk goes on with it.
  assert(Forward() ? rest.Last == FSearchLast : rest.First == FSearchFirst);
  FUnsearched = rest;
  ShowErrorCounter();
  FResumeAt = Forward() ? rest.First : rest.Last;
  NoteUnsearched(rest, TUnsearchedCause::Interrupted);
}

void TKsLbaWalkerBase::NoteUnsearched(const TLbaSpan& rest, TUnsearchedCause cause) {
  const std::string text = UnsearchedText(rest, cause);
  LogMessage(text);
  if (FDefects)
    OleCheck(DefectListProfile(FDefects.Get())
                 ->SetEntry(BStr(kDefectListUnsearchedEntry).Get(), OleVariant(text)));
}

void TKsLbaWalkerBase::ResumeSearch(const TLbaSpan& rest) {
  // Without search a failed block is one defect whole: then the rest stays one, only its note
  // goes.
  const bool search = !FParams->DontSeekErrors;
  if (FDefects)
    OleCheck(DefectListProfile(FDefects.Get())->DeleteName(BStr(kDefectListUnsearchedEntry).Get()));
  if (search) TakeBackUnsearched(rest);
  const auto count = static_cast<std::int32_t>(rest.Size());
  if (search && !FParams->JumpOnErrors) {
    RetestFailedBlock(count, rest.First);
  } else if (search) {
    SignalAreaStarted();
    if (!OpenBadArea(rest.First, count)) SignalAreaEnded();
  }
  FPosition = Forward() ? rest.Last + 1 : rest.First - 1;
}

void TKsLbaWalkerBase::TakeBackUnsearched(const TLbaSpan& rest) {
  FRecorded.Areas -= 1;
  FRecorded.Sectors -= rest.Size();
  // The list took the rest as one item, unless an earlier walk had read it.
  if (FDefects && !FPassedBefore) {
    LONG index = -1;
    OleCheck(FDefects->IndexOfLBA(rest.First, &index));
    const TLbaSpan item = index < 0 ? TLbaSpan{} : AreaAt(FDefects.Get(), index);
    if (item.First == rest.First && item.Last == rest.Last) {
      OleCheck(FDefects->Delete(index));
      ReadListed();
      FParams->ErrorCount -= 1;
      FParams->ErrorSectors -= item.Size();
    }
  }
  ShowErrorCounter();
}

void TKsLbaWalkerBase::ShowErrorCounter() {
  // Where an earlier test of the run passed the range, the list took none of the rest.
  ShowCounter(
      ErrorCounterText({FParams->ErrorCount, FParams->ErrorSectors}, FUnsearched, !FPassedBefore));
}

void TKsLbaWalkerBase::RetestFailedBlock(std::int32_t count, std::int64_t first) {
  StartBlockSearch(first, first + count - 1);
  bool found = false;
  for (std::int32_t pass = 0; pass < Passes() && !found && (pass == 0 || !IsTerminated()); ++pass)
    found = RetestBlock(count, first);
  EndBlockSearch(IsTerminated());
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
  const bool found =
      Forward() ? SearchPasses(&TKsLbaWalkerBase::FindErrForward, err, blockEnd, blockStart)
                : SearchPasses(&TKsLbaWalkerBase::FindErrReverse, err, blockEnd, blockStart);
  EndBlockSearch(!found && IsTerminated());
  // A block that reads good on retry is no defect; the descendant tells of its recovery.
  if (!found) return false;
  // The sectors of the block beyond the first failing one were not searched: the block is the
  // area's last failed block from there on.
  FErr = err;
  FLastBadFirst = Forward() ? err : blockStart;
  FLastBadLast = Forward() ? blockEnd : err;
  FBadArea = true;
  assert(BadAreaHolds());
  return true;
}

void TKsLbaWalkerBase::CloseBadArea(std::int64_t blockStart, std::int64_t position,
                                    std::int64_t walkedTo) {
  // The good block may be the range's last sector inside the last failed block.
  if (Forward())
    FLastBadLast = std::min(FLastBadLast, blockStart - 1);
  else
    FLastBadFirst = std::max(FLastBadFirst, position + 1);
  if (FParams->DontSeekErrors) {
    if (Forward())
      EndBadArea(FErr, blockStart - 1);
    else
      EndBadArea(position + 1, FErr);
    return;
  }
  SearchAreaEnd(Forward() ? blockStart - 1 : FErr, Forward() ? FErr : position + 1, walkedTo);
}

void TKsLbaWalkerBase::CloseBadAreaAtLastFailure() {
  // Only the last failed block is searched for the area's end.
  if (IsTerminated())
    CutBadArea({}, TUnsearchedCause::Interrupted);
  else if (FParams->DontSeekErrors || FLastBadFirst >= FLastBadLast)
    EndBadAreaAtLastFailure({});
  else
    SearchAreaEnd(FLastBadLast, FLastBadFirst, std::nullopt);
}

void TKsLbaWalkerBase::SearchAreaEnd(std::int64_t high, std::int64_t low,
                                     std::optional<std::int64_t> walkedTo) {
  // The area stays open while its end is searched: a walk that fails meanwhile still
  // records it.
  std::int64_t found = -1;
  FClosing = true;
  const bool ok = Forward() ? SearchPasses(&TKsLbaWalkerBase::FindErrReverse, found, high, low)
                            : SearchPasses(&TKsLbaWalkerBase::FindErrForward, found, high, low);
  FClosing = false;
  if (ok) {
    EndBadArea(Forward() ? FErr : found, Forward() ? found : FErr);
  } else if (!IsTerminated()) {
    EndBadArea(FErr, FErr);
  } else if (walkedTo) {
    // What the search proved good, and the good block, are neither searched nor walked again.
    const TLbaSpan walked =
        Forward() ? TLbaSpan{FSettled.First, *walkedTo} : TLbaSpan{*walkedTo, FSettled.Last};
    if (Forward())
      FLastBadLast = std::min(FLastBadLast, walked.First - 1);
    else
      FLastBadFirst = std::max(FLastBadFirst, walked.Last + 1);
    CutBadArea({}, TUnsearchedCause::Interrupted);
    ResumeBefore(walked);
  } else {
    CutBadArea(FSettled, TUnsearchedCause::Interrupted);
  }
}

void TKsLbaWalkerBase::ResumeBefore(const TLbaSpan& walked) {
  if (walked.Empty()) return;
  // The sectors between where the walk goes on and those walked (the rest of the last failed
  // block, those an error jump crossed) are walked then.
  const bool nothingBetween = Forward() ? *FResumeAt >= walked.First : *FResumeAt <= walked.Last;
  if (nothingBetween) {
    FResumeAt = Forward() ? walked.Last + 1 : walked.First - 1;
    return;
  }
  // Sectors an earlier walk had walked ahead, right beyond these, stay walked with them.
  const TLbaSpan before = FWalkedAhead;
  const bool touch =
      !before.Empty() && before.First <= walked.Last + 1 && walked.First <= before.Last + 1;
  FWalkedAhead =
      touch ? TLbaSpan{std::min(before.First, walked.First), std::max(before.Last, walked.Last)}
            : walked;
}

void TKsLbaWalkerBase::CutBadArea(const TLbaSpan& settled, TUnsearchedCause cause) {
  const bool forward = Forward();
  ResumeAfterLastFailure();
  // The part of the last failed block neither known bad nor proven good: the area's first sector
  // is bad, and so is a failed block of one sector.
  TLbaSpan rest;
  if (!FParams->DontSeekErrors && FLastBadFirst < FLastBadLast) {
    if (forward) {
      rest = {std::max(FLastBadFirst, FErr + 1), FLastBadLast};
      if (!settled.Empty()) rest.Last = std::min(rest.Last, settled.First - 1);
    } else {
      rest = {FLastBadFirst, std::min(FLastBadLast, FErr - 1)};
      if (!settled.Empty()) rest.First = std::max(rest.First, settled.Last + 1);
    }
  }
  if (rest.Empty()) {
    FCutArea = EndBadAreaAtLastFailure(settled);
    return;
  }
  FCutArea = forward ? EndBadArea(FErr, rest.First - 1) : EndBadArea(rest.Last + 1, FErr);
  RecordDefect(rest.First, rest.Last, TDefectKind::Unsearched);
  NoteUnsearched(rest, cause);
  if (cause != TUnsearchedCause::Interrupted) return;
  FUnsearched = rest;
  FResumeAt = forward ? rest.First : rest.Last;
  // What the search proved good of the block is not walked again.
  if (!settled.Empty()) ResumeBefore(settled);
}

TLbaSpan TKsLbaWalkerBase::EndBadAreaAtLastFailure(const TLbaSpan& settled) {
  if (Forward()) {
    std::int64_t last = FLastBadLast;
    if (!settled.Empty()) last = std::min(last, settled.First - 1);
    return EndBadArea(FErr, std::max(FErr, last));
  }
  std::int64_t first = FLastBadFirst;
  if (!settled.Empty()) first = std::max(first, settled.Last + 1);
  return EndBadArea(std::min(FErr, first), FErr);
}

TLbaSpan TKsLbaWalkerBase::EndBadArea(std::int64_t first, std::int64_t last) {
  // Closed before it is recorded, so a failing record is not recorded twice.
  FBadArea = false;
  FChartRestart = true;
  const TLbaSpan recorded = RecordDefect(first, last, TDefectKind::Area);
  SignalAreaEnded();
  return recorded;
}

void TKsLbaWalkerBase::SignalAreaStarted() {
  FAreaSignalled = true;
  BadAreaStarted(*FParams);
}

void TKsLbaWalkerBase::SignalAreaEnded() {
  if (!FAreaSignalled) return;
  FAreaSignalled = false;
  BadAreaEnded(*FParams);
}

bool TKsLbaWalkerBase::ErrorLogged(std::int64_t lba) const {
  return lba == FBlockErrorLBA || (FBadArea && lba == FErr);
}

void TKsLbaWalkerBase::ResumeAfterLastFailure() {
  FResumeAt = Forward() ? FLastBadLast + 1 : FLastBadFirst - 1;
  // Inside the range, or right after its end when the area reached it.
  assert(InRange(*FResumeAt) ||
         *FResumeAt == (Forward() ? FParams->EndLBA + 1 : FParams->StartLBA - 1));
}

void TKsLbaWalkerBase::RecordOpenFailures(TUnsearchedCause cause) {
  // A search under way here was ended by a failure: there is no search to resume.
  if (FSearching) RecordUnsearchedPart(false);
  if (FBadArea) CutBadArea(FClosing ? FSettled : TLbaSpan{}, cause);
}

void TKsLbaWalkerBase::LogJump(std::int64_t from, std::int64_t to) {
  const std::int64_t first = FParams->StartLBA, last = FParams->EndLBA;
  const bool beyond = Forward() ? to > last : to < first;
  const std::int64_t skipped = std::max<std::int64_t>(
      0, Forward() ? std::min(to, last + 1) - from : from - std::max(to, first - 1));
  std::string text = "Jump from LBA " + IntToGroupedStr(from);
  if (beyond)
    text += Forward() ? " past the range's last LBA " + IntToGroupedStr(last)
                      : " past the range's first LBA " + IntToGroupedStr(first);
  else
    text += " to LBA " + IntToGroupedStr(to);
  LogMessage(text + " (" + IntToGroupedStr(skipped) + (skipped == 1 ? " sector" : " sectors") +
             " skipped)");
}

// --- the walk ---

void TKsLbaWalkerBase::Walk(TLBAWalkParams& params, IKsDefectList* defects, TWalkProgress& progress,
                            bool inAreas, std::int64_t& stopLBA) {
  FParams = &params;
  FDefects = ComPtr<IKsDefectList>(defects);
  ReadListed();
  FProgress = &progress;
  FInAreas = inAreas;
  FStoppedOnError = false;
  FBadArea = false;
  FChartRestart = false;
  FSearching = false;
  FClosing = false;
  FAreaSignalled = false;
  FBlockErrorLBA = -1;
  FResumeAt.reset();
  FRangeWalked = false;
  FPosition = params.CurrentLBA;
  // A search left unsearched goes on where the walk resumes, the rest's first sector.
  FResumedSearch = std::exchange(FUnsearched, {});
  if (!FResumedSearch.Empty() &&
      !(InRange(FResumedSearch.First) && InRange(FResumedSearch.Last) &&
        FPosition == (Forward() ? FResumedSearch.First : FResumedSearch.Last)))
    FResumedSearch = {};
  // A bad area a stop cut goes on where the walk resumes, right after it.
  FResumedArea = std::exchange(FCutArea, {});
  if (FPosition != (Forward() ? FResumedArea.Last + 1 : FResumedArea.First - 1)) FResumedArea = {};
  // A walk starts, or goes on, inside its range.
  assert(params.StartLBA > params.EndLBA || InRange(FPosition));
  // Sectors walked ahead count inside the range, beyond the position.
  if (!FWalkedAhead.Empty() &&
      !(InRange(FWalkedAhead.First) && InRange(FWalkedAhead.Last) &&
        (Forward() ? FWalkedAhead.First > FPosition : FWalkedAhead.Last < FPosition)))
    FWalkedAhead = {};

  BeforeWalk(params);
  std::exception_ptr failure;
  try {
    WalkRange();
  } catch (...) {
    failure = std::current_exception();
    try {
      RecordOpenFailures(TUnsearchedCause::Failed);
    } catch (...) {
      // The failure that ended the walk is the one to report.
    }
  }
  // An area that started also ends, whatever ended the walk (a lost drive during its first
  // search, say): the user's Jump depends on it.
  try {
    SignalAreaEnded();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  const bool ended = failure || FStoppedOnError || IsTerminated() || IsStopRequested();
  stopLBA = ended ? FResumeAt.value_or(FPosition) : -1;
  // Continue goes on inside the range; a walk that went past its end has nothing to continue.
  assert(failure || stopLBA < 0 || FRangeWalked || InRange(stopLBA));
  try {
    if (!ended && !inAreas) ReportProgress({.AtOnce = true}, "", params.StartLBA);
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
    ReportError(e, {}, FPosition);  // the probe fails without a line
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
  ReportProgress({.AtOnce = true, .Chart = params.SendChartData, .Jump = FInAreas}, "", FPosition);
  if (!FResumedSearch.Empty()) ResumeSearch(std::exchange(FResumedSearch, {}));

  while (!IsTerminated() && !IsStopRequested()) {
    if (ReachedWalkedAhead()) {
      PassWalkedAhead(n, lastJump);
      continue;
    }
    if (forward ? FPosition > params.EndLBA : FPosition < params.StartLBA) break;
    params.CurrentLBA = FPosition;
    if (IsStopRequested()) {
      ReportProgress({.AtOnce = true, .Chart = params.SendChartData}, "", FPosition);
      break;
    }
    std::int64_t blockStart;
    const std::int64_t limit = WalkLimit();
    if (forward) {
      if (FPosition + n - 1 > limit) n = static_cast<std::int32_t>(limit - FPosition + 1);
      blockStart = FPosition;
    } else {
      if (FPosition - n < limit) n = static_cast<std::int32_t>(FPosition - limit + 1);
      blockStart = FPosition - n + 1;
    }
    assert(n >= 1 && InRange(blockStart) && InRange(blockStart + n - 1));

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
      ReportProgress({.AtOnce = true}, ">> ", FPosition);
      CloseBadArea(blockStart, FPosition, forward ? blockStart + n - 1 : blockStart);
    } else if (!failed) {
      // The block's last sector: a sample names the sectors done, so that its rate counts the
      // blocks timed since the one before.
      ReportProgress({.Chart = true}, "", forward ? blockStart + n - 1 : blockStart);
    }

    FPosition = forward ? FPosition + n : FPosition - n;
    if (FChartRestart && InRange(FPosition)) {
      FChartRestart = false;
      if (params.SendChartData) ChartSample(GetTickCount(), true, FPosition);
    }

    if (const std::int64_t jump = TakeJump()) {
      if (FBadArea) {
        CloseBadAreaAtLastFailure();
        lastJump = false;
      }
      const std::int64_t from = FPosition;
      FPosition = forward ? FPosition + jump : FPosition - jump;
      LogJump(from, FPosition);
      JumpDone(jump);
      ReportProgress({.AtOnce = true}, "", FPosition);
      ChartSample(GetTickCount(), true, FPosition);
    }
  }

  if (IsTerminated() || IsStopRequested())
    RecordOpenFailures(TUnsearchedCause::Interrupted);
  else if (FBadArea)  // the range ends inside the bad area
    CloseBadArea(params.EndLBA + 1, params.StartLBA - 1, forward ? params.EndLBA : params.StartLBA);
  // A termination during the search for that area's end cuts the walk too.
  const bool cut = IsTerminated() || IsStopRequested();
  // Where the walk goes on is settled only now: a walk cut in a bad area goes on after the
  // area's last failed block, which may end the range, or inside it when the search for the
  // area's end was cut short; never at a sector it has walked.
  std::int64_t resumeAt = FResumeAt.value_or(FPosition);
  if (!FWalkedAhead.Empty() &&
      (forward ? resumeAt >= FWalkedAhead.First : resumeAt <= FWalkedAhead.Last)) {
    if (resumeAt == (forward ? FWalkedAhead.First : FWalkedAhead.Last))
      resumeAt = forward ? FWalkedAhead.Last + 1 : FWalkedAhead.First - 1;
    FWalkedAhead = {};
  }
  assert(cut || FStoppedOnError || FWalkedAhead.Empty());
  FResumeAt = resumeAt;
  FRangeWalked =
      !FStoppedOnError && (forward ? resumeAt > params.EndLBA : resumeAt < params.StartLBA);
  if (!FStoppedOnError) {
    // A stopped walk shows where it goes on, which a search it cut short may have left behind
    // its position; one stopped after its last block shows the last sector it reached.
    if (!cut) FPosition = forward ? params.EndLBA : params.StartLBA;
    const std::int64_t shown = cut ? resumeAt : FPosition;
    ReportProgress({.AtOnce = true,
                    .Chart = params.SendChartData && !IsTerminated(),
                    .Jump = std::exchange(FChartRestart, false)},
                   "", forward ? std::min(shown, params.EndLBA) : std::max(shown, params.StartLBA));
  }
}

bool TKsLbaWalkerBase::FailedBlock(const Exception& e, std::int64_t blockStart, std::int32_t& n,
                                   bool& lastJump) {
  TLBAWalkParams& params = *FParams;
  const bool forward = Forward();
  ReportError(e, {.Log = true}, FPosition);
  FBlockErrorLBA = FPosition;
  if (params.StopOnError) {
    FStoppedOnError = true;
    LogMessage("Stopped on the error at LBA : " +
               IntToGroupedStr(StopAtFailedBlock(blockStart, n)));
    const TLbaSpan untested = forward ? TLbaSpan{blockStart + n, params.EndLBA}
                                      : TLbaSpan{params.StartLBA, blockStart - 1};
    if (!untested.Empty()) LogMessage("Not tested : LBA " + SpanText(untested));
    return true;
  }
  ReportProgress({.AtOnce = true}, "", FPosition);
  if (!params.JumpOnErrors) {
    if (params.DontSeekErrors)
      RecordDefect(blockStart, blockStart + n - 1);
    else
      RetestFailedBlock(n, blockStart);
    return false;
  }
  if (!FBadArea) {
    SignalAreaStarted();
    if (!OpenBadArea(blockStart, n)) SignalAreaEnded();
    return false;
  }
  if (lastJump) {
    // The area reaches the range's end, or sectors walked ahead: the walk has nothing left
    // before them, also when it was stopped.
    const bool passes = !FWalkedAhead.Empty();
    if (!passes) FPosition = forward ? blockStart + 1 : blockStart - 1;
    if (forward)
      EndBadArea(FErr, blockStart);
    else
      EndBadArea(blockStart, FErr);
    return !passes;
  }
  FLastBadFirst = blockStart;
  FLastBadLast = blockStart + n - 1;
  assert(BadAreaHolds());
  const std::int64_t limit = WalkLimit();
  if (forward ? FLastBadLast >= limit : FLastBadFirst <= limit) {
    // The block reaches the range's end, or the sectors walked ahead: nothing is left to jump
    // to, and no sector of the block is read again as a block of its own. The area ends in the
    // block, searched for its last bad sector.
    CloseBadAreaAtLastFailure();
    return false;
  }
  // A jump shorter than the block would land in the block that just failed and read most of it
  // again (a failing drive takes long over each read, and wears): the walk then goes on after it.
  const std::int64_t jumpSize = std::max<std::int64_t>(params.JumpSize, n);
  if (forward) {
    FPosition += jumpSize;
    if (FPosition > limit - n) {
      FPosition = limit;
      n = 1;
      lastJump = true;
    }
    FPosition -= n;
  } else {
    FPosition -= jumpSize;
    if (FPosition < limit + n) {
      FPosition = limit;
      n = 1;
      lastJump = true;
    }
    FPosition += n;
  }
  return false;
}

std::int64_t TKsLbaWalkerBase::StopAtFailedBlock(std::int64_t blockStart, std::int32_t n) {
  const bool forward = Forward();
  const TLbaSpan block{blockStart, blockStart + n - 1};
  std::int64_t failed = FPosition;
  TLbaSpan rest = block;
  if (!FParams->DontSeekErrors) {
    StartBlockSearch(block.First, block.Last);
    std::int64_t found = -1;
    const bool fails =
        forward ? SearchPasses(&TKsLbaWalkerBase::FindErrForward, found, block.Last, block.First)
                : SearchPasses(&TKsLbaWalkerBase::FindErrReverse, found, block.Last, block.First);
    FSearching = false;
    if (fails) {
      failed = found;
      RecordDefect(found, found);
      rest = forward ? TLbaSpan{found + 1, block.Last} : TLbaSpan{block.First, found - 1};
    } else if (!IsTerminated()) {
      rest = {};  // read good on retry: no defect, though the test stops on its error
    } else if (!FSettled.Empty()) {
      rest = forward ? TLbaSpan{FSettled.Last + 1, block.Last}
                     : TLbaSpan{block.First, FSettled.First - 1};
    }
  }
  // Without search the block is a defect whole, as any failed block is then.
  if (!rest.Empty()) {
    RecordDefect(rest.First, rest.Last,
                 FParams->DontSeekErrors ? TDefectKind::Found : TDefectKind::Unsearched);
    NoteUnsearched(rest, TUnsearchedCause::StoppedOnError);
  }
  return failed;
}

std::int64_t TKsLbaWalkerBase::WalkLimit() const {
  if (FWalkedAhead.Empty()) return Forward() ? FParams->EndLBA : FParams->StartLBA;
  return Forward() ? FWalkedAhead.First - 1 : FWalkedAhead.Last + 1;
}

bool TKsLbaWalkerBase::ReachedWalkedAhead() const {
  return !FWalkedAhead.Empty() &&
         (Forward() ? FPosition >= FWalkedAhead.First : FPosition <= FWalkedAhead.Last);
}

void TKsLbaWalkerBase::PassWalkedAhead(std::int32_t& n, bool& lastJump) {
  const TLbaSpan walked = FWalkedAhead;
  FWalkedAhead = {};
  const bool forward = Forward();
  if (FBadArea) CloseBadArea(walked.First, walked.Last, forward ? walked.Last : walked.First);
  // A user jump may have gone beyond them.
  FPosition =
      forward ? std::max(FPosition, walked.Last + 1) : std::min(FPosition, walked.First - 1);
  n = std::max(FParams->BlockSize, 1);
  lastJump = false;
  ReportProgress({.AtOnce = true}, "", FPosition);
  if (FParams->SendChartData) ChartSample(GetTickCount(), true, FPosition);
}

void TKsLbaWalkerBase::WalkAreas(TLBAWalkParams& params, IKsDefectList* areas,
                                 std::int64_t& stopLBA, IKsDefectList* defects) {
  TWalkProgress progress;
  progress.StartTime = NowDateTime();
  const std::vector<TLbaSpan> list = SpansOf(areas);
  const auto count = static_cast<LONG>(list.size());
  for (const TLbaSpan& area : list) progress.Total += area.Size();
  Progress(0, 0, progress.StartTime, 0);
  SetProgressRange(progress.Total);
  stopLBA = -1;
  FRangeWalked = false;
  if (list.empty()) return;

  const bool forward = params.Direction != WalkReverse;
  const LONG step = forward ? 1 : -1;
  LONG first = -1;
  if (params.CurrentLBA >= 0) OleCheck(areas->IndexOfLBA(params.CurrentLBA, &first));
  if (first < 0) {
    // A walk resumed between two areas (stopped right after an area's last block) goes on with
    // the next one; without a position the walk starts with the first.
    const auto passed = [&](LONG i) {
      return forward ? list[i].Last < params.CurrentLBA : list[i].First > params.CurrentLBA;
    };
    first = forward ? 0 : count - 1;
    while (params.CurrentLBA >= 0 && first >= 0 && first < count && passed(first)) first += step;
    if (first >= 0 && first < count)
      params.CurrentLBA = forward ? list[first].First : list[first].Last;
  }
  for (LONG i = forward ? 0 : count - 1; i != first; i += step)
    progress.DoneBefore += list[i].Size();

  for (LONG i = first; i >= 0 && i < count && !IsTerminated(); i += step) {
    if (i != first) params.CurrentLBA = forward ? list[i].First : list[i].Last;
    params.StartLBA = list[i].First;
    params.EndLBA = list[i].Last;
    Walk(params, defects, progress, true, stopLBA);
    if (!IsTerminated()) progress.DoneBefore += list[i].Size();
    const bool lastArea = i + step < 0 || i + step >= count;
    if (FStoppedOnError && !lastArea) {
      const LONG left = forward ? count - 1 - i : i;
      const TLbaSpan& next = list[i + step];
      const TLbaSpan& end = forward ? list[count - 1] : list[0];
      std::int64_t sectors = 0;
      for (LONG j = i + step; j >= 0 && j < count; j += step) sectors += list[j].Size();
      LogMessage(
          "Not tested : " + std::to_string(left) + (left == 1 ? " more area" : " more areas") +
          " between LBA " + IntToGroupedStr(forward ? next.First : end.First) + " and " +
          IntToGroupedStr(forward ? end.Last : next.Last) + " (" + IntToGroupedStr(sectors) + ")");
    }
    const bool areaWalked = stopLBA < 0 || FRangeWalked;
    if (!lastArea) {
      FRangeWalked = false;
      // Stopped once the area was walked, the walk goes on with the next one.
      if (areaWalked && (IsTerminated() || IsStopRequested())) {
        stopLBA = forward ? list[i + step].First : list[i + step].Last;
        break;
      }
    }
    // A stopped walk keeps its position for Continue instead of starting the next area.
    if (stopLBA >= 0) break;
  }
  if (!IsTerminated()) Progress(100, NowDateTime() - progress.StartTime, progress.StartTime, 0);
}

void TKsLbaWalkerBase::BuildAreas(std::int32_t count, std::int32_t percent, IKsDefectList* areas,
                                  std::int64_t lastLBA, std::int64_t firstLBA) {
  OleCheck(areas->Clear());
  if (percent == 100) {
    AddSpan(areas, {firstLBA, lastLBA});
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
    AddSpan(areas, {start, end});
  }
}
