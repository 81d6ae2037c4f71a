/*
 * Keeps an ExceptionW's message both wide and as UTF-8, and formats CreateFmt's text with
 * vsnprintf.
 */
#include "common/ExceptionW.h"

#include <cstdarg>
#include <vector>

ExceptionW::ExceptionW(std::u16string message)
    : Exception(WideToUtf8(message)), FMessageW(std::move(message)) {}

std::string ExceptionW::FormatNarrow(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // A va_list can be read only once, so the measuring pass uses a copy.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string result;
  // A formatting error (negative length) or an empty result leaves the string empty.
  if (length > 0) {
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    result.assign(buffer.data(), static_cast<size_t>(length));
  }
  va_end(args);
  return result;
}

std::u16string ExceptMessageW(const std::exception& e) { return Utf8ToWide(e.what()); }
