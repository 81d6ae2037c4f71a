// State that must exist once per process although this layer is linked into every module:
// the per-thread error info and initialisation counts, and the table of loaded servers.
// It lives in the shared library ComRuntime; everything else of the layer is per module.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/com/Unknown.h"

struct IErrorInfo;

namespace com_process {

// The calling thread's error info slot (owning reference or null).
IErrorInfo*& ThreadErrorInfo();
// The calling thread's CoInitialize count.
int& ThreadInitCount();

// A server library loaded for CoCreateInstance, by absolute path.
struct LoadedServer {
  HMODULE module = nullptr;
  void* getClassObject = nullptr;  // DllGetClassObject
  void* canUnloadNow = nullptr;    // DllCanUnloadNow
};
struct ServerTable {
  std::recursive_mutex lock;
  std::map<std::string, LoadedServer> servers;
};
ServerTable& Servers();

// The folder of the servers a program registered at its start, and why each of them that
// could not be registered was not, by library file name.
struct ServerFolder {
  std::mutex lock;
  std::string folder;
  std::map<std::string, std::string> failures;
};
ServerFolder& ProgramServers();

}  // namespace com_process
