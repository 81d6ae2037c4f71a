#include "platform/com/Guid.h"

#include <cstdio>

std::string GuidToString(REFGUID g) {
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

std::u16string GuidToWide(REFGUID guid) {
  const std::string text = GuidToString(guid);
  return std::u16string(text.begin(), text.end());
}

std::optional<GUID> StringToGuid(std::string_view text) { return guid_detail::Parse(text); }

std::optional<GUID> WideToGuid(std::u16string_view text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (char16_t c : text) {
    if (c > 0x7F) return std::nullopt;
    narrow.push_back(static_cast<char>(c));
  }
  return guid_detail::Parse(narrow);
}
