// What tests and benchmarks of COM servers share: a temporary hive, the folder of the built
// binaries, and registering a server library into the hive.
#pragma once

#include <filesystem>
#include <string>

#include "harness/TempFolder.h"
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
  const std::string& Path() const { return FPath; }

 private:
  TempFolder FFolder;
  const std::string FPath = FFolder / "registry.db";
  ScopedVariable FVariable{kRegistryHiveVariable, FPath};
};
