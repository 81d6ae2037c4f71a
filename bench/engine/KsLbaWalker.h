// TKsLbaWalkerBase: steps through a range of logical blocks block by block, leaving the
// operation on each block to a descendant, and decides what a failed block means: a logged
// error, a defect whose bounds it searches sector by sector, a jump over a bad area, or the
// end of the walk. Everything outside the walk goes through its virtual operations. It owns
// the lock of a pending user jump; it refers to the run's parameters and defect list only
// while it walks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/engine/TestParams.h"
#include "common/ssFSMemory.h"
#include "common/ssStrProcs.h"
#include "platform/com/Unknown.h"
#include "platform/win32/Exceptions.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/DefListIntf.h"

// What left sectors of a failed block unsearched: an interruption (Continue searches them), the
// error that stopped the test, or a failure of the walk.
enum class TUnsearchedCause { Interrupted, StoppedOnError, Failed };

// The progress of a walk, shared with the caller across the areas of a percentage test.
struct TWalkProgress {
  TDateTime StartTime = 0;
  std::int64_t Total = 0;       // sectors of all areas
  std::int64_t DoneBefore = 0;  // sectors of the areas already finished
  std::int64_t Done = 0;        // sectors done in all, as last reported
};

// Sectors as disjoint spans, joined where they touch.
class TLbaSet {
 public:
  void Clear() { FSpans.clear(); }
  void Add(const TLbaSpan& span);
  // The parts of `span` the set does not hold, in ascending order.
  std::vector<TLbaSpan> Missing(const TLbaSpan& span) const;

 private:
  std::map<std::int64_t, std::int64_t> FSpans;  // first sector -> last sector
};

class TKsLbaWalkerBase {
 public:
  // A failed command: one of a sector search (which the walk begins with BeginFind) or of the
  // walk itself (its probe, a block), and whether its error line goes to the log.
  struct TErrorReport {
    bool InSearch = false;
    bool Log = false;
  };

  TKsLbaWalkerBase();
  virtual ~TKsLbaWalkerBase();
  TKsLbaWalkerBase(const TKsLbaWalkerBase&) = delete;
  TKsLbaWalkerBase& operator=(const TKsLbaWalkerBase&) = delete;

  // Walks one range; `defects` may be null. `stopLBA` receives the position where the walk
  // was ended (stopped, terminated, ended by an error with StopOnError, or by a failure that
  // leaves it), or -1 when it ran to its end. A termination ends the walk at once, also inside a
  // sector search. A walk ended early goes on at the first sector it has not walked: one that ends
  // inside a bad area records it as far as it is known bad and goes on with what it did not search
  // of the area's last failed block, then right after that block, so that a walk resumed there
  // tests the sectors jumped over. A failure that is not a failed block (a lost drive, a failing
  // report or defect list) is raised again once the walk has ended.
  void Walk(TLBAWalkParams& params, IKsDefectList* defects, TWalkProgress& progress, bool inAreas,
            std::int64_t& stopLBA);
  // Walks every area of `areas` (one LBA item per area) in the direction of the parameters,
  // from CurrentLBA (a walk resumed where it stopped), or from the first area when it is -1.
  void WalkAreas(TLBAWalkParams& params, IKsDefectList* areas, std::int64_t& stopLBA,
                 IKsDefectList* defects);
  // Fills `areas` with `count` areas covering `percent` of the range, spread evenly.
  static void BuildAreas(std::int32_t count, std::int32_t percent, IKsDefectList* areas,
                         std::int64_t lastLBA, std::int64_t firstLBA);
  // From any thread: the walk moves by `amount` sectors before its next block; a negative
  // amount is refused. A bad area the walk is in is closed at its last sector known bad first.
  void RequestJump(std::int64_t amount);
  // The last walk ended at a failed block because StopOnError is set: the test must not go on.
  bool StoppedOnError() const noexcept { return FStoppedOnError; }
  // The last walk, or walk of areas, went past its range's last block, even if a stop came
  // during that block: there is nothing left of it to continue.
  bool RangeWalked() const noexcept { return FRangeWalked; }
  // Sectors beyond the stop LBA that a walk ended early had walked already: it was ended while
  // it searched a bad area's end back from the good block that closed the area, over sectors an
  // error jump had crossed. Empty when there are none. A walk resumed at the stop LBA is given
  // them, and passes over them.
  TLbaSpan WalkedAhead() const noexcept { return FWalkedAhead; }
  void SetWalkedAhead(TLbaSpan walked) noexcept { FWalkedAhead = walked; }
  // The part of a failed block whose sector search a termination cut short, or not begun when the
  // walk ended in a bad area: the walk recorded it as one defect (as none where an earlier walk of
  // the run read it), which the list notes as not searched, and stopped at its first sector in
  // the walk's direction. Empty when there is none. A walk resumed at the stop LBA is given it: it
  // takes that defect back and searches the sectors first.
  TLbaSpan Unsearched() const noexcept { return FUnsearched; }
  void SetUnsearched(TLbaSpan unsearched) noexcept { FUnsearched = unsearched; }
  // The bad area a walk ended early recorded up to where it knew it bad. Empty when there is none.
  // A walk resumed right after it is given it: the area it finds going on from there is recorded
  // as one defect with it, as a walk that was not ended would have found it.
  TLbaSpan CutArea() const noexcept { return FCutArea; }
  void SetCutArea(TLbaSpan area) noexcept { FCutArea = area; }
  // An earlier walk of the run went over the whole range: a sector the list does not hold passed
  // it. Sectors a search leaves undone are listed only where no such walk read them good.
  void SetPassedBefore(bool passed) noexcept { FPassedBefore = passed; }
  // The defects the walks recorded since SetRecorded, each as it was found: what an earlier walk
  // of the run had listed already counts here, though the list holds it once.
  TDefectTally Recorded() const noexcept { return FRecorded; }
  void SetRecorded(TDefectTally recorded) noexcept { FRecorded = recorded; }

