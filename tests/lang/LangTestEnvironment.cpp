// The process set-up of the language tests: a registry hive of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry/Registry.h"

namespace {

class LangTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    FFolder = std::filesystem::temp_directory_path() /
              ("drivebench-lang-" + std::to_string(::getpid()));
    std::filesystem::create_directories(FFolder);
    setenv(kRegistryHiveVariable, (FFolder / "hive.db").c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(FFolder); }

 private:
  std::filesystem::path FFolder;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LangTestEnvironment);

}  // namespace
