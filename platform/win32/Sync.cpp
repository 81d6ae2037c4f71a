#include "platform/win32/Sync.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <thread>
#include <vector>

#include "platform/win32/CodePage.h"
#include "platform/win32/Errors.h"
#include "platform/win32/NamedObjects.h"
#include "platform/win32/SharedObjects.h"

namespace {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

// How often a wait that includes a cross-process object looks at it again.
constexpr auto kCrossProcessSlice = std::chrono::milliseconds(2);

std::condition_variable& WaitersWakeUp() {
  static std::condition_variable wakeUp;
  return wakeUp;
}

Deadline DeadlineAfter(DWORD milliseconds) {
  if (milliseconds == INFINITE) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(milliseconds);
}

}  // namespace

std::mutex& Waitable::WaitLock() {
  static std::mutex lock;
  return lock;
}

void Waitable::WakeWaiters() { WaitersWakeUp().notify_all(); }

// One call of a wait function: holds the wait lock while it checks the objects and sleeps
// until a state change or the deadline.
class WaitSession {
 public:
  WaitSession(std::vector<std::shared_ptr<Waitable>> objects, bool waitAll)
      : FObjects(std::move(objects)), FWaitAll(waitAll) {}

  DWORD Run(const Deadline& deadline) {
    bool polling = std::any_of(FObjects.begin(), FObjects.end(),
                               [](const auto& object) { return object->IsCrossProcess(); });
    std::unique_lock lock(Waitable::WaitLock());
    for (;;) {
      DWORD result = FWaitAll ? TakeAll() : TakeAny();
      if (result != WAIT_TIMEOUT) return result;
      auto now = Clock::now();
      if (deadline && now >= *deadline) return WAIT_TIMEOUT;
      if (polling) {
        auto until = now + kCrossProcessSlice;
        WaitersWakeUp().wait_until(lock, deadline ? std::min(until, *deadline) : until);
      } else if (deadline) {
        WaitersWakeUp().wait_until(lock, *deadline);
      } else {
        WaitersWakeUp().wait(lock);
      }
    }
  }

 private:
  DWORD TakeAny() {
    for (std::size_t i = 0; i < FObjects.size(); ++i) {
      DWORD taken = FObjects[i]->TryAcquire();
      if (taken == WAIT_FAILED) return WAIT_FAILED;
      if (taken != WAIT_TIMEOUT) return taken + static_cast<DWORD>(i);
    }
    return WAIT_TIMEOUT;
  }

  DWORD TakeAll() {
    for (const auto& object : FObjects) {
      if (!object->IsSignaled()) return WAIT_TIMEOUT;
    }
    // Cross-process objects may still be busy; take them first and give them back if one is.
    std::vector<DWORD> results(FObjects.size(), WAIT_OBJECT_0);
    for (std::size_t i = 0; i < FObjects.size(); ++i) {
      if (!FObjects[i]->IsCrossProcess()) continue;
      DWORD taken = FObjects[i]->TryAcquire();
      if (taken == WAIT_TIMEOUT || taken == WAIT_FAILED) {
        while (i-- > 0) {
          if (FObjects[i]->IsCrossProcess()) FObjects[i]->Unacquire();
        }
        return taken;
      }
      results[i] = taken;
    }
    for (std::size_t i = 0; i < FObjects.size(); ++i) {
      if (!FObjects[i]->IsCrossProcess()) results[i] = FObjects[i]->Acquire();
    }
    auto abandoned = std::find(results.begin(), results.end(), WAIT_ABANDONED);
    if (abandoned == results.end()) return WAIT_OBJECT_0;
    return WAIT_ABANDONED_0 + static_cast<DWORD>(abandoned - results.begin());
  }

  std::vector<std::shared_ptr<Waitable>> FObjects;
  bool FWaitAll;
};

namespace {

// An event of this process.
class Event : public Waitable {
 public:
  Event(bool manualReset, bool signaled) : FManualReset(manualReset), FSignaled(signaled) {}

  bool IsSignaled() const override { return FSignaled; }
  DWORD Acquire() override {
    if (!FManualReset) FSignaled = false;
    return WAIT_OBJECT_0;
  }
  void Set(bool signaled) {
    Signal([&] { FSignaled = signaled; });
  }

