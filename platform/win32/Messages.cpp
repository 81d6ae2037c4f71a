#include "platform/win32/Messages.h"

#include <strings.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/win32/Errors.h"
#include "platform/win32/ScopeExit.h"

namespace {

DWORD MessageTime() {
  using namespace std::chrono;
  return static_cast<DWORD>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

class SendRecord;

// The message state of one thread: its thread message queue, and the messages other threads
// send to its windows while it is blocked (in SendMessage, GetMessage or WaitMessage).
struct ThreadQueue {
  ThreadQueue(DWORD id, QThread* qthread) : threadId(id), thread(qthread) {}

  const DWORD threadId;
  QThread* const thread;

  std::mutex lock;
  std::condition_variable wake;
  bool hasQueue = false;
  int blocked = 0;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SendRecord>> sent;
};

// A message sent to a window of another thread. It travels two roads, a Qt event to the
// window's port and, while the owner thread is blocked, that thread's list of sent messages;
// whichever comes first runs it.
class SendRecord {
 public:
  SendRecord(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
             std::shared_ptr<ThreadQueue> sender)
      : window(window),
        message(message),
        wParam(wParam),
        lParam(lParam),
        FSender(std::move(sender)) {}

  bool Claim() { return !FClaimed.exchange(true); }

  void Complete(LRESULT result, DWORD error) {
    std::lock_guard guard(FSender->lock);
    FResult = result;
    FError = error;
    FDone = true;
    FSender->wake.notify_all();
  }

  // Under the sender's lock.
  bool Done() const { return FDone; }
  LRESULT Result() const { return FResult; }
  DWORD Error() const { return FError; }

  const HWND window;
  const UINT message;
  const WPARAM wParam;
  const LPARAM lParam;

 private:
  std::shared_ptr<ThreadQueue> FSender;
  std::atomic<bool> FClaimed{false};
  bool FDone = false;
  LRESULT FResult = 0;
  DWORD FError = ERROR_SUCCESS;
};

// The queues of the threads that used messages, by thread id.
class ThreadQueues {
 public:
  void Add(std::shared_ptr<ThreadQueue> queue) {
    std::lock_guard guard(FLock);
    FQueues[queue->threadId] = std::move(queue);
  }
  void Remove(DWORD threadId) {
    std::lock_guard guard(FLock);
    FQueues.erase(threadId);
  }
  std::shared_ptr<ThreadQueue> Find(DWORD threadId) {
    std::lock_guard guard(FLock);
    auto it = FQueues.find(threadId);
    return it == FQueues.end() ? nullptr : it->second;
  }
  std::shared_ptr<ThreadQueue> Find(QThread* thread) {
    std::lock_guard guard(FLock);
    for (auto& [id, queue] : FQueues)
      if (queue->thread == thread) return queue;
    return nullptr;
  }

 private:
  std::mutex FLock;
  std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> FQueues;
};

ThreadQueues& Queues() {
  static ThreadQueues queues;
  return queues;
}

// Registers the calling thread's queue on first use and removes it when the thread ends.
struct CurrentThreadQueue {
  CurrentThreadQueue()
      : queue(std::make_shared<ThreadQueue>(GetCurrentThreadId(), QThread::currentThread())) {
    Queues().Add(queue);
  }
  ~CurrentThreadQueue() { Queues().Remove(queue->threadId); }
  std::shared_ptr<ThreadQueue> queue;
};

const std::shared_ptr<ThreadQueue>& CurrentQueue() {
  thread_local CurrentThreadQueue current;
  return current.queue;
}

class MessageEvent final : public QEvent {
 public:
  static QEvent::Type Kind() {
    static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kind;
  }

  MessageEvent(UINT message, WPARAM wParam, LPARAM lParam)
      : QEvent(Kind()), message(message), wParam(wParam), lParam(lParam) {}
  explicit MessageEvent(std::shared_ptr<SendRecord> record)
      : QEvent(Kind()),
        message(record->message),
        wParam(record->wParam),
        lParam(record->lParam),
        record(std::move(record)) {}

  // An event dropped undelivered (its window went away) still answers its sender.
  ~MessageEvent() override {
    if (record && record->Claim()) record->Complete(0, ERROR_INVALID_WINDOW_HANDLE);
  }

  const UINT message;
  const WPARAM wParam;
  const LPARAM lParam;
  const std::shared_ptr<SendRecord> record;
};

void RunSent(const std::shared_ptr<SendRecord>& record);
std::optional<LRESULT> Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Receives the message events of one window on the window's thread.
class MessagePort final : public QObject {
 public:
  explicit MessagePort(HWND window) : FWindow(window) {}

  bool Handling() const { return FHandling > 0; }

 protected:
  bool event(QEvent* event) override {
    if (event->type() != MessageEvent::Kind()) return QObject::event(event);
    auto* message = static_cast<MessageEvent*>(event);
    ++FHandling;
    const TScopeExit leave([this] { --FHandling; });
    if (message->record)
      RunSent(message->record);
    else
      Dispatch(FWindow, message->message, message->wParam, message->lParam);
    return true;
  }

 private:
  const HWND FWindow;
  int FHandling = 0;
};

struct WindowEntry {
  QObject* object;
  WindowProcedure* procedure;
  std::string className;
  std::unique_ptr<MessagePort> port;
  QMetaObject::Connection onDestroyed;
};

// The live windows of the process. Handle values are never reused, so a stale handle names
// nothing rather than a newer window; they stay below 2^32 for code that keeps them in 32 bits.
class WindowRegistry {
 public:
  HWND Register(QObject* object, WindowProcedure* procedure, std::string_view className) {
    std::lock_guard guard(FLock);
    if (auto it = FByObject.find(object); it != FByObject.end()) {
      FWindows.at(it->second).procedure = procedure;
      return ToHandle(it->second);
    }
    const UINT_PTR key = FNextKey;
    FNextKey += 4;
    const HWND window = ToHandle(key);
    auto port = std::make_unique<MessagePort>(window);
    if (object->thread() != port->thread()) port->moveToThread(object->thread());
    WindowEntry entry{
        object,
        procedure,
        className.empty() ? object->metaObject()->className() : std::string(className),
        std::move(port),
        {}};
    entry.onDestroyed =
        QObject::connect(object, &QObject::destroyed, [window] { UnregisterWindow(window); });
    FWindows.emplace(key, std::move(entry));
    FByObject.emplace(object, key);
    return window;
  }

  void Unregister(HWND window) {
    std::unique_ptr<MessagePort> port;
    QMetaObject::Connection onDestroyed;
    {
      std::lock_guard guard(FLock);
      auto it = FWindows.find(ToKey(window));
      if (it == FWindows.end()) return;
      port = std::move(it->second.port);
      onDestroyed = it->second.onDestroyed;
      FByObject.erase(it->second.object);
      FWindows.erase(it);
    }
    QObject::disconnect(onDestroyed);
    // Deleting the port drops its queued events. A port that is running a message right now
    // (a procedure that destroys its own window), or that belongs to another thread, goes
    // through its own event loop instead.
    if (port->thread() != QThread::currentThread() || port->Handling())
      port.release()->deleteLater();
  }

  HWND Find(QObject* object) {
    std::lock_guard guard(FLock);
    auto it = FByObject.find(object);
    return it == FByObject.end() ? nullptr : ToHandle(it->second);
  }

  QObject* Object(HWND window) {
    std::lock_guard guard(FLock);
    const WindowEntry* entry = Locate(window);
    return entry ? entry->object : nullptr;
  }

  bool Procedure(HWND window, WindowProcedure** procedure) {
    std::lock_guard guard(FLock);
    const WindowEntry* entry = Locate(window);
    if (entry) *procedure = entry->procedure;
    return entry != nullptr;
  }

  // The thread that runs the window's messages, or nullptr when the handle names nothing.
  QThread* Thread(HWND window) {
    std::lock_guard guard(FLock);
    const WindowEntry* entry = Locate(window);
    return entry ? entry->port->thread() : nullptr;
  }

  bool Post(HWND window, std::unique_ptr<MessageEvent> event, int priority) {
    std::lock_guard guard(FLock);
    const WindowEntry* entry = Locate(window);
    if (!entry) return false;
    QCoreApplication::postEvent(entry->port.get(), event.release(), priority);
    return true;
  }

  // The windows with the class name, in creation order, with their objects.
  std::vector<std::pair<HWND, QObject*>> WithClass(LPCSTR className) {
    std::lock_guard guard(FLock);
    std::vector<std::pair<HWND, QObject*>> found;
    for (auto& [key, entry] : FWindows)
      if (!className || strcasecmp(className, entry.className.c_str()) == 0)
        found.emplace_back(ToHandle(key), entry.object);
    return found;
  }

 private:
  static HWND ToHandle(UINT_PTR key) { return reinterpret_cast<HWND>(key); }
  static UINT_PTR ToKey(HWND window) { return reinterpret_cast<UINT_PTR>(window); }

  const WindowEntry* Locate(HWND window) const {
    auto it = FWindows.find(ToKey(window));
    return it == FWindows.end() ? nullptr : &it->second;
  }

  std::mutex FLock;
  std::map<UINT_PTR, WindowEntry> FWindows;
  std::unordered_map<QObject*, UINT_PTR> FByObject;
  UINT_PTR FNextKey = 0x10000;
};

WindowRegistry& Windows() {
  static WindowRegistry registry;
  return registry;
}

// Runs the window's procedure; nothing when the handle names no window.
std::optional<LRESULT> Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowProcedure* procedure = nullptr;
  if (!Windows().Procedure(window, &procedure)) return std::nullopt;
  return procedure ? procedure->WindowProc(message, wParam, lParam)
                   : DefWindowProc(window, message, wParam, lParam);
}

void RunSent(const std::shared_ptr<SendRecord>& record) {
  if (!record->Claim()) return;
  // A procedure that throws still releases its sender (with 0); the exception goes on here.
  LRESULT result = 0;
  DWORD error = ERROR_SUCCESS;
  const TScopeExit answer([&] { record->Complete(result, error); });
  const auto answered = Dispatch(record->window, record->message, record->wParam, record->lParam);
  if (answered)
    result = *answered;
  else
    error = ERROR_INVALID_WINDOW_HANDLE;
}

// While it lives, the thread counts as blocked: other threads then hand it the messages they
// send to its windows, besides posting them as Qt events.
class Blocked {
 public:
  explicit Blocked(ThreadQueue& self) : FSelf(self) {
    std::lock_guard guard(FSelf.lock);
    ++FSelf.blocked;
  }
  ~Blocked() {
    std::lock_guard guard(FSelf.lock);
    if (--FSelf.blocked == 0) FSelf.sent.clear();  // they still arrive as Qt events
  }
  Blocked(const Blocked&) = delete;
  Blocked& operator=(const Blocked&) = delete;

