// The one bound a test puts on a wait: a watchdog against a hang, far longer than a busy machine
// needs, so that no test depends on its speed; and a watchdog that ends the test program when
// a blocked call would hang it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

inline constexpr unsigned kWatchdogMs = 120'000;
inline constexpr std::chrono::milliseconds kWatchdog{kWatchdogMs};

// Ends the test program with a message when it is still alive after the limit.
class TWatchdog {
 public:
  explicit TWatchdog(std::string what, std::chrono::milliseconds limit = kWatchdog)
      : FThread([this, what = std::move(what), limit] {
          std::unique_lock lock(FMutex);
          if (FCancel.wait_for(lock, limit, [this] { return FDone; })) return;
          std::fprintf(stderr, "%s did not finish within %lld s\n", what.c_str(),
                       static_cast<long long>(limit.count() / 1000));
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
