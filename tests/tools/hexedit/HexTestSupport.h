// Helpers of the hex editor tests: byte patterns, files, and a private temporary folder that
// also serves as the work files' folder while it exists.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win32/Types.h"

inline std::vector<BYTE> PatternBytes(std::size_t count, unsigned seed = 1) {
  std::vector<BYTE> bytes(count);
  unsigned value = seed;
  for (BYTE& b : bytes) {
    value = value * 1103515245u + 12345u;
    b = static_cast<BYTE>(value >> 16);
  }
  return bytes;
}

inline void WriteFileBytes(const std::string& name, const std::vector<BYTE>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<BYTE> ReadFileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder of its own for one test; it is $TMPDIR (the work files' folder) while it exists.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& tag) {
    FPath = std::filesystem::temp_directory_path() /
            (tag + "-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(FPath);
    std::filesystem::create_directories(FPath);
    if (const char* old = std::getenv("TMPDIR")) FOldTmp = old;
    ::setenv("TMPDIR", FPath.c_str(), 1);
  }
  ~ScratchFolder() {
    if (FOldTmp.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", FOldTmp.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string File(const std::string& name) const { return (FPath / name).string(); }
  const std::filesystem::path& Path() const { return FPath; }
  // Work files now in the folder.
  int WorkFileCount() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FPath))
      if (entry.path().extension() == ".MPHT") ++count;
    return count;
  }

 private:
  std::filesystem::path FPath;
  std::string FOldTmp;
};
