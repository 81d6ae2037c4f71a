// Waitable kernel objects (events, mutexes, semaphores) and the wait functions.
// Events and semaphores, named or not, belong to the process. Named mutexes are shared with
// other processes of the user and vanish with their last user; a named mutex whose owner ended
// without releasing it is taken with WAIT_ABANDONED.
#pragma once

#include <mutex>

#include "platform/win32/Errors.h"
#include "platform/win32/Handles.h"
#include "platform/win32/ScopeExit.h"
#include "platform/win32/Types.h"

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;
constexpr DWORD MUTEX_MODIFY_STATE = 0x0001;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;
constexpr DWORD SEMAPHORE_MODIFY_STATE = 0x0002;
constexpr DWORD SEMAPHORE_ALL_ACCESS = 0x001F0003;

// A kernel object that wait functions can wait on. In-process state changes go through
// Signal(), which wakes every waiter of the process to look again, so waits never poll for
// these. Objects that another process changes (IsCrossProcess) cannot wake anyone; a wait that
// includes one checks it in short slices.
class Waitable : public KernelObject {
 public:
  // The calls below run with the wait lock held.
  // Whether a wait by the calling thread would end now (cross-process objects answer true and
  // are tried with TryAcquire).
  virtual bool IsSignaled() const = 0;
  // Takes the object for the calling thread once IsSignaled said yes: an auto-reset event is
  // reset, a semaphore counted down, a mutex owned. Returns WAIT_OBJECT_0, or WAIT_ABANDONED
  // for a mutex whose owner ended while holding it.
  virtual DWORD Acquire() = 0;
  virtual bool IsCrossProcess() const { return false; }
  // Cross-process objects: take without blocking (WAIT_TIMEOUT when busy), and give back a
  // take when a wait for all objects cannot complete.
  virtual DWORD TryAcquire() { return IsSignaled() ? Acquire() : WAIT_TIMEOUT; }
  virtual void Unacquire() {}

 protected:
  // Applies a state change under the wait lock and wakes the waiters.
  template <class Change>
  static auto Signal(Change&& change) {
    std::lock_guard lock(WaitLock());
    const TScopeExit wake([] { WakeWaiters(); });
    return change();
  }

 private:
  friend class WaitSession;
  static std::mutex& WaitLock();
  static void WakeWaiters();
};

HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, LPCSTR name);
HANDLE CreateEventW(void* security, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// A named mutex that existed already is opened (initialOwner is then ignored) and the last
// error is ERROR_ALREADY_EXISTS; a new one leaves ERROR_SUCCESS. Mutexes are recursive for
// their owning thread. Closing the last handle while this thread owns the mutex releases it.
HANDLE CreateMutexA(void* security, BOOL initialOwner, LPCSTR name);
HANDLE CreateMutexW(void* security, BOOL initialOwner, LPCWSTR name);
HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
// ERROR_NOT_OWNER when the calling thread does not own the mutex.
BOOL ReleaseMutex(HANDLE mutex);

HANDLE CreateSemaphoreA(void* security, LONG initialCount, LONG maximumCount, LPCSTR name);
HANDLE OpenSemaphoreA(DWORD access, BOOL inherit, LPCSTR name);
// ERROR_TOO_MANY_POSTS when the count would pass the maximum (the count is then unchanged).
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

// WAIT_OBJECT_0 (+ index), WAIT_ABANDONED (+ index), WAIT_TIMEOUT, or WAIT_FAILED with the last
// error set (ERROR_INVALID_HANDLE for a handle that names no waitable object). A wait for all
// objects takes them together or not at all.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
