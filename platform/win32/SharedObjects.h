// Named objects that several processes of one user share: the runtime folder, and segments of
// POSIX shared memory that live exactly as long as some process uses them.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win32/FileIo.h"

// The folder for this user's run-time files, created with mode 0700 when missing:
// $DRIVEBENCH_RUNTIME_DIR, else $XDG_RUNTIME_DIR/drivebench, else /tmp/drivebench-<uid>.
// Empty, with the last error set, when it cannot be made or is not ours.
std::string RuntimeDirectory();

// One process's use of a named shared memory segment. Users are counted with locks on a
// companion file in the runtime folder: a read lock per user for its lifetime, and a write lock
// on a second byte that serialises creating, opening and removing. The last user to leave
// removes the segment; a segment whose users all crashed is found unused by the next opener and
// made afresh. Segment names derive from the runtime folder, so separate folders never meet.
class SharedSegment {
 public:
  enum class Mode { CreateOrOpen, OpenExisting };
  // Fills a freshly created segment before any other process can see it.
  using Initialiser = std::function<void(void* address, std::size_t size)>;

  // kind keeps object types apart ("mutex", "mapping"); name is any text. size is used when the
  // segment is created; an opened one keeps its size. nullptr with the last error set on
  // failure (ERROR_FILE_NOT_FOUND when OpenExisting finds no live segment).
  static std::unique_ptr<SharedSegment> Open(std::string_view kind, std::string_view name,
                                             std::size_t size, Mode mode,
                                             const Initialiser& initialise = {});
  ~SharedSegment();
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  void* Address() const { return FAddress; }
  std::size_t Size() const { return FSize; }
  int Descriptor() const { return FSegmentFd.Get(); }
  // Whether another process had it already when this one opened it.
  bool Existed() const { return FExisted; }

 private:
  SharedSegment() = default;

  std::string FSegmentName;
  std::string FLockPath;
  TFileDescriptor FLockFd;
  TFileDescriptor FSegmentFd;
  void* FAddress = nullptr;
  std::size_t FSize = 0;
  bool FExisted = false;
};
