/*
 * Loads and saves TMainSettings and TExpressSettings in sections of the settings server. Tables
 * pairing keys with member pointers drive the log look, the access bytes, the flags and the
 * timing-map values, while the hex-editor part goes through LoadHexEditSettings and
 * SaveHexEditSettings. Each load takes its fallback values from a default-constructed record and
 * fills a copy of the caller's record. The copy is assigned only after every read has returned, so
 * a throw leaves the caller's record as it was.
 */
#include "bench/options/uMainSettings.h"

#include "bench/options/uPrefstoreValues.h"

namespace {

constexpr char16_t kMainSection[] = u"Settings\\MainSettings";
constexpr char16_t kAccessSection[] = u"Settings\\AccessATA";
constexpr char16_t kHexEditSection[] = u"Settings\\HexEditSettings";
constexpr char16_t kExpressSection[] = u"Settings\\Expess";
constexpr char16_t kVersionSection[] = u"Version\\V_2_0_2";

template <class Record>
struct TIntField {
  const char16_t* key;
  std::int32_t Record::*field;
};

constexpr TIntField<TMainSettings> kLogLook[] = {
    {u"LogSize", &TMainSettings::LogSize},
    {u"WndColor", &TMainSettings::WndColor},
    {u"MsgColor", &TMainSettings::MsgColor},
    {u"ErrColor", &TMainSettings::ErrColor},
};

struct TAccessField {
  const char16_t* key;
  BYTE TMainSettings::*field;
};
constexpr TAccessField kAccessFields[] = {
    {u"ATA_SATA", &TMainSettings::ATA_SATA}, {u"Bus1394", &TMainSettings::Bus1394},
    {u"USB", &TMainSettings::USB},           {u"RAID", &TMainSettings::RAID},
    {u"Other", &TMainSettings::Other},
};

struct TBoolField {
  const char16_t* section;
  const char16_t* key;
  bool TMainSettings::*field;
};
// Each flag names its own section because NeedsNotes is kept under the version section, not the
// main one.
constexpr TBoolField kFlags[] = {
    {kMainSection, u"UseWaizard", &TMainSettings::UseWaizard},
    {kMainSection, u"ExtScan", &TMainSettings::ExtScan},
    {kVersionSection, u"NeedsNotes", &TMainSettings::NeedsNotes},
};

constexpr TIntField<TExpressSettings> kExpressFields[] = {
    {u"BrdColor", &TExpressSettings::BrdColor}, {u"BrdWidth", &TExpressSettings::BrdWidth},
    {u"ClGood", &TExpressSettings::ClGood},     {u"ClSlow", &TExpressSettings::ClSlow},
    {u"ClDown", &TExpressSettings::ClDown},     {u"ClErr", &TExpressSettings::ClErr},
};

std::int32_t ReadInt(IPrefstoreObject* store, const char16_t* section, const char16_t* key,
                     std::int32_t defaultValue) {
  // These numbers are stored as integer variants and converted with ToInt, not as the decimal text
  // the hex-editor section uses.
  return ReadPrefValue(store, section, key, OleVariant(defaultValue)).ToInt();
}

}  // namespace

TShortString TMainSettings::DefaultFontName() {
  TShortString name{};
  name.Set("Courier New");
  return name;
}

void LoadMainSettings(IPrefstoreObject* store, TMainSettings& settings) {
  const TMainSettings defaults;
  TMainSettings loaded = settings;
  for (const auto& [key, field] : kLogLook)
    loaded.*field = ReadInt(store, kMainSection, key, defaults.*field);
  loaded.FontName.Set(
      ReadPrefValue(store, kMainSection, u"FontName", OleVariant(defaults.FontName.Get()))
          .ToString());
  loaded.FontSize = ReadInt(store, kMainSection, u"FontSize", defaults.FontSize);
  for (const auto& [key, field] : kAccessFields)
    loaded.*field =
        static_cast<BYTE>(ReadInt(store, kAccessSection, key, defaults.*field) & kATAAccessMask);
  // Both read into members of the copy, so their results are dropped with it if a later flag read
  // throws.
  LoadHexEditSettings(loaded.HexEdit, store, kHexEditSection);
  LoadExpressSettings(store, loaded.TimingMap);
  for (const auto& [section, key, field] : kFlags)
    loaded.*field = ReadPrefValue(store, section, key, OleVariant(defaults.*field)).ToBool();
  settings = loaded;
}

void SaveMainSettings(IPrefstoreObject* store, const TMainSettings& settings) {
  for (const auto& [key, field] : kLogLook)
    WritePrefValue(store, kMainSection, key, OleVariant(settings.*field));
  WritePrefValue(store, kMainSection, u"FontName", OleVariant(settings.FontName.Get()));
  WritePrefValue(store, kMainSection, u"FontSize", OleVariant(settings.FontSize));
  for (const auto& [key, field] : kAccessFields)
    WritePrefValue(store, kAccessSection, key, OleVariant(std::int32_t{settings.*field}));
  SaveHexEditSettings(settings.HexEdit, store, kHexEditSection);
  SaveExpressSettings(store, settings.TimingMap);
  // Flags are written last, as in loading; every section is written in the same order it is read.
  for (const auto& [section, key, field] : kFlags)
    WritePrefValue(store, section, key, OleVariant(settings.*field));
}

void LoadExpressSettings(IPrefstoreObject* store, TExpressSettings& settings) {
  const TExpressSettings defaults;
  TExpressSettings loaded = settings;
  for (const auto& [key, field] : kExpressFields)
    loaded.*field = ReadInt(store, kExpressSection, key, defaults.*field);
  settings = loaded;
}

void SaveExpressSettings(IPrefstoreObject* store, const TExpressSettings& settings) {
  for (const auto& [key, field] : kExpressFields)
    WritePrefValue(store, kExpressSection, key, OleVariant(settings.*field));
}
