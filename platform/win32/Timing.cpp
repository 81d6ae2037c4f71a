#include "platform/win32/Timing.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>

#include "platform/win32/Errors.h"
#include "platform/win32/ManualClock.h"

namespace {

constexpr LONGLONG kTicksPerSecond = 10'000'000;  // FILETIME and the performance counter
constexpr LONGLONG kNanosecondsPerSecond = 1'000'000'000;
constexpr LONGLONG kSecondsPerDay = 86'400;

timespec Monotonic() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

LONGLONG FileTimeValue(const FILETIME& time) {
  return static_cast<LONGLONG>((ULONGLONG{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

FILETIME MakeFileTime(LONGLONG value) {
  return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFF), static_cast<DWORD>(value >> 32)};
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (era-based calendar arithmetic).
LONGLONG DaysFromCivil(LONGLONG year, unsigned month, unsigned day) {
  year -= month <= 2;
  const LONGLONG era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<LONGLONG>(dayOfEra) - 719468;
}

void CivilFromDays(LONGLONG days, LONGLONG* year, unsigned* month, unsigned* day) {
  days += 719468;
  const LONGLONG era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  *month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  *year = static_cast<LONGLONG>(yearOfEra) + era * 400 + (*month <= 2);
}

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Seconds east of UTC that local time had at a moment.
LONGLONG LocalOffsetAt(time_t moment) {
  tm local{};
  localtime_r(&moment, &local);
  return local.tm_gmtoff;
}

void NowAsSystemTime(SYSTEMTIME* time, bool local) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  if (local) FileTimeToLocalFileTime(&now, &now);
  FileTimeToSystemTime(&now, time);
}

}  // namespace

LONGLONG MonotonicNanoseconds() {
  if (const TManualClock* clock = TManualClock::Installed()) return clock->Now();
  const timespec now = Monotonic();
  return static_cast<LONGLONG>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

void WaitForMonotonic(LONGLONG nanoseconds) {
  if (TManualClock* clock = TManualClock::Installed()) return clock->WaitUntil(nanoseconds);
  const timespec until{static_cast<time_t>(nanoseconds / kNanosecondsPerSecond),
                       static_cast<long>(nanoseconds % kNanosecondsPerSecond)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

ULONGLONG GetTickCount64() { return static_cast<ULONGLONG>(MonotonicNanoseconds() / 1'000'000); }

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FailWith(ERROR_NOACCESS);
  count->QuadPart = MonotonicNanoseconds() / 100;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FailWith(ERROR_NOACCESS);
  frequency->QuadPart = kTicksPerSecond;
  return TRUE;
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Times far outside the other clock's range (a damaged file system, a bogus FILETIME) end at
// the range's limit instead of wrapping around.
FILETIME FileTimeFromUnix(LONGLONG seconds, long nanoseconds) {
  LONGLONG ticks;
  if (__builtin_mul_overflow(seconds, kTicksPerSecond, &ticks) ||
      __builtin_add_overflow(ticks, kFileTimeUnixEpoch + nanoseconds / 100, &ticks))
    ticks =
        seconds < 0 ? std::numeric_limits<LONGLONG>::min() : std::numeric_limits<LONGLONG>::max();
  return MakeFileTime(ticks);
}

void FileTimeToUnix(const FILETIME& time, LONGLONG* seconds, long* nanoseconds) {
  LONGLONG sinceEpoch;
  if (__builtin_sub_overflow(FileTimeValue(time), kFileTimeUnixEpoch, &sinceEpoch))
    sinceEpoch = std::numeric_limits<LONGLONG>::min();
  LONGLONG wholeSeconds = sinceEpoch / kTicksPerSecond;
  LONGLONG rest = sinceEpoch % kTicksPerSecond;
  if (rest < 0) {
    rest += kTicksPerSecond;
    --wholeSeconds;
  }
  *seconds = wholeSeconds;
  *nanoseconds = static_cast<long>(rest * 100);
}

void GetSystemTimeAsFileTime(FILETIME* time) {
  if (const TManualClock* clock = TManualClock::Installed()) {
    *time = MakeFileTime(clock->FileTimeNow());
    return;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  *time = FileTimeFromUnix(now.tv_sec, now.tv_nsec);
}

void GetSystemTime(SYSTEMTIME* time) { NowAsSystemTime(time, false); }
void GetLocalTime(SYSTEMTIME* time) { NowAsSystemTime(time, true); }

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
  if (!fileTime || !systemTime) return FailWith(ERROR_NOACCESS);
  LONGLONG value = FileTimeValue(*fileTime);
  if (value < 0) return FailWith(ERROR_INVALID_PARAMETER);
  LONGLONG seconds = 0;
  long nanoseconds = 0;
  FileTimeToUnix(*fileTime, &seconds, &nanoseconds);
  LONGLONG days = seconds / kSecondsPerDay;
  LONGLONG secondOfDay = seconds % kSecondsPerDay;
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    --days;
  }
  LONGLONG year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days, &year, &month, &day);
  if (year > 30827) return FailWith(ERROR_INVALID_PARAMETER);
  systemTime->wYear = static_cast<WORD>(year);
  systemTime->wMonth = static_cast<WORD>(month);
  systemTime->wDay = static_cast<WORD>(day);
  // 1970-01-01 was a Thursday (4).
  systemTime->wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);
  systemTime->wHour = static_cast<WORD>(secondOfDay / 3600);
  systemTime->wMinute = static_cast<WORD>(secondOfDay / 60 % 60);
  systemTime->wSecond = static_cast<WORD>(secondOfDay % 60);
  systemTime->wMilliseconds = static_cast<WORD>(nanoseconds / 1'000'000);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime) {
  if (!systemTime || !fileTime) return FailWith(ERROR_NOACCESS);
  const SYSTEMTIME& t = *systemTime;
  if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
      t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 ||
      t.wMilliseconds > 999) {
    return FailWith(ERROR_INVALID_PARAMETER);
  }
  LONGLONG seconds = DaysFromCivil(t.wYear, t.wMonth, t.wDay) * kSecondsPerDay + t.wHour * 3600 +
                     t.wMinute * 60 + t.wSecond;
  *fileTime = FileTimeFromUnix(seconds, t.wMilliseconds * 1'000'000L);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
  if (!utc || !local) return FailWith(ERROR_NOACCESS);
  LONGLONG seconds = 0;
  long nanoseconds = 0;
  FileTimeToUnix(*utc, &seconds, &nanoseconds);
  *local = MakeFileTime(FileTimeValue(*utc) + LocalOffsetAt(seconds) * kTicksPerSecond);
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) {
  if (!local || !utc) return FailWith(ERROR_NOACCESS);
  LONGLONG seconds = 0;
  long nanoseconds = 0;
  FileTimeToUnix(*local, &seconds, &nanoseconds);
  // The offset depends on the UTC moment being sought; one correction step finds it.
  LONGLONG offset = LocalOffsetAt(seconds);
  offset = LocalOffsetAt(seconds - offset);
  *utc = MakeFileTime(FileTimeValue(*local) - offset * kTicksPerSecond);
  return TRUE;
}
