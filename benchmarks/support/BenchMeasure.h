// What the benchmarks measure with: the wall-clock time of a piece of work and the process's
// memory figures from /proc.
#pragma once

#include <chrono>
#include <fstream>
#include <string>

template <class Body>
double SecondsOf(Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); -1 when it is missing.
inline long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = -1;
  while (status >> key)
    if (key == field) {
      status >> value;
      break;
    }
  return value;
}

// From now on VmHWM counts the peak resident size from the present one.
inline void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
