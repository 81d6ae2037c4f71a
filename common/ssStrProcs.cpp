/*
 * Implements the shared text helpers as free functions that take string views and build new
 * strings. Two trims coexist: Trim strips every character up to 32, while the Blanks trims strip
 * spaces only. Padding and alignment build on them and on MakeCharString, which turns a zero or
 * negative count into an empty string. AlignText raises for text wider than the field, and
 * WrapText calls it line by line. Both hex dumps share the local HexDump.
 */
#include "common/ssStrProcs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Files.h"

namespace {

const char kDoesNotFit[] = "It can not be placed to the corresponded interval";

int Length(std::string_view s) { return static_cast<int>(s.size()); }

// The group prefix opens each group, and the separator closes each full group unless that group
// ends the dump; e.g. bytes 01 02 03 with groupSize 2, prefix "$" and separator " " give "$0102
// $03".
std::string HexDump(const BYTE* data, size_t count, std::string_view groupPrefix, int groupSize,
                    std::string_view separator) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string result;
  // Without a group size the whole dump is one group.
  const size_t group = groupSize > 0 ? static_cast<size_t>(groupSize) : count;
  // With count 0 and no group size, group is 0, but the loop body never runs, so the modulo never
  // divides by zero.
  for (size_t i = 0; i < count; ++i) {
    if (i % group == 0) result += groupPrefix;
    // The high nibble comes first, so 0xA5 reads "A5".
    result += kDigits[data[i] >> 4];
    result += kDigits[data[i] & 0x0F];
    if (i % group == group - 1 && i + 1 < count) result += separator;
  }
  return result;
}

}  // namespace

std::string IntToGroupedStr(std::int64_t value) {
  // The magnitude as unsigned, so the most negative value has one too.
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  std::string result;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) result += ' ';
    result += digits[i];
  }
  return value < 0 ? "-" + result : result;
}

std::string TimeToHMSText(TDateTime value) {
  constexpr double kMillisecondsPerDay = 86400000.0;
  // The sign is handled apart and the magnitude rounded to whole milliseconds; e.g. 1.5 days gives
  // 129600000 ms, 129600 s, "36:00:00".
  const long long ms = std::llround(std::fabs(value) * kMillisecondsPerDay);
  const long long seconds = ms / 1000;
  char text[40];
  std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld", value < 0 ? "-" : "", seconds / 3600,
                seconds / 60 % 60, seconds % 60);
  return text;
}

// Bytes are compared unsigned, so characters above 127 count as text and are kept.
std::string Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return std::string(s);
}

std::string TrimLeadingBlanks(std::string_view s) {
  const size_t first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(s.substr(first));
}

std::string TrimTrailingBlanks(std::string_view s) {
  const size_t last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(s.substr(0, last + 1));
}

// The two sides trim independently, so the order of the calls does not change the result.
std::string TrimBlanks(std::string_view s) { return TrimLeadingBlanks(TrimTrailingBlanks(s)); }

std::string MakeCharString(char ch, int count) {
  return count > 0 ? std::string(static_cast<size_t>(count), ch) : std::string();
}

std::string PadLeft(std::string_view s, char fill, int width) {
  // A text wider than width comes back whole, since the negative fill count gives no fill.
  const std::string text = Trim(s);
  return MakeCharString(fill, width - Length(text)) + text;
}

std::string PadRight(std::string_view s, char fill, int width) {
  std::string text = Trim(s);
  // A text wider than width is cut from the end; e.g. "abcdef" at width 4 gives "abcd", and a
  // negative width gives an empty string.
  if (width < Length(text)) text.resize(width < 0 ? 0 : static_cast<size_t>(width));
  return text + MakeCharString(fill, width - Length(text));
}

std::string CenterText(std::string_view s, char fill, int width) {
  const std::string text = TrimBlanks(s);
  // A wider text is returned uncut; otherwise an odd spare puts the extra fill after, e.g. "abc"
  // at width 8 gets 2 before and 3 after.
  if (Length(text) > width) return text;
  const int before = (width - Length(text)) / 2;
  return MakeCharString(fill, before) + text + MakeCharString(fill, width - Length(text) - before);
}

std::string FormatNameValue(std::string_view name, std::string_view value, int width, char fill) {
  // The name is padded or cut to width; the value is appended as given.
  return PadRight(name, fill, width) + " : " + std::string(value);
}

