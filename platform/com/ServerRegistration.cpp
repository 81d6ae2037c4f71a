#include "platform/com/ServerRegistration.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <set>

#include "platform/com/ClassFactory.h"
#include "platform/com/ClassesRoot.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/ProcessState.h"
#include "platform/registry/HiveSession.h"
#include "platform/registry/TRegistry.h"
#include "platform/win32/Modules.h"

namespace fs = std::filesystem;

namespace {

// File names of the existing libraries that the hive's classes name.
std::set<std::string> RegisteredLibraries() {
  std::set<std::string> names;
  std::vector<std::string> classes;
  try {
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_CLASSES_ROOT);
    if (registry.OpenKeyReadOnly("\\CLSID")) classes = registry.GetKeyNames();
  } catch (const ERegistryException&) {
    return names;
  }
  for (const std::string& clsid : classes) {
    const auto path = ReadClassesRootDefault("CLSID\\" + clsid + "\\InprocServer32");
    std::error_code error;
    if (path && fs::is_regular_file(*path, error))
      names.insert(fs::path(*path).filename().string());
  }
  return names;
}

// A server library of the suite: lib*.so, not one built for the tests.
bool IsSuiteLibrary(const fs::path& path) {
  const std::string name = path.filename().string();
  std::string lowered = name;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return name.rfind("lib", 0) == 0 && path.extension() == ".so" &&
         lowered.find("test") == std::string::npos;
}

// Registers one library; "" when it was registered or is no server, else the cause.
std::string Register(const std::string& path) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) return "cannot load it: " + LibraryLoadFailure(path);
  std::string failure;
  if (auto call =
          reinterpret_cast<DllRegisterServerFunc>(GetProcAddress(module, "DllRegisterServer"))) {
    if (const HRESULT hr = call(); FAILED(hr)) {
      const std::string hive = RegistryHiveFailure();
      failure = "DllRegisterServer failed: ";
      try {
        OleError(hr);
      } catch (const EOleSysError& e) {
        failure += hive.empty() ? e.Message() : hive;
      }
    }
  }
  FreeLibrary(module);
  return failure;
}

}  // namespace

std::vector<ServerRegistrationFailure> RegisterServersBeside(const std::string& folder) {
  std::vector<ServerRegistrationFailure> failures;
  const std::set<std::string> registered = RegisteredLibraries();
  std::error_code error;
  std::vector<fs::path> libraries;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (IsSuiteLibrary(entry.path()) && !registered.count(entry.path().filename().string()))
      libraries.push_back(entry.path());
  std::sort(libraries.begin(), libraries.end());
  for (const fs::path& library : libraries)
    if (std::string cause = Register(library.string()); !cause.empty())
      failures.push_back({library.filename().string(), std::move(cause)});

  auto& state = com_process::ProgramServers();
  std::lock_guard lock(state.lock);
  state.folder = folder;
  state.failures.clear();
  for (const auto& failure : failures) state.failures[failure.library] = failure.cause;
  return failures;
}

std::string LibraryLoadFailure(const std::string& path) {
  std::error_code error;
  if (!fs::exists(path, error)) return "the file does not exist";
  if (fs::is_directory(path, error)) return "it is a folder";
  if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    dlclose(handle);
    return "the loader refused it";
  }
  const char* reason = dlerror();
  return reason ? reason : "it is not a shared library";
}

std::string DescribeCreateFailure(REFCLSID clsid, HRESULT hr, std::string_view library) {
  const std::string guid = GuidToString(clsid);
  const std::string server = library.empty() ? "its server" : std::string(library);
  const std::string what = "The class " + guid + " of " + server + " cannot be created: ";
  const auto path = ReadClassesRootDefault("CLSID\\" + guid + "\\InprocServer32");
  switch (hr) {
    case REGDB_E_CLASSNOTREG: {
      if (const std::string hive = RegistryHiveProblem(); !hive.empty()) return what + hive;
      std::string text = what + "it is not registered in the hive " + registry::HivePath();
      auto& state = com_process::ProgramServers();
      std::lock_guard lock(state.lock);
      if (library.empty() || state.folder.empty()) return text;
      if (const auto failure = state.failures.find(std::string(library));
          failure != state.failures.end())
        return text + ", and registering " + server + " failed: " + failure->second;
      std::error_code error;
      if (!fs::exists(fs::path(state.folder) / library, error))
        return text + ", and " + server + " is not in " + state.folder;
      return text;
    }
    case CO_E_DLLNOTFOUND:
      return what + "cannot load " + path.value_or("") + ": " +
             LibraryLoadFailure(path.value_or(""));
    case CO_E_ERRORINDLL:
      return what + path.value_or("") +
             " is not an in-process server (it has no DllGetClassObject)";
    default: try { OleError(hr);
      } catch (const EOleSysError& e) {
        return what + e.Message();
      }
      return what;
  }
}
