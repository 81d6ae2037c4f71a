#include "platform/win32/CodePage.h"

#include <array>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "platform/win32/Errors.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Bytes 0x80..0xFF of Windows-1251. 0x98 has no character; it maps to the C1 control of the
// same value so any byte string survives a round trip through Unicode.
constexpr std::array<char16_t, 128> kAnsiHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0: А..Я
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0: а..я
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443,
    0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Bytes 0x80..0xFF of code page 866.
constexpr std::array<char16_t, 128> kOemHigh = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 80: А..Я
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422,
    0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D,
    0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // A0: а..п
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593,
    0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0: box drawing
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565,
    0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442,
    0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // E0: р..я
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404,
    0x0454, 0x0407, 0x0457, 0x040E, 0x045E,                          // F0: Ё ё Є є Ї ї Ў ў
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  // F8: ° ∙ · √ № ¤ ■ nbsp
};

// One single-byte code page: bytes to characters and back.
class SingleByteCodePage {
 public:
  explicit SingleByteCodePage(const std::array<char16_t, 128>& high) : FHigh(high) {
    for (std::size_t i = 0; i < high.size(); ++i) FReverse.emplace(high[i], char(0x80 + i));
  }

  char16_t Decode(unsigned char byte) const { return byte < 0x80 ? byte : FHigh[byte - 0x80]; }

  std::optional<char> Encode(char32_t c) const {
    if (c < 0x80) return static_cast<char>(c);
    if (c > 0xFFFF) return std::nullopt;
    auto found = FReverse.find(static_cast<char16_t>(c));
    if (found == FReverse.end()) return std::nullopt;
    return found->second;
  }

 private:
  const std::array<char16_t, 128>& FHigh;
  std::unordered_map<char16_t, char> FReverse;
};

const SingleByteCodePage& Ansi() {
  static const SingleByteCodePage page(kAnsiHigh);
  return page;
}

const SingleByteCodePage& Oem() {
  static const SingleByteCodePage page(kOemHigh);
  return page;
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

std::string Decode(const SingleByteCodePage& page, std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes) AppendUtf8(out, page.Decode(static_cast<unsigned char>(b)));
  return out;
}

std::string Encode(const SingleByteCodePage& page, std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();)
    out += page.Encode(NextUtf8(utf8, pos)).value_or('?');
  return out;
}

std::string Recode(const SingleByteCodePage& from, const SingleByteCodePage& to,
                   std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes) out += to.Encode(from.Decode(static_cast<unsigned char>(b))).value_or('?');
  return out;
}

const SingleByteCodePage* PageFor(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case kAnsiCodePage: return &Ansi();
    case CP_OEMCP:
    case kOemCodePage: return &Oem();
    default: return nullptr;
  }
}

// Copies a converted result into a caller's buffer the Win32 way: size query, or copy, or
// ERROR_INSUFFICIENT_BUFFER.
template <class Char, class String>
int Deliver(const String& result, Char* target, int targetSize) {
  int needed = static_cast<int>(result.size());
  if (targetSize == 0) return needed;
  if (needed > targetSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(target, result.data(), result.size() * sizeof(Char));
  return needed;
}

}  // namespace

// Reads one code point from UTF-8; an invalid or truncated sequence gives U+FFFD for its first
// byte, so decoding always moves on.
char32_t NextUtf8(std::string_view text, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || pos + length > text.size()) {
    ++pos;
    return kReplacement;
  }
  char32_t c = lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    c = (c << 6) | (next & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += length;
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Reads one code point from UTF-16; an unpaired surrogate gives U+FFFD.
char32_t NextUtf16(std::u16string_view text, std::size_t& pos) {
  char16_t unit = text[pos++];
  if (unit < 0xD800 || unit > 0xDFFF) return unit;
  if (unit <= 0xDBFF && pos < text.size() && text[pos] >= 0xDC00 && text[pos] <= 0xDFFF) {
    char16_t low = text[pos++];
    return 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00);
  }
  return kReplacement;
}

