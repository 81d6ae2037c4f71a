#include "common/ssVisibleText.h"

#include <QChar>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Code points that Unicode tells fonts to show as nothing and that are neither controls nor
// format characters: the grapheme joiner, Hangul fillers, Khmer inherent vowels, Mongolian and
// other variation selectors, the blank Braille pattern and the tag plane.
constexpr std::pair<char32_t, char32_t> kIgnorable[] = {
    {0x034F, 0x034F}, {0x115F, 0x1160}, {0x17B4, 0x17B5}, {0x180B, 0x180F},  {0x2800, 0x2800},
    {0x3164, 0x3164}, {0xFE00, 0xFE0F}, {0xFFA0, 0xFFA0}, {0xE0000, 0xE0FFF}};

// White space, controls, format characters (zero-width space and joiners, word joiner, byte
// order mark, soft hyphen, direction marks) and the ignorable code points show nothing.
bool IsInvisible(char32_t c) {
  if (QChar::isSpace(c)) return true;
  const QChar::Category category = QChar::category(c);
  if (category == QChar::Other_Control || category == QChar::Other_Format) return true;
  return std::any_of(std::begin(kIgnorable), std::end(kIgnorable),
                     [c](const auto& range) { return c >= range.first && c <= range.second; });
}

}  // namespace

bool ShowsNothing(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++i;
    }
    if (!IsInvisible(c)) return false;
  }
  return true;
}
