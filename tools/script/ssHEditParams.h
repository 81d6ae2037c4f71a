// THEditParams: the options, font and colours of the script editors. Loads and stores them
// through a Prefstore settings object and applies them to a TRAHLEditor. Colours are kept as
// platform colour values (0x00BBGGRR, or a system colour with the high byte FF) and written by
// their names ("clNavy", "clWindow") or as "$" and eight hexadecimal digits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/ColorBox.h"
#include "tools/script/RAHLEditor.h"
#include "typelibs/Prefstore.h"

// The highlighters an editor knows; the script editors use hlVB.
enum THighLighter : int {
  hlNone,
  hlPascal,
  hlCBuilder,
  hlSql,
  hlPython,
  hlJava,
  hlVB,
  hlHtml,
  hlPerl,
  hlIni
};

inline constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000,
                        clOlive = 0x008080, clNavy = 0x800000, clPurple = 0x800080,
                        clTeal = 0x808000, clGray = 0x808080, clSilver = 0xC0C0C0, clRed = 0x0000FF,
                        clLime = 0x00FF00, clYellow = 0x00FFFF, clBlue = 0xFF0000,
                        clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;
// System colours: the high byte FF and the colour's index.
inline constexpr TColor clWindowText = static_cast<TColor>(0xFF000008),
                        clWindow = static_cast<TColor>(0xFF000005),
                        clHighlight = static_cast<TColor>(0xFF00000D),
                        clHighlightText = static_cast<TColor>(0xFF00000E);

// "clNavy" for a named colour, else "$" and eight hexadecimal digits.
std::string ColorToString(TColor color);
// A colour name or a "$"/decimal number; nothing for any other text.
std::optional<TColor> StringToColor(const std::string& text);
// The colour as drawn: system colours are taken from the application's palette.
QColor ResolveColor(TColor color);

// One element's colours and style (bit 0 bold, bit 1 italic, bit 2 underline).
struct TElementColor {
  TColor FColor = clWindowText;
  TColor BColor = clWindow;
  int Style = 0;
  bool operator==(const TElementColor&) const = default;
};
using TColors = std::array<TElementColor, kHEditElementCount>;

class THEditParams {
 public:
  THEditParams(std::string colorSection, THighLighter highlighter);

  const std::string& ColorSection() const { return FColorSection; }
  THighLighter HighLighter() const { return FHighLighter; }

  bool DoubleClickLine = false;
  bool UndoAfterSave = true;
  bool KeepTrailingBlanks = true;
  bool AutoIndent = true;
  bool SmartTab = false;
  bool BackspaceUnindents = true;
  bool GroupUndo = true;
  bool CursorBeyondEOF = false;
  bool SytaxHighlighting = true;
  std::int32_t TabStops = 3;
  std::int32_t RightMargin = 80;
  std::string FontName = "Courier New";
  std::int32_t FontSize = 10;
  TColor BackColor = clWindow;
  TColor RightMarginColor = clSilver;
  TColor SelForeColor = clBlack;
  TColor SelBackColor = clSilver;
  TColors Colors = DefaultColors();

  static TColors DefaultColors();
  // The stored names of the elements, in the order of THEditElement.
  static const std::array<const char*, kHEditElementCount>& ElementNames();

  void Load(IPrefstoreObject& settings);
  void Store(IPrefstoreObject& settings) const;
  void ApplyTo(TRAHLEditor& editor) const;

 private:
  std::string FColorSection;
  THighLighter FHighLighter;
};