bool AnsiCanHold(char32_t c) { return Ansi().Encode(c).has_value(); }

std::string Utf8ToAnsi(std::string_view utf8) { return Encode(Ansi(), utf8); }
std::string AnsiToUtf8(std::string_view ansi) { return Decode(Ansi(), ansi); }
std::string AnsiToOem(std::string_view ansi) { return Recode(Ansi(), Oem(), ansi); }
std::string OemToAnsi(std::string_view oem) { return Recode(Oem(), Ansi(), oem); }
std::string Utf8ToOem(std::string_view utf8) { return Encode(Oem(), utf8); }
std::string OemToUtf8(std::string_view oem) { return Decode(Oem(), oem); }

std::u16string Utf8ToWide(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) AppendUtf16(out, NextUtf8(utf8, pos));
  return out;
}

std::string WideToUtf8(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t pos = 0; pos < wide.size();) AppendUtf8(out, NextUtf16(wide, pos));
  return out;
}

std::u16string AnsiToWide(std::string_view ansi) {
  std::u16string out;
  out.reserve(ansi.size());
  for (char b : ansi) out += Ansi().Decode(static_cast<unsigned char>(b));
  return out;
}

std::string WideToAnsi(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t pos = 0; pos < wide.size();)
    out += Ansi().Encode(NextUtf16(wide, pos)).value_or('?');
  return out;
}

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR source, int sourceLength, LPWSTR target,
                        int targetSize) {
  if (!source || sourceLength < -1 || targetSize < 0 || (targetSize > 0 && !target)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string_view bytes(source, sourceLength == -1 ? std::strlen(source) + 1 : sourceLength);
  std::u16string result;
  if (codePage == CP_UTF8) {
    result = Utf8ToWide(bytes);
  } else if (const auto* page = PageFor(codePage)) {
    for (char b : bytes) result += page->Decode(static_cast<unsigned char>(b));
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Deliver(result, target, targetSize);
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR source, int sourceLength, LPSTR target,
                        int targetSize, LPCSTR defaultChar, BOOL* usedDefaultChar) {
  if (!source || sourceLength < -1 || targetSize < 0 || (targetSize > 0 && !target)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string_view wide =
      sourceLength == -1 ? std::u16string_view(source) : std::u16string_view(source, sourceLength);
  bool terminated = sourceLength == -1;
  std::string result;
  bool usedDefault = false;
  if (codePage == CP_UTF8) {
    result = WideToUtf8(wide);
  } else if (const auto* page = PageFor(codePage)) {
    char fallback = defaultChar ? *defaultChar : '?';
    for (std::size_t pos = 0; pos < wide.size();) {
      auto encoded = page->Encode(NextUtf16(wide, pos));
      usedDefault |= !encoded;
      result += encoded.value_or(fallback);
    }
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (terminated) result += '\0';
  if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  return Deliver(result, target, targetSize);
}

BOOL CharToOemBuffA(LPCSTR source, LPSTR target, DWORD length) {
  if (!source || !target) return FailWith(ERROR_INVALID_PARAMETER);
  std::string converted = AnsiToOem(std::string_view(source, length));
  std::memcpy(target, converted.data(), length);
  return TRUE;
}

BOOL OemToCharBuffA(LPCSTR source, LPSTR target, DWORD length) {
  if (!source || !target) return FailWith(ERROR_INVALID_PARAMETER);
  std::string converted = OemToAnsi(std::string_view(source, length));
  std::memcpy(target, converted.data(), length);
  return TRUE;
}

BOOL CharToOemA(LPCSTR source, LPSTR target) {
  if (!source) return FailWith(ERROR_INVALID_PARAMETER);
  return CharToOemBuffA(source, target, static_cast<DWORD>(std::strlen(source) + 1));
}

BOOL OemToCharA(LPCSTR source, LPSTR target) {
  if (!source) return FailWith(ERROR_INVALID_PARAMETER);
  return OemToCharBuffA(source, target, static_cast<DWORD>(std::strlen(source) + 1));
}
