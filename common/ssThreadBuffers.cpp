/*
 * Implements the buffer pool. Each buffer owns a one-count semaphore that a producer takes with
 * the buffer's time-out and the consumer releases. The pool hands buffers out strictly in ring
 * order, one producer at a time under its mutex. The safe pool adds a Qt timer on the creating
 * thread that stamps a heartbeat every second, and producers sleep before taking a buffer once
 * that stamp grows old.
 */
#include "common/ssThreadBuffers.h"

#include <QTimer>
#include <algorithm>
#include <chrono>

#include "platform/win32/Exceptions.h"
#include "platform/win32/Handles.h"
#include "platform/win32/ScopeExit.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Timing.h"

namespace {

// Acquire gives up and returns nullptr when the pool's mutex is not taken within this many
// milliseconds.
constexpr DWORD kPoolLockTimeout = 10000;
constexpr int kHeartbeatInterval = 1000;

// The machine's time, also under a test's manual clock: the heartbeat tells how the window keeps
// up in real time.
std::uint64_t Milliseconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace

// Initial and maximum count 1, so a new buffer starts free; a negative size still yields the
// single zero byte.
TThreadBuffer::TThreadBuffer(int dataSize, DWORD timeout)
    : FDataSize(dataSize),
      FData(static_cast<size_t>(std::max(dataSize, 0)) + 1),
      FSemaphore(CreateSemaphoreA(nullptr, 1, 1, nullptr)),
      FTimeout(timeout) {
  if (!FSemaphore) RaiseLastOSError();
}

TThreadBuffer::~TThreadBuffer() { CloseHandle(FSemaphore); }

bool TThreadBuffer::TryAcquire() {
  // A time-out and a failed wait both read as not taken.
  return WaitForSingleObject(FSemaphore, FTimeout) == WAIT_OBJECT_0;
}

void TThreadBuffer::Release() { ReleaseSemaphore(FSemaphore, 1, nullptr); }

TThreadBuffersPull::TThreadBuffersPull(int count, int dataSize, DWORD timeout,
                                       TThreadBufferFactory factory)
    : FLock("") {
  for (int i = 0; i < count; ++i)
    FBuffers.push_back(factory ? factory(dataSize, timeout)
                               : std::make_unique<TThreadBuffer>(dataSize, timeout));
}

TThreadBuffersPull::~TThreadBuffersPull() = default;

TThreadBuffer* TThreadBuffersPull::AcquireNext() {
  if (FBuffers.empty()) return nullptr;
  // FIndex is -1 until the first buffer is taken, so the ring starts at buffer 0.
  const int index = FIndex < 0 ? 0 : FIndex;
  TThreadBuffer* buffer = FBuffers[index].get();
  // The index is not advanced on failure, so the next call waits on this same buffer again.
  if (!buffer->TryAcquire()) return nullptr;
  // With 3 buffers, index 2 wraps to 0.
  FIndex = (index + 1) % Count();
  return buffer;
}

TThreadBuffer* TThreadBuffersPull::Acquire() {
  if (!FLock.Acquire(kPoolLockTimeout)) return nullptr;
  const TScopeExit unlock([this] { FLock.Release(); });
  return AcquireNext();
}

TThreadBuffersPullSafe::TThreadBuffersPullSafe(int count, int dataSize, DWORD timeout,
                                               TThreadBufferFactory factory)
    : TThreadBuffersPull(count, dataSize, timeout, std::move(factory)),
      FTimer(std::make_unique<QTimer>()),
      FHeartbeat(Milliseconds()) {
  QObject::connect(FTimer.get(), &QTimer::timeout,
                   [this] { FHeartbeat.store(Milliseconds(), std::memory_order_relaxed); });
  FTimer->start(kHeartbeatInterval);
}

TThreadBuffersPullSafe::~TThreadBuffersPullSafe() = default;

DWORD TThreadBuffersPullSafe::BackPressureDelay(std::uint64_t heartbeatAge) {
  if (heartbeatAge < 1500) return 0;
  return heartbeatAge < 3500 ? 100 : 500;
}

DWORD TThreadBuffersPullSafe::CurrentDelay() const {
  return BackPressureDelay(Milliseconds() - FHeartbeat.load(std::memory_order_relaxed));
}

TThreadBuffer* TThreadBuffersPullSafe::Acquire() {
  // The sleep comes before the pool's mutex is taken, so a paused producer does not block the
  // others.
  if (const DWORD delay = CurrentDelay()) Sleep(delay);
  return TThreadBuffersPull::Acquire();
}