 private:
  ThreadQueue& FSelf;
};

// Blocks the calling thread until `ready` holds, running the messages that other threads send
// to its windows meanwhile. `ready` is checked under the thread's lock.
template <class Ready>
void WaitRunningSent(ThreadQueue& self, Ready ready) {
  Blocked blocked(self);
  std::unique_lock lock(self.lock);
  while (!ready()) {
    if (self.sent.empty()) {
      self.wake.wait(lock);
      continue;
    }
    auto sent = std::exchange(self.sent, {});
    lock.unlock();
    for (auto& record : sent) RunSent(record);
    lock.lock();
  }
}

// Hands a sent message to its owner thread's wait, when that thread is blocked in one.
void OfferToBlockedOwner(QThread* owner, const std::shared_ptr<SendRecord>& record) {
  auto queue = Queues().Find(owner);
  if (!queue) return;
  std::lock_guard guard(queue->lock);
  if (queue->blocked == 0) return;
  queue->sent.push_back(record);
  queue->wake.notify_all();
}

bool InRange(UINT message, UINT filterMin, UINT filterMax) {
  return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

// The first queued message that fits the filter, taken out when `remove`. Under the lock.
bool TakePosted(ThreadQueue& queue, MSG* msg, HWND window, UINT filterMin, UINT filterMax,
                bool remove) {
  for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
    if (window && it->hwnd != window) continue;
    if (!InRange(it->message, filterMin, filterMax)) continue;
    if (msg) *msg = *it;
    if (remove) queue.posted.erase(it);
    return true;
  }
  return false;
}

QWidget* WidgetOf(HWND window) { return qobject_cast<QWidget*>(WindowObject(window)); }

// Runs a widget call on the widget's thread: at once there, queued from any other thread.
template <class Call>
void OnWidgetThread(QWidget* widget, Call call) {
  if (widget->thread() == QThread::currentThread())
    call();
  else
    QMetaObject::invokeMethod(widget, call, Qt::QueuedConnection);
}

}  // namespace

