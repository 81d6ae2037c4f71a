// Waiting in a test for something another thread or a timer brings about: the application's
// events are handled meanwhile, and only the watchdog against a hang ends the wait early.
#pragma once

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "tests/support/Watchdog.h"

// Handles events until `done`; false once the watchdog has passed.
template <class Done>
bool ProcessEventsUntil(Done&& done) {
  const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // A short pause between looks leaves the processor to the threads that are awaited.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
