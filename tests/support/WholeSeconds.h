// Timing a part of a test that the system reports in whole seconds from just before the wall
// clock's next second: a reading that kept whole seconds only would make it a second longer.
#pragma once

#include "platform/win32/ManualClock.h"
#include "platform/win32/Timing.h"

// Moves the running manual clock on until the wall clock stands `nanoseconds` before a whole
// second (local time differs from it by whole seconds).
inline void RunToBeforeAWholeSecond(TManualClock& clock, LONGLONG nanoseconds) {
  constexpr LONGLONG kTicksPerSecond = 10'000'000;  // of FILETIME, 100 ns each
  const LONGLONG target = kTicksPerSecond - nanoseconds / 100;
  const LONGLONG ahead =
      (target - clock.FileTimeNow() % kTicksPerSecond + kTicksPerSecond) % kTicksPerSecond;
  WaitForMonotonic(clock.Now() + ahead * 100);
}
