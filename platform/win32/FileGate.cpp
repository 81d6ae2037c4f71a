#include "platform/win32/FileGate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/FileIo.h"

namespace {

// What the process does with one file: the sessions that hold it, the descriptors open beside
// them, and the descriptor of the held file that readers borrow.
struct TUses {
  int Sessions = 0;
  int Beside = 0;
  // The thread that checks the file before the first session comes in; other threads' opens
  // of the file wait meanwhile.
  std::thread::id Entering;
  std::string FirstName;
  int Shared = -1;
  int Borrowers = 0;  // uses of Shared given out, waiting ones included
  std::thread::id User;
  int UserDepth = 0;  // one thread reads Shared at a time, as often as it nests
};

// One lock for the whole table: everything done under it is short (no waiting on a disk).
std::mutex& GateLock() {
  static std::mutex lock;
  return lock;
}

std::condition_variable& GateChanged() {
  static std::condition_variable changed;
  return changed;
}

std::map<TFileIdentity, TUses>& GateTable() {
  static std::map<TFileIdentity, TUses> table;
  return table;
}

TFileIdentity IdentityOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

// Forgets a file nothing of the process uses any more (the lock held); closes the held file's
// descriptor once no session holds it and no reader has it.
void Settle(const TFileIdentity& identity) {
  const auto found = GateTable().find(identity);
  if (found == GateTable().end()) return;
  TUses& uses = found->second;
  if (uses.Sessions == 0 && uses.Borrowers == 0 && uses.Shared >= 0) {
    ::close(uses.Shared);
    uses.Shared = -1;
  }
  if (uses.Sessions == 0 && uses.Beside == 0 && uses.Borrowers == 0 &&
      uses.Entering == std::thread::id())
    GateTable().erase(found);
  GateChanged().notify_all();
}

// Waits (the lock held) while another thread checks the file for a session coming in.
TUses& Settled(std::unique_lock<std::mutex>& lock, const TFileIdentity& identity) {
  for (;;) {
    TUses& uses = GateTable()[identity];
    if (uses.Entering == std::thread::id() || uses.Entering == std::this_thread::get_id())
      return uses;
    GateChanged().wait(lock);
  }
}

std::string Reopened(int pathDescriptor) {
  return "/proc/self/fd/" + std::to_string(pathDescriptor);
}

}  // namespace

TGateFile::~TGateFile() { Release(); }

TGateFile::TGateFile(TGateFile&& other) noexcept
    : FFd(std::exchange(other.FFd, -1)),
      FError(other.FError),
      FHeld(other.FHeld),
      FCounted(std::exchange(other.FCounted, false)),
      FIdentity(other.FIdentity) {}

TGateFile& TGateFile::operator=(TGateFile&& other) noexcept {
  if (this != &other) {
    Release();
    FFd = std::exchange(other.FFd, -1);
    FError = other.FError;
    FHeld = other.FHeld;
    FCounted = std::exchange(other.FCounted, false);
    FIdentity = other.FIdentity;
  }
  return *this;
}

int TGateFile::Close() noexcept {
  if (FHeld || FFd < 0) {
    Release();
    return 0;
  }
  const int fd = std::exchange(FFd, -1);
  const int error = ::close(fd) != 0 ? errno : 0;
  if (std::exchange(FCounted, false)) {
    const std::lock_guard lock(GateLock());
    --GateTable()[FIdentity].Beside;
    Settle(FIdentity);
  }
  return error;
}

void TGateFile::Release() noexcept {
  if (FFd < 0) return;
  if (FHeld) {
    FFd = -1;
    const std::lock_guard lock(GateLock());
    TUses& uses = GateTable()[FIdentity];
    if (--uses.UserDepth == 0) uses.User = std::thread::id();
    --uses.Borrowers;
    Settle(FIdentity);
    return;
  }
  Close();
}

