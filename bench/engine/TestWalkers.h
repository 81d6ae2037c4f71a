// The surface tests of the test bench as walkers: TTesterLBAWalker binds the LBA walker to its
// run (TTestRun: the drive, the reports, the run's defect list and continuation), times every
// block and classes it for the timing map, feeds the run's chart and runs one operation from its
// chart page to the saved defect list. The four tests: TVerifyWalker, TReadWalker (which may
// check the data and copy it to a second drive through TCopyThread), TWriteWalker and
// TCacheTestWalker.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/engine/DiskAccess.h"
#include "bench/engine/KsLbaWalker.h"
#include "bench/engine/TestRun.h"
#include "bench/engine/TesterHost.h"
#include "common/ssThreadBuffers.h"
#include "common/ssThreads.h"
#include "platform/storage/PageBuffer.h"
#include "platform/win32/Messages.h"

// Walker kinds, as the operation list of a run names them.
enum TWalkerKind : BYTE { wkVerify = 0, wkRead = 1, wkWrite = 2, wkCacheTest = 3 };
// "Verifying", "Reading", "Writing", "HDD cache RAM test".
std::string WalkerKindName(BYTE kind);
// A yes/no parameter as the test log writes it.
inline std::string YesNo(bool value) { return value ? "[YES]" : "[NO]"; }

// Stamps each sector of `count` with its own LBA, from `firstLBA`, as a 64-bit little-endian
// number at its start; the rest of the sector is left as it is.
void StampSectorLBAs(BYTE* data, std::int32_t count, DWORD sectorSize, std::int64_t firstLBA);
// The LBA data layout: every sector its LBA (left 0 here), then the bytes 0, 1, 2, ... to its end.
void FillLBALayout(BYTE* data, std::int32_t count, DWORD sectorSize);
// A 16-bit pattern repeated over `bytes`.
void FillPattern(BYTE* data, std::size_t bytes, WORD pattern);

class TTesterLBAWalker : public TKsLbaWalkerBase {
 public:
  explicit TTesterLBAWalker(TTestRun& run);
  ~TTesterLBAWalker() override;

  virtual BYTE GetKind() const = 0;
  // The walker's lines at the head of its log block.
  virtual void LogHeader(TTesterLBAWalkParams& params);
  // Runs the operation: its chart page, the walk, the defect file and the results. A run that
  // continues resumes the walk of the walker that was interrupted.
  virtual void Run(TTesterLBAWalkParams& params);
  // Takes the run's parameters once, with the block-time thresholds of the walker's own kind.
  void SetParams(TLBAWalkParams& params) override;
  // Where its walk from the beginning starts.
  virtual std::int64_t BeginLBA(const TTesterLBAWalkParams& params);
  // A walk of it resumed at `lba` goes on there: `lba` lies in what it walks.
  virtual bool Resumes(const TTesterLBAWalkParams& params, std::int64_t lba);
  // A percentage test's "Test area N" lines, as its walk builds the areas.
  void LogAreas(const TTesterLBAWalkParams& params);

  // The class of a block that took `elapsed` ms against the thresholds.
  static BYTE ClassOf(std::int64_t elapsed, const TBlockTiming& thresholds);

  // What its last Run leaves a Continue, should the test count as interrupted.
  const TWalkLeftOver& LeftOver() const { return FLeftOver; }

 protected:
  // A failed block's error line waits until its retry tells whether it holds a defect.
  void ReportError(const Exception& e, TErrorReport report, std::int64_t lba) override;
  void DefectFound(std::int64_t lastLBA, std::int64_t firstLBA) override;
  void BeginFind(TLBAWalkParams& params) override;
  void EndFind(TLBAWalkParams& params) override;
  // The walk probes its first sector next.
  void BeforeWalk(TLBAWalkParams& params) override;
  // Decides the last failed block and sends the cells of the walk's last second.
  void AfterWalk(TLBAWalkParams& params) override;
  void BadAreaStarted(TLBAWalkParams& params) override;
  void BadAreaEnded(TLBAWalkParams& params) override;
  void ChartSample(DWORD tickCount, bool jump, std::int64_t lba) override;
  std::string GetStatusPrefix() override { return {}; }
  void JumpDone(std::int64_t amount) override;
  void LogMessage(const std::string& text) override;
  void LogError(const std::string& text) override;
  bool IsTerminated() override;
  bool IsStopRequested() override { return false; }
  void Progress(double percent, TDateTime elapsed, TDateTime startTime,
                std::int64_t position) override;
  void SetProgressRange(std::int64_t total) override;
  void ShowStatus(const std::string& text) override;
  void ShowCounter(const std::string& text) override;

