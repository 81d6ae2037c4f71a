#include "common/ssThreads.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <future>

#include "common/ExceptionW.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Messages.h"
#include "platform/win32/ScopeExit.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Timing.h"

namespace {

// Static initialisation runs on the main thread; without an application this stands for it.
const std::thread::id kStartThread = std::this_thread::get_id();

}  // namespace

std::int64_t PerformanceFrequency() {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

std::int64_t PerformanceCounter() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

double PerformanceSeconds() {
  return static_cast<double>(PerformanceCounter()) / static_cast<double>(PerformanceFrequency());
}

std::int64_t MilliTicks() {
  const std::int64_t frequency = PerformanceFrequency();
  const std::int64_t counter = PerformanceCounter();
  // Whole seconds and the rest apart, so the product cannot overflow.
  return counter / frequency * 1000 + counter % frequency * 1000 / frequency;
}

TThread::~TThread() {
  Terminate();
  WaitFor();
}

void TThread::Start() {
  if (FThread.joinable() || FFinished) throw Exception("The thread has been started already");
  std::promise<DWORD> id;
  auto started = id.get_future();
  {
    std::lock_guard lock(FStartLock);
    FThread = std::thread([this, &id] {
      id.set_value(GetCurrentThreadId());
      Run();
    });
  }
  FThreadID = started.get();
}

void TThread::WaitFor() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void TThread::Run() {
  // Start has stored the std::thread once it lets go of the lock.
  { std::lock_guard lock(FStartLock); }
  try {
    Execute();
  } catch (...) {
    FFatalException = std::current_exception();
  }
  FFinished = true;
  if (FreeOnTerminate) {
    FThread.detach();
    delete this;  // the thread owns itself; nothing of it is used after this
  }
}

bool TThread::IsMainThread() {
  if (QCoreApplication* application = QCoreApplication::instance())
    return QThread::currentThread() == application->thread();
  return std::this_thread::get_id() == kStartThread;
}

void TThread::Synchronize(const std::function<void()>& method) {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application || IsMainThread()) {
    method();
    return;
  }
  std::exception_ptr failure;
  QMetaObject::invokeMethod(
      application,
      [&] {
        try {
          method();
        } catch (...) {
          failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (failure) std::rethrow_exception(failure);
}

void TEventThread::SignalFinish() {
  if (FFinishEvent) FFinishEvent->SetEvent();
}

bool TEventThread::WaitForFinish(DWORD timeout) {
  return FFinishEvent && WaitHandle(FFinishEvent->Handle(), timeout);
}

bool TEventThread::WaitHandle(HANDLE handle, DWORD timeout) {
  const DWORD result = WaitForSingleObject(handle, timeout);
  if (result == WAIT_FAILED) RaiseLastOSError();
  return result == WAIT_OBJECT_0;
}

void TEventThread::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  Win32Check(PostThreadMessage(ThreadID(), message, wParam, lParam));
}

bool TEventThread::WaitEventProcessingMessages(TEvent& event, DWORD timeout, DWORD poll) {
  // The machine's time, also under a test's manual clock: it bounds how long the window waits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  while (!event.WaitFor(poll)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ProcessMessages();
  }
  return true;
}

void TSafeThread::Execute() {
  std::exception_ptr failure;
  try {
    DoWork();
  } catch (...) {
    failure = std::current_exception();
  }
  if (FOwnerMutex && FClearOwnerReference) {
    TMutexLock lock(*FOwnerMutex);
    FClearOwnerReference();
  }
  SignalFinish();
  if (failure) std::rethrow_exception(failure);
}

void TInteractiveThread::DoWork() {
  MSG message;
  PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE);
  SignalFinish();
  const TScopeExit finish([this] {
    FState = tsFinishing;
    OnFinish();
    SignalFinish();
  });

  OnStart();
  bool idle = true;
  while (!Terminated()) {
    FState = tsWaiting;
    if (idle) {
      if (!PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        FState = tsIdle;
        idle = Idle();
        continue;
      }
    } else if (GetMessage(&message, nullptr, 0, 0) == -1) {
      continue;
    }
    try {
      FState = tsHandling;
      ProcessMessage(message.message, message.wParam, message.lParam);
      FState = tsIdle;
      idle = Idle();
    } catch (const Exception& e) {
      FState = tsHandlingException;
      if (!HandleException(e)) Terminate();
    }
  }
}

void TLifeThread::Execute() {
  try {
    DoWork();
  } catch (const ExceptionW& e) {
    FErrorMessage = e.MessageW();
    FError = true;
  } catch (const std::exception& e) {
    FErrorMessage = Utf8ToWide(e.what());
    FError = true;
  } catch (...) {
    FErrorMessage = u"The work failed with an error of unknown kind";
    FError = true;
  }
  // Without an application the loop in Run waits for a thread message; it is posted before
  // the flag is set, so Run finds it to take away once it sees the flag.
  if (!QCoreApplication::instance()) PostThreadMessage(FRunner, WM_USER, 0, 0);
  // Setting the flag on the main thread wakes its event loop in Run.
  try {
    Synchronize([this] { FDone = true; });
  } catch (...) {
    FDone = true;
  }
}

void TLifeThread::Run() {
  if (!IsMainThread()) throw Exception("TLifeThread.Run is not permited to call in work thread");
  FDone = false;
  FError = false;
  FRunner = GetCurrentThreadId();
  MSG message;
  PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue the wake-up message reaches
  Start();
  while (!FDone) HandleMessage();
  if (!QCoreApplication::instance()) PeekMessage(&message, nullptr, WM_USER, WM_USER, PM_REMOVE);
  WaitFor();
  if (FError) throw ExceptionW(FErrorMessage);
}
