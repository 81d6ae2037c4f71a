/*
 * Tests the window-message layer over the Qt event loop. MessageWindow subclasses get handles from
 * CreateHandle, and QObjects and widgets get them from WindowHandle. SendMessage from another
 * thread runs the procedure on the window's thread while that thread pumps events, and PostMessage
 * queues messages until ProcessMessages delivers them. A destroyed handle fails with
 * ERROR_INVALID_WINDOW_HANDLE and is not handed out again. The ThreadMessagesTest cases cover
 * per-thread queues read through PeekMessage and GetMessage and fed by PostThreadMessage.
 */
#include "platform/win32/Messages.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QWidget>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/win32/Errors.h"
#include "tests/platform/win32/TestApplication.h"

namespace {

// A hidden window that records the messages it gets and the thread that ran them.
class Recorder : public MessageWindow {
 public:
  // Optional reply for each test; when it is empty the procedure answers 0.
  std::function<LRESULT(UINT, WPARAM, LPARAM)> onMessage;
  std::vector<UINT> messages;
  // Id of the thread that handled the latest message; 0 until one arrives.
  DWORD thread = 0;

  // Every message is recorded before the reply is computed, so tests can compare both the order
  // and the thread that handled it.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    messages.push_back(message);
    thread = GetCurrentThreadId();
    return onMessage ? onMessage(message, wParam, lParam) : 0;
  }
};

class MessagesTest : public ::testing::Test {
 protected:
  // Runs the main thread's event loop until `work`, on a worker thread, has finished.
  static void RunWhileWorking(const std::function<void()>& work) {
    // The loop runs on the calling thread, which owns the windows under test, so messages sent to
    // them from the worker are handled here.
    QEventLoop loop;
    std::thread worker([&] {
      work();
      // The quit is queued to the loop's thread, so even if work ends before exec() starts, the
      // quit is delivered once the loop runs and the test cannot hang.
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // The main thread must keep pumping while the worker is blocked in SendMessage; otherwise
    // nothing would run the handler.
    loop.exec();
    worker.join();
  }
};

TEST_F(MessagesTest, SendFromWorkerRunsHandlerOnWindowThreadAndReturnsItsResult) {
  Recorder window;
  const HWND handle = window.CreateHandle("TestWnd");
  window.onMessage = [](UINT, WPARAM wParam, LPARAM lParam) { return LRESULT(wParam + lParam); };

  LRESULT result = 0;
  std::vector<UINT> handledWhenReturned;
  RunWhileWorking([&] {
    // The worker blocks until the main thread has run the handler and returned 40 + 2 = 42.
    result = SendMessage(handle, WM_USER + 2, 40, 2);
    // Copied right after SendMessage returns, which proves the handler had already run by then.
    handledWhenReturned = window.messages;
  });

  EXPECT_EQ(result, 42);
  EXPECT_EQ(handledWhenReturned, std::vector<UINT>{WM_USER + 2});
  // The window was created on the test thread, so the handler must have run there and not on the
  // worker.
  EXPECT_EQ(window.thread, GetCurrentThreadId());
}

TEST_F(MessagesTest, SendsBetweenTwoWaitingThreadsDoNotDeadlock) {
  Recorder mainWindow;
  const HWND mainHandle = mainWindow.CreateHandle("MainWnd");
  std::promise<HWND> workerHandle;
  std::shared_future<HWND> workerWindow = workerHandle.get_future().share();
  // The main window answers by asking the worker's window, whose thread is waiting on us.
  mainWindow.onMessage = [&](UINT, WPARAM, LPARAM) {
    // workerWindow.get() waits until the worker has published its window. The nested send only
    // finishes if the worker, itself blocked in SendMessage, still handles messages sent to its
    // own window.
    return SendMessage(workerWindow.get(), WM_USER + 7, 0, 0) + 1;
  };

  LRESULT result = 0;
  DWORD workerThread = 0, workerRanOn = 0;
  RunWhileWorking([&] {
    Recorder window;
    window.onMessage = [](UINT, WPARAM, LPARAM) { return LRESULT(41); };
    // The handle is published only after CreateHandle, and the main window's handler waits on it.
    workerHandle.set_value(window.CreateHandle("WorkerWnd"));
    workerThread = GetCurrentThreadId();
    // The main handler asks the worker window for 41 and adds 1, giving 42, while this thread is
    // still waiting here.
    result = SendMessage(mainHandle, WM_USER + 1, 0, 0);
    workerRanOn = window.thread;
  });

  EXPECT_EQ(result, 42);
  // The nested message ran on the worker thread itself, not on the main thread.
  EXPECT_EQ(workerRanOn, workerThread);
}

TEST_F(MessagesTest, PostedMessagesArriveInPostingOrderOnlyThroughTheEventLoop) {
  Recorder window;
  const HWND handle = window.CreateHandle("TestWnd");

  // Three posts from the window's own thread.
  for (UINT n = 1; n <= 3; ++n) ASSERT_TRUE(PostMessage(handle, WM_USER + n, 0, 0));
  std::thread([&] {
    // Three more from another thread, which is joined before anything is delivered.
    for (UINT n = 4; n <= 6; ++n) PostMessage(handle, WM_USER + n, 0, 0);
  }).join();
  // Posting alone delivers nothing, not even on the window's own thread.
  EXPECT_TRUE(window.messages.empty());

  // ProcessMessages delivers the messages in the order they were posted, so all three from this
  // thread come before those of the later thread.
  ProcessMessages();
  EXPECT_EQ(window.messages, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4,
                                                WM_USER + 5, WM_USER + 6}));
}

