// A temporary hive with the storage servers registered in it, and COM initialised, for the
// whole test program.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/com/ComApi.h"
#include "tests/platform/com/ComTestSupport.h"

class StorageServers : public ::testing::Environment {
 public:
  void SetUp() override {
    FHive = std::make_unique<TemporaryHive>();
    for (const char* library : {"libArbor.so", "libCollection.so", "libPrefstore.so"})
      ASSERT_EQ(CallRegistration(BinFolder() + "/" + library, "DllRegisterServer"), S_OK) << library;
    CoInitialize(nullptr);
  }
  void TearDown() override {
    CoUninitialize();
    FHive.reset();
  }

 private:
  std::unique_ptr<TemporaryHive> FHive;
};

// The message of the failure an action raises, or "(no failure)".
inline std::string FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}
