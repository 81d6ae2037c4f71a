// Tick counts, the performance counter, sleeping, and the wall clock as SYSTEMTIME and FILETIME.
#pragma once

#include "platform/win32/Types.h"

// Milliseconds of the monotonic clock; the 32-bit count wraps after 49.7 days, as callers
// that subtract two counts expect.
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// The monotonic clock in units of 100 ns (a frequency of 10 MHz).
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// The monotonic clock of the two above in nanoseconds, and a wait until it reaches a time: what
// an emulated device spends. Both follow a TManualClock while a test has one installed.
LONGLONG MonotonicNanoseconds();
void WaitForMonotonic(LONGLONG nanoseconds);

// Sleep(INFINITE) never returns.
void Sleep(DWORD milliseconds);

// FILETIME: 100-ns intervals since 1601-01-01 00:00 UTC.
void GetSystemTime(SYSTEMTIME* time);
void GetLocalTime(SYSTEMTIME* time);
void GetSystemTimeAsFileTime(FILETIME* time);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);

// Between FILETIME and the POSIX clock, for the file API.
constexpr LONGLONG kFileTimeUnixEpoch = 116444736000000000LL;  // 1970-01-01 as a FILETIME
FILETIME FileTimeFromUnix(LONGLONG seconds, long nanoseconds);
// Seconds since 1970 and the nanoseconds within the second.
void FileTimeToUnix(const FILETIME& time, LONGLONG* seconds, long* nanoseconds);
