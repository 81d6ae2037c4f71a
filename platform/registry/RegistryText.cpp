/*
 * Converts string data between UTF-16 code units and little-endian bytes, and folds names into the
 * upper-case form under which they compare. Folding decodes each UTF-8 character, maps it through
 * a small table of case ranges and encodes it again.
 */
#include "platform/registry/RegistryText.h"

#include "platform/win32/CodePage.h"

namespace registry {
namespace {

bool IsOdd(char32_t c) { return (c & 1) != 0; }
bool IsEven(char32_t c) { return (c & 1) == 0; }

char32_t UpperCase(char32_t c) {
  // ASCII maps 'a' (0x61) to 'A' (0x41); each code point outside the listed ranges is returned
  // unchanged.
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
  // Latin-1 and Latin Extended-A
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  // In these ranges the lower-case letter sits one above its capital, so 0x101 becomes 0x100;
  // 0x131 is left as it is.
  if ((c >= 0x101 && c <= 0x137 && IsOdd(c) && c != 0x131) ||
      (c >= 0x13A && c <= 0x148 && IsEven(c)) || (c >= 0x14B && c <= 0x177 && IsOdd(c)) ||
      (c >= 0x17A && c <= 0x17E && IsEven(c))) {
    return c - 1;
  }
  // Greek
  if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return c - 0x20;
  if (c == 0x3C2) return 0x3A3;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  // Cyrillic
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if ((c >= 0x461 && c <= 0x481 && IsOdd(c)) || (c >= 0x48B && c <= 0x4BF && IsOdd(c)) ||
      (c >= 0x4C2 && c <= 0x4CE && IsEven(c)) || (c >= 0x4D1 && c <= 0x52F && IsOdd(c))) {
    return c - 1;
  }
  if (c == 0x4CF) return 0x4C0;
  return c;
}

}  // namespace

std::vector<BYTE> Utf16ToBytes(std::u16string_view text) {
  std::vector<BYTE> bytes;
  bytes.reserve(text.size() * 2);
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<BYTE>(unit & 0xFF));
    bytes.push_back(static_cast<BYTE>(unit >> 8));
  }
  return bytes;
}

std::u16string BytesToUtf16(const BYTE* data, std::size_t size) {
  std::u16string text;
  text.reserve(size / 2);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    // Each pair is low byte then high byte, so 0x41,0x00 becomes 'A'.
    text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  }
  return text;
}

std::string FoldName(std::string_view utf8Name) {
  std::string folded;
  folded.reserve(utf8Name.size());
  for (std::size_t pos = 0; pos < utf8Name.size();) {
    AppendUtf8(folded, UpperCase(NextUtf8(utf8Name, pos)));
  }
  return folded;
}

}  // namespace registry
