#include "common/ssVersionValues.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "common/ssSysExt.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Modules.h"

namespace {

// The string at `path` in the version block, "" when the block has none.
std::string QueryString(const std::vector<BYTE>& block, const std::string& path) {
  std::string text;
  QueryVersionString(block, path, text);
  return text;
}

struct TLanguage {
  WORD Number;
  const char* Name;
};

// Sorted by number.
constexpr TLanguage kLanguages[] = {
    {0x0000, "Language Neutral"},
    {0x0402, "Bulgarian (Bulgaria)"},
    {0x0405, "Czech (Czech Republic)"},
    {0x0406, "Danish (Denmark)"},
    {0x0407, "German (Germany)"},
    {0x0408, "Greek (Greece)"},
    {0x0409, "English (United States)"},
    {0x040B, "Finnish (Finland)"},
    {0x040C, "French (France)"},
    {0x040E, "Hungarian (Hungary)"},
    {0x0410, "Italian (Italy)"},
    {0x0411, "Japanese (Japan)"},
    {0x0412, "Korean (Korea)"},
    {0x0413, "Dutch (Netherlands)"},
    {0x0414, "Norwegian, Bokmal (Norway)"},
    {0x0415, "Polish (Poland)"},
    {0x0416, "Portuguese (Brazil)"},
    {0x0418, "Romanian (Romania)"},
    {0x0419, "Russian (Russia)"},
    {0x041D, "Swedish (Sweden)"},
    {0x041F, "Turkish (Turkey)"},
    {0x0422, "Ukrainian (Ukraine)"},
    {0x0423, "Belarusian (Belarus)"},
    {0x0425, "Estonian (Estonia)"},
    {0x0426, "Latvian (Latvia)"},
    {0x0427, "Lithuanian (Lithuania)"},
    {0x0804, "Chinese (Simplified, PRC)"},
    {0x0809, "English (United Kingdom)"},
    {0x0816, "Portuguese (Portugal)"},
    {0x0C0A, "Spanish (Spain, International Sort)"},
};
static_assert(std::is_sorted(std::begin(kLanguages), std::end(kLanguages),
                             [](const TLanguage& a, const TLanguage& b) {
                               return a.Number < b.Number;
                             }));

}  // namespace

TVersionValues TVersionValues::Read(const std::string& fileName) {
  const std::vector<BYTE> block = ReadVersionInfo(fileName);
  const std::string folder = VersionStringFolder(block);
  if (folder.empty()) return {};
  return {
      QueryString(block, folder + "ProductName"), QueryString(block, folder + "FileDescription"),
      QueryString(block, folder + "LegalCopyright"), QueryString(block, folder + "ProductVersion"),
      QueryString(block, folder + "FileVersion")};
}

std::string TVersionValues::ProductText() const {
  return FileDescription.empty() ? ProductName : ProductName + " (" + FileDescription + ")";
}

std::string LanguageName(WORD language) {
  const auto* found =
      std::lower_bound(std::begin(kLanguages), std::end(kLanguages), language,
                       [](const TLanguage& entry, WORD number) { return entry.Number < number; });
  if (found == std::end(kLanguages) || found->Number != language) {
    char text[64];
    std::snprintf(text, sizeof text, "Unknown language %04X", language);
    throw Exception(text);
  }
  return found->Name;
}
