// The process's side of the registry: the hive file in use (chosen by the environment, opened
// once per path) and the table of open key handles, under one lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "platform/registry/HiveStore.h"
#include "platform/registry/Registry.h"
#include "platform/win32/Errors.h"

namespace registry {

// The hive file: DRIVEBENCH_REGISTRY when set, else drivebench/registry.db in the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config).
std::string HivePath();

class HiveSession {
 public:
  static HiveSession& Instance();

  // Runs action(store, keyId) -> LSTATUS for a key handle under the session lock. The handle
  // must grant at least one of the rights in needed (0: none needed). A bad handle, a file
  // that cannot be used and failures of the file come back as Win32 codes.
  template <class Action>
  LSTATUS WithKey(HKEY handle, REGSAM needed, Action&& action);

  // A new handle for a key; call only from inside an action of WithKey.
  HKEY NewHandle(KeyId key, REGSAM access);
  LSTATUS CloseHandle(HKEY handle);
  std::string LastFailure() const;

 private:
  struct OpenKey {
    KeyId key;
    REGSAM access;
    std::uint64_t generation;  // handles of a hive file no longer in use are invalid
  };

  LSTATUS Lookup(HKEY handle, REGSAM needed, KeyId& key);
  void UseCurrentFile();
  void Remember(const HiveFailure& failure);

  mutable std::mutex FMutex;
  std::unique_ptr<HiveStore> FStore;
  std::uint64_t FGeneration = 0;
  std::unordered_map<std::uintptr_t, OpenKey> FHandles;
  std::uintptr_t FNextHandle = 0x1000;
  std::string FLastFailure;
  std::string FReportedFailure;
};

template <class Action>
LSTATUS HiveSession::WithKey(HKEY handle, REGSAM needed, Action&& action) {
  std::lock_guard lock(FMutex);
  try {
    KeyId key = 0;
    if (const LSTATUS status = Lookup(handle, needed, key); status != ERROR_SUCCESS) {
      return status;
    }
    return action(*FStore, key);
  } catch (const HiveFailure& failure) {
    Remember(failure);
    return failure.Code();
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

}  // namespace registry
