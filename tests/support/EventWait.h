// Waiting in a test for something another thread or a timer brings about: the application's
// events are handled meanwhile, and only a watchdog against a hang ends the wait early. The
// watchdog is far longer than a busy machine needs, so that no test depends on its speed.
#pragma once

#include <QCoreApplication>
#include <chrono>
#include <thread>

inline constexpr unsigned kWatchdogMs = 120'000;
inline constexpr std::chrono::milliseconds kWatchdog{kWatchdogMs};

// Handles events until `done`; false once the watchdog has passed.
template <class Done>
bool ProcessEventsUntil(Done&& done, std::chrono::milliseconds watchdog = kWatchdog) {
  const auto deadline = std::chrono::steady_clock::now() + watchdog;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // A short pause between looks leaves the processor to the threads that are awaited.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