 protected:
  virtual void ReportError(const Exception& e, TErrorReport report, std::int64_t lba);
  virtual std::string GetTestName();
  virtual void BeginFind(TLBAWalkParams& params);
  virtual void EndFind(TLBAWalkParams& params);
  virtual void BeforeWalk(TLBAWalkParams& params);
  virtual void AfterWalk(TLBAWalkParams& params);
  virtual void BadAreaStarted(TLBAWalkParams& params);
  virtual void BadAreaEnded(TLBAWalkParams& params);
  virtual void ChartSample(DWORD tickCount, bool jump, std::int64_t lba);
  virtual std::string GetStatusPrefix();
  virtual void DefectFound(std::int64_t lastLBA, std::int64_t firstLBA);
  virtual void JumpDone(std::int64_t amount);
  virtual void LogMessage(const std::string& text) = 0;
  virtual void LogError(const std::string& text) = 0;
  virtual bool IsTerminated() = 0;
  virtual bool IsStopRequested() = 0;
  // The operation on `count` sectors from `lba`; a failure is an exception.
  virtual void DoBlock(std::int32_t count, std::int64_t lba) = 0;
  virtual void Progress(double percent, TDateTime elapsed, TDateTime startTime,
                        std::int64_t position) = 0;
  virtual void SetProgressRange(std::int64_t total) = 0;
  virtual void ShowStatus(const std::string& text) = 0;
  virtual void ShowCounter(const std::string& text) = 0;
  virtual void SetParams(TLBAWalkParams& params);

