// Keeps a test process away from the user's own state: unless a test run names its own, the
// registry hive, the runtime folder and the device map are fresh ones in a temporary folder, so
// no test reads or writes the user's settings or opens a real disk of the machine.
#pragma once

#include <filesystem>

class TestSandbox {
 public:
  TestSandbox();
  ~TestSandbox();
  TestSandbox(const TestSandbox&) = delete;
  TestSandbox& operator=(const TestSandbox&) = delete;

 private:
  std::filesystem::path FFolder;
};