TEST_F(MessagesTest, DestroyedWindowHandleFailsCleanly) {
  auto window = std::make_unique<Recorder>();
  const HWND handle = window->CreateHandle("TestWnd");
  ASSERT_TRUE(PostMessage(handle, WM_USER, 0, 0));
  auto object = std::make_unique<QObject>();
  // A plain QObject also gets a handle that IsWindow accepts.
  const HWND objectHandle = WindowHandle(object.get());
  ASSERT_TRUE(IsWindow(objectHandle));

  // Both owners are destroyed while a WM_USER is still queued for the first window.
  window.reset();
  object.reset();
  ProcessMessages();  // the message queued for the destroyed window reaches nobody

  for (HWND gone : {handle, objectHandle}) {
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_EQ(WindowObject(gone), nullptr);
    // The code is reset before each call so that a stale error cannot satisfy the check.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(PostMessage(gone, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    SetLastError(ERROR_SUCCESS);
    // A send to a dead handle gives 0 and sets the same error as the post.
    EXPECT_EQ(SendMessage(gone, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  }
  // The same failure must also hold when the send comes from another thread.
  RunWhileWorking([&] {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SendMessage(handle, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  });
  // A procedure may destroy its own window; what was queued behind goes nowhere.
  Recorder closing;
  const HWND closingHandle = closing.CreateHandle("TestWnd");
  closing.onMessage = [&](UINT, WPARAM, LPARAM) {
    // The window is destroyed from inside its own procedure, while the first message is being
    // handled.
    closing.DestroyHandle();
    return LRESULT(0);
  };
  PostMessage(closingHandle, WM_USER + 1, 0, 0);
  PostMessage(closingHandle, WM_USER + 2, 0, 0);
  ProcessMessages();
  // Only the first post arrived; the second was dropped together with the window.
  EXPECT_EQ(closing.messages, std::vector<UINT>{WM_USER + 1});
  EXPECT_FALSE(IsWindow(closingHandle));
  // A new window never gets a dead window's handle.
  Recorder next;
  EXPECT_NE(next.CreateHandle("TestWnd"), handle);
}

TEST_F(MessagesTest, FindWindowByClassAndTitle) {
  Recorder hidden;
  const HWND handle = hidden.CreateHandle("PrfSyncroWnd_111");
  // Class names match without regard to case, and a null or an empty title both match this window.
  EXPECT_EQ(FindWindowA("prfsyncrownd_111", nullptr), handle);
  EXPECT_EQ(FindWindowA("PrfSyncroWnd_111", ""), handle);
  hidden.DestroyHandle();
  // After DestroyHandle the class no longer finds anything.
  EXPECT_EQ(FindWindowA("PrfSyncroWnd_111", nullptr), nullptr);

  QWidget form;
  form.setWindowTitle("Bench");
  const HWND formHandle = WindowHandle(&form);
  // With a null class, a widget is found by its window title.
  EXPECT_EQ(FindWindowA(nullptr, "Bench"), formHandle);
  EXPECT_EQ(FindWindowA(nullptr, "Other"), nullptr);
}

TEST_F(MessagesTest, WidgetWindowsShowAndCloseThroughMessages) {
  QWidget form;
  const HWND handle = WindowHandle(&form);
  // FALSE means the widget was hidden before the call; it is shown afterwards.
  EXPECT_FALSE(ShowWindow(handle, SW_SHOW));
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(SetForegroundWindow(handle));
  SendMessage(handle, WM_CLOSE, 0, 0);  // no procedure: the default closes the widget
  EXPECT_FALSE(form.isVisible());

  QObject plain;
  // A handle of a plain QObject has nothing to show.
  EXPECT_FALSE(ShowWindow(WindowHandle(&plain), SW_SHOW));
}

TEST(ThreadMessagesTest, QueueOfTheCallingThread) {
  std::thread([] {
    MSG msg{};
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));  // creates the queue
    const DWORD self = GetCurrentThreadId();
    ASSERT_TRUE(PostThreadMessage(self, WM_USER + 1, 10, 20));
    ASSERT_TRUE(PostThreadMessage(self, WM_USER + 5, 0, 0));

    // A filter of WM_USER + 5 to WM_USER + 5 takes that message out ahead of the earlier one.
    EXPECT_TRUE(PeekMessage(&msg, nullptr, WM_USER + 5, WM_USER + 5, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 5);
    // PM_NOREMOVE only peeks, so the following PM_REMOVE still gets WM_USER + 1.
    EXPECT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1);
    EXPECT_EQ(msg.wParam, 10u);
    EXPECT_EQ(msg.lParam, 20);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));

    PostQuitMessage(3);
    // GetMessage returns FALSE for WM_QUIT and carries the code 3 in wParam.
    EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
  }).join();
}

