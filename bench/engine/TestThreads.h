// The thread of a surface test: TTesterThread holds the bond to the window (its reports,
// its drive, the pause event, timing and logging); TLBAWalkerThread owns the walkers of the
// run in the chosen order and the run they share (TTestRun: the run's defect list, its chart
// page and the continuation data); TMultyTests, the thread Run and Continue start, picks the
// walker class of each operation. The thread frees itself when it ends.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bench/engine/TestRun.h"
#include "bench/engine/TestWalkers.h"
#include "bench/engine/TesterHost.h"
#include "common/ssThreads.h"

class TTesterThread : public TSafeThread, public TTestRunThread {
 public:
  explicit TTesterThread(TTesterHost& host);
  ~TTesterThread() override;

  // Running is the pause event's set state.
  void ReleasePause() { FPauseEvent.SetEvent(); }
  void Pause() { FPauseEvent.ResetEvent(); }
  // On the test's thread: waits while the test is paused and logs how long it stood. Paused
  // time is no test time: the durations and the chart's rates leave it out.
  void WaitIfPaused() override;
  // The thread stands in a pause now.
  bool StandsPaused() const { return FStandsPaused; }
  // The milliseconds the test stood paused so far, and the same as a time span.
  std::int64_t PausedMilliseconds() const override { return FPausedMilliseconds; }
  TDateTime PausedTime() const;

  // The frozen duration once the test ended, else the time since it started, less the time it
  // stood paused; a continued test's includes the time before its interruption.
  TDateTime GetDuration() const override;
  // "Name........ : Value" lines of the log.
  void LogParam(const std::string& name, const std::string& value);

  bool Terminated() const override { return TSafeThread::Terminated(); }
  void Terminate() override { TSafeThread::Terminate(); }
  bool Failed() const override { return FFailed; }
  void SetFailed() override { FFailed = true; }

  TTesterHost& Host() const { return FHost; }
  TTesterReports& Workspace() const { return FHost.Workspace(); }

  virtual std::string GetTestName() { return "NONE"; }

 protected:
  // Initialises COM for the thread, then StartTest, Run and FinishTest; a failure is logged.
  void DoWork() override;
  virtual void LogStart();
  virtual void LogStop();
  // The test's start and end (TThread::Start starts the thread itself).
  virtual void StartTest();
  virtual void FinishTest();
  virtual void Run() {}
  // Lets go of the thread's COM objects while COM is still initialised.
  virtual void ReleaseObjects() {}
  // The time the test ran before it was interrupted and continued by this thread.
  void SetTimeBefore(TDateTime time) { FTimeBefore = time; }

 private:
  TTesterHost& FHost;
  TDateTime FStartTime = 0;
  TDateTime FTimeBefore = 0;
  TDateTime FDuration = 0;
  std::atomic<bool> FFailed{false};
  TEvent FPauseEvent;
  std::atomic<bool> FStandsPaused{false};
  std::int64_t FPausedMilliseconds = 0;  // only the test's thread touches it
};

class TLBAWalkerThread : public TTesterThread {
 public:
  static constexpr int kSlots = 4;

  TLBAWalkerThread(TTesterHost& host, bool continuing);
  ~TLBAWalkerThread() override;

  // From the main thread, under the window's lock: the running walker moves by `amount`.
  void RequestJump(std::int64_t amount);

  // What the walkers share of the run.
  TTestRun& WalkerRun() { return FRun; }
  // Sectors per block: the drive's largest transfer, for a copy also the target's.
  virtual std::int32_t GetMaxBlockSize();

 protected:
  void Run() override;
  void LogStart() override;
  void LogStop() override;
  // Shows the counter of the defects a Continue took over.
  void StartTest() override;
  void ReleaseObjects() override;
  virtual std::unique_ptr<TTesterLBAWalker> GetWalkerClass(BYTE kind) = 0;
  // Makes the walkers of the operation list and fills the shared parameters; called by the
  // constructor of the class that knows the walker classes.
  void CreateWalkers();
  TTesterLBAWalker* RunningWalker() const { return FRunning.load(); }
  const std::array<std::unique_ptr<TTesterLBAWalker>, kSlots>& Walkers() const { return FWalkers; }

 private:
  void RunWalker(TTesterLBAWalker& walker, bool first);
  // The slot of the walker that runs first: the interrupted one when continuing, else the
  // first; -1 when there is none.
  int FirstSlot() const;
  // The first sector a continued test walks; none when no walker has anything left to walk.
  std::optional<std::int64_t> ContinuationLBA() const;
  // Hands the continuation data to the window, on the main thread.
  void StoreContinuation(TContinuation continuation);

  TTesterLBAWalkParams& FParams;
  TTestRun FRun;
  std::array<std::unique_ptr<TTesterLBAWalker>, kSlots> FWalkers;
  std::atomic<TTesterLBAWalker*> FRunning{nullptr};
  bool FStoppedOnError = false;  // a walker met an error with Stop on error set
};

class TMultyTests : public TLBAWalkerThread {
 public:
  // Makes the thread (suspended) with the run's walkers; the caller keeps the pointer in the
  // window's thread reference and starts it. It frees itself when it ends.
  static TMultyTests* Create(TTesterHost& host, bool continuing);

  std::string GetTestName() override;

 protected:
  std::unique_ptr<TTesterLBAWalker> GetWalkerClass(BYTE kind) override;

 private:
  TMultyTests(TTesterHost& host, bool continuing);
};
