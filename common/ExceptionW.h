// ExceptionW: an exception that keeps its message as wide text beside the 8-bit one, so a
// failure can cross a thread or module boundary without losing characters.
#pragma once

#include <string>
#include <type_traits>

#include "platform/win32/CodePage.h"
#include "platform/win32/Exceptions.h"

class ExceptionW : public Exception {
 public:
  explicit ExceptionW(std::u16string message);

  // The runtime's format routine on wide text: %s takes a std::u16string, numbers as usual.
  template <typename... Args>
  static ExceptionW CreateFmt(const std::u16string& format, const Args&... args) {
    return ExceptionW(
        Utf8ToWide(FormatNarrow(WideToUtf8(format).c_str(), PrintfArg(Narrow(args))...)));
  }

  const std::u16string& MessageW() const noexcept { return FMessageW; }

 private:
  // Wide arguments travel as 8-bit text; the temporaries live until the format is done.
  static std::string Narrow(const std::u16string& s) { return WideToUtf8(s); }
  template <typename T>
  requires std::is_arithmetic_v<T>
  static T Narrow(T value) { return value; }
  static const char* PrintfArg(const std::string& s) { return s.c_str(); }
  template <typename T>
  requires std::is_arithmetic_v<T>
  static T PrintfArg(T value) { return value; }
  static std::string FormatNarrow(const char* format, ...);

  std::u16string FMessageW;
};

// The exception's 8-bit message as wide text (for an ExceptionW too).
std::u16string ExceptMessageW(const std::exception& e);
