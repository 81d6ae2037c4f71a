/*
 * Finds the hive file from the environment and keeps the process-wide session: one HiveStore for
 * the current path, and a table mapping handle numbers to a key id, its access rights and the
 * store generation it was opened on. Lookup turns a handle into a KeyId, reopening the store first
 * when the environment now names another file, so handles opened on an earlier file are refused.
 * NewHandle and Remember run inside the lock WithKey holds; CloseHandle and LastFailure take it
 * themselves.
 */
#include "platform/registry/HiveSession.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/win32/Errors.h"

namespace registry {
namespace {

constexpr REGSAM kFullAccess = KEY_ALL_ACCESS;

// Predefined handles map to fixed root ids; 0 means the handle must be found in the table of
// opened handles.
KeyId PredefinedKey(HKEY handle) {
  if (handle == HKEY_CLASSES_ROOT) return kClassesRootId;
  if (handle == HKEY_CURRENT_USER) return kCurrentUserId;
  if (handle == HKEY_LOCAL_MACHINE) return kLocalMachineId;
  return 0;
}

// Values 0x80000000..0x8000000F are kept for predefined handles, so NewHandle never issues them.
bool IsPredefinedValue(std::uintptr_t value) {
  return value >= 0x80000000u && value <= 0x8000000Fu;
}

std::string ConfigFolder() {
  // A relative XDG_CONFIG_HOME is ignored and the next source is tried.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config";
  if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) {
    return std::string(user->pw_dir) + "/.config";
  }
  // Last resort: a folder relative to the working directory.
  return ".config";
}

}  // namespace

std::string HivePath() {
  if (const char* path = std::getenv(kRegistryHiveVariable); path && *path) return path;
  return ConfigFolder() + "/drivebench/registry.db";
}

HiveSession& HiveSession::Instance() {
  static HiveSession session;
  return session;
}

// If HiveStore's constructor throws, FStore stays null and the next lookup tries to open the file
// again.
void HiveSession::UseCurrentFile() {
  const std::string path = HivePath();
  if (FStore && FStore->Path() == path) return;
  if (FStore) {
    FStore.reset();
    ++FGeneration;
  }
  FStore = std::make_unique<HiveStore>(path);
}

// Predefined handles carry full access. A needed of 0 skips the rights check; otherwise one shared
// bit is enough.
LSTATUS HiveSession::Lookup(HKEY handle, REGSAM needed, KeyId& key) {
  REGSAM access = kFullAccess;
  const OpenKey* open = nullptr;
  key = PredefinedKey(handle);
  if (key == 0) {
    const auto found = FHandles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == FHandles.end()) return ERROR_INVALID_HANDLE;
    open = &found->second;
    key = open->key;
    access = open->access;
  }
  // This runs after the table lookup, so when the path has changed the generation has already
  // moved on and the old handle fails the next check.
  UseCurrentFile();
  if (open && open->generation != FGeneration) return ERROR_INVALID_HANDLE;
  if (needed != 0 && (access & needed) == 0) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

HKEY HiveSession::NewHandle(KeyId key, REGSAM access) {
  // Handles step by 4 from 0x1000 (0x1000, 0x1004, ...); on reaching the predefined range they
  // jump past it to 0x80000010.
  if (IsPredefinedValue(FNextHandle)) FNextHandle = 0x80000010u;
  const std::uintptr_t value = FNextHandle;
  FNextHandle += 4;
  FHandles.emplace(value, OpenKey{key, access, FGeneration});
  return reinterpret_cast<HKEY>(value);
}

LSTATUS HiveSession::CloseHandle(HKEY handle) {
  // Closing a predefined handle does nothing and succeeds; an unknown handle gives
  // ERROR_INVALID_HANDLE.
  if (PredefinedKey(handle) != 0) return ERROR_SUCCESS;
  std::lock_guard lock(FMutex);
  return FHandles.erase(reinterpret_cast<std::uintptr_t>(handle)) ? ERROR_SUCCESS
                                                                  : ERROR_INVALID_HANDLE;
}

std::string HiveSession::LastFailure() const {
  std::lock_guard lock(FMutex);
  return FLastFailure;
}

// Runs under WithKey's lock. A failure that repeats the last printed message is stored but not
// printed again.
void HiveSession::Remember(const HiveFailure& failure) {
  FLastFailure = failure.Message();
  // Callers only see a code; say once which file is at fault and why.
  if (FLastFailure != FReportedFailure) {
    std::fprintf(stderr, "%s\n", FLastFailure.c_str());
    FReportedFailure = FLastFailure;
  }
}

}  // namespace registry
