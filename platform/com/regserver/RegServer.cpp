// RegServer: registers or unregisters in-process servers by calling their DllRegisterServer
// or DllUnregisterServer.
//   RegServer [/u] [/s] <library>...
// /u unregisters, /s prints nothing on success. The exit code is 0 when every library
// succeeded.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/Modules.h"

namespace {

// Loads the library and calls its registration export; the failure text when it fails.
std::string Run(const std::string& library, bool unregister) {
  std::error_code error;
  const std::string path = std::filesystem::absolute(library, error).string();
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) return "cannot load the library";
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto call = reinterpret_cast<DllRegisterServerFunc>(GetProcAddress(module, entry));
  std::string failure;
  if (!call) {
    failure = std::string("the library has no ") + entry;
  } else if (const HRESULT hr = call(); FAILED(hr)) {
    try {
      OleError(hr);
    } catch (const EOleSysError& e) {
      failure = std::string(entry) + " failed: " + e.Message();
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
    if (std::strcmp(argv[i], "/u") == 0 || std::strcmp(argv[i], "-u") == 0)
      unregister = true;
    else if (std::strcmp(argv[i], "/s") == 0 || std::strcmp(argv[i], "-s") == 0)
      silent = true;
    else
      libraries.emplace_back(argv[i]);
  }
  if (libraries.empty()) {
    std::fprintf(stderr, "Usage: RegServer [/u] [/s] <library>...\n");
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
