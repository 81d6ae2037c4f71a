// RegServer: registers or unregisters in-process servers by calling their DllRegisterServer
// or DllUnregisterServer.
//   RegServer [/u] [/s] <library>...
// /u unregisters, /s prints nothing on success. The exit code is 0 when every library
// succeeded.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/ServerRegistration.h"
#include "platform/registry/HiveSession.h"
#include "platform/win32/Modules.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "Usage: RegServer [/u] [/s] <library>...\n"
    "Registers each in-process server library in the registry hive by calling its\n"
    "DllRegisterServer (DRIVEBENCH_REGISTRY names the hive; else the user's own).\n"
    "  /u  unregisters instead, calling DllUnregisterServer\n"
    "  /s  prints nothing on success\n"
    "The exit code is 0 when every library succeeded.\n";

// Loads the library and calls its registration export; the failure text when it fails.
std::string Run(const std::string& library, bool unregister) {
  std::error_code error;
  const std::string path = fs::absolute(library, error).string();
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) return "cannot load the library: " + LibraryLoadFailure(path);
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto call = reinterpret_cast<DllRegisterServerFunc>(GetProcAddress(module, entry));
  std::string failure;
  if (!call) {
    failure = std::string("the library has no ") + entry;
  } else if (const HRESULT hr = call(); FAILED(hr)) {
    // A hive the process cannot write fails every key; that is what the user must hear.
    const std::string hive = registry::HivePath();
    if (fs::exists(hive, error) && ::access(hive.c_str(), W_OK) != 0) {
      failure = std::string(entry) + " failed: the hive " + hive + " is read-only";
    } else {
      try {
        OleError(hr);
      } catch (const EOleSysError& e) {
        failure = std::string(entry) + " failed: " + e.Message();
      }
    }
  }
  FreeLibrary(module);
  return failure;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false, silent = false;
  std::vector<std::string> libraries;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 ||
        std::strcmp(argv[i], "/?") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "/u") == 0 || std::strcmp(argv[i], "-u") == 0)
      unregister = true;
    else if (std::strcmp(argv[i], "/s") == 0 || std::strcmp(argv[i], "-s") == 0)
      silent = true;
    else
      libraries.emplace_back(argv[i]);
  }
  if (libraries.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  int result = 0;
  for (const std::string& library : libraries) {
    const std::string failure = Run(library, unregister);
    if (!failure.empty()) {
      std::fprintf(stderr, "%s: %s\n", library.c_str(), failure.c_str());
      result = 1;
    } else if (!silent) {
      std::printf("%s: %s\n", library.c_str(), unregister ? "unregistered" : "registered");
    }
  }
  return result;
}