HWND RegisterWindow(QObject* object, WindowProcedure* procedure, std::string_view className) {
  if (!object) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Windows().Register(object, procedure, className);
}

void UnregisterWindow(HWND window) { Windows().Unregister(window); }

HWND WindowHandle(QObject* object) {
  if (!object) return nullptr;
  if (HWND window = Windows().Find(object)) return window;
  return Windows().Register(object, nullptr, {});
}

QObject* WindowObject(HWND window) {
  QObject* object = Windows().Object(window);
  if (!object) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return object;
}

BOOL IsWindow(HWND window) { return Windows().Object(window) != nullptr; }

LRESULT DefWindowProc(HWND window, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE)
    if (QWidget* widget = WidgetOf(window)) widget->close();
  return 0;
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!window) return PostThreadMessage(GetCurrentThreadId(), message, wParam, lParam);
  if (!Windows().Post(window, std::make_unique<MessageEvent>(message, wParam, lParam),
                      Qt::NormalEventPriority))
    return FailWith(ERROR_INVALID_WINDOW_HANDLE);
  return TRUE;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  QThread* owner = Windows().Thread(window);
  if (!owner) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (owner == QThread::currentThread()) {
    auto result = Dispatch(window, message, wParam, lParam);
    if (!result) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return result.value_or(0);
  }

  const auto& self = CurrentQueue();
  auto record = std::make_shared<SendRecord>(window, message, wParam, lParam, self);
  // Blocked before the owner can see the message, so that an owner sending back to us at the
  // same moment finds our wait.
  Blocked blocked(*self);
  if (!Windows().Post(window, std::make_unique<MessageEvent>(record), Qt::HighEventPriority)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  OfferToBlockedOwner(owner, record);
  WaitRunningSent(*self, [&] { return record->Done(); });
  std::lock_guard guard(self->lock);
  if (record->Error() != ERROR_SUCCESS) SetLastError(record->Error());
  return record->Result();
}

