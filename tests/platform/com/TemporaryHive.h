// A registry hive in a fresh temporary folder, named by DRIVEBENCH_REGISTRY while it lives.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry/Registry.h"

// Sets the hive variable for its lifetime so registry code in this process and its children uses a
// private hive.
class TemporaryHive {
 public:
  TemporaryHive() {
    // mkdtemp rewrites the XXXXXX in place, hence the writable string buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "com-hive-XXXXXX").string();
    // EXPECT, since a constructor can't use gtest's ASSERT macros.
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    FFolder = pattern;
    FPath = (FFolder / "registry.db").string();
    setenv(kRegistryHiveVariable, FPath.c_str(), 1);
  }
  ~TemporaryHive() {
    // The variable is removed, not restored to any earlier value.
    unsetenv(kRegistryHiveVariable);
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(FFolder, ignored);
  }
  // Not copyable: two copies would both unset the variable and remove the same folder.
  TemporaryHive(const TemporaryHive&) = delete;
  TemporaryHive& operator=(const TemporaryHive&) = delete;

  const std::string& Path() const { return FPath; }

 private:
  std::filesystem::path FFolder;
  std::string FPath;
};
