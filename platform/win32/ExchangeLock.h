// A lock for the I/O road: taken and given back with one atomic instruction each while no other
// thread wants it, without a library call; a thread that finds it taken sleeps in the kernel
// until it is given back. Meets the Lockable requirements, for std::lock_guard.
#pragma once

#include <atomic>

class ExchangeLock {
 public:
  void lock() noexcept {
    int free = kFree;
    if (!FState.compare_exchange_strong(free, kTaken, std::memory_order_acquire)) WaitToLock();
  }
  void unlock() noexcept {
    if (FState.exchange(kFree, std::memory_order_release) == kWanted) FState.notify_one();
  }

 private:
  // kWanted: taken, and a thread may be waiting for it.
  static constexpr int kFree = 0, kTaken = 1, kWanted = 2;

  [[gnu::cold, gnu::noinline]] void WaitToLock() noexcept {
    while (FState.exchange(kWanted, std::memory_order_acquire) != kFree)
      FState.wait(kWanted, std::memory_order_relaxed);
  }

  std::atomic<int> FState{kFree};
};
