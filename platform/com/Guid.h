// GUID: the 128-bit identifier of interfaces, classes and type libraries, with its
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/win32/KeyedHash.h"
#include "platform/win32/Types.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];

  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
constexpr bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

namespace guid_detail {
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Parses the braced text form; nullopt for anything else.
constexpr std::optional<GUID> Parse(std::string_view text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  // Positions of the 32 hex digits inside the braces; dashes sit at 8, 13, 18, 23.
  unsigned char bytes[16]{};
  std::size_t pos = 1;
  for (int i = 0; i < 16; ++i) {
    if (pos == 9 || pos == 14 || pos == 19 || pos == 24) {
      if (text[pos] != '-') return std::nullopt;
      ++pos;
    }
    const int hi = HexDigit(text[pos]);
    const int lo = HexDigit(text[pos + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
    pos += 2;
  }
  GUID g{};
  g.Data1 = (DWORD{bytes[0]} << 24) | (DWORD{bytes[1]} << 16) | (DWORD{bytes[2]} << 8) | bytes[3];
  g.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  return g;
}
}  // namespace guid_detail

// A GUID from its text at compile time: MakeGuid("{D70CF761-E35A-11D4-A319-B112AC514E6A}").
consteval GUID MakeGuid(const char* text) {
  const auto g = guid_detail::Parse(std::string_view(text));
  if (!g) throw std::invalid_argument("malformed GUID literal");
  return *g;
}

// Text form, upper case, with braces.
std::string GuidToString(REFGUID guid);
std::u16string GuidToWide(REFGUID guid);
// Parses the braced text form (case-insensitive); nullopt when malformed.
std::optional<GUID> StringToGuid(std::string_view text);
std::optional<GUID> WideToGuid(std::u16string_view text);

// A GUID's only hash: keyed, as a file may choose the GUIDs an index holds (TKeyedHash takes
// it). No std::hash is given, so that no index of GUIDs can pick up an unkeyed one.
inline std::uint64_t KeyedHashOf(const GUID& guid) noexcept {
  static_assert(sizeof guid == 16, "a GUID without padding");
  return KeyedHash(std::string_view(reinterpret_cast<const char*>(&guid), sizeof guid));
}
