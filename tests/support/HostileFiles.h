// What tests of readers given hostile files share: special files that block or never end, and
// a watchdog that fails the test program instead of letting a blocked reader hang it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FailureOf.h"

// Ends the test program with a message when it is still alive after the limit.
class TWatchdog {
 public:
  TWatchdog(std::string what, std::chrono::seconds limit)
      : FThread([this, what = std::move(what), limit] {
          std::unique_lock lock(FMutex);
          if (FCancel.wait_for(lock, limit, [this] { return FDone; })) return;
          std::fprintf(stderr, "%s did not finish within %lld s\n", what.c_str(),
                       static_cast<long long>(limit.count()));
          std::_Exit(1);
        }) {}
  ~TWatchdog() {
    {
      const std::lock_guard lock(FMutex);
      FDone = true;
    }
    FCancel.notify_one();
    FThread.join();
  }
  TWatchdog(const TWatchdog&) = delete;
  TWatchdog& operator=(const TWatchdog&) = delete;

 private:
  std::mutex FMutex;
  std::condition_variable FCancel;
  bool FDone = false;
  std::thread FThread;
};

// The failure an action raises (FailureOf), on the calling thread under a watchdog.
inline std::string FailureWithin(const std::string& what, const std::function<void()>& action,
                                 std::chrono::seconds limit = std::chrono::seconds(60)) {
  const TWatchdog watchdog(what, limit);
  return FailureOf(action);
}

// A FIFO without a writer (an open for reading blocks for ever) and a device that never ends.
inline std::vector<std::string> SpecialFiles(const std::filesystem::path& folder) {
  const std::string fifo = (folder / "no-writer.fifo").string();
  std::filesystem::remove(fifo);
  if (mkfifo(fifo.c_str(), 0600) != 0) std::perror("mkfifo");
  return {fifo, "/dev/zero"};
}
