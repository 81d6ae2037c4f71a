// The millisecond clock that times drive commands, and the worker-thread bases: a thread that
// signals a finish event, one that clears its owner's reference under the owner's mutex, one
// with a message loop of its own, and one the main thread runs like a blocking call.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "common/ssFSMemory.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Types.h"

// The high-resolution counter and its frequency.
std::int64_t PerformanceFrequency();
std::int64_t PerformanceCounter();
double PerformanceSeconds();
// Milliseconds of the performance counter, 64 bits wide, so a long test never sees it wrap;
// a command's time is the difference of two readings.
std::int64_t MilliTicks();

// A worker thread over std::thread. It runs Execute once Start is called; a failure that
// leaves Execute is kept as FatalException. A thread with FreeOnTerminate set frees itself
// when Execute has returned, and its creator must not touch it after that.
class TThread {
 public:
  TThread() = default;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // Asks the thread to end and waits for it.
  virtual ~TThread();

  // Once; a second start raises.
  void Start();
  void Terminate() noexcept { FTerminated = true; }
  bool Terminated() const noexcept { return FTerminated; }
  bool Finished() const noexcept { return FFinished; }
  void WaitFor();
  // The id that PostThreadMessage takes; valid once Start has returned.
  DWORD ThreadID() const noexcept { return FThreadID; }
  std::exception_ptr FatalException() const { return FFatalException; }

  bool FreeOnTerminate = false;

  // Runs the method on the main thread and waits for it; on the main thread (or without an
  // application) it runs in place. The method's failure is raised in the caller.
  static void Synchronize(const std::function<void()>& method);
  static bool IsMainThread();

 protected:
  virtual void Execute() = 0;

 private:
  void Run();

  std::thread FThread;
  std::mutex FStartLock;  // held while Start hands the thread its std::thread object
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  DWORD FThreadID = 0;
  std::exception_ptr FFatalException;
};

// A thread that sets a finish event when it ends. The event belongs to the creator.
class TEventThread : public TThread {
 public:
  explicit TEventThread(TEvent* finishEvent) : FFinishEvent(finishEvent) {}

  void SignalFinish();
  // True when the finish event was signalled within the time-out.
  bool WaitForFinish(DWORD timeout);
  // The same for any handle; a failed wait raises the Win32 error.
  static bool WaitHandle(HANDLE handle, DWORD timeout);
  // Posts a thread message to this thread; a failure raises the Win32 error.
  void PostMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // For the main thread: waits on the event in slices of `poll` ms and handles the pending
  // messages between them; false once more than `timeout` ms have passed.
  static bool WaitEventProcessingMessages(TEvent& event, DWORD timeout, DWORD poll);

 private:
  TEvent* FFinishEvent;
};

// A thread owned by an object that keeps a reference to it: when the work ends, also by a
// failure, the owner's reference is cleared under the owner's mutex before the finish event
// is set, so an owner holding its mutex can test the reference and then wait on the event.
class TSafeThread : public TEventThread {
 public:
  // clearOwnerReference sets the owner's variable to nothing; it runs only when both it and
  // the owner's mutex are given.
  TSafeThread(TEvent* finishEvent, std::function<void()> clearOwnerReference, TMutex* ownerMutex)
      : TEventThread(finishEvent),
        FClearOwnerReference(std::move(clearOwnerReference)),
        FOwnerMutex(ownerMutex) {}

 protected:
  virtual void DoWork() = 0;
  void Execute() final;

 private:
  std::function<void()> FClearOwnerReference;
  TMutex* FOwnerMutex;
};

// A thread with a message loop of its own, fed with thread messages. It sets the finish event
// once its queue exists (the creator waits for that before posting) and again when it ends.
// To end it, terminate it and post any message to wake it; a quit message does not end it.
class TInteractiveThread : public TSafeThread {
 public:
  enum TState : BYTE {
    tsWaiting = 1,
    tsHandling = 2,
    tsIdle = 3,
    tsFinishing = 4,
    tsHandlingException = 5,
  };

  using TSafeThread::TSafeThread;
  TState State() const noexcept { return FState; }

 protected:
  void DoWork() override;
  virtual void OnStart() {}
  virtual void OnFinish() {}
  // True to keep running after a failure of the suite's exception class while a message was
  // handled; false terminates the thread. Other failures end the loop at once.
  virtual bool HandleException(const Exception&) { return false; }
  virtual void ProcessMessage(UINT, WPARAM, LPARAM) {}
  // True to be called again before the thread waits for the next message.
  virtual bool Idle() { return false; }

 private:
  std::atomic<TState> FState{tsWaiting};
};

// A short worker that the main thread runs as if it were a blocking call: Run keeps the
// windows alive until the work has ended and raises its failure again in the caller.
class TLifeThread : public TThread {
 public:
  // Main thread only; raises an ExceptionW with the message of the work's failure, whatever
  // the work raised, and returns also where no application runs an event loop.
  void Run();

 protected:
  virtual void DoWork() = 0;
  void Execute() final;

 private:
  std::atomic<bool> FDone{false};
  bool FError = false;
  std::u16string FErrorMessage;
  DWORD FRunner = 0;  // the thread in Run
};