  // Waits while the test is paused, then runs the drive command on `count` sectors from
  // `lba` and classes it: a block of the walk gets its cell, a retry inside a failed block
  // counts towards its recovery; the probe before the walk is no block.
  template <class Command>
  void TimedBlock(std::int32_t count, std::int64_t lba, Command command) {
    WaitIfPaused();
    const TCommandRole role = FProbePending ? crProbe : FSearchDepth > 0 ? crRetry : crBlock;
    FProbePending = false;
    if (role == crBlock) DecideFailedBlock();
    FRole = role;
    FCommandFirst = lba;
    FCommandCount = count;
    const std::int64_t start = MilliTicks();
    try {
      command();
    } catch (...) {
      // A failed block's class counts the time of this attempt too.
      FFailedMilliseconds = MilliTicks() - start;
      throw;
    }
    const std::int64_t elapsed = MilliTicks() - start;
    if (role == crBlock)
      AddCell(lba, count, ClassOf(elapsed, FThresholds));
    else if (role == crRetry)
      FFailed.ReadGood(lba, count, elapsed);
  }
  void WaitIfPaused();
  void LogParam(const std::string& name, const std::string& value);
  // The walk begins: the time the test stands paused from now on is left out of its time.
  void StartWalkTime();
  // The time the test stood paused since the walk began, and in all.
  TDateTime PausedInWalk() const;
  TDateTime PausedTime() const;

  TTestRun& FRun;
  TCustomDevice& FDevice;
  TTesterReports& FWorkspace;

 private:
  enum TCommandRole { crProbe, crBlock, crRetry };

  // A block whose command failed, until the walk moves on: recovered when its retries read
  // every sector good and none failed, else an error.
  struct TFailedBlock {
    bool Open = false;
    std::int64_t First = 0;
    std::int32_t Count = 0;
    std::vector<bool> Good;  // sectors a retry read good
    std::int32_t GoodCount = 0;
    // The drive's time for the block: the failed attempt and the retries that read good. A
    // recovered block is classed by it, never better than its first attempt.
    std::int64_t Milliseconds = 0;
    bool Bad = false;  // a retry failed or a defect covers it
    std::int64_t ErrorLBA = 0;
    std::optional<Exception> Error;
    bool Logged = false;  // its error line
    bool Covers(std::int64_t first, std::int64_t last) const {
      return Open && first < First + Count && last >= First;
    }
    void ReadGood(std::int64_t first, std::int32_t count, std::int64_t milliseconds);
    bool Recovered() const { return !Bad && GoodCount == Count; }
  };

  // The failed block holds a defect: its error line goes to the log now.
  void MarkFailedBlockBad();
  // The walk moved on from the failed block: its cell, and its line when it recovered.
  void DecideFailedBlock();
  void AddCell(std::int64_t lba, std::int32_t count, BYTE cellClass);
  // Sends the cells collected so far.
  void FlushCells();
  // The LBAs its walk runs between: the range, or in a percentage test the first area's start
  // and the last one's end, when `areas` receives the areas.
  std::pair<std::int64_t, std::int64_t> Bounds(const TTesterLBAWalkParams& params,
                                               IKsDefectList* areas);
  // The run's chart page for this walker: the interrupted one when it continues, else new.
  void OpenChart(const TTesterLBAWalkParams& params, std::int64_t begin, std::int64_t end,
                 bool resumes);

  TTimingMapBatch FBatch;
  std::int32_t FPending = 0;
  // The walk's direction and the block of its last cell.
  bool FForward = true;
  std::optional<TLbaSpan> FLastCell;
  bool FFlushed = false;  // a first cell started the flush clock
  DWORD FLastFlush = 0;
  TBlockTiming FThresholds{};
  bool FProbePending = false;
  int FSearchDepth = 0;
  TCommandRole FRole = crBlock;  // of the last command
  std::int64_t FCommandFirst = 0;
  std::int32_t FCommandCount = 0;
  std::int64_t FFailedMilliseconds = 0;  // of the last command that failed
  TDateTime FWalkedBefore = 0;           // the walk's time before Continue resumed it
  TDateTime FPausedBefore = 0;           // the test's paused time when the walk began
  // The walk's first chart sample is measured from none before it: the page it goes on
  // drawing after an interruption kept the samples of the walk before.
  bool FFirstChartSample = false;
  DWORD FLastChartTick = 0;  // of the last sample sent
  TWalkLeftOver FLeftOver;
  TFailedBlock FFailed;
};

