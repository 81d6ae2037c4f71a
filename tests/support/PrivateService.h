// What the tests' private services (the print scheduler, the PostgreSQL server) share: running
// their control script, and skipping or, under CI, failing a test whose service did not start.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

// The output of a shell command (standard output only; callers add 2>&1).
inline std::string RunServiceCommand(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

// Skips the test, or under CI (DRIVEBENCH_REQUIRE_GUEST=1) fails it, when the service (anything
// with Started() and Problem()) is not running.
#define REQUIRE_PRIVATE_SERVICE(service)                                           \
  do {                                                                             \
    if (!(service).Started()) {                                                    \
      const char* required = getenv("DRIVEBENCH_REQUIRE_GUEST");                   \
      if (required && std::string(required) == "1") FAIL() << (service).Problem(); \
      GTEST_SKIP() << (service).Problem();                                         \
    }                                                                              \
  } while (false)