 private:
  const bool FManualReset;
  bool FSignaled;
};

// A semaphore of this process.
class Semaphore : public Waitable {
 public:
  Semaphore(LONG count, LONG maximum) : FCount(count), FMaximum(maximum) {}

  bool IsSignaled() const override { return FCount > 0; }
  DWORD Acquire() override {
    --FCount;
    return WAIT_OBJECT_0;
  }
  BOOL Release(LONG count, LONG* previous) {
    return Signal([&]() -> BOOL {
      if (count <= 0) return FailWith(ERROR_INVALID_PARAMETER);
      if (count > FMaximum - FCount) return FailWith(ERROR_TOO_MANY_POSTS);
      if (previous) *previous = FCount;
      FCount += count;
      return TRUE;
    });
  }

 private:
  LONG FCount;
  const LONG FMaximum;
};

class LocalMutex;

// The mutexes of this process a thread has owned; when the thread ends, those it still owns
// are abandoned so that the next waiter learns of it.
class ThreadOwnedMutexes {
 public:
  ~ThreadOwnedMutexes();
  void Add(const std::shared_ptr<LocalMutex>& mutex);

 private:
  std::vector<std::weak_ptr<LocalMutex>> FMutexes;
};

thread_local ThreadOwnedMutexes ownedByThisThread;

// An unnamed mutex of this process.
class LocalMutex : public Waitable, public std::enable_shared_from_this<LocalMutex> {
 public:
  bool IsSignaled() const override { return FCount == 0 || FOwner == std::this_thread::get_id(); }
  DWORD Acquire() override {
    if (FCount++ == 0) {
      FOwner = std::this_thread::get_id();
      ownedByThisThread.Add(shared_from_this());
    }
    if (!FAbandoned) return WAIT_OBJECT_0;
    FAbandoned = false;
    return WAIT_ABANDONED;
  }
  void Own() {
    Signal([&] { Acquire(); });
  }
  BOOL Release() {
    return Signal([&]() -> BOOL {
      if (!IsOwnedByThisThread()) return FailWith(ERROR_NOT_OWNER);
      if (--FCount == 0) FOwner = {};
      return TRUE;
    });
  }
  // Under the wait lock.
  bool IsOwnedByThisThread() const { return FCount > 0 && FOwner == std::this_thread::get_id(); }

  // The calling thread is ending: mutexes it still owns pass to the next waiter as abandoned.
  static void AbandonOwned(const std::vector<std::weak_ptr<LocalMutex>>& mutexes) {
    Signal([&] {
      for (const auto& entry : mutexes) {
        auto mutex = entry.lock();
        if (!mutex || !mutex->IsOwnedByThisThread()) continue;
        mutex->FCount = 0;
        mutex->FOwner = {};
        mutex->FAbandoned = true;
      }
    });
  }

 private:
  std::thread::id FOwner;
  DWORD FCount = 0;
  bool FAbandoned = false;
};

void ThreadOwnedMutexes::Add(const std::shared_ptr<LocalMutex>& mutex) {
  std::erase_if(FMutexes, [](const std::weak_ptr<LocalMutex>& entry) {
    auto held = entry.lock();
    return !held || !held->IsOwnedByThisThread();
  });
  FMutexes.push_back(mutex);
}

ThreadOwnedMutexes::~ThreadOwnedMutexes() {
  if (!FMutexes.empty()) LocalMutex::AbandonOwned(FMutexes);
}

// A named mutex shared with other processes: a robust, recursive, process-shared pthread mutex
// in a shared segment. The robust list of the owning thread lets the kernel mark it when the
// owner dies, and the next locker sees EOWNERDEAD, reported as WAIT_ABANDONED.
class SharedMutex : public Waitable {
 public:
  explicit SharedMutex(std::unique_ptr<SharedSegment> segment) : FSegment(std::move(segment)) {}

  ~SharedMutex() override {
    if (FOwner.load() == std::this_thread::get_id()) {
      while (FDepth > 0 && Release()) {
      }
    } else if (FOwner.load() != std::thread::id{}) {
      // Another thread of ours holds it and its robust list still points into the segment:
      // the mapping must outlive that thread, so it is kept for the life of the process.
      static std::mutex keptLock;
      static std::vector<std::unique_ptr<SharedSegment>> kept;
      std::lock_guard lock(keptLock);
      kept.push_back(std::move(FSegment));
    }
  }

