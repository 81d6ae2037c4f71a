/*
 * Loads and saves the stored fields of a THexEditSettings record in one section of the settings
 * server, each number as decimal text. Tables of keys and member pointers drive both directions in
 * one order: the two leading numbers, the font name, the trailing numbers, then translation and
 * row space. Loading fills a copy and assigns it at the end, so a throw from the store leaves the
 * caller's record unchanged.
 */
#include "bench/options/uHexEditSettings.h"

#include <charconv>

#include "bench/options/uPrefstoreValues.h"
#include "platform/com/Bstr.h"

namespace {

// The numeric fields in the order they are stored, with their keys.
struct TNumberField {
  const char16_t* key;
  std::int32_t THexEditSettings::*field;
};
// The numbers are split around FontName so that loading and saving both keep the font name third
// in the stored order.
constexpr TNumberField kLeadingNumbers[] = {
    {u"BytePerRow", &THexEditSettings::BytePerRow},
    {u"BytePerCol", &THexEditSettings::BytePerCol},
};
constexpr TNumberField kTrailingNumbers[] = {
    {u"FontSize", &THexEditSettings::FontSize},
    {u"Background", &THexEditSettings::Background},
    {u"PositionBackground", &THexEditSettings::PositionBackground},
    {u"PositionText", &THexEditSettings::PositionText},
    {u"BackgroundChanged", &THexEditSettings::BackgroundChanged},
    {u"TextChanged", &THexEditSettings::TextChanged},
    {u"Cursor", &THexEditSettings::Cursor},
    {u"Offset", &THexEditSettings::Offset},
    {u"OddColumn", &THexEditSettings::OddColumn},
    {u"EvenColumn", &THexEditSettings::EvenColumn},
};
constexpr char16_t kFontNameKey[] = u"FontName";
constexpr char16_t kTranslationKey[] = u"Translation";
constexpr char16_t kRowSpaceKey[] = u"RowSpace";

// A whole decimal integer of 32 bits, or the default.
std::int32_t ParseDecimal(const std::string& text, std::int32_t defaultValue) {
  std::int32_t value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars rejects a leading '+', so one is skipped here: "+12" gives 12, while "+" alone
  // leaves an empty range and gives the default.
  if (first != last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  // Out-of-range text, trailing characters as in "12 ", or an empty string all fall back to the
  // default.
  return error == std::errc() && end == last && first != last ? value : defaultValue;
}

std::int32_t ReadNumber(IPrefstoreObject* store, std::u16string_view section,
                        std::u16string_view key, std::int32_t defaultValue) {
  // The default is offered as text too, so a value never written parses back to that default.
  const OleVariant stored =
      ReadPrefValue(store, section, key, OleVariant(std::to_string(defaultValue)));
  try {
    return ParseDecimal(stored.ToString(), defaultValue);
  } catch (const EVariantError&) {
    return defaultValue;  // a value with no text form
  }
}

void WriteNumber(IPrefstoreObject* store, std::u16string_view section, std::u16string_view key,
                 std::int32_t value) {
  WritePrefValue(store, section, key, OleVariant(std::to_string(value)));
}

}  // namespace

void LoadHexEditSettings(THexEditSettings& settings, IPrefstoreObject* store,
                         std::u16string_view section) {
  const THexEditSettings defaults = THexEditSettings::Defaults();
  THexEditSettings loaded = settings;
  for (const auto& [key, field] : kLeadingNumbers)
    loaded.*field = ReadNumber(store, section, key, defaults.*field);
  loaded.FontName.Set(
      ReadPrefValue(store, section, kFontNameKey, OleVariant(defaults.FontName.Get())).ToString());
  for (const auto& [key, field] : kTrailingNumbers)
    loaded.*field = ReadNumber(store, section, key, defaults.*field);
  // Only the low byte of the parsed number is kept, so a stored 300 loads as 44.
  loaded.Translation =
      static_cast<BYTE>(ReadNumber(store, section, kTranslationKey, defaults.Translation));
  loaded.RowSpace = ReadNumber(store, section, kRowSpaceKey, defaults.RowSpace);
  settings = loaded;
}

void SaveHexEditSettings(const THexEditSettings& settings, IPrefstoreObject* store,
                         std::u16string_view section) {
  for (const auto& [key, field] : kLeadingNumbers)
    WriteNumber(store, section, key, settings.*field);
  WritePrefValue(store, section, kFontNameKey, OleVariant(settings.FontName.Get()));
  for (const auto& [key, field] : kTrailingNumbers)
    WriteNumber(store, section, key, settings.*field);
  // Translation is widened from BYTE and written as decimal text like every other number.
  WriteNumber(store, section, kTranslationKey, settings.Translation);
  WriteNumber(store, section, kRowSpaceKey, settings.RowSpace);
}
