/*
 * Names the module kinds through a table of language functions indexed by kind number. The combo
 * box stores each kind's number as item data, so lookups go by data and not by row. Text data is
 * written as an FF FE mark followed by little-endian UTF-16. On reading, the leading mark picks
 * the decoding, and data without a mark falls back to the system code page.
 */
#include "tools/database/uDBModuleData.h"

#include <QComboBox>
#include <algorithm>

#include "common/uCommonLang.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Exceptions.h"

std::u16string DBModuleKindText(int kind) {
  using Text = std::u16string (*)();
  // The position in this table is the kind number, so lngTextData at 6 matches kDBTextDataKind.
  static constexpr Text kNames[kDBModuleKindCount] = {lngCustomData, lngMicrocode,     lngRAMDump,
                                                      lngROMDump,    lngAdaptiveData,  lngTracks,
                                                      lngTextData,   lngInternalDBData};
  if (kind < 0 || kind >= kDBModuleKindCount)
    throw Exception("Wrong Module kind (" + std::to_string(kind) + ")");
  return kNames[kind]();
}

void AddDBModuleKinds(QComboBox& box) {
  for (int kind = 0; kind < kDBModuleKindCount; ++kind)
    box.addItem(QString::fromStdU16String(DBModuleKindText(kind)), kind);
}

// findData matches the stored kind number, so the result stays right even if the items are not in
// kind order.
int DBModuleKindIndex(const QComboBox& box, int kind) { return box.findData(kind); }

std::vector<std::uint8_t> EncodeModuleText(std::u16string_view text) {
  std::vector<std::uint8_t> data{0xFF, 0xFE};
  data.reserve(2 + text.size() * 2);
  for (const char16_t unit : text) {
    // Each unit is written low byte first: u"A" (0x0041) becomes FF FE 41 00.
    data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    data.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return data;
}

namespace {

std::u16string Utf16(const std::vector<std::uint8_t>& data, bool bigEndian) {
  std::u16string text;
  text.reserve(data.size() / 2);
  // Reading starts at 2 to skip the mark, and the i + 1 test drops an odd last byte. Example: FF
  // FE 41 00 42 gives "A".
  for (std::size_t i = 2; i + 1 < data.size(); i += 2) {
    const unsigned first = data[i], second = data[i + 1];
    text.push_back(static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first));
  }
  return text;
}

bool StartsWith(const std::vector<std::uint8_t>& data, std::initializer_list<std::uint8_t> mark) {
  return data.size() >= mark.size() && std::equal(mark.begin(), mark.end(), data.begin());
}

}  // namespace

std::u16string DecodeModuleText(const std::vector<std::uint8_t>& data) {
  if (StartsWith(data, {0xFF, 0xFE})) return Utf16(data, false);
  if (StartsWith(data, {0xFE, 0xFF})) return Utf16(data, true);
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  // The three mark bytes are cut off before conversion. The UTF-16 marks are tested first, and
  // neither overlaps this one.
  if (StartsWith(data, {0xEF, 0xBB, 0xBF})) return Utf8ToWide(bytes.substr(3));
  return AnsiToWide(bytes);
}
