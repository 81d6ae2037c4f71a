#include "platform/win32/SharedObjects.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/win32/Errors.h"

namespace {

// Byte 0 of the lock file guards creation and removal; byte 1 carries one read lock per user.
constexpr off_t kGuardByte = 0;
constexpr off_t kUsersByte = 1;

std::uint64_t Fnv1a(std::string_view text, std::uint64_t hash = 0xcbf29ce484222325ull) {
  for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
  return hash;
}

std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Open-file-description locks: owned by the descriptor, so threads of one process and
// separate opens conflict as separate users, and the kernel drops them when a process dies.
bool LockByte(int fd, short type, off_t byte, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool SameFile(int fd, const std::string& path) {
  struct stat opened {
  }, named{};
  return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Opens the lock file and takes the guard, making sure the file locked is still the one the
// path names (a last user may have removed it between our open and our lock).
TFileDescriptor OpenGuarded(const std::string& path) {
  for (;;) {
    TFileDescriptor fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.Valid()) return fd;
    if (!LockByte(fd.Get(), F_WRLCK, kGuardByte, true)) {
      const int error = errno;
      fd.Close();
      errno = error;
      return fd;
    }
    if (SameFile(fd.Get(), path)) return fd;
  }
}

bool EnsureOwnFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return FailFromErrno();
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return FailFromErrno();
  // A folder someone else made in a shared place must not receive our objects.
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return FailWith(ERROR_ACCESS_DENIED);
  return true;
}

}  // namespace

std::string RuntimeDirectory() {
  std::string path;
  if (const char* own = std::getenv("DRIVEBENCH_RUNTIME_DIR"); own && *own) {
    path = own;
  } else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
    path = std::string(xdg) + "/drivebench";
  } else {
    path = "/tmp/drivebench-" + std::to_string(geteuid());
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (!EnsureOwnFolder(path)) return {};
  return path;
}

std::unique_ptr<SharedSegment> SharedSegment::Open(std::string_view kind, std::string_view name,
                                                   std::size_t size, Mode mode,
                                                   const Initialiser& initialise) {
  std::string folder = RuntimeDirectory();
  if (folder.empty()) return nullptr;
  std::unique_ptr<SharedSegment> segment(new SharedSegment);
  std::string key = std::string(kind) + '\0' + std::string(name);
  segment->FSegmentName = "/drivebench-" + Hex(Fnv1a(key, Fnv1a(folder)));
  segment->FLockPath = folder + "/" + std::string(kind) + "-" + Hex(Fnv1a(key)) + ".lock";

  segment->FLockFd = OpenGuarded(segment->FLockPath);
  if (!segment->FLockFd.Valid()) {
    FailFromErrno();
    return nullptr;
  }
  // From here the destructor releases whatever was taken; the guard goes with the descriptor.
  const int lockFd = segment->FLockFd.Get();
  const char* shmName = segment->FSegmentName.c_str();
  bool alone = LockByte(lockFd, F_WRLCK, kUsersByte, false);
  if (alone) {
    // No live user: anything under the name is left over from processes that crashed.
    shm_unlink(shmName);
    if (mode == Mode::OpenExisting) {
      unlink(segment->FLockPath.c_str());
      FailWith(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    segment->FSegmentFd =
        TFileDescriptor(shm_open(shmName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!segment->FSegmentFd.Valid() ||
        ftruncate(segment->FSegmentFd.Get(), static_cast<off_t>(size)) != 0) {
      FailFromErrno();
      shm_unlink(shmName);
      unlink(segment->FLockPath.c_str());
      return nullptr;
    }
    segment->FSize = size;
  } else {
    segment->FSegmentFd = TFileDescriptor(shm_open(shmName, O_RDWR | O_CLOEXEC, 0));
    struct stat info {};
    if (!segment->FSegmentFd.Valid() || fstat(segment->FSegmentFd.Get(), &info) != 0) {
      FailFromErrno();
      return nullptr;
    }
    segment->FSize = static_cast<std::size_t>(info.st_size);
    segment->FExisted = true;
  }
  void* address = mmap(nullptr, segment->FSize, PROT_READ | PROT_WRITE, MAP_SHARED,
                       segment->FSegmentFd.Get(), 0);
  if (address == MAP_FAILED) {
    FailFromErrno();
    if (alone) {
      shm_unlink(shmName);
      unlink(segment->FLockPath.c_str());
    }
    return nullptr;
  }
  segment->FAddress = address;
  if (alone && initialise) initialise(address, segment->FSize);
  // Join the users (for the creator this turns its write lock into a read lock at once), then
  // let the next opener in.
  LockByte(lockFd, F_RDLCK, kUsersByte, false);
  LockByte(lockFd, F_UNLCK, kGuardByte, false);
  return segment;
}

SharedSegment::~SharedSegment() {
  if (FAddress) munmap(FAddress, FSize);
  FSegmentFd.Close();
  // Only a fully joined user takes part in removal; a failed open has already cleaned up. The
  // locks go with the lock file's descriptor after that.
  if (FAddress && LockByte(FLockFd.Get(), F_WRLCK, kGuardByte, true) &&
      LockByte(FLockFd.Get(), F_WRLCK, kUsersByte, false)) {
    shm_unlink(FSegmentName.c_str());
    unlink(FLockPath.c_str());
  }
}
