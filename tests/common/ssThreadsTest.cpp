#include "common/ssThreads.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/ExceptionW.h"
#include "platform/win32/ManualClock.h"
#include "platform/win32/Messages.h"
#include "tests/common/FunctionLifeThread.h"
#include "tests/support/EventWait.h"

namespace {

TEST(WaitEventProcessingMessages, ReturnsWhetherTheEventCame) {
  TEvent event("", true);
  event.SetEvent();
  EXPECT_TRUE(TEventThread::WaitEventProcessingMessages(event, kWatchdogMs, 10));
  event.ResetEvent();
  EXPECT_FALSE(TEventThread::WaitEventProcessingMessages(event, 20, 5));
  // A test's held clock stands still: the machine's time still ends the wait.
  TManualClock clock;
  clock.Hold();
  const TWatchdog watchdog("a wait on a held clock");
  EXPECT_FALSE(TEventThread::WaitEventProcessingMessages(event, 20, 5));
}

TEST(TLifeThread, RaisesTheWorkFailureInTheCaller) {
  FunctionLifeThread fails([] { throw ExceptionW(u"Не удалось \U0001F4BE"); });
  try {
    fails.Run();
    FAIL() << "the failure must reach the caller";
  } catch (const ExceptionW& e) {
    EXPECT_EQ(e.MessageW(), u"Не удалось \U0001F4BE");
    EXPECT_TRUE(fails.Finished());
  }

  FunctionLifeThread plain([] { throw Exception("Scan failed"); });
  EXPECT_THROW(plain.Run(), ExceptionW);

  bool ran = false;
  FunctionLifeThread works([&] { ran = true; });
  works.Run();
  EXPECT_TRUE(ran);
}

TEST(TLifeThread, AFailureOfAnyKindReturnsFromRun) {
  FunctionLifeThread number([] { throw 42; });
  EXPECT_THROW(number.Run(), ExceptionW);
  FunctionLifeThread library([] { throw std::runtime_error("out of range"); });
  try {
    library.Run();
    FAIL() << "the failure must reach the caller";
  } catch (const ExceptionW& e) {
    EXPECT_EQ(e.MessageW(), u"out of range");
  }
}

TEST(TLifeThread, RefusesToRunFromAWorker) {
  FunctionLifeThread work([] {});
  std::string message;
  std::thread([&] {
    try {
      work.Run();
    } catch (const Exception& e) {
      message = e.Message();
    }
  }).join();
  EXPECT_EQ(message, "TLifeThread.Run is not permited to call in work thread");
  EXPECT_FALSE(work.Started());
}

class FunctionSafeThread : public TSafeThread {
 public:
  FunctionSafeThread(TEvent* event, std::function<void()> clear, TMutex* mutex,
                     std::function<void()> work)
      : TSafeThread(event, std::move(clear), mutex), FWork(std::move(work)) {}
  ~FunctionSafeThread() override { WaitFor(); }

 protected:
  void DoWork() override { FWork(); }

 private:
  std::function<void()> FWork;
};

TEST(TSafeThread, ClearsTheOwnerReferenceBeforeSignalling) {
  for (bool fails : {false, true}) {
    TEvent finished("", true);
    TMutex ownerMutex("");
    TSafeThread* reference = nullptr;
    FunctionSafeThread thread(
        &finished, [&] { reference = nullptr; }, &ownerMutex,
        [fails] {
          if (fails) throw Exception("work failed");
        });
    reference = &thread;
    thread.Start();
    ASSERT_TRUE(thread.WaitForFinish(INFINITE));
    EXPECT_EQ(reference, nullptr) << fails;
    thread.WaitFor();
    EXPECT_EQ(static_cast<bool>(thread.FatalException()), fails);
  }
}

TEST(TSafeThread, WithoutOwnerMutexLeavesTheReference) {
  TEvent finished("", true);
  FunctionSafeThread* reference = nullptr;
  FunctionSafeThread thread(
      &finished, [&] { reference = nullptr; }, nullptr, [] {});
  reference = &thread;
  thread.Start();
  ASSERT_TRUE(thread.WaitForFinish(INFINITE));
  EXPECT_EQ(reference, &thread);
}

// Records what its loop sees; message 13 fails, message 2 is the last one.
class RecordingThread : public TInteractiveThread {
 public:
  RecordingThread(TEvent* event, bool keepRunning)
      : TInteractiveThread(event, {}, nullptr), FKeepRunning(keepRunning) {}
  ~RecordingThread() override { WaitFor(); }
  std::vector<std::string> FEvents;
  TEvent FLastHandled{"", true};

 protected:
  void OnStart() override { FEvents.push_back("start"); }
  void OnFinish() override { FEvents.push_back("finish"); }
  void ProcessMessage(UINT message, WPARAM wParam, LPARAM) override {
    if (message < WM_USER) return;  // a wake-up call
    if (message == WM_USER + 13) throw Exception("bad message");
    FEvents.push_back(std::to_string(message - WM_USER) + ":" + std::to_string(wParam));
    if (message == WM_USER + 2) FLastHandled.SetEvent();
  }
  bool HandleException(const Exception& e) override {
    FEvents.push_back(e.Message());
    return FKeepRunning;
  }

 private:
  bool FKeepRunning;
};

TEST(TInteractiveThread, HandlesThreadMessagesInOrder) {
  for (bool keepRunning : {true, false}) {
    TEvent event("", false);
    RecordingThread thread(&event, keepRunning);
    thread.Start();
    ASSERT_TRUE(thread.WaitForFinish(kWatchdogMs));  // its queue exists now
    thread.PostMessage(WM_USER + 1, 10, 0);
    thread.PostMessage(WM_USER + 13, 0, 0);
    if (keepRunning) {
      thread.PostMessage(WM_USER + 2, 20, 0);
      // The loop now waits for a message: the owner ends it by terminating and waking it. The
      // thread may have left its loop before the wake-up arrives, so that post may fail.
      ASSERT_TRUE(thread.FLastHandled.WaitFor(kWatchdogMs));
      thread.Terminate();
      PostThreadMessage(thread.ThreadID(), 0, 0, 0);
    }
    ASSERT_TRUE(thread.WaitForFinish(kWatchdogMs));
    thread.WaitFor();
    EXPECT_EQ(thread.State(), TInteractiveThread::tsFinishing);
    const std::vector<std::string> expected =
        keepRunning ? std::vector<std::string>{"start", "1:10", "bad message", "2:20", "finish"}
                    : std::vector<std::string>{"start", "1:10", "bad message", "finish"};
    EXPECT_EQ(thread.FEvents, expected) << keepRunning;
    // A thread that has ended has no queue left to post to.
    try {
      thread.PostMessage(WM_USER + 2, 20, 0);
      ADD_FAILURE() << "posting to an ended thread must fail";
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode(), ERROR_INVALID_THREAD_ID);
    }
  }
}

TEST(TThread, SynchronizeRunsOnTheMainThread) {
  TEvent finished("", true);
  bool onMain = false;
  FunctionSafeThread thread(&finished, {}, nullptr, [&] {
    TThread::Synchronize([&] { onMain = TThread::IsMainThread(); });
  });
  thread.Start();
  EXPECT_TRUE(TEventThread::WaitEventProcessingMessages(finished, kWatchdogMs, 10));
  EXPECT_TRUE(onMain);
}

}  // namespace
