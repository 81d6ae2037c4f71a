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
inline bool SameText(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }
