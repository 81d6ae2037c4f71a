// What tests of failing calls share: the message an action raises.
#pragma once

#include <exception>
#include <functional>
#include <string>

// The message of the failure an action raises, or "(no failure)".
inline std::string FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}
