// What tests of failing calls share: the message an action raises.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "platform/com/ErrorInfo.h"

// The message of the failure an action raises, or "(no failure)".
inline std::string FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

// The message a failed call's result raises.
inline std::string MessageOf(HRESULT hr) {
  return FailureOf([hr] { OleCheck(hr); });
}