 private:
  bool Forward() const { return FParams->Direction != WalkReverse; }
  // What the walk keeps true, stated for debug builds: a sector of the range; a bad area's
  // first failing sector and last failed block inside the range, the block reaching as far as
  // that sector at least.
  bool InRange(std::int64_t lba) const {
    return lba >= FParams->StartLBA && lba <= FParams->EndLBA;
  }
  bool BadAreaHolds() const {
    return InRange(FErr) && FLastBadFirst <= FLastBadLast && InRange(FLastBadFirst) &&
           InRange(FLastBadLast) && (Forward() ? FLastBadLast >= FErr : FLastBadFirst <= FErr);
  }
  // A progress report goes out at most once a second unless AtOnce; with a chart sample when
  // Chart, marked as one after a jump when Jump.
  struct TProgressReport {
    bool AtOnce = false;
    bool Chart = false;
    bool Jump = false;
  };
  void ReportProgress(TProgressReport report, const std::string& prefix, std::int64_t lba);
  // What a defect is: sectors found bad, a bad area (which may go on from the one a stop cut), or
  // sectors a search left undone.
  enum class TDefectKind { Found, Area, Unsearched };
  // Records a defect: the list, and its counters, take the sectors it does not hold yet, but of
  // unsearched sectors none an earlier walk of the run read good. An area that goes on right
  // after the one a stop cut extends that one. The defect as recorded, joined.
  TLbaSpan RecordDefect(std::int64_t first, std::int64_t last,
                        TDefectKind kind = TDefectKind::Found);
  // The list's item that ends right before `span` (forward) or begins right after it (reverse)
  // takes it in; false when there is none.
  bool ExtendItemBy(const TLbaSpan& span);
  // The sectors the list holds, read again from it.
  void ReadListed();
  bool FindErrForward(std::int32_t step, std::int64_t& found, std::int64_t high, std::int64_t low);
  bool FindErrReverse(std::int32_t step, std::int64_t& found, std::int64_t high, std::int64_t low);
  using TSearch = bool (TKsLbaWalkerBase::*)(std::int32_t, std::int64_t&, std::int64_t,
                                             std::int64_t);
  // Runs `search` between BeginFind and EndFind, calling EndFind also when it fails.
  bool Finding(const std::function<bool()>& search);
  // Runs a search up to SearchPasses times until one pass finds a failing sector.
  bool SearchPasses(TSearch search, std::int64_t& found, std::int64_t high, std::int64_t low);
  bool RetestBlock(std::int32_t count, std::int64_t first);
  // The loop of Walk after the probe; leaves the walk state in the members below.
  void WalkRange();
  // What a failed block means; true when the walk must leave its loop.
  bool FailedBlock(const Exception& e, std::int64_t blockStart, std::int32_t& n, bool& lastJump);
  // Stop on error: the failed block is searched for the first sector that fails in the walk's
  // direction, which is recorded; the rest of the block is recorded as not searched. The sector
  // the test stops on: that one, or the block's position when there is none.
  std::int64_t StopAtFailedBlock(std::int64_t blockStart, std::int32_t n);
  // A failed block whose sectors are searched. A search cut short (by termination or by a
  // failure that leaves the walk) records the part of the block it did not settle, and the
  // walk goes on after the block.
  void StartBlockSearch(std::int64_t first, std::int64_t last);
  void EndBlockSearch(bool cut);
  // Records what the search of a failed block left, noted as not searched; when it was
  // `interrupted` (not ended by a failure), the walk stops at it and a resumed one searches it.
  void RecordUnsearchedPart(bool interrupted);
  // The log's line and the list's note on `rest`, whose sectors were not searched.
  void NoteUnsearched(const TLbaSpan& rest, TUnsearchedCause cause);
  // Goes on with the search a termination cut short, over `rest`, taken out of the list first.
  void ResumeSearch(const TLbaSpan& rest);
  // Takes the rest a stop left unsearched back out of the walker's defects, and out of the list
  // and its counters where the list took it.
  void TakeBackUnsearched(const TLbaSpan& rest);
  // The counter of the run's defects, the sectors left unsearched apart.
  void ShowErrorCounter();
  // Searches a failed block for its bad sectors sector by sector, in the walk's direction.
  void RetestFailedBlock(std::int32_t count, std::int64_t first);
  // Opens a bad area at the first failing sector of the block; false when none fails now.
  bool OpenBadArea(std::int64_t blockStart, std::int32_t count);
  // Records the bad area, closed by the good block at `blockStart` (forward) or ending at
  // `position` (reverse), which reaches to `walkedTo`: its far end is searched unless
  // DontSeekErrors.
  void CloseBadArea(std::int64_t blockStart, std::int64_t position, std::int64_t walkedTo);
  // Records the bad area up to its last failed block, searched for its last bad sector unless
  // DontSeekErrors: the sectors jumped over after that block were never tested.
  void CloseBadAreaAtLastFailure();
  // Searches the area's far end between `low` and `high` for its last bad sector and records
  // the area. A search cut short records the area as far as it is known bad, and what of its last
  // failed block it did not search apart. When the search runs back from a good block that
  // reaches to `walkedTo`, the walk ends at the first sector it has not walked.
  void SearchAreaEnd(std::int64_t high, std::int64_t low, std::optional<std::int64_t> walkedTo);
  // A search for the area's end was cut short beyond sectors it read good, or a good block read,
  // (`walked`): the walk goes on where it was set to, in the area's last failed block or after
  // it, passing over `walked`, or after `walked` when nothing lies between.
  void ResumeBefore(const TLbaSpan& walked);
  // The walk reached sectors it had walked already: a bad area ends before them, and the walk
  // goes on after them with whole blocks.
  bool ReachedWalkedAhead() const;
  void PassWalkedAhead(std::int32_t& n, bool& lastJump);
  // Where the walk's blocks end: before the sectors walked ahead, else the range's end.
  std::int64_t WalkLimit() const;
  // The walk ends inside the bad area (`cause`): the area is recorded as far as it is known bad,
  // to the sector before its last failed block, and the rest of that block, less what a search
  // proved good (`settled`), apart as not searched; an interrupted walk goes on there, and a
  // resumed one searches it. Without search the area ends with its last failed block.
  void CutBadArea(const TLbaSpan& settled, TUnsearchedCause cause);
  // Records the bad area up to its last failed block, less `settled`.
  TLbaSpan EndBadAreaAtLastFailure(const TLbaSpan& settled);
  TLbaSpan EndBadArea(std::int64_t first, std::int64_t last);
  // BadAreaStarted, and BadAreaEnded once for each start.
  void SignalAreaStarted();
  void SignalAreaEnded();
  // A sector's error line would repeat one already in the log: the failed block's, which names
  // the block's position, or that of the first bad sector of the open bad area.
  bool ErrorLogged(std::int64_t lba) const;
  // A walk that ends early goes on right after the bad area's last failed block, so that the
  // sectors jumped over are tested.
  void ResumeAfterLastFailure();
  // Records what a walk that ends early (`cause`) leaves open: a failed block whose search did
  // not finish, and the bad area it is in.
  void RecordOpenFailures(TUnsearchedCause cause);
  void LogJump(std::int64_t from, std::int64_t to);
  // SearchPasses of the parameters, at least one.
  std::int32_t Passes() const;
  // Takes a pending user jump; its amount, or 0.
  std::int64_t TakeJump();

