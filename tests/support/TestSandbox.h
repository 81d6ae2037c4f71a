// Keeps a test process away from the user's own state: unless a test run names its own, the
// registry hive, the runtime folder and the device map are fresh ones in a temporary folder, so
// no test reads or writes the user's settings or opens a real disk of the machine. The desktop's
// opener (xdg-open) found first on PATH is a stand-in, so no test starts a desktop program.
#pragma once

#include <filesystem>

// The stand-in opener ends with the exit code this variable holds (0 when unset) ...
constexpr const char* kOpenerExitVariable = "DRIVEBENCH_TEST_OPENER_EXIT";
// ... and, when this one names a file, appends its arguments to it, one a line ...
constexpr const char* kOpenerRecordVariable = "DRIVEBENCH_TEST_OPENED";
// ... and, when this one names a FIFO, ends only once it has read a line from it: the test
// says when the opener answers.
constexpr const char* kOpenerHoldVariable = "DRIVEBENCH_TEST_OPENER_HOLD";

class TestSandbox {
 public:
  TestSandbox();
  ~TestSandbox();
  TestSandbox(const TestSandbox&) = delete;
  TestSandbox& operator=(const TestSandbox&) = delete;

 private:
  std::filesystem::path FFolder;
};
