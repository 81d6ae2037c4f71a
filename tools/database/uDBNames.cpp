/*
 * Each check returns the message to show, so an empty result means the text may go to the server.
 * The folder check first requires something visible and then applies the storage check. The module
 * check only tests for a visible name.
 */
#include "tools/database/uDBNames.h"

#include "common/ssVisibleText.h"

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool HasLoneSurrogate(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A valid pair is consumed whole. Example: D83D DE00 passes, while D83D followed by 0041, D83D
    // at the end, or a DE00 alone each fails.
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
      ++i;
    else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i]))
      return true;
  }
  return false;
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
  // A name with nothing visible is reported as missing before any storage problem is checked.
  if (ShowsNothing(name)) return u"A folder needs a name. Enter the folder name.";
  return DBTextError(name, u"folder name");
}

std::u16string DBModuleNameMissing(std::u16string_view name) {
  return ShowsNothing(name) ? u"A module needs a name. Enter the module name." : std::u16string();
}