std::string AlignText(std::string_view text, int width, TTextAlign mode) {
  const std::string trimmed = TrimBlanks(text);
  if (mode == TTextAlign::Justify) {
    TStringVector words;
    SplitWords(trimmed, words);
    int letters = 0;
    for (const auto& word : words) letters += Length(word);
    // The text fits only when the letters plus the word count stay within width; e.g. "ab cd"
    // needs a width of 6 or more.
    if (letters + static_cast<int>(words.size()) > width) throw Exception(kDoesNotFit);
    // No words or a single word cannot be spread, so the line is left aligned and padded with
    // blanks.
    if (words.size() < 2) return PadRight(words.empty() ? "" : words[0], ' ', width);
    // The blanks are shared evenly; the first gaps take one more when they do not divide.
    const int gaps = static_cast<int>(words.size()) - 1;
    const int blanks = width - letters;
    std::string result = words[0];
    // E.g. "a b c" at width 8: 5 blanks over 2 gaps give 2 each, and the first gap takes the
    // remainder, giving "a   b  c".
    for (int i = 1; i <= gaps; ++i)
      result += MakeCharString(' ', blanks / gaps + (i <= blanks % gaps ? 1 : 0)) + words[i];
    return result;
  }
  const int spare = width - Length(trimmed);
  // The other modes raise only when the trimmed text is wider than width.
  if (spare < 0) throw Exception(kDoesNotFit);
  switch (mode) {
    case TTextAlign::Right: return MakeCharString(' ', spare) + trimmed;
    case TTextAlign::Center:
      // An odd spare puts the extra blank on the right.
      return MakeCharString(' ', spare / 2) + trimmed + MakeCharString(' ', spare - spare / 2);
    // Left, and any value without its own case, pads on the right.
    default: return trimmed + MakeCharString(' ', spare);
  }
}

void SplitWords(std::string_view text, TStringVector& list) {
  list.clear();
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    const size_t start = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) > ' ') ++i;
    if (i > start) list.emplace_back(text.substr(start, i - start));
  }
}

// A word longer than the width raises when its line is aligned, after the lines before it.
void WrapText(std::string_view text, TStringVector& list, int width, TTextAlign mode) {
  list.clear();
  TStringVector words;
  SplitWords(text, words);
  std::string line;
  for (const auto& word : words) {
    // The first word of a line is taken whatever its length, so a word wider than width reaches
    // AlignText and raises there.
    if (line.empty()) {
      line = word;
    } else if (Length(line) + 1 + Length(word) <= width) {
      line += ' ' + word;
    } else {
      list.push_back(AlignText(line, width, mode));
      line = word;
    }
  }
  // The pending line is flushed last; a text with no words gives no lines.
  if (!line.empty()) list.push_back(AlignText(line, width, mode));
}

void SplitString(std::string_view text, TStringVector& list, char separator) {
  list.clear();
  size_t start = 0;
  for (size_t end = text.find(separator); end != std::string_view::npos;
       end = text.find(separator, start)) {
    // E.g. "x ;; y" with ';' gives "x", "" and " y": the first two pieces end at a separator and
    // are trimmed, while the last is kept untrimmed.
    list.push_back(TrimBlanks(text.substr(start, end - start)));
    start = end + 1;
  }
  // When the text ends with the separator, start equals the size and no empty last piece is added.
  if (start < text.size()) list.emplace_back(text.substr(start));
}

std::string JoinStrings(const TStringVector& list, char separator) {
  std::string result;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) result += separator;
    result += list[i];
  }
  return result;
}

std::string JoinLines(std::string_view text) {
  std::string line;
  // The condition is <= so that a text without line breaks is still read once; "\r\n" leaves an
  // empty piece between the two characters, which the empty check drops.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string piece = Trim(text.substr(start, end - start));
    if (!piece.empty()) line += (line.empty() ? "" : " ") + piece;
    start = end + 1;
  }
  return line;
}

std::string ReplaceControlChars(std::string_view s, char ch) {
  std::string result(s);
  for (char& c : result)
    if (static_cast<unsigned char>(c) < ' ') c = ch;
  return result;
}

std::string IntToHex(std::uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // The do-while gives a zero value the single digit "0".
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  // Digits only pads and never cuts; e.g. 0x1F with 4 gives "001F", and 0x12345 with 2 stays
  // "12345".
  if (static_cast<int>(text.size()) < digits)
    text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  return text;
}

std::string BytesToStr(const void* data, int count) {
  // A zero or negative count gives an empty string without reading data.
  return count > 0 ? std::string(static_cast<const char*>(data), static_cast<size_t>(count))
                   : std::string();
}

std::string SwapBytePairs(std::string_view s) {
  std::string result(s);
  // The i + 1 bound leaves an odd last character in place.
  for (size_t i = 0; i + 1 < result.size(); i += 2) std::swap(result[i], result[i + 1]);
  return result;
}

std::string BufferToHex(const void* data, WORD count, std::string_view groupPrefix, int groupSize,
                        std::string_view separator) {
  // The WORD count limits a dump to 65535 bytes.
  return HexDump(static_cast<const BYTE*>(data), count, groupPrefix, groupSize, separator);
}

std::string BytesToHex(const std::vector<BYTE>& data, std::string_view groupPrefix, int groupSize,
                       std::string_view separator) {
  return HexDump(data.data(), data.size(), groupPrefix, groupSize, separator);
}

std::string SystemDirectory() {
  // The buffer holds 256 characters, terminator included; a longer path is caught below.
  char buffer[256];
  const UINT length = GetSystemDirectoryA(buffer, sizeof buffer);
  if (length == 0) RaiseLastOSError();
  // A longer path than the buffer holds gives the size it needs instead.
  if (length >= sizeof buffer) RaiseLastOSError(ERROR_INSUFFICIENT_BUFFER);
  return std::string(buffer, length);
}
