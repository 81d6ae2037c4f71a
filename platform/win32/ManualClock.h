// A clock that a test puts in place of the monotonic clock (GetTickCount, QueryPerformanceCounter)
// and of the wall clock, for the whole process while it lives. Time passes on it only where a
// wait is spent on it (WaitForMonotonic: an emulated drive's delays and transfers), so that what
// the test bench times depends on those waits alone, never on how fast the machine runs. Held, it
// ends no wait until the test says so: the test sees a walk stand still at a command and acts
// there, whatever the machine's speed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>

#include "platform/win32/Types.h"

class TManualClock {
 public:
  // Installs the clock, starting at the machine's time; one at a time (std::logic_error).
  TManualClock();
  // Ends every wait and puts the machine's clocks back; nothing may wait on it any more.
  ~TManualClock();
  TManualClock(const TManualClock&) = delete;
  TManualClock& operator=(const TManualClock&) = delete;

  // The installed clock, or none.
  static TManualClock* Installed();

  // Nanoseconds on the monotonic clock's scale.
  LONGLONG Now() const;
  // The wall clock: where it stood when the clock was installed, moved on as this clock moves.
  LONGLONG FileTimeNow() const;
  // Running (as installed), a wait moves the clock to its end at once; held, a wait blocks until
  // Step or Run.
  void Hold();
  void Run();
  // The waits that block on the held clock.
  std::size_t Waiting() const;
  // Returns once `count` waits block, or false after `timeoutMs` of the machine's time (a
  // watchdog against a hang).
  bool AwaitWaits(std::size_t count, DWORD timeoutMs);
  // Moves the clock to the end of the wait that ends first and ends it (with any that end at the
  // same time); false when none waits.
  bool Step();
  // Returns once the clock stands at `nanoseconds` or later.
  void WaitUntil(LONGLONG nanoseconds);

 private:
  mutable std::mutex FLock;
  std::condition_variable FMoved;
  const LONGLONG FStart;
  const LONGLONG FFileTimeAtStart;
  LONGLONG FNow;
  bool FHeld = false;
  std::multiset<LONGLONG> FWaits;  // the ends of the waits that block, none released yet
};
