/*
 * Stands in for the machine's clocks with one process-wide clock whose time moves only when a wait
 * is spent on it. The constructor claims the single installed slot and starts at the machine's
 * monotonic and wall times. While held, WaitUntil records its end in FWaits and blocks; Step
 * releases the earliest ends and Run releases all of them.
 */
#include "platform/win32/ManualClock.h"

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "platform/win32/Timing.h"

namespace {

std::atomic<TManualClock*> gInstalled{nullptr};

LONGLONG MachineFileTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // FILETIME keeps its 64-bit count of 100-nanosecond units in two 32-bit halves.
  return static_cast<LONGLONG>((ULONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime);
}

}  // namespace

TManualClock::TManualClock()
    : FStart(MonotonicNanoseconds()), FFileTimeAtStart(MachineFileTime()), FNow(FStart) {
  TManualClock* none = nullptr;
  if (!gInstalled.compare_exchange_strong(none, this))
    throw std::logic_error("a manual clock is installed already");
}

TManualClock::~TManualClock() {
  Run();
  gInstalled.store(nullptr);
}

TManualClock* TManualClock::Installed() { return gInstalled.load(); }

LONGLONG TManualClock::Now() const {
  std::lock_guard lock(FLock);
  return FNow;
}

LONGLONG TManualClock::FileTimeNow() const {
  std::lock_guard lock(FLock);
  // FNow counts nanoseconds and FILETIME counts 100-nanosecond units, so 1500 ns elapsed adds 15.
  return FFileTimeAtStart + (FNow - FStart) / 100;
}

void TManualClock::Hold() {
  std::lock_guard lock(FLock);
  FHeld = true;
}

void TManualClock::Run() {
  std::lock_guard lock(FLock);
  FHeld = false;
  // Jumping to the latest end satisfies every blocked waiter's predicate at once.
  if (!FWaits.empty()) FNow = std::max(FNow, *FWaits.rbegin());
  FWaits.clear();
  FMoved.notify_all();
}

std::size_t TManualClock::Waiting() const {
  std::lock_guard lock(FLock);
  return FWaits.size();
}

bool TManualClock::AwaitWaits(std::size_t count, DWORD timeoutMs) {
  std::unique_lock lock(FLock);
  return FMoved.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return FWaits.size() >= count; });
}

bool TManualClock::Step() {
  std::lock_guard lock(FLock);
  if (FWaits.empty()) return false;
  FNow = std::max(FNow, *FWaits.begin());
  // With ends 5, 5 and 9, the clock moves to 5 and both waits ending at 5 are erased.
  FWaits.erase(FWaits.begin(), FWaits.upper_bound(FNow));  // and those that end with it
  FMoved.notify_all();
  return true;
}

void TManualClock::WaitUntil(LONGLONG nanoseconds) {
  std::unique_lock lock(FLock);
  if (FHeld && nanoseconds > FNow) {
    FWaits.insert(nanoseconds);
    // Wakes AwaitWaits, which counts the blocked waits.
    FMoved.notify_all();
    FMoved.wait(lock, [&] { return FNow >= nanoseconds; });
  }
  FNow = std::max(FNow, nanoseconds);
}
