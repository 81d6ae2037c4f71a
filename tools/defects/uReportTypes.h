// TReport: a named list of wide text lines, each with the value MAKELONG(font style bits,
// colour code), and its ".rep" file: the lines in the ANSI code page with their values.
#pragma once

#include <cstdint>
#include <string>

#include "common/ssStreams.h"
#include "typelibs/KsReportIntf.h"

// The value a line carries: the style bits in the low word, the colour code in the high word.
constexpr std::int32_t ReportLineValue(std::int32_t styles, std::int32_t color) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(color & 0xFFFF) << 16) |
                                   static_cast<std::uint32_t>(styles & 0xFFFF));
}
constexpr std::int32_t ReportLineStyles(std::int32_t value) { return value & 0xFFFF; }
// The colour code: the low byte of the high word.
constexpr std::int32_t ReportLineColor(std::int32_t value) { return (value >> 16) & 0xFF; }

class TReport {
 public:
  void AddLine(const std::u16string& text, std::int32_t styles, std::int32_t color);
  // Every line followed by CR LF.
  std::u16string AsText() const;

  // The file is written whole under a temporary name and then takes the old one's place.
  void SaveToFile(const std::string& fileName) const;
  // Replaces the lines only once the whole file was read; the name stays.
  void LoadFromFile(const std::string& fileName);

  std::u16string Name;
  TWideStringLines Lines;
};
