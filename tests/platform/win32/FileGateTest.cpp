// The file gate: a file that a session of the process holds is read through the gate's own
// descriptor, by every road of the platform layer, so that the session's POSIX record locks (as
// SQLite takes them) outlive each road; what would write it is refused; and a session waits for
// the opens beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "harness/TempFolder.h"
#include "platform/win32/Errors.h"
#include "platform/win32/FileGate.h"
#include "platform/win32/FileIo.h"
#include "platform/win32/Files.h"
#include "platform/win32/Handles.h"
#include "tests/support/ChildSteps.h"

namespace {

namespace fs = std::filesystem;

constexpr off_t kLockedByte = 0x100;

// Whether another process sees a write lock on the session's byte.
std::string LockSeenFromOutside(const std::string& file) {
  const TFileDescriptor look(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockedByte;
  lock.l_len = 1;
  if (!look.Valid() || ::fcntl(look.Get(), F_GETLK, &lock) != 0) return "cannot look";
  return lock.l_type == F_WRLCK ? "locked" : "free";
}

std::string FailureOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

// Each reading road of the platform layer, taken while a session holds the file through another
// name (a hard link): it reads the file's bytes, and the lock the session took on its own
// descriptor is still there afterwards, as another process sees it. A write is refused.
TEST(FileGate, EveryRoadReadsAHeldFileAndLeavesTheSessionsLocks) {
  TempFolder folder;
  const std::string file = (fs::path(folder.Path()) / "held.kdb").string();
  const std::string link = file + ".link";
  const std::string bytes(4096, 'k');
  std::ofstream(file, std::ios::binary) << bytes;
  fs::create_hard_link(file, link);
  const std::string looked = LockSeenFromOutside(file);  // the child inherits no lock of it
  const struct {
    const char* what;
    std::function<std::string(const std::string&)> read;
  } roads[] = {
      {"ReadRegularFile", [](const std::string& path) { return ReadRegularFile(path); }},
      {"OpenRegularFile",
       [](const std::string& path) {
         const TGateFile in = OpenRegularFile(path);
         std::string got(8192, '\0');
         got.resize(ReadFully(in.Get(), got.data(), got.size()).done);
         return got;
       }},
      {"CreateFileA",
       [](const std::string& path) {
         const HANDLE in = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
         std::string got(8192, '\0');
         DWORD read = 0;
         if (in == INVALID_HANDLE_VALUE || !ReadFile(in, got.data(), 8192, &read, nullptr))
           read = 0;
         CloseHandle(in);
         got.resize(read);
         return got;
       }},
      {"CopyFileA",
       [](const std::string& path) {
         const std::string copy = path + ".copy";
         if (!CopyFileA(path.c_str(), copy.c_str(), FALSE)) return std::string();
         std::string got = ReadRegularFile(copy);
         fs::remove(copy);
         return got;
       }},
  };
  std::vector<std::function<std::string()>> looks;
  for (std::size_t i = 0; i < std::size(roads) * 2; ++i)
    looks.push_back([&] { return LockSeenFromOutside(file); });
  TChildSteps outside(looks);
  EXPECT_EQ(looked, "free");

  const TFileHold hold(
      file, [] {}, std::chrono::milliseconds(0), [] {});
  // The session's own descriptor and lock, as SQLite keeps them.
  const TFileDescriptor session(::open(file.c_str(), O_RDWR | O_CLOEXEC));
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockedByte;
  lock.l_len = 1;
  ASSERT_EQ(::fcntl(session.Get(), F_SETLK, &lock), 0);
  EXPECT_TRUE(HeldBySession(link));
  for (const auto& road : roads) {
    for (const std::string& path : {file, link}) {
      EXPECT_EQ(road.read(path), bytes) << road.what << " of " << path;
      EXPECT_EQ(outside.Next(), "locked") << road.what << " of " << path;
    }
  }
  const TGateFile written = GateOpen(link, O_RDWR | O_CLOEXEC);
  EXPECT_FALSE(written.Valid());
  EXPECT_TRUE(written.Held());
  EXPECT_EQ(written.Error(), EBUSY);
  EXPECT_EQ(CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReadRegularFile(file), bytes) << "nothing was written";
}

// A session does not come into a file while an open beside it is under way (its close would
// drop the session's locks): it is told the file is busy; once the open is closed it comes in.
// The first session's check runs once; one that joins through another name hears the name the
// first came in by.
TEST(FileGate, ASessionWaitsForTheOpensBesideItsFile) {
  TempFolder folder;
  const std::string file = (fs::path(folder.Path()) / "busy.kdb").string();
  std::ofstream(file) << "data";
  int checks = 0, busy = 0;
  const auto check = [&] { ++checks; };
  const auto told = [&] {
    ++busy;
    throw std::runtime_error("busy");
  };
  {
    const TGateFile beside = GateOpen(file, O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(beside.Valid());
    EXPECT_FALSE(beside.Held());
    EXPECT_EQ(FailureOf([&] { TFileHold(file, check, std::chrono::milliseconds(0), told); }),
              "busy");
  }
  EXPECT_EQ(busy, 1);
  EXPECT_EQ(checks, 0);
  const TFileHold first(file, check, std::chrono::milliseconds(0), told);
  fs::create_hard_link(file, file + ".link");
  const TFileHold second(file + ".link", check, std::chrono::milliseconds(0), told);
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(first.FirstName(), file);
  EXPECT_EQ(second.FirstName(), file);
}

}  // namespace
