/*
 * Tests loading and saving TMainSettings, with its THexEditSettings part, through a preferences
 * store: each test takes a fresh store from FreshSettingsStore, uses SaveMainSettings and
 * LoadMainSettings for the whole record, and ReadPrefValue or WritePrefValue to look at or plant
 * single values. Unusual builds a record with no field at its default, so a load that overwrote a
 * field can be told from one that left it. The raw byte layout of THexEditSettings and the parsing
 * of hex-editor values stored as text are pinned as well.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bench/options/uMainSettings.h"
#include "bench/options/uPrefstoreValues.h"
#include "tests/bench/window/BenchWindowTestEnvironment.h"

namespace {

// The hex editor's section, shared by the type check and the text-parsing test.
constexpr char16_t kHexSection[] = u"Settings\\HexEditSettings";

// A record with no field at its default.
TMainSettings Unusual() {
  TMainSettings s;
  s.LogSize = 777;
  s.WndColor = 0x010203;
  s.MsgColor = 0x040506;
  s.ErrColor = 0x070809;
  // Non-ASCII letters here make the round trip exercise text conversion.
  s.FontName.Set("Fixedsys Шрифт");
  s.FontSize = 13;
  s.ATA_SATA = 0x10;
  s.Bus1394 = 0x04;
  s.USB = 0x1C;
  s.RAID = 0x08;
  s.Other = 0;
  s.TimingMap = {0x111111, 3, 0x222222, 0x333333, 0x444444, 0x555555};
  THexEditSettings& h = s.HexEdit;
  h.BytePerRow = 32;
  h.BytePerCol = 4;
  h.FontName.Set("Lucida Console");
  h.FontSize = 9;
  h.Background = 0x0A0B0C;
  h.PositionBackground = 0x0D0E0F;
  h.PositionText = 0x101112;
  h.BackgroundChanged = 0x131415;
  h.TextChanged = 0x161718;
  h.Cursor = 0x191A1B;
  h.Offset = 0x1C1D1E;
  h.OddColumn = 0x1F2021;
  h.EvenColumn = 0x222324;
  h.Translation = htEBCDIC;
  h.RowSpace = -7;
  s.UseWaizard = false;
  s.ExtScan = true;
  s.NeedsNotes = false;
  return s;
}

TEST(HexEditSettings, ByteLayoutIsTheOneTheToolsServerReads) {
  THexEditSettings s = THexEditSettings::Defaults();
  s.BytePerRow = 0x11223344;
  s.RowSpace = -2;
  s.ScrollMode = 1;
  s.ErrorText = 0x00ABCDEF;
  // Copied raw so offsets reflect the in-memory layout: the name at 8 is a length byte (7)
  // followed by its characters, and the next field at 264 shows the name takes 256 bytes.
  BYTE bytes[sizeof s];
  std::memcpy(bytes, &s, sizeof s);
  const struct {
    std::size_t offset;
    std::vector<BYTE> expected;
  } cases[] = {
      {0, {0x44, 0x33, 0x22, 0x11}},
      {4, {1, 0, 0, 0}},
      {8, {7, 'C', 'o', 'u', 'r', 'i', 'e', 'r'}},
      {264, {12, 0, 0, 0}},
      {268, {0xFF, 0xFF, 0xFF, 0}},
      {280, {0, 0xFF, 0xFF, 0}},
      {300, {0, 0, 0x80, 0}},
      {304, {0, 0, 0, 0}},
      {308, {0xFE, 0xFF, 0xFF, 0xFF}},
      {312, {1, 0, 0, 0}},
      {316, {0, 0, 0, 0}},
      {320, {0xEF, 0xCD, 0xAB, 0}},
  };
  // Each case compares only as many bytes as it lists; the values set above appear at 0, 308 (-2
  // as FE FF FF FF), 312 and 320, little-endian.
  for (const auto& [offset, expected] : cases)
    EXPECT_EQ(std::vector<BYTE>(bytes + offset, bytes + offset + expected.size()), expected)
        << "offset " << offset;
}

TEST(MainSettings, EmptyStoreLoadsTheDefaults) {
  auto store = FreshSettingsStore();
  // Starting from Unusual means every field must be rewritten for the equality with a default
  // record to hold.
  TMainSettings loaded = Unusual();
  LoadMainSettings(store.Get(), loaded);
  EXPECT_EQ(loaded, TMainSettings{});
  EXPECT_EQ(loaded.FontName.Get(), "Courier New");
  EXPECT_EQ(loaded.ATA_SATA, 12);
  EXPECT_EQ(loaded.HexEdit, THexEditSettings::Defaults());
  EXPECT_EQ(loaded.HexEdit.FontName.Get(), "Courier");
}

TEST(MainSettings, SaveAndLoadGiveBackEveryField) {
  auto store = FreshSettingsStore();
  const TMainSettings saved = Unusual();
  // Every field set by Unusual must come back equal after a save and a load on the same store.
  SaveMainSettings(store.Get(), saved);
  TMainSettings loaded;
  LoadMainSettings(store.Get(), loaded);
  EXPECT_EQ(loaded, saved);
  EXPECT_EQ(loaded.FontName.Get(), "Fixedsys Шрифт");
}

TEST(MainSettings, ValuesAreStoredUnderTheirSectionsAndTypes) {
  auto store = FreshSettingsStore();
  // Saving the defaults and reading each key back checks section and variant type: main fields are
  // stored as numbers or text, while hex-editor fields are stored as decimal text, e.g. BytePerCol
  // 1 as "1". Section and key names are used as they stand.
  SaveMainSettings(store.Get(), TMainSettings{});
  const struct {
    const char16_t* section;
    const char16_t* key;
    OleVariant expected;
  } cases[] = {
      {u"Settings\\MainSettings", u"LogSize", OleVariant(10000)},
      {u"Settings\\MainSettings", u"FontName", OleVariant(u"Courier New")},
      {u"Settings\\MainSettings", u"UseWaizard", OleVariant(1)},
      {u"Settings\\AccessATA", u"Bus1394", OleVariant(16)},
      {kHexSection, u"BytePerCol", OleVariant(u"1")},
      {kHexSection, u"Background", OleVariant(u"16777215")},
      {kHexSection, u"RowSpace", OleVariant(u"2")},
      {u"Settings\\Expess", u"ClGood", OleVariant(0x808000)},
      {u"Version\\V_2_0_2", u"NeedsNotes", OleVariant(1)},
  };
  for (const auto& [section, key, expected] : cases) {
    // The empty variant is the fallback, so a missing key fails on its type.
    const OleVariant stored = ReadPrefValue(store.Get(), section, key, OleVariant());
    EXPECT_EQ(stored.Type(), expected.Type()) << Utf16ToUtf8(key);
    EXPECT_TRUE(stored == expected) << Utf16ToUtf8(key);
  }
}

TEST(MainSettings, AccessBytesKeepTheirFiveLowBits) {
  auto store = FreshSettingsStore();
  // 0xFF is stored; the load keeps the low five bits, 0xFF & 0x1F = 0x1F.
  WritePrefValue(store.Get(), u"Settings\\AccessATA", u"USB", OleVariant(0xFF));
  TMainSettings loaded;
  LoadMainSettings(store.Get(), loaded);
  EXPECT_EQ(loaded.USB, 0x1F);
}

TEST(MainSettings, ValueOfTheWrongKindRaisesAndLeavesTheRecord) {
  auto store = FreshSettingsStore();
  // A text where a number is expected makes the load throw, and the record must still equal
  // Unusual afterwards.
  WritePrefValue(store.Get(), u"Settings\\Expess", u"BrdWidth", OleVariant(u"thick"));
  TMainSettings record = Unusual();
  EXPECT_THROW(LoadMainSettings(store.Get(), record), Exception);
  EXPECT_EQ(record, Unusual());
}

TEST(HexEditSettings, StoredTextsLoadAsNumbersOrDefaults) {
  auto store = FreshSettingsStore();
  const std::string longName(300, 'F');
  const struct {
    const char16_t* key;
    OleVariant stored;
  } stored[] = {
      {u"FontSize", OleVariant(u"abc")},   {u"Translation", OleVariant(u"7")},
      {u"BytePerRow", OleVariant(u"-3")},  {u"Offset", OleVariant(u"12x")},
      {u"FontName", OleVariant(longName)},
  };
  for (const auto& [key, value] : stored) WritePrefValue(store.Get(), kHexSection, key, value);

  // Keys not planted must still get defaults: EvenColumn's non-zero value shows the load fills
  // them rather than keeping the zeroed start.
  THexEditSettings loaded{};
  LoadHexEditSettings(loaded, store.Get(), kHexSection);
  // "abc" is no number, so FontSize takes 12; "7" and "-3" are taken as they are, while "12x" with
  // trailing characters leaves Offset 0.
  EXPECT_EQ(loaded.FontSize, 12);
  EXPECT_EQ(loaded.Translation, 7);
  EXPECT_EQ(loaded.BytePerRow, -3);
  EXPECT_EQ(loaded.Offset, 0);
  // A 300-character name is cut to 255, the most a single length byte can count.
  EXPECT_EQ(loaded.FontName.Get(), longName.substr(0, 255));
  EXPECT_EQ(loaded.EvenColumn, 0x800000);
  EXPECT_EQ(loaded.ScrollMode, 0);
  EXPECT_EQ(loaded.ErrorBackground, 0);
}

}  // namespace