TGateFile GateOpen(const std::string& path, int flags, mode_t mode, THeldFile held) {
  TGateFile result;
  const auto failed = [&](int error) {
    result.FError = error;
    return std::move(result);
  };
  const auto counted = [&](int fd) {
    // A file this process has just made: counted, so that no session comes in while it is open.
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
      result.FIdentity = IdentityOf(status);
      const std::lock_guard lock(GateLock());
      ++GateTable()[result.FIdentity].Beside;
      result.FCounted = true;
    }
    result.FFd = fd;
    return std::move(result);
  };
  // The file is known by a descriptor that reaches no bytes (whose close drops no lock) until
  // it is found free of the process's sessions; then that same file is opened.
  const TFileDescriptor where(
      ::open(path.c_str(), O_PATH | O_CLOEXEC | (flags & (O_NOFOLLOW | O_DIRECTORY))));
  if (!where.Valid()) {
    if (errno != ENOENT || !(flags & O_CREAT)) return failed(errno);
    const int made = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    return made < 0 ? failed(errno) : counted(made);
  }
  if ((flags & O_CREAT) && (flags & O_EXCL)) return failed(EEXIST);
  struct stat status {};
  if (::fstat(where.Get(), &status) != 0) return failed(errno);
  if (S_ISLNK(status.st_mode)) return failed(ELOOP);  // as O_NOFOLLOW refuses a link
  const int reopenFlags = flags & ~(O_NOFOLLOW | O_CREAT | O_EXCL);
  if (!S_ISREG(status.st_mode)) {
    // No session holds what is not a regular file.
    const int fd = ::open(Reopened(where.Get()).c_str(), reopenFlags);
    if (fd < 0) return failed(errno);
    result.FFd = fd;
    return result;
  }
  result.FIdentity = IdentityOf(status);
  {
    std::unique_lock lock(GateLock());
    TUses* uses = &Settled(lock, result.FIdentity);
    if (uses->Sessions > 0) {
      result.FHeld = true;
      const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC);
      if (writes || held == THeldFile::Refuse || uses->Shared < 0) {
        Settle(result.FIdentity);
        return failed(EBUSY);
      }
      ++uses->Borrowers;
      const auto self = std::this_thread::get_id();
      while (uses->UserDepth > 0 && uses->User != self) {
        GateChanged().wait(lock);
        uses = &GateTable()[result.FIdentity];
      }
      uses->User = self;
      if (++uses->UserDepth == 1) {
        // As a descriptor of its own would be: at the start, reads waiting for the disk.
        ::lseek(uses->Shared, 0, SEEK_SET);
        ::fcntl(uses->Shared, F_SETFL, ::fcntl(uses->Shared, F_GETFL) & ~O_NONBLOCK);
      }
      result.FFd = uses->Shared;
      return result;
    }
    ++uses->Beside;
    result.FCounted = true;
  }
  result.FFd = ::open(Reopened(where.Get()).c_str(), reopenFlags);
  if (result.FFd < 0) {
    const int error = errno;
    result.Close();
    return failed(error);
  }
  return result;
}

bool HeldBySession(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  const std::lock_guard lock(GateLock());
  const auto found = GateTable().find(IdentityOf(status));
  return found != GateTable().end() && found->second.Sessions > 0;
}

TFileHold::TFileHold(const std::string& path, const std::function<void()>& first,
                     std::chrono::milliseconds wait, const std::function<void()>& busy) {
  const TFileDescriptor where(::open(path.c_str(), O_PATH | O_CLOEXEC));
  struct stat status {};
  if (!where.Valid() || ::fstat(where.Get(), &status) != 0) {
    const DWORD code = Win32ErrorFromErrno(errno);
    throw EOSError(code, "Cannot open file \"" + path + "\". " + SysErrorMessage(code));
  }
  if (!S_ISREG(status.st_mode))
    throw EOSError(ERROR_ACCESS_DENIED, "Cannot open file \"" + path + "\". It is no regular file");
  FIdentity = IdentityOf(status);
  const auto until = std::chrono::steady_clock::now() + wait;
  std::unique_lock lock(GateLock());
  for (;;) {
    TUses& uses = Settled(lock, FIdentity);
    if (uses.Sessions > 0) break;
    if (uses.Beside == 0) {
      uses.Entering = std::this_thread::get_id();
      lock.unlock();
      try {
        first();
      } catch (...) {
        lock.lock();
        GateTable()[FIdentity].Entering = std::thread::id();
        Settle(FIdentity);
        throw;
      }
      lock.lock();
      GateTable()[FIdentity].Entering = std::thread::id();
      break;
    }
    if (GateChanged().wait_until(lock, until) == std::cv_status::timeout &&
        GateTable()[FIdentity].Beside > 0 && GateTable()[FIdentity].Sessions == 0) {
      Settle(FIdentity);
      lock.unlock();
      busy();
      throw EOSError(ERROR_BUSY, "The file \"" + path + "\" is being read by this program");
    }
  }
  TUses& uses = GateTable()[FIdentity];
  if (uses.Sessions++ == 0) {
    uses.FirstName = path;
    if (uses.Shared < 0) uses.Shared = ::open(Reopened(where.Get()).c_str(), O_RDONLY | O_CLOEXEC);
  }
  FFirstName = uses.FirstName;
  GateChanged().notify_all();
}

TFileHold::~TFileHold() {
  const std::lock_guard lock(GateLock());
  --GateTable()[FIdentity].Sessions;
  Settle(FIdentity);
}
