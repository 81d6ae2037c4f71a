// A test program's environment for COM servers: a temporary hive with the named server
// libraries of the build registered in it, and COM initialised on the main thread; owns the hive.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "harness/ComTestSupport.h"
#include "platform/com/ComApi.h"

class RegisteredServers : public ::testing::Environment {
 public:
  // File names of server libraries in the build's binary folder, such as "libArbor.so".
  RegisteredServers(std::initializer_list<const char*> libraries)
      : FLibraries(libraries.begin(), libraries.end()) {}

  void SetUp() override {
    FHive = std::make_unique<TemporaryHive>();
    for (const std::string& library : FLibraries)
      ASSERT_EQ(CallRegistration(BinFolder() + "/" + library, "DllRegisterServer"), S_OK)
          << library;
    CoInitialize(nullptr);
  }
  void TearDown() override {
    CoUninitialize();
    FHive.reset();
  }

 private:
  std::vector<std::string> FLibraries;
  std::unique_ptr<TemporaryHive> FHive;
};
