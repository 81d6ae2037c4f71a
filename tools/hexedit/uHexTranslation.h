// The character translations of the hex grid's text column: how a byte is shown and which byte
// a typed character gives, for ANSI (code page 1251), DOS (the OEM code page 866), 7-bit
// ASCII, Macintosh and EBCDIC.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/win32/Types.h"

enum TTranslationType : BYTE { ttAnsi = 0, ttDos8 = 1, ttASCII = 2, ttMac = 3, ttEBCDIC = 4 };
constexpr int kTranslationCount = 5;

// The ANSI character shown for byte b; with maskWhiteSpaces a character below 32 shows as
// maskChar.
char DisplayChar(TTranslationType translation, BYTE b, char maskChar, bool maskWhiteSpaces);
// The byte an ANSI character typed in the text column gives, or nothing when the translation
// refuses it. altCode: the character came as an Alt+number code; it is taken as OEM text.
std::optional<BYTE> TypedCharToByte(TTranslationType translation, BYTE c, bool altCode);
// Converts a block of ANSI text into the bytes of a translation; source and target may be the
// same block.
void TranslateBuffer(TTranslationType translation, const void* source, void* target,
                     std::size_t count);
