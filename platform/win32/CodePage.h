// Conversions between UTF-8 (8-bit text in memory), UTF-16 (wide text), the ANSI code page
// Windows-1251 (8-bit text in stored formats) and the OEM code page 866 (text for DOS-era
// devices such as raw printers). Characters a target cannot hold become '?'.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/Types.h"

constexpr UINT CP_ACP = 0;    // the ANSI code page, 1251
constexpr UINT CP_OEMCP = 1;  // the OEM code page, 866
constexpr UINT CP_UTF8 = 65001;
constexpr UINT kAnsiCodePage = 1251;
constexpr UINT kOemCodePage = 866;

std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);
std::string AnsiToOem(std::string_view ansi);
std::string OemToAnsi(std::string_view oem);
std::string Utf8ToOem(std::string_view utf8);
std::string OemToUtf8(std::string_view oem);
// Invalid UTF-8 sequences and unpaired surrogates become U+FFFD.
std::u16string Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::u16string_view wide);
std::u16string AnsiToWide(std::string_view ansi);
std::string WideToAnsi(std::u16string_view wide);

// One code point at a time, for code that works on characters (case folding): NextUtf8 reads
// the code point at text[pos] and moves pos past it (an invalid sequence gives U+FFFD for one
// byte); AppendUtf8 writes one.
char32_t NextUtf8(std::string_view text, std::size_t& pos);
void AppendUtf8(std::string& out, char32_t c);
// The same over UTF-16: a surrogate pair is one code point, an unpaired surrogate U+FFFD.
char32_t NextUtf16(std::u16string_view text, std::size_t& pos);
// Whether the ANSI code page has a byte for the code point: what the conversions to it keep
// (every other one becomes '?').
bool AnsiCanHold(char32_t c);

// The Win32 calls over the same tables. codePage: CP_ACP or 1251, CP_OEMCP or 866, CP_UTF8.
// A length of -1 means a zero-terminated source whose terminator is converted too. With a
// destination size of 0 the calls return the size needed; 0 means failure (the last error is
// ERROR_INSUFFICIENT_BUFFER or ERROR_INVALID_PARAMETER).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR target,
                        int targetSize);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR target,
                        int targetSize, LPCSTR defaultChar, BOOL* usedDefaultChar);

// The ANSI <-> OEM calls in place of the character APIs; source and target may be the same.
BOOL CharToOemA(LPCSTR source, LPSTR target);
BOOL OemToCharA(LPCSTR source, LPSTR target);
BOOL CharToOemBuffA(LPCSTR source, LPSTR target, DWORD length);
BOOL OemToCharBuffA(LPCSTR source, LPSTR target, DWORD length);
