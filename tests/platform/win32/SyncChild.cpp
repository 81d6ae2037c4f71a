// A second process for the cross-process tests: does one thing with a named object and reports
// through its exit status.
//   try-mutex NAME     opens the mutex and tries to take it at once; exit status is 0 taken,
//                      1 busy, 2 abandoned, 3 failed, plus 10 when the mutex was new.
//   hold-mutex NAME    takes the mutex and ends without releasing it.
//   bump-memory NAME   adds one to the 32-bit number at the start of a mapping; 10 if missing.
//   leave-memory NAME  creates a mapping, writes to it and ends without closing it.
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/win32/Errors.h"
#include "platform/win32/SharedMemory.h"
#include "platform/win32/Sync.h"

int main(int argc, char** argv) {
  if (argc != 3) return 100;
  const char* command = argv[1];
  const char* name = argv[2];
  if (std::strcmp(command, "try-mutex") == 0) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (!mutex) return 3;
    int created = GetLastError() == ERROR_ALREADY_EXISTS ? 0 : 10;
    switch (WaitForSingleObject(mutex, 0)) {
      case WAIT_OBJECT_0: ReleaseMutex(mutex); return created + 0;
      case WAIT_TIMEOUT: return created + 1;
      case WAIT_ABANDONED: ReleaseMutex(mutex); return created + 2;
      default: return created + 3;
    }
  }
  if (std::strcmp(command, "hold-mutex") == 0) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (!mutex || WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0) return 3;
    _exit(0);
  }
  if (std::strcmp(command, "bump-memory") == 0) {
    HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    if (!mapping) return 10;
    auto* value = static_cast<std::uint32_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 4));
    if (!value) return 11;
    ++*value;
    UnmapViewOfFile(value);
    CloseHandle(mapping);
    return 0;
  }
  if (std::strcmp(command, "leave-memory") == 0) {
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, name);
    if (!mapping) return 10;
    auto* value = static_cast<std::uint32_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 4));
    if (!value) return 11;
    *value = 0xDEAD;
    _exit(0);
  }
  return 100;
}