class TVerifyWalker : public TTesterLBAWalker {
 public:
  using TTesterLBAWalker::TTesterLBAWalker;
  BYTE GetKind() const override { return wkVerify; }
  void LogHeader(TTesterLBAWalkParams& params) override;

 protected:
  void DoBlock(std::int32_t count, std::int64_t lba) override;
};

// One block of copied data on its way to the copy thread.
class TCopyDataBuffer : public TThreadBuffer {
 public:
  using TThreadBuffer::TThreadBuffer;
  std::int64_t LBA = 0;
  std::int32_t Count = 0;
};

// Writes the blocks a read test posts to it onto the copy drive, in the order they came. A
// stop message posted after the blocks ends it once those are written.
class TCopyThread : public TInteractiveThread {
 public:
  static constexpr UINT WM_COPY_BLOCK = WM_USER + 123;  // LParam: a TCopyDataBuffer
  static constexpr UINT WM_COPY_STOP = WM_USER;

  TCopyThread(TEvent& copyEvent, TMutex& copyLock, TCopyThread*& ownerReference,
              TCustomDevice& drive, TTesterReports& workspace);

 protected:
  void ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  TCustomDevice& FDrive;
  TTesterReports& FWorkspace;
};

class TReadWalker : public TTesterLBAWalker {
 public:
  using TTesterLBAWalker::TTesterLBAWalker;
  ~TReadWalker() override;
  BYTE GetKind() const override { return wkRead; }
  void LogHeader(TTesterLBAWalkParams& params) override;

 protected:
  void SetParams(TLBAWalkParams& params) override;
  void BeforeWalk(TLBAWalkParams& params) override;
  void AfterWalk(TLBAWalkParams& params) override;
  void DoBlock(std::int32_t count, std::int64_t lba) override;

 private:
  void StartCopy(std::int32_t blockSize);
  void CopyBlock(std::int32_t count, std::int64_t lba);
  // Lets the copy thread write what is queued, then ends it and frees the copy drive.
  void StopCopy();

  storage::PageBuffer FReadBuffer;
  std::vector<BYTE> FExpected;
  bool FIntegrityTest = false;
  BYTE FWriteDataMode = 0;
  WORD FWritePattern = 0;
  bool FCopyToDisk = false;
  const TDriveDescription* FCopyTarget = nullptr;

  std::unique_ptr<TCustomDevice> FCopyDrive;
  std::unique_ptr<TSPTIDevice::TWriteAccess>
      FCopyAccess;  // the target is written for the whole copy
  std::unique_ptr<TThreadBuffersPull> FCopyPool;
  std::unique_ptr<TMutex> FCopyLock;
  std::unique_ptr<TEvent> FCopyEvent;
  std::unique_ptr<TCopyThread> FCopyThreadObject;
  TCopyThread* FCopyThread = nullptr;  // cleared by the copy thread when it ends
};

class TWriteWalker : public TTesterLBAWalker {
 public:
  using TTesterLBAWalker::TTesterLBAWalker;
  BYTE GetKind() const override { return wkWrite; }
  void LogHeader(TTesterLBAWalkParams& params) override;

 protected:
  void SetParams(TLBAWalkParams& params) override;
  void BeforeWalk(TLBAWalkParams& params) override;
  void AfterWalk(TLBAWalkParams& params) override;
  void DoBlock(std::int32_t count, std::int64_t lba) override;

 private:
  std::vector<BYTE> FWriteBuffer;
  BYTE FWriteDataMode = 0;
  WORD FWritePattern = 0;
};

// Writes pseudo-random data over a range, reads it back and compares the CRC-32 of both.
class TCacheTestWalker : public TTesterLBAWalker {
 public:
  using TTesterLBAWalker::TTesterLBAWalker;
  BYTE GetKind() const override { return wkCacheTest; }
  void Run(TTesterLBAWalkParams& params) override;
  // It starts again at its first LBA.
  std::int64_t BeginLBA(const TTesterLBAWalkParams& params) override {
    return params.CacheStartLBA;
  }
  bool Resumes(const TTesterLBAWalkParams&, std::int64_t) override { return false; }

 protected:
  void DoBlock(std::int32_t, std::int64_t) override {}
};
