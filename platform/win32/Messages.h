// Window handles and window messages over Qt. An HWND names a live QObject; messages posted or
// sent to it reach its window procedure on the object's thread. Worker threads without windows
// get a thread message queue of their own (PostThreadMessage, GetMessage, PeekMessage).
//
// Threads: a window belongs to the thread of its QObject, which must run a Qt event loop (in
// practice the main thread) for posted messages to arrive. A sent message from another thread
// waits for the handler; while it waits, the sending thread handles messages that other threads
// send to its own windows, so two threads that send to each other do not deadlock. A thread
// blocked elsewhere (in a wait on an event, say) handles no sent messages, as on Windows.
#pragma once

#include <memory>
#include <string_view>

#include "platform/win32/Errors.h"
#include "platform/win32/Types.h"

class QObject;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MDIACTIVATE = 0x0222;
constexpr UINT WM_DRAWCLIPBOARD = 0x0308;
constexpr UINT WM_CHANGECBCHAIN = 0x030D;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// WM_SIZE wParam.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// PeekMessage options.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
};

// The receiver of a window's messages, called on the window's thread.
class WindowProcedure {
 public:
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;

 protected:
  ~WindowProcedure() = default;
};

// Gives `object` a window handle, or returns the one it has, and sets the procedure that
// receives its messages (nullptr: DefWindowProc). The class name is kept from the first
// registration; empty means the object's C++ class name. The handle dies with the object; a
// class that is itself the procedure unregisters in its destructor, before its members go.
HWND RegisterWindow(QObject* object, WindowProcedure* procedure, std::string_view className = {});
// From now on the handle names nothing; messages still queued for it are dropped and senders
// waiting on it get 0 with ERROR_INVALID_WINDOW_HANDLE.
void UnregisterWindow(HWND window);
// The handle of `object`, registering it without a procedure when it has none.
HWND WindowHandle(QObject* object);
// The object a handle names; nullptr with ERROR_INVALID_WINDOW_HANDLE when it names none.
QObject* WindowObject(HWND window);
BOOL IsWindow(HWND window);

// WM_CLOSE closes a widget; every other message is answered 0.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Queues the message for the window's thread. window nullptr: a thread message to the caller.
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Runs the window's procedure and returns its result: directly on the window's thread, else
// by waiting for the window's thread to run it. A failure returns 0 and sets the last error.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

DWORD GetCurrentThreadId();
// ERROR_INVALID_THREAD_ID when the thread has no message queue (it never called PeekMessage,
// GetMessage or WaitMessage) or has ended its loop.
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// The calling thread's queue; the first call of these three creates it. window and the range
// filter the messages (0, 0: all). GetMessage returns 0 for WM_QUIT, -1 on a bad window.
BOOL GetMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
BOOL PeekMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage);
BOOL WaitMessage();
// WM_QUIT into the caller's queue; on the application's thread it also ends the Qt event loop.
void PostQuitMessage(int exitCode);

// Widgets only: other objects answer FALSE.
BOOL ShowWindow(HWND window, int command);
BOOL SetForegroundWindow(HWND window);
// The first window of this process with the class name and title (nullptr: any; names compare
// without letter case, titles exactly). A widget's title is its window title, other windows
// have none.
HWND FindWindowA(LPCSTR className, LPCSTR windowName);

// Lets a long operation keep the windows alive: handles the calling thread's pending events
// and sent messages, and returns.
void ProcessMessages();
// Waits until at least one event arrives for the calling thread and handles what is pending.
void HandleMessage();

// An object with a hidden window of its own: messages to Handle() reach WindowProc on the
// thread that created the window. Descendants override WindowProc; FindWindowA finds the
// window by the class name given to CreateHandle. Create and destroy it on one thread.
class MessageWindow : public WindowProcedure {
 public:
  MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;
  virtual ~MessageWindow();  // destroys the window

  // Creates the window unless there is one; returns its handle.
  HWND CreateHandle(std::string_view className);
  void DestroyHandle();
  HWND Handle() const { return FHandle; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  std::unique_ptr<QObject> FObject;  // the hidden window's object
  HWND FHandle = nullptr;
};
