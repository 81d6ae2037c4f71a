#include "common/uHexEditSettingsTypes.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/CodePage.h"

std::string TShortString::Get() const { return AnsiToUtf8(std::string_view(Chars, Length)); }

void TShortString::Set(std::string_view utf8) {
  const std::string ansi = Utf8ToAnsi(utf8);
  Length = static_cast<BYTE>(std::min<std::size_t>(ansi.size(), sizeof Chars));
  std::memset(Chars, 0, sizeof Chars);
  std::memcpy(Chars, ansi.data(), Length);
}

THexEditSettings THexEditSettings::Defaults() {
  THexEditSettings s{};
  s.BytePerRow = 16;
  s.BytePerCol = 1;
  s.FontName.Set("Courier");
  s.FontSize = 12;
  s.Background = 0xFFFFFF;
  s.PositionBackground = 0x000080;
  s.PositionText = 0xFFFFFF;
  s.BackgroundChanged = 0xFFFF00;
  s.TextChanged = 0x000080;
  s.Cursor = 0x800000;
  s.Offset = 0;
  s.OddColumn = 0xFF0000;
  s.EvenColumn = 0x800000;
  s.Translation = htANSI;
  s.RowSpace = 2;
  return s;
}
