// Text routines that only the tools server uses, beside the shared string unit.
#pragma once

#include <string>
#include <string_view>

// Text with every character that occurs in `chars` replaced by `ch`.
std::string ReplaceChars(std::string text, const std::string& chars, char ch);
// The same for the characters a file name cannot hold: " \ / : > < * ? |
std::string ReplaceBadFileChars(std::string text, char ch);
// Decimal text padded on the left with '0' to `width` (the sign is padded like a digit).
std::string IntToStrZ(long long value, int width);
// The wide text without the code units below 33 at both ends.
std::u16string TrimW(const std::u16string& text);

// Compares byte by byte with the ASCII letters folded to upper case (no locale rules); a
// prefix is smaller. Negative, zero or positive.
int CompareText(std::string_view a, std::string_view b);
inline bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    const char upper = a[i] >= 'a' && a[i] <= 'z' ? char(a[i] - 32) : a[i];
    const char other = b[i] >= 'a' && b[i] <= 'z' ? char(b[i] - 32) : b[i];
    if (upper != other) return false;
  }
  return true;
}
// The text with the ASCII letters folded to upper case: ordering such keys byte by byte is
// ordering the texts by CompareText.
std::string FoldText(std::string_view text);