  static void Initialise(void* address, std::size_t) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(static_cast<pthread_mutex_t*>(address), &attributes);
    pthread_mutexattr_destroy(&attributes);
  }

  bool Existed() const { return FSegment->Existed(); }
  bool IsCrossProcess() const override { return true; }
  bool IsSignaled() const override { return true; }
  DWORD Acquire() override { return TryAcquire(); }
  DWORD TryAcquire() override { return Taken(pthread_mutex_trylock(Mutex())); }
  void Unacquire() override { Release(); }

  // Blocks in the kernel until the mutex is free or the deadline passes.
  DWORD LockUntil(const Deadline& deadline) {
    if (!deadline) return Taken(pthread_mutex_lock(Mutex()));
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - Clock::now());
    if (left.count() <= 0) return TryAcquire();
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    long long nanoseconds = until.tv_nsec + left.count();
    until.tv_sec += static_cast<time_t>(nanoseconds / 1'000'000'000);
    until.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    return Taken(pthread_mutex_clocklock(Mutex(), CLOCK_MONOTONIC, &until));
  }

  // Records a lock taken while the segment was being created.
  void NoteOwnedAtCreation() { Taken(0); }

  BOOL Release() {
    int error = pthread_mutex_unlock(Mutex());
    if (error == EPERM) return FailWith(ERROR_NOT_OWNER);
    if (error != 0) return FailWith(Win32ErrorFromErrno(error));
    if (--FDepth == 0) FOwner = std::thread::id{};
    return TRUE;
  }

 private:
  pthread_mutex_t* Mutex() const { return static_cast<pthread_mutex_t*>(FSegment->Address()); }

  DWORD Taken(int error) {
    DWORD result = WAIT_OBJECT_0;
    switch (error) {
      case 0: break;
      case EOWNERDEAD:
        pthread_mutex_consistent(Mutex());
        result = WAIT_ABANDONED;
        // The dead owner's thread id may be ours again; start the count afresh.
        FDepth = 0;
        break;
      case EBUSY:
      case ETIMEDOUT: return WAIT_TIMEOUT;
      default: SetLastError(Win32ErrorFromErrno(error)); return WAIT_FAILED;
    }
    FOwner = std::this_thread::get_id();
    ++FDepth;
    return result;
  }

  std::unique_ptr<SharedSegment> FSegment;
  // Which thread of this process owns the mutex and how often; only the owner changes them.
  std::atomic<std::thread::id> FOwner{};
  DWORD FDepth = 0;
};

std::string NameOf(LPCSTR name) { return name ? std::string(name) : std::string(); }
std::string NameOf(LPCWSTR name) { return name ? WideToUtf8(name) : std::string(); }

// Creates an object of the process, or opens the one of that name, setting the last error the
// way callers test it: ERROR_ALREADY_EXISTS for an existing object, ERROR_SUCCESS otherwise.
template <class T, class Make>
HANDLE CreateProcessObject(const std::string& name, Make make) {
  if (name.empty()) {
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(make());
  }
  bool existed = false;
  auto object = ProcessNamedObjects().FindOrAdd<T>(name, make, &existed);
  if (!object) return nullptr;
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return InsertHandle(std::move(object));
}

template <class T>
HANDLE OpenProcessObject(LPCSTR name) {
  if (!name || !*name) return FailWithNull(ERROR_INVALID_PARAMETER);
  auto object = ProcessNamedObjects().Find<T>(name);
  return object ? InsertHandle(std::move(object)) : nullptr;
}

// The mutex of a name: this process's object for it when there is one, else a new user of the
// shared segment. A creator that asks for ownership locks the mutex before others can see it.
std::shared_ptr<SharedMutex> OpenSharedMutex(const std::string& name, SharedSegment::Mode mode,
                                             bool initialOwner, bool* existed) {
  return ProcessNamedObjects().FindOrAdd<SharedMutex>(
      name,
      [&]() -> std::shared_ptr<SharedMutex> {
        bool owned = false;
        auto segment = SharedSegment::Open(
            "mutex", name, sizeof(pthread_mutex_t), mode, [&](void* address, std::size_t size) {
              SharedMutex::Initialise(address, size);
              owned =
                  initialOwner && pthread_mutex_lock(static_cast<pthread_mutex_t*>(address)) == 0;
            });
        if (!segment) return nullptr;
        auto mutex = std::make_shared<SharedMutex>(std::move(segment));
        if (owned) mutex->NoteOwnedAtCreation();
        return mutex;
      },
      existed);
}

