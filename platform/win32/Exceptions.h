// The common exception base of the suite and the operating-system error exception.
#pragma once

#include <exception>
#include <string>

#include "platform/win32/Types.h"

// Every failure of the suite's own code derives from this; it carries one message.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }

 private:
  std::string FMessage;
};

// A failed system call, with its Win32 code.
class EOSError : public Exception {
 public:
  EOSError(DWORD errorCode, std::string message)
      : Exception(std::move(message)), FErrorCode(errorCode) {}
  DWORD ErrorCode() const noexcept { return FErrorCode; }

 private:
  DWORD FErrorCode;
};

// Raises EOSError for the calling thread's last error, with the code's text.
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(DWORD code);
// Raises the last error when a call returned FALSE; returns the value otherwise.
BOOL Win32Check(BOOL result);
