// The pool through which worker threads hand data to a window without allocating per
// message: a ring of buffers, each guarded by a one-count semaphore, taken in turn by
// producers and released by the consumer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/ssFSMemory.h"
#include "platform/win32/Types.h"

class QTimer;

// One buffer of the pool: DataSize bytes (and one zero byte beyond them) and the semaphore
// that says whether it is free.
class TThreadBuffer {
 public:
  TThreadBuffer(int dataSize, DWORD timeout);
  TThreadBuffer(const TThreadBuffer&) = delete;
  TThreadBuffer& operator=(const TThreadBuffer&) = delete;
  virtual ~TThreadBuffer();

  // Waits up to the time-out for the buffer; true when it was taken.
  bool TryAcquire();
  // The consumer gives the buffer back when it has handled it.
  void Release();

  BYTE* Data() noexcept { return FData.data(); }
  int DataSize() const noexcept { return FDataSize; }

 private:
  int FDataSize;
  std::vector<BYTE> FData;
  HANDLE FSemaphore;
  DWORD FTimeout;
};

// Makes the buffers of a pool, so a pool can hold a descendant of TThreadBuffer.
using TThreadBufferFactory =
    std::function<std::unique_ptr<TThreadBuffer>(int dataSize, DWORD timeout)>;

// A fixed ring of buffers taken strictly in turn: a producer waits for the one next buffer even
// when others are free, which bounds how far producers run ahead of the consumer.
class TThreadBuffersPull {
 public:
  // Without a factory the buffers are plain TThreadBuffers.
  TThreadBuffersPull(int count, int dataSize, DWORD timeout, TThreadBufferFactory factory = {});
  TThreadBuffersPull(const TThreadBuffersPull&) = delete;
  TThreadBuffersPull& operator=(const TThreadBuffersPull&) = delete;
  virtual ~TThreadBuffersPull();

  // The next buffer in turn, or nullptr when it did not come free within the time-out (the
  // turn then stays with it).
  TThreadBuffer* AcquireNext();
  // AcquireNext for one producer at a time; producers only, never the consumer's thread.
  virtual TThreadBuffer* Acquire();

  int Count() const noexcept { return static_cast<int>(FBuffers.size()); }
  TThreadBuffer* Items(int index) const { return FBuffers[index].get(); }

 private:
  std::vector<std::unique_ptr<TThreadBuffer>> FBuffers;
  int FIndex = -1;
  TMutex FLock;
};

// The pool of a window: it also slows producers down when the window falls behind its
// one-second heartbeat, so a busy worker cannot bury the user interface.
class TThreadBuffersPullSafe : public TThreadBuffersPull {
 public:
  // Create it on the window's thread, whose event loop drives the heartbeat.
  TThreadBuffersPullSafe(int count, int dataSize, DWORD timeout, TThreadBufferFactory factory = {});
  ~TThreadBuffersPullSafe() override;

  // Sleeps as BackPressureDelay says, then takes the next buffer.
  TThreadBuffer* Acquire() override;

  // The producer's pause for a heartbeat of the given age: none below 1.5 s, 100 ms below
  // 3.5 s, 500 ms beyond.
  static DWORD BackPressureDelay(std::uint64_t heartbeatAge);
  // The pause for the heartbeat's age now; a new pool's window counts as keeping up.
  DWORD CurrentDelay() const;

 private:
  std::unique_ptr<QTimer> FTimer;
  std::atomic<std::uint64_t> FHeartbeat;  // steady-clock milliseconds of the last beat
};
