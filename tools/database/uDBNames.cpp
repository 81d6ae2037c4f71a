#include "tools/database/uDBNames.h"

#include <QChar>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool HasLoneSurrogate(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
      ++i;
    else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i]))
      return true;
  }
  return false;
}

// Code points that Unicode tells fonts to show as nothing and that are neither controls nor
// format characters: the grapheme joiner, Hangul fillers, Khmer inherent vowels, Mongolian and
// other variation selectors, and the tag plane.
constexpr std::pair<char32_t, char32_t> kIgnorable[] = {
    {0x034F, 0x034F}, {0x115F, 0x1160}, {0x17B4, 0x17B5}, {0x180B, 0x180F},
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

// A name of nothing but invisible characters would show as an empty row.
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

}  // namespace

std::u16string DBTextError(std::u16string_view text, std::u16string_view what) {
  const std::u16string name(what);
  if (text.find(u'\0') != std::u16string_view::npos)
    return u"The " + name + u" holds a NUL character, which the database cannot store. Remove it.";
  if (HasLoneSurrogate(text))
    return u"The " + name +
           u" holds an invalid character (half of a UTF-16 surrogate pair), which the database "
           u"cannot store. Remove it.";
  return {};
}

std::u16string DBFolderNameError(std::u16string_view name) {
  if (ShowsNothing(name)) return u"A folder needs a name. Enter the folder name.";
  return DBTextError(name, u"folder name");
}

std::u16string DBModuleNameMissing(std::u16string_view name) {
  return ShowsNothing(name) ? u"A module needs a name. Enter the module name." : std::u16string();
}
