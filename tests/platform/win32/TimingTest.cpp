#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/win32/Errors.h"
#include "platform/win32/ManualClock.h"
#include "platform/win32/Timing.h"
#include "tests/support/Watchdog.h"

namespace {

ULONGLONG Value(const FILETIME& time) {
  return (ULONGLONG{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

TEST(Timing, SystemTimeAndFileTimeConvertBothWays) {
  const struct {
    SYSTEMTIME time;
    ULONGLONG fileTime;
  } cases[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
      {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
      {{2000, 2, 2, 29, 23, 59, 59, 999}, 125963423999990000ull},
      {{2038, 1, 2, 19, 3, 14, 8, 0}, 137919572480000000ull},
  };
  for (const auto& c : cases) {
    FILETIME fileTime{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.time, &fileTime));
    EXPECT_EQ(Value(fileTime), c.fileTime);
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&fileTime, &back));
    EXPECT_EQ(back.wYear, c.time.wYear);
    EXPECT_EQ(back.wMonth, c.time.wMonth);
    EXPECT_EQ(back.wDay, c.time.wDay);
    EXPECT_EQ(back.wDayOfWeek, c.time.wDayOfWeek);
    EXPECT_EQ(back.wHour, c.time.wHour);
    EXPECT_EQ(back.wSecond, c.time.wSecond);
    EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds);
  }
}

TEST(Timing, InvalidDatesAreRefused) {
  for (SYSTEMTIME bad :
       {SYSTEMTIME{2001, 2, 0, 29, 0, 0, 0, 0}, SYSTEMTIME{1600, 12, 0, 31, 0, 0, 0, 0},
        SYSTEMTIME{2000, 13, 0, 1, 0, 0, 0, 0}, SYSTEMTIME{2000, 1, 0, 1, 24, 0, 0, 0}}) {
    FILETIME out{};
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &out));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST(Timing, UnixTimesBeyondTheFileTimeRangeEndAtItsLimit) {
  // A file time stamped in the year 300 billion, as a damaged file system may show.
  EXPECT_EQ(Value(FileTimeFromUnix(9'000'000'000'000'000'000, 0)), 0x7FFFFFFFFFFFFFFFull);
  LONGLONG seconds = 0;
  long nanoseconds = 0;
  FileTimeToUnix(FILETIME{0, 0x80000000u}, &seconds, &nanoseconds);
  EXPECT_LT(seconds, 0);
  FileTimeToUnix(FileTimeFromUnix(1'000'000'000, 500), &seconds, &nanoseconds);
  EXPECT_EQ(seconds, 1'000'000'000);
  EXPECT_EQ(nanoseconds, 500);
}

TEST(Timing, TickCountIsTheLow32BitsOfTheLongCount) {
  ULONGLONG before = GetTickCount64();
  DWORD ticks = GetTickCount();
  ULONGLONG after = GetTickCount64();
  EXPECT_LE(static_cast<DWORD>(ticks - static_cast<DWORD>(before)), after - before);
  LARGE_INTEGER frequency{}, first{}, second{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 10'000'000);
  QueryPerformanceCounter(&first);
  QueryPerformanceCounter(&second);
  EXPECT_GE(second.QuadPart, first.QuadPart);
}

ULONGLONG FileTimeNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return Value(now);
}

// Every clock of the process stands still on a manual clock but for the waits spent on it, which
// move them by exactly their length, however long the machine takes.
TEST(ManualClock, TimePassesOnlyByTheWaitsSpentOnIt) {
  std::optional<TManualClock> clock(std::in_place);
  const LONGLONG start = MonotonicNanoseconds();
  const ULONGLONG ticks = GetTickCount64(), wall = FileTimeNow();
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the machine's time: not counted
  EXPECT_EQ(MonotonicNanoseconds(), start);
  WaitForMonotonic(start + 1'500'000'000);  // at once
  EXPECT_EQ(MonotonicNanoseconds(), start + 1'500'000'000);
  EXPECT_EQ(GetTickCount64() - ticks, 1500u);
  EXPECT_EQ(FileTimeNow() - wall, 15'000'000u);
  LARGE_INTEGER later{};
  QueryPerformanceCounter(&later);
  EXPECT_EQ(later.QuadPart - counter.QuadPart, 15'000'000);
  WaitForMonotonic(start);  // a time that has passed: no wait
  EXPECT_EQ(MonotonicNanoseconds(), start + 1'500'000'000);
  EXPECT_THROW(TManualClock(), std::logic_error);  // one at a time
  clock.reset();
  EXPECT_GE(GetTickCount64(), ticks);  // the machine's clock again
}

// Held, the clock ends the waits one at a time, the earliest first, when the test steps it;
// Run lets every one go.
TEST(ManualClock, AHeldClockEndsWaitsWhenStepped) {
  TManualClock clock;
  const LONGLONG start = clock.Now();
  clock.Hold();
  EXPECT_FALSE(clock.Step());  // nothing waits
  std::mutex lock;
  std::vector<LONGLONG> ended;
  const auto waitUntil = [&](LONGLONG at) {
    return std::thread([&, at] {
      WaitForMonotonic(start + at);
      std::lock_guard guard(lock);
      ended.push_back(at);
    });
  };
  std::thread late = waitUntil(300);
  ASSERT_TRUE(clock.AwaitWaits(1, kWatchdogMs));
  std::thread early = waitUntil(100);
  ASSERT_TRUE(clock.AwaitWaits(2, kWatchdogMs));
  EXPECT_EQ(clock.Now(), start);
  ASSERT_TRUE(clock.Step());
  early.join();
  EXPECT_EQ(ended, std::vector<LONGLONG>{100});
  EXPECT_EQ(clock.Now(), start + 100);
  EXPECT_EQ(clock.Waiting(), 1u);
  clock.Run();
  late.join();
  EXPECT_EQ(ended, (std::vector<LONGLONG>{100, 300}));
  EXPECT_EQ(clock.Now(), start + 300);
  EXPECT_EQ(clock.Waiting(), 0u);
  clock.Hold();
  WaitForMonotonic(start + 200);  // passed already: no wait
  EXPECT_FALSE(clock.AwaitWaits(1, 0));
}

}  // namespace