HANDLE CreateMutexNamed(BOOL initialOwner, const std::string& name) {
  if (name.empty()) {
    auto mutex = std::make_shared<LocalMutex>();
    if (initialOwner) mutex->Own();
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(std::move(mutex));
  }
  bool existedHere = false;
  auto mutex =
      OpenSharedMutex(name, SharedSegment::Mode::CreateOrOpen, initialOwner != FALSE, &existedHere);
  if (!mutex) return nullptr;
  SetLastError(existedHere || mutex->Existed() ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return InsertHandle(std::move(mutex));
}

}  // namespace

NamedObjects& ProcessNamedObjects() {
  static NamedObjects names;
  return names;
}

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, LPCSTR name) {
  return CreateProcessObject<Event>(NameOf(name), [&] {
    return std::make_shared<Event>(manualReset != FALSE, initialState != FALSE);
  });
}

HANDLE CreateEventW(void*, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  std::string utf8 = NameOf(name);
  return CreateEventA(nullptr, manualReset, initialState, utf8.empty() ? nullptr : utf8.c_str());
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) { return OpenProcessObject<Event>(name); }

BOOL SetEvent(HANDLE event) {
  auto object = ReferenceHandleAs<Event>(event);
  if (!object) return FALSE;
  object->Set(true);
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto object = ReferenceHandleAs<Event>(event);
  if (!object) return FALSE;
  object->Set(false);
  return TRUE;
}

HANDLE CreateMutexA(void*, BOOL initialOwner, LPCSTR name) {
  return CreateMutexNamed(initialOwner, NameOf(name));
}

HANDLE CreateMutexW(void*, BOOL initialOwner, LPCWSTR name) {
  return CreateMutexNamed(initialOwner, NameOf(name));
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) {
  if (!name || !*name) return FailWithNull(ERROR_INVALID_PARAMETER);
  bool existed = false;
  auto mutex = OpenSharedMutex(name, SharedSegment::Mode::OpenExisting, false, &existed);
  return mutex ? InsertHandle(std::move(mutex)) : nullptr;
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto object = ReferenceHandle(mutex);
  if (auto local = std::dynamic_pointer_cast<LocalMutex>(object)) return local->Release();
  if (auto shared = std::dynamic_pointer_cast<SharedMutex>(object)) return shared->Release();
  return FailWith(ERROR_INVALID_HANDLE);
}

HANDLE CreateSemaphoreA(void*, LONG initialCount, LONG maximumCount, LPCSTR name) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    return FailWithNull(ERROR_INVALID_PARAMETER);
  }
  return CreateProcessObject<Semaphore>(
      NameOf(name), [&] { return std::make_shared<Semaphore>(initialCount, maximumCount); });
}

HANDLE OpenSemaphoreA(DWORD, BOOL, LPCSTR name) { return OpenProcessObject<Semaphore>(name); }

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
  auto object = ReferenceHandleAs<Semaphore>(semaphore);
  return object ? object->Release(releaseCount, previousCount) : FALSE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<Waitable>> objects;
  for (DWORD i = 0; i < count; ++i) {
    auto object = ReferenceHandleAs<Waitable>(handles[i]);
    if (!object) return WAIT_FAILED;
    // Taking one object twice in a single wait for all has no meaning.
    if (waitAll && std::find(objects.begin(), objects.end(), object) != objects.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  Deadline deadline = DeadlineAfter(milliseconds);
  // A lone cross-process mutex is waited for in the kernel, not in slices.
  if (count == 1 && objects[0]->IsCrossProcess()) {
    if (auto shared = std::dynamic_pointer_cast<SharedMutex>(objects[0])) {
      return shared->LockUntil(deadline);
    }
  }
  return WaitSession(std::move(objects), waitAll != FALSE).Run(deadline);
}
