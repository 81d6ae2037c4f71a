// The error class of the shared disk-access routines: a plain exception with a Win32 code,
// raised again with context by each layer.
#pragma once

#include <exception>
#include <string>

#include "platform/win32/Exceptions.h"

class ESPTIError : public Exception {
 public:
  ESPTIError(std::string message, DWORD code) : Exception(std::move(message)), FCode(code) {}
  DWORD Code() const noexcept { return FCode; }

 private:
  DWORD FCode;
};

// Raises an ESPTIError with "Context; message", keeping the code of a Win32 error or of an
// ESPTIError, code 0 for anything else.
[[noreturn]] void RaiseSPTIContext(const std::string& context, const std::exception& e);
// An ESPTIError meaning the handle or the device went away (codes 6 and 55).
bool IsSPTIDeviceLost(const std::exception& e);
