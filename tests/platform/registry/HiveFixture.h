// A fresh hive file in a temporary folder for each test, named by DRIVEBENCH_REGISTRY.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/TempFolder.h"
#include "platform/registry/Registry.h"
#include "platform/win32/Errors.h"

class HiveFixture : public ::testing::Test {
 protected:
  // Creates (or opens) a key below HKEY_CURRENT_USER with full access.
  static HKEY Create(const char* path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << path;
    return key;
  }

 private:
  TempFolder FTemp;  // before the paths that lie in it

 protected:
  const std::filesystem::path folder{FTemp.Path()};
  const std::string hivePath{FTemp / "registry.db"};

 private:
  ScopedVariable FHive{kRegistryHiveVariable, hivePath};
};
