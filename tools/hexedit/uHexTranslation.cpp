#include "tools/hexedit/uHexTranslation.h"

#include <array>

#include "platform/win32/CodePage.h"

namespace {

// Macintosh bytes 80h to FFh as ANSI bytes; the mapping is one to one.
constexpr BYTE kMacToAnsiHigh[128] = {
    0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8,
    0xEA, 0xEB, 0xED, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC,
    0xDD, 0xB0, 0xA2, 0xA3, 0xA7, 0x80, 0xB6, 0xDF, 0xAE, 0xA9, 0x81, 0xB4, 0xA8, 0x82, 0xC6, 0xD8,
    0x83, 0xB1, 0xBE, 0x84, 0xA5, 0xB5, 0x8F, 0x85, 0xBD, 0xBC, 0x86, 0xAA, 0xBA, 0x87, 0xE6, 0xF8,
    0xBF, 0xA1, 0xAC, 0x88, 0x9F, 0x89, 0x90, 0xAB, 0xBB, 0x8A, 0xA0, 0xC0, 0xC3, 0xD5, 0x91, 0xA6,
    0xAD, 0x8B, 0xB3, 0xB2, 0x8C, 0xB9, 0xF7, 0xD7, 0xFF, 0x8D, 0x8E, 0xA4, 0xD0, 0xF0, 0xDE, 0xFE,
    0xFD, 0xB7, 0x92, 0x93, 0x94, 0xC2, 0xCA, 0xC1, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0xD3, 0xD4,
    0x95, 0xD2, 0xDA, 0xDB, 0xD9, 0x9E, 0x96, 0x97, 0xAF, 0x98, 0x99, 0x9A, 0xB8, 0x9B, 0x9C, 0x9D,
};

// EBCDIC and ANSI byte pairs; every byte not listed maps to 0.
struct TBytePair {
  BYTE ebcdic, ansi;
};
constexpr TBytePair kEbcdicPairs[] = {
    {0x40, 0x20}, {0x4B, 0x2E}, {0x4C, 0x3C}, {0x4D, 0x28}, {0x4E, 0x2B}, {0x4F, 0xFE},
    {0x50, 0x26}, {0x51, 0x26}, {0x5A, 0x21}, {0x5B, 0x24}, {0x5C, 0x2A}, {0x5D, 0x29},
    {0x5E, 0x3B}, {0x60, 0x2D}, {0x61, 0x2F}, {0x6A, 0x7C}, {0x6B, 0x2C}, {0x6C, 0x25},
    {0x6D, 0x5F}, {0x6E, 0x3E}, {0x6F, 0x3F}, {0x79, 0x60}, {0x7A, 0x3A}, {0x7B, 0x23},
    {0x7C, 0x40}, {0x7D, 0x27}, {0x7E, 0x3D}, {0x7F, 0x22}, {0xA1, 0x7E}, {0xE0, 0x5C},
};
// Runs of letters and digits: EBCDIC first byte, ANSI first byte, length.
struct TByteRun {
  BYTE ebcdic, ansi, length;
};
constexpr TByteRun kEbcdicRuns[] = {
    {0x81, 0x61, 9}, {0x91, 0x6A, 9}, {0xA2, 0x73, 8},  {0xC1, 0x41, 9},
    {0xD1, 0x4A, 9}, {0xE2, 0x53, 8}, {0xF0, 0x30, 10},
};

struct TTables {
  std::array<BYTE, 256> MacToAnsi{}, AnsiToMac{}, EbcdicToAnsi{}, AnsiToEbcdic{};

  TTables() {
    for (int b = 0; b < 128; ++b) MacToAnsi[b] = AnsiToMac[b] = static_cast<BYTE>(b);
    for (int i = 0; i < 128; ++i) {
      MacToAnsi[0x80 + i] = kMacToAnsiHigh[i];
      AnsiToMac[kMacToAnsiHigh[i]] = static_cast<BYTE>(0x80 + i);
    }
    for (const TBytePair& pair : kEbcdicPairs) EbcdicToAnsi[pair.ebcdic] = pair.ansi;
    for (const TByteRun& run : kEbcdicRuns)
      for (int i = 0; i < run.length; ++i)
        EbcdicToAnsi[run.ebcdic + i] = static_cast<BYTE>(run.ansi + i);
    // The inverse; where two EBCDIC bytes give one character ('&'), the lower one wins.
    for (int e = 255; e >= 0; --e)
      if (EbcdicToAnsi[e] != 0) AnsiToEbcdic[EbcdicToAnsi[e]] = static_cast<BYTE>(e);
  }
};

const TTables& Tables() {
  static const TTables tables;
  return tables;
}

BYTE OemToAnsiByte(BYTE b) {
  char c = static_cast<char>(b);
  OemToCharBuffA(&c, &c, 1);
  return static_cast<BYTE>(c);
}

BYTE AnsiToOemByte(BYTE b) {
  char c = static_cast<char>(b);
  CharToOemBuffA(&c, &c, 1);
  return static_cast<BYTE>(c);
}

}  // namespace

char DisplayChar(TTranslationType translation, BYTE b, char maskChar, bool maskWhiteSpaces) {
  BYTE shown = b;
  switch (translation) {
    case ttAnsi: break;
    case ttDos8: shown = OemToAnsiByte(b); break;
    case ttASCII:
      if (b > 127) return maskChar;
      shown = OemToAnsiByte(b);
      break;
    case ttMac: shown = Tables().MacToAnsi[b]; break;
    case ttEBCDIC:
      shown = Tables().EbcdicToAnsi[b];
      if (shown == 0) return maskChar;
      break;
  }
  if (maskWhiteSpaces && shown < 32) return maskChar;
  return static_cast<char>(shown);
}

std::optional<BYTE> TypedCharToByte(TTranslationType translation, BYTE c, bool altCode) {
  BYTE b = 0;
  if (altCode) {
    b = AnsiToOemByte(c);
  } else {
    switch (translation) {
      case ttAnsi: b = c < 32 ? 0 : c; break;
      case ttDos8: b = c < 32 ? 0 : AnsiToOemByte(c); break;
      case ttASCII: b = c < 32 || c >= 128 ? 0 : AnsiToOemByte(c); break;
      case ttMac: b = c < 32 ? 0 : Tables().AnsiToMac[c]; break;
      case ttEBCDIC: b = Tables().AnsiToEbcdic[c]; break;
    }
  }
  if (b == 0) return std::nullopt;
  return b;
}

void TranslateBuffer(TTranslationType translation, const void* source, void* target,
                     std::size_t count) {
  const auto* from = static_cast<const BYTE*>(source);
  auto* to = static_cast<BYTE*>(target);
  for (std::size_t i = 0; i < count; ++i) {
    const BYTE c = from[i];
    switch (translation) {
      case ttAnsi: to[i] = c; break;
      case ttDos8:
      case ttASCII: to[i] = AnsiToOemByte(c); break;
      case ttMac: to[i] = c >= 128 ? Tables().AnsiToMac[c] : c; break;
      case ttEBCDIC: to[i] = Tables().AnsiToEbcdic[c]; break;
    }
  }
}
