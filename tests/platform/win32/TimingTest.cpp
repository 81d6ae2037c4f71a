#include <gtest/gtest.h>

#include "platform/win32/Errors.h"
#include "platform/win32/Timing.h"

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

}  // namespace
