/*
 * Character replacement, zero-padded decimals, a wide trim and ASCII case folding. The replacing
 * functions edit the copy they take by value and return it, so the caller's string stays as it
 * was.
 */
#include "common/ssStrProcsExt.h"

#include <algorithm>

std::string ReplaceChars(std::string text, const std::string& chars, char ch) {
  for (char& c : text)
    if (chars.find(c) != std::string::npos) c = ch;
  return text;
}

std::string ReplaceBadFileChars(std::string text, char ch) {
  return ReplaceChars(std::move(text), "\"\\/:><*?|", ch);
}

std::string IntToStrZ(long long value, int width) {
  std::string text = std::to_string(value);
  // The sign counts as a character and the zeros go before it, e.g. -5 with width 4 gives "00-5".
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
  return text;
}

std::u16string TrimW(const std::u16string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && text[first] < 33) ++first;
  while (last > first && text[last - 1] < 33) --last;
  return text.substr(first, last - first);
}

int CompareText(std::string_view a, std::string_view b) {
  const auto fold = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes are folded as unsigned, so characters above 127 sort after all ASCII text; e.g. "abc"
    // against "ABD" gives 'C' minus 'D', that is -1.
    return byte >= 'a' && byte <= 'z' ? byte - 32 : byte;
  };
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int diff = fold(a[i]) - fold(b[i]);
    if (diff != 0) return diff;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::string FoldText(std::string_view text) {
  std::string folded(text);
  for (char& c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return folded;
}
