// The module kinds and the coding of text data.
#include <gtest/gtest.h>

#include <QComboBox>

#include "tools/database/uDBModuleData.h"

namespace {

// Copies each char as one byte, so a std::string built with an explicit length keeps its embedded
// zero bytes.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(ModuleData, KindsHaveTheirNamesAndOthersAreRefused) {
  QComboBox box;
  AddDBModuleKinds(box);
  // The box lists eight kinds, at indices 0 to 7. DBModuleKindIndex returns the kind itself when
  // it is in range and -1 for 8, one past the last.
  ASSERT_EQ(box.count(), 8);
  EXPECT_EQ(box.itemText(0), "Custom data");
  EXPECT_EQ(box.itemText(6), "Text data");
  EXPECT_EQ(box.itemText(7), "Internal DB Data");
  EXPECT_EQ(DBModuleKindIndex(box, 5), 5);
  EXPECT_EQ(DBModuleKindIndex(box, 8), -1);
  // Kinds below and above the range both throw, and the message names the kind. ADD_FAILURE runs
  // only when no exception is thrown.
  for (int kind : {-1, 8, 100}) {
    try {
      DBModuleKindText(kind);
      ADD_FAILURE() << kind;
    } catch (const std::exception& failure) {
      EXPECT_EQ(failure.what(), "Wrong Module kind (" + std::to_string(kind) + ")");
    }
  }
}

TEST(ModuleData, TextIsReadByItsMarkAndStoredAsUtf16) {
  struct Case {
    const char* name;
    std::string stored;
    std::u16string text;
  } cases[] = {
      {"UTF-16LE", std::string("\xFF\xFEO\0K\0", 6), u"OK"},
      {"UTF-16BE", std::string("\xFE\xFF\x04\x1F\0!", 6), u"\u041F!"},
      {"UTF-16 of an odd length", std::string("\xFF\xFEO\0K", 5), u"O"},
      {"UTF-8", "\xEF\xBB\xBF\xD0\x9F\xE2\x82\xAC", u"\u041F\u20AC"},
      {"8-bit in the system code page", "\xCF\xF0\xE8", u"\u041F\u0440\u0438"},
      {"marks alone", "\xFF\xFE", u""},
      {"nothing", "", u""},
  };
  // The leading mark picks the reading: FF FE little-endian, FE FF big-endian, EF BB BF UTF-8,
  // anything else 8-bit. A trailing odd byte is dropped, so "O\0K" gives only "O".
  for (const Case& c : cases) EXPECT_EQ(DecodeModuleText(Bytes(c.stored)), c.text) << c.name;
  // Both encodings begin with the little-endian mark FF FE, so empty text becomes just those two
  // bytes.
  EXPECT_EQ(EncodeModuleText(u"\u041FK"), Bytes(std::string("\xFF\xFE\x1F\x04K\0", 6)));
  EXPECT_EQ(EncodeModuleText(u""), Bytes("\xFF\xFE"));
}

}  // namespace