DWORD GetCurrentThreadId() {
  thread_local const DWORD id = static_cast<DWORD>(::gettid());
  return id;
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  auto queue = Queues().Find(threadId);
  if (!queue) return FailWith(ERROR_INVALID_THREAD_ID);
  std::lock_guard guard(queue->lock);
  if (!queue->hasQueue) return FailWith(ERROR_INVALID_THREAD_ID);
  queue->posted.push_back(MSG{nullptr, message, wParam, lParam, MessageTime()});
  queue->wake.notify_all();
  return TRUE;
}

BOOL GetMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
  if (window && !IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  ThreadQueue& self = *CurrentQueue();
  MSG taken{};
  WaitRunningSent(self, [&] {
    self.hasQueue = true;
    return TakePosted(self, &taken, window, filterMin, filterMax, true);
  });
  if (msg) *msg = taken;
  return taken.message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage) {
  ThreadQueue& self = *CurrentQueue();
  std::unique_lock lock(self.lock);
  self.hasQueue = true;
  return TakePosted(self, msg, window, filterMin, filterMax, (removeMessage & PM_REMOVE) != 0);
}

BOOL WaitMessage() {
  ThreadQueue& self = *CurrentQueue();
  WaitRunningSent(self, [&] {
    self.hasQueue = true;
    return !self.posted.empty();
  });
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  ThreadQueue& self = *CurrentQueue();
  {
    std::lock_guard guard(self.lock);
    self.hasQueue = true;
    self.posted.push_back(MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0, MessageTime()});
    self.wake.notify_all();
  }
  if (auto* application = QCoreApplication::instance();
      application && application->thread() == QThread::currentThread())
    QCoreApplication::exit(exitCode);
}

BOOL ShowWindow(HWND window, int command) {
  QWidget* widget = WidgetOf(window);
  if (!widget) return FALSE;
  const BOOL wasVisible = widget->isVisible() ? TRUE : FALSE;
  OnWidgetThread(widget, [widget, command] {
    switch (command) {
      case SW_HIDE: widget->hide(); break;
      case SW_SHOWNORMAL:
      case SW_RESTORE: widget->showNormal(); break;
      case SW_SHOWMINIMIZED:
      case SW_MINIMIZE: widget->showMinimized(); break;
      case SW_SHOWMAXIMIZED: widget->showMaximized(); break;
      default: widget->show(); break;
    }
  });
  return wasVisible;
}

BOOL SetForegroundWindow(HWND window) {
  QWidget* widget = WidgetOf(window);
  if (!widget) return FALSE;
  OnWidgetThread(widget, [top = widget->window()] {
    if (top->isMinimized()) top->showNormal();
    top->show();
    top->raise();
    top->activateWindow();
  });
  return TRUE;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  for (auto [window, object] : Windows().WithClass(className)) {
    if (!windowName) return window;
    auto* widget = qobject_cast<QWidget*>(object);
    const QString title = widget ? widget->windowTitle() : QString();
    if (title == QString::fromUtf8(windowName)) return window;
  }
  return nullptr;
}

void ProcessMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void HandleMessage() {
  if (QCoreApplication::instance())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  else
    WaitMessage();
}

MessageWindow::MessageWindow() = default;

MessageWindow::~MessageWindow() { DestroyHandle(); }

HWND MessageWindow::CreateHandle(std::string_view className) {
  if (FHandle) return FHandle;
  FObject = std::make_unique<QObject>();
  FObject->setObjectName(QString::fromUtf8(className.data(), className.size()));
  FHandle = RegisterWindow(FObject.get(), this, className);
  return FHandle;
}

void MessageWindow::DestroyHandle() {
  if (!FHandle) return;
  UnregisterWindow(std::exchange(FHandle, nullptr));
  FObject.reset();
}

LRESULT MessageWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(FHandle, message, wParam, lParam);
}
