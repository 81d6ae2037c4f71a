// The hex editor's records: THexEditSettings, how a hex-editor view looks, and THexEditSetup,
// how a hex dump is written as text.
//
// THexEditSettings: how a hex-editor view looks. Hosts hand the record to the tools server by
// address and the server copies all of it at once, so its byte layout is binding. The test
// bench loads and saves it; the tools server's hex editor applies it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win32/Types.h"

// A colour with red in the low byte, then green, then blue (0x00BBGGRR), as common/ColorBox.h.
using TColor = std::int32_t;

// A text of at most 255 ANSI characters behind its length byte.
struct TShortString {
  BYTE Length;
  char Chars[255];

  // UTF-8 in and out; a longer text is cut to 255 characters.
  std::string Get() const;
  void Set(std::string_view utf8);

  bool operator==(const TShortString&) const = default;
};
static_assert(sizeof(TShortString) == 256);

// Text translations of the character pane.
enum THexTranslation : BYTE { htANSI = 0, htDOS8 = 1, htASCII = 2, htMAC = 3, htEBCDIC = 4 };

struct THexEditSettings {
  std::int32_t BytePerRow;
  std::int32_t BytePerCol;
  TShortString FontName;
  std::int32_t FontSize;
  TColor Background;
  TColor PositionBackground;
  TColor PositionText;
  TColor BackgroundChanged;
  TColor TextChanged;
  TColor Cursor;
  TColor Offset;
  TColor OddColumn;
  TColor EvenColumn;
  BYTE Translation;
  BYTE Reserved1[3];
  std::int32_t RowSpace;
  // 1: on vertical scrolling the cursor keeps its row in the window; else it stays on its data.
  BYTE ScrollMode;
  BYTE Reserved2[3];
  // Carried for the tools server; the test bench keeps them at zero.
  TColor ErrorBackground;
  TColor ErrorText;

  // The built-in values; the last three fields and the reserved bytes are zero.
  static THexEditSettings Defaults();

  bool operator==(const THexEditSettings&) const = default;
};
static_assert(sizeof(THexEditSettings) == 324);
static_assert(offsetof(THexEditSettings, FontName) == 8);
static_assert(offsetof(THexEditSettings, FontSize) == 264);
static_assert(offsetof(THexEditSettings, Background) == 268);
static_assert(offsetof(THexEditSettings, EvenColumn) == 300);
static_assert(offsetof(THexEditSettings, Translation) == 304);
static_assert(offsetof(THexEditSettings, RowSpace) == 308);
static_assert(offsetof(THexEditSettings, ScrollMode) == 312);
static_assert(offsetof(THexEditSettings, ErrorBackground) == 316);
static_assert(offsetof(THexEditSettings, ErrorText) == 320);

// The layout of a hex dump written as text.
struct THexEditSetup {
  std::int32_t BytesPerRow = 16;
  std::int32_t BytesPerColumn = 2;
  std::int32_t AddressWidth = 4;  // at least this many hex digits
  bool ShowText = true;
  std::int32_t TextMargin = 5;  // characters between the hex digits and the text
  char MarginChar = ' ';
  char ReplaceChar = '.';  // stands for characters that cannot be printed
  std::string AddressPrefix = "0x";
};

struct THexEditSetupExt : THexEditSetup {
  bool ShowAddress = true;
};
