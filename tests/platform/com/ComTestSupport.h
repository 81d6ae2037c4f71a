// What tests of COM servers share: a temporary hive, the folder of the built binaries, and
// registering a server library into the hive.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/com/ClassFactory.h"
#include "platform/registry/Registry.h"
#include "platform/win32/Modules.h"

// The build puts every binary into one folder, this test's own.
inline std::string BinFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// Calls a server library's DllRegisterServer or DllUnregisterServer.
inline HRESULT CallRegistration(const std::string& path, const char* entry) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) return CO_E_DLLNOTFOUND;
  const auto call = reinterpret_cast<DllRegisterServerFunc>(GetProcAddress(module, entry));
  const HRESULT hr = call ? call() : CO_E_ERRORINDLL;
  FreeLibrary(module);
  return hr;
}

// A registry hive in a fresh temporary folder, named by DRIVEBENCH_REGISTRY while it lives.
class TemporaryHive {
 public:
  TemporaryHive() {
    std::string pattern = (std::filesystem::temp_directory_path() / "com-hive-XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    FFolder = pattern;
    FPath = (FFolder / "registry.db").string();
    setenv(kRegistryHiveVariable, FPath.c_str(), 1);
  }
  ~TemporaryHive() {
    unsetenv(kRegistryHiveVariable);
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  TemporaryHive(const TemporaryHive&) = delete;
  TemporaryHive& operator=(const TemporaryHive&) = delete;

  const std::string& Path() const { return FPath; }

 private:
  std::filesystem::path FFolder;
  std::string FPath;
};
