/*
 * Tests for the COM variant helpers: how variants are shown as text, how 64-bit numbers go in and
 * out of variants, how a COM server's path is looked up in the registry, and how byte-array
 * variants carry streams, buffers, wide strings and string lists. Each test calls the helpers
 * directly and compares results or expected exceptions.
 */
#include <gtest/gtest.h>

#include "common/ssComExt.h"
#include "common/ssStreams.h"
#include "harness/ComTestSupport.h"
#include "platform/com/SafeArray.h"
#include "platform/registry/TRegistry.h"

namespace {

// Builds a zero-based VT_I4 safe array holding 0..count-1. It writes straight into pvData, so it
// relies on SafeArrayCreateVector having allocated count LONG elements.
OleVariant IntegerArray(int count) {
  OleVariant array = OleVariant::AdoptArray(SafeArrayCreateVector(VT_I4, 0, count));
  for (int i = 0; i < count; ++i) static_cast<LONG*>(array.parray->pvData)[i] = i;
  return array;
}

TEST(ComExt, DisplayTexts) {
  const std::vector<std::pair<OleVariant, std::u16string>> cases = {
      {OleVariant(), u"[Nothing]"},
      {OleVariant::Null(), u"[Null]"},
      {OleVariant(LONG(1234567)), u"1 234 567"},
      {OleVariant(SHORT(-12)), u"-12"},
      {OleVariant(2.5), u"2.5"},
      {OleVariant(true), u"true"},
      {OleVariant(static_cast<unsigned char>(10)), u"$0A"},
      {OleVariant(u"text"), u"text"},
      {OleVariant::Date(2.5), u"01.01.1900 12:00:00"},
      {OleVariant::Date(2.0), u"01.01.1900"},
      {OleVariant::Date(0.25), u"6:00:00"},
      {OleVariant::ArrayOf({OleVariant(1), OleVariant(u"a")}), u"[1;a]"},
  };
  // Dates follow the OLE day count: 2.0 is 1 January 1900 and shows without a time, the .5 of 2.5
  // adds 12:00:00, and 0.25 has no day part, so only 6:00:00 is shown.
  for (const auto& [value, text] : cases) EXPECT_EQ(VarToDisplayW(value), text);
  // A 200-element array shows only 100 separators, so the display text is cut off rather than
  // listing every element.
  const std::u16string shown = VarToDisplayW(IntegerArray(200));
  EXPECT_EQ(std::count(shown.begin(), shown.end(), u';'), 100);
  EXPECT_EQ(VarTypeToText(IntegerArray(3)), "Array [3] of Integer");
}

TEST(ComExt, Int64Pairs) {
  // A LONG of -1 is read as the unsigned 32-bit value 0xFFFFFFFF, which is 4294967295, not -1.
  EXPECT_EQ(VarToInt64(OleVariant(LONG(-1))), 4294967295LL);
  for (std::int64_t value : {std::int64_t{0}, std::int64_t{-2}, std::int64_t{1} << 40})
    EXPECT_EQ(VarToInt64(Int64ToVar(value)), value);
}

TEST(ComExt, ServerPathFromTheRegistry) {
  TemporaryHive hive;
  const GUID id = MakeGuid("{11111111-2222-3333-4444-555555555555}");
  // The key does not exist yet, so the lookup throws instead of returning an empty path.
  EXPECT_THROW(GetComServerPath(id), Exception);
  TRegistry registry;
  registry.SetRootKey(HKEY_CLASSES_ROOT);
  ASSERT_TRUE(registry.OpenKey("CLSID\\" + GuidToString(id) + "\\InprocServer32", true));
  // The empty value name writes the key's default value, which GetComServerPath returns as the
  // path.
  registry.WriteString("", "/opt/server.so");
  EXPECT_EQ(GetComServerPath(id), "/opt/server.so");
}

TEST(ByteArrays, ConversionsKeepTheirBytes) {
  TMemoryStream empty;
  const OleVariant none = StreamToVar(empty);
  // An empty stream gives an array with high bound -1, which means zero elements, and writing it
  // back leaves the stream empty.
  EXPECT_EQ(none.ArrayHighBound(), -1);
  VarToStream(none, empty);
  EXPECT_EQ(empty.Size(), 0);

  const std::u16string text = u"\u03A9 and \u0416";
  EXPECT_EQ(VarBytesToWideStr(WideStrToVarBytes(text)), text);
  // 70000 characters is more than a 16-bit count can hold, and the conversion throws EStreamError.
  EXPECT_THROW(WideStrToVarBytes(std::u16string(70000, u'x')), EStreamError);
  const std::uint8_t cut[] = {5, 0, 'a', 0};
  EXPECT_THROW(VarBytesToWideStr(BufToVar(cut, sizeof cut)), EStreamError);

  std::uint8_t buffer[8] = {};
  // The return value is the count of bytes copied from the variant, 3 here, not the buffer's size
  // of 8.
  EXPECT_EQ(VarToBuf(BufToVar("abc", 3), buffer, sizeof buffer), 3u);

  const TStringLines lines = {{"x", 7}};
  TStringLines back;
  // The round trip keeps both the text and the number of each entry.
  VarToStrings(StringsToVar(lines), back);
  EXPECT_EQ(back, lines);
}

}  // namespace
