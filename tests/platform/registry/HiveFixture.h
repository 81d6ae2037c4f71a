// A fresh hive file in a temporary folder for each test, named by DRIVEBENCH_REGISTRY.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry/Registry.h"
#include "platform/win32/Errors.h"

class HiveFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "hive-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    hivePath = (folder / "registry.db").string();
    setenv(kRegistryHiveVariable, hivePath.c_str(), 1);
  }
  void TearDown() override {
    unsetenv(kRegistryHiveVariable);
    std::filesystem::remove_all(folder);
  }

  // Creates (or opens) a key below HKEY_CURRENT_USER with full access.
  static HKEY Create(const char* path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << path;
    return key;
  }

  std::filesystem::path folder;
  std::string hivePath;
};
