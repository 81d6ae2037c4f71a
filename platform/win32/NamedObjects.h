// The names of this process's kernel objects: one namespace for events, semaphores, mutexes
// and mappings, as on Windows. Holds no object alive; a name is free again once its object is.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win32/Errors.h"
#include "platform/win32/Handles.h"

class NamedObjects {
 public:
  // The live object of this name, or a new one from make() (which returns nullptr with the
  // last error set on failure). A live object of another type fails with ERROR_INVALID_HANDLE.
  template <class T, class Make>
  std::shared_ptr<T> FindOrAdd(const std::string& name, Make&& make, bool* existed) {
    std::lock_guard lock(FLock);
    *existed = false;
    if (auto live = FObjects[name].lock()) {
      auto object = std::dynamic_pointer_cast<T>(live);
      if (!object) SetLastError(ERROR_INVALID_HANDLE);
      *existed = object != nullptr;
      return object;
    }
    std::shared_ptr<T> object = make();
    if (!object) return nullptr;
    std::erase_if(FObjects, [](const auto& entry) { return entry.second.expired(); });
    FObjects[name] = object;
    return object;
  }

  // The live object of this name; ERROR_FILE_NOT_FOUND when there is none.
  template <class T>
  std::shared_ptr<T> Find(const std::string& name) {
    std::lock_guard lock(FLock);
    auto found = FObjects.find(name);
    auto live = found == FObjects.end() ? nullptr : found->second.lock();
    if (!live) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    auto object = std::dynamic_pointer_cast<T>(live);
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
  }

 private:
  std::mutex FLock;
  std::map<std::string, std::weak_ptr<KernelObject>> FObjects;
};

// The one table of the process.
NamedObjects& ProcessNamedObjects();
