// Small text helpers shared by the readers of drive descriptions and device maps.
#pragma once

#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/Exceptions.h"

namespace storage {

std::string Trimmed(const std::string& text);
std::string Lower(std::string text);
// text cut or blank-padded to width, as fixed-width INQUIRY fields are.
std::string Padded(std::string text, std::size_t width);
std::vector<std::string> SplitWords(const std::string& text);
std::vector<std::string> SplitOn(const std::string& text, char separator);

// "key = value" with '#' starting a comment; nothing for a blank or comment line.
// Throws Exception for a line without '='.
std::optional<std::pair<std::string, std::string>> ParseKeyValueLine(const std::string& line);

std::string FolderOf(const std::string& path);
// path itself when absolute, else joined to folder.
std::string ResolvePath(const std::string& folder, const std::string& path);

template <class T>
T ParseInteger(const std::string& text, int base) {
  unsigned long long value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || error != std::errc() || stop != end ||
      value > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
    throw Exception("\"" + text + "\" is not a " + (base == 16 ? "hexadecimal" : "decimal") +
                    " number in range");
  return static_cast<T>(value);
}

template <class T>
T ParseNumber(const std::string& text) {
  return ParseInteger<T>(text, 10);
}
template <class T>
T ParseHex(const std::string& text) {
  return ParseInteger<T>(text, 16);
}

}  // namespace storage