  TDefectTally FRecorded;
  TLbaSet FListed;  // the sectors of the walk's list

  TMutex FJumpLock;
  std::int64_t FJumpAmount = 0;
  std::atomic<bool> FJumpPending{false};

  // The walk in progress.
  TLBAWalkParams* FParams = nullptr;
  ComPtr<IKsDefectList> FDefects;
  TWalkProgress* FProgress = nullptr;
  bool FInAreas = false;
  DWORD FLastReport = 0;
  bool FStoppedOnError = false;
  bool FRangeWalked = false;

  // Where the walk is: the position, and a bad area it is in (first failing sector `FErr`,
  // the last block known to fail in it). Forward the area grows upward from FErr, reverse
  // downward.
  std::int64_t FPosition = 0;
  bool FBadArea = false;
  std::int64_t FErr = 0;
  std::int64_t FLastBadFirst = 0;
  std::int64_t FLastBadLast = 0;
  // A bad area ended: the chart's next sample starts a new line, measured from there, since the
  // sectors an error jump passed and the reads of the area's search are no transfer.
  bool FChartRestart = false;
  // A failed block whose sector search runs.
  bool FSearching = false;
  std::int64_t FSearchFirst = 0;
  std::int64_t FSearchLast = 0;
  // The sectors the search pass in progress has settled (read good, or recorded as defects),
  // growing from the end where the pass began.
  TLbaSpan FSettled;
  // A search for the end of the bad area runs.
  bool FClosing = false;
  // BadAreaStarted was called and BadAreaEnded not yet.
  bool FAreaSignalled = false;
  // The position the last failed block's error line names; -1 before the first.
  std::int64_t FBlockErrorLBA = -1;
  // Where a walk cut short goes on, when not at the position.
  std::optional<std::int64_t> FResumeAt;
  // Sectors ahead of the position walked already, by the walk that this one resumes or by this
  // one when a search for a bad area's end is cut short.
  TLbaSpan FWalkedAhead;
  // The rest of a failed block that a termination left unsearched: given to a resumed walk, which
  // searches it first (FResumedSearch), or left by a walk that stopped.
  TLbaSpan FUnsearched;
  TLbaSpan FResumedSearch;
  // The bad area a walk ended early cut, left by this walk; the one given to a resumed walk, which
  // the area it finds right after it joins.
  TLbaSpan FCutArea;
  TLbaSpan FResumedArea;
  bool FPassedBefore = false;
};

// The log's line, and the defect list's note, of sectors whose search was left undone.
std::string UnsearchedText(const TLbaSpan& unsearched,
                           TUnsearchedCause cause = TUnsearchedCause::Interrupted);
// The items of a list of LBA ranges, their spans in their order, and a new item at its end.
LONG CountOf(IKsDefectList* list);
std::vector<TLbaSpan> SpansOf(IKsDefectList* list);
void AddSpan(IKsDefectList* list, const TLbaSpan& span);
// The note of a defect list on sectors it holds unsearched; empty when there is none.
std::string UnsearchedNote(IKsDefectList* list);
// The named values a defect list keeps beside its items, in its file too.
ComPtr<IVBTable> DefectListProfile(IKsDefectList* list);

// The live counter of defects, "areas / sectors sect": the window shows it beside its own
// "Errors" caption.
std::string ErrorCounterText(std::int64_t count, std::int64_t sectors);
// The errors among `found`, which counts `unsearched`, the rest of a failed block listed as one
// defect while its search was left undone, as one of them: what was not searched is no error.
TDefectTally ErrorsApart(const TDefectTally& found, const TLbaSpan& unsearched);
// The counter of the `listed` defects: the errors (without `unsearched`, where the list holds it
// as one item), then the sectors not searched apart, ", N not searched".
std::string ErrorCounterText(const TDefectTally& listed, const TLbaSpan& unsearched,
                             bool listHoldsUnsearched);

// The current local date and time, to the millisecond.
TDateTime NowDateTime();