TEST(ThreadMessagesTest, WorkerLoopGetsThreadMessagesUntilQuit) {
  std::promise<DWORD> ready;
  std::vector<UINT> got;
  WPARAM quitCode = 0;
  std::thread worker([&] {
    MSG msg{};
    // The queue is created before the id is published; without it PostThreadMessage would be
    // refused, as the last test shows.
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
    ready.set_value(GetCurrentThreadId());
    while (GetMessage(&msg, nullptr, 0, 0) > 0) got.push_back(msg.message);
    quitCode = msg.wParam;
  });
  const DWORD id = ready.get_future().get();
  EXPECT_TRUE(PostThreadMessage(id, WM_USER + 123, 0, 0));
  EXPECT_TRUE(PostThreadMessage(id, WM_USER, 0, 0));
  // A posted WM_QUIT ends the loop just as PostQuitMessage does, carrying 7.
  EXPECT_TRUE(PostThreadMessage(id, WM_QUIT, 7, 0));
  worker.join();

  EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 123, WM_USER}));
  EXPECT_EQ(quitCode, 7u);
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(PostThreadMessage(id, WM_USER, 0, 0));  // the thread and its queue are gone
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST(ThreadMessagesTest, ThreadWithoutQueueRefusesThreadMessages) {
  std::promise<DWORD> started;
  std::promise<void> tried;
  std::thread worker([&] {
    started.set_value(GetCurrentThreadId());
    // The thread stays alive without ever creating a queue, so the refusal comes from the missing
    // queue and not from a finished thread.
    tried.get_future().wait();
  });
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(PostThreadMessage(started.get_future().get(), WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  tried.set_value();
  worker.join();
}

}  // namespace
