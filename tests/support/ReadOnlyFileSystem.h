// A read-only file system for tests of what a save onto one says, and a small one for tests of a
// full disk that a file size bound cannot make: an empty tmpfs mounted over a folder, in a mount
// namespace of one thread's own, so that neither the machine nor the rest of the test process
// sees it, and it goes when the thread ends. Mounting needs root (CI runs as root); the tests ask
// IsRoot first and skip elsewhere.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

inline bool IsRoot() { return geteuid() == 0; }

// Runs `work` on a thread that sees `folder` as an empty tmpfs of `size` mounted with `flags`.
// Returns "" once it ran, else why the file system could not be made (work has not run then).
// `work` must not throw.
inline std::string RunOnPrivateFileSystem(const std::string& folder, unsigned long flags,
                                          const std::string& size,
                                          const std::function<void()>& work) {
  std::string refused;
  std::thread thread([&] {
    const auto failed = [&](const char* step) {
      refused = std::string(step) + ": " + std::strerror(errno);
    };
    // A mount namespace is the thread's own: unshare leaves the other threads where they are.
    if (unshare(CLONE_NEWNS) != 0) return failed("unshare");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return failed("mount --make-rprivate /");
    if (mount("tmpfs", folder.c_str(), "tmpfs", flags, ("size=" + size).c_str()) != 0)
      return failed("mount tmpfs");
    work();
  });
  thread.join();
  return refused;
}

// The same, read-only.
inline std::string RunOnReadOnlyFileSystem(const std::string& folder,
                                           const std::function<void()>& work) {
  return RunOnPrivateFileSystem(folder, MS_RDONLY, "64k", work);
}

// The same on a writable file system of `size` ("64k"), another than the folder's own, which
// `work` may fill.
inline std::string RunOnSmallFileSystem(const std::string& folder, const std::string& size,
                                        const std::function<void()>& work) {
  return RunOnPrivateFileSystem(folder, 0, size, work);
}
