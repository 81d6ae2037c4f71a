/*
 * Tests the variant layer. This covers VariantChangeType conversions and VarCmp comparisons driven
 * by case tables, and deep copies and by-reference copies. It also covers byte-array views, the
 * class-library string type, date conversion, BSTR length and UTF-8 handling, and GUID parsing and
 * hashing. Converted wraps VariantChangeType, returning the destination and reporting the HRESULT
 * through a pointer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

#include "platform/com/Com.h"

namespace {

// The destination starts empty, so on failure an empty variant is returned.
OleVariant Converted(const OleVariant& source, VARTYPE vt, HRESULT* result, USHORT flags = 0) {
  OleVariant out;
  *result = VariantChangeType(&out, &source, flags, vt);
  return out;
}

struct ConversionCase {
  const char* what;
  OleVariant source;
  VARTYPE target;
  HRESULT result;
  OleVariant expected;  // compared by type and VarCmp
};

// For failing cases the expected value is left empty and isn't checked, since the loop skips to
// the next case.
TEST(VariantChangeType, FollowsTheAutomationRules) {
  // Rounding is half to even: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. A currency of 25000 is
  // 2.5 in ten-thousandths and also gives 2, and 1.23456 becomes 12346 ten-thousandths.
  const ConversionCase cases[] = {
      {"text to integer", u" 42 ", VT_I4, S_OK, 42},
      {"text with fraction rounds half to even", u"2.5", VT_I4, S_OK, 2},
      {"3.5 rounds up to even", 3.5, VT_I4, S_OK, 4},
      {"negative half to even", -2.5, VT_I2, S_OK, SHORT(-2)},
      {"hex literal", u"&HFF", VT_I4, S_OK, 255},
      {"32-bit hex is two's complement", u"&HFFFFFFFF", VT_I4, S_OK, -1},
      {"exponent", u"1.5E3", VT_R8, S_OK, 1500.0},
      {"not a number", u"12abc", VT_I4, DISP_E_TYPEMISMATCH, {}},
      {"empty text is no number", u"", VT_R8, DISP_E_TYPEMISMATCH, {}},
      {"byte overflow", 256, VT_UI1, DISP_E_OVERFLOW, {}},
      {"negative to unsigned", -1, VT_UI4, DISP_E_OVERFLOW, {}},
      {"int32 overflow from text", u"2147483648", VT_I4, DISP_E_OVERFLOW, {}},
      {"int64 from text", u"9007199254740993", VT_I8, S_OK, LONGLONG(9007199254740993)},
      {"true is -1", true, VT_I4, S_OK, -1},
      {"nonzero is true", 7, VT_BOOL, S_OK, true},
      {"text True", u"true", VT_BOOL, S_OK, true},
      {"text 0", u"0", VT_BOOL, S_OK, false},
      {"boolean to text", true, VT_BSTR, S_OK, u"-1"},
      {"double to text", 0.1, VT_BSTR, S_OK, u"0.1"},
      {"large double to text", 1e20, VT_BSTR, S_OK, u"1E+20"},
      {"integer to text", -17, VT_BSTR, S_OK, u"-17"},
      {"empty to integer", OleVariant(), VT_I4, S_OK, 0},
      {"empty to text", OleVariant(), VT_BSTR, S_OK, u""},
      {"null to integer", OleVariant::Null(), VT_I4, DISP_E_TYPEMISMATCH, {}},
      {"null to text", OleVariant::Null(), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
      {"currency rounds half to even", CY{.int64 = 25000}, VT_I4, S_OK, 2},
      {"double to currency", 1.23456, VT_CY, S_OK, CY{.int64 = 12346}},
      {"date to text", OleVariant::Date(36526.5), VT_BSTR, S_OK, u"2000-01-01 12:00:00"},
      {"text to date", u"2000-01-01 12:00", VT_DATE, S_OK, OleVariant::Date(36526.5)},
      {"date before 1899-12-30", u"1899-12-29 06:00", VT_DATE, S_OK, OleVariant::Date(-1.25)},
      {"text to single overflow", u"1e40", VT_R4, DISP_E_OVERFLOW, {}},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.what);
    HRESULT hr = S_OK;
    const OleVariant out = Converted(c.source, c.target, &hr);
    EXPECT_EQ(hr, c.result);
    if (FAILED(c.result)) continue;
    // An empty expected value means the result must have the target type itself.
    EXPECT_EQ(out.vt, c.expected.vt == VT_EMPTY ? c.target : c.expected.vt);
    EXPECT_EQ(VarCmp(&out, &c.expected, 0, 0), VARCMP_EQ) << out.ToString();
  }
}

TEST(VariantChangeType, AlphaBoolAndObjectsDefaultValue) {
  HRESULT hr;
  // VARIANT_ALPHABOOL gives "True" instead of the "-1" from the plain conversion above; ToString
  // gives "False" without the flag.
  EXPECT_EQ(Converted(true, VT_BSTR, &hr, VARIANT_ALPHABOOL).ToString(), "True");
  EXPECT_EQ(OleVariant(false).ToString(), "False");
  // An interface is no number; no conversion leaves the destination touched.
  OleVariant dest(5);
  OleVariant object(static_cast<IUnknown*>(nullptr));
  EXPECT_EQ(VariantChangeType(&dest, &object, 0, VT_I4), DISP_E_TYPEMISMATCH);
  // The failed conversion left dest as it was.
  EXPECT_EQ(dest.lVal, 5);
}

TEST(VariantChangeType, ReadersRaiseTheClassLibraryMessage) {
  try {
    OleVariant(u"abc").ToInt();
    FAIL();
  } catch (const EVariantError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (OleStr) into type (Integer)");
    EXPECT_EQ(e.ErrorCode(), DISP_E_TYPEMISMATCH);
  }
  // 1e10 is outside the Integer range, so reading it as one throws as well.
  EXPECT_THROW(OleVariant(1e10).ToInt(), EVariantError);
}

TEST(VarCmp, ComparesAsTheTypesSay) {
  struct Case {
    const char* what;
    OleVariant left, right;
    ULONG flags;
    HRESULT expected;
  };
  // "B" is less than "a" because code unit 0x42 is below 0x61. The 64-bit pair differ only past a
  // double's precision, so they must compare as integers.
  const Case cases[] = {
      {"integers", 2, 10, 0, VARCMP_LT},
      {"integer and double", 3, 2.5, 0, VARCMP_GT},
      {"exact 64-bit", LONGLONG(9007199254740993), LONGLONG(9007199254740992), 0, VARCMP_GT},
      {"texts by code unit", u"B", u"a", 0, VARCMP_LT},
      {"texts without case", u"abc", u"ABC", NORM_IGNORECASE, VARCMP_EQ},
      {"prefix is less", u"ab", u"abc", 0, VARCMP_LT},
      {"text against number converts", u"10", 9, 0, VARCMP_GT},
      {"boolean is -1", true, -1, 0, VARCMP_EQ},
      {"empty equals zero", OleVariant(), 0, 0, VARCMP_EQ},
      {"empty equals empty text", OleVariant(), u"", 0, VARCMP_EQ},
      {"null", OleVariant::Null(), 1, 0, VARCMP_NULL},
      {"text that is no number", u"x", 1, 0, DISP_E_TYPEMISMATCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(VarCmp(&c.left, &c.right, 0, c.flags), c.expected);
  }
}

TEST(Variant, CopiesDeeplyAndClears) {
  // The third element is itself a byte array, so the copy must duplicate nested arrays too.
  OleVariant nested = OleVariant::ArrayOf({1, u"two", OleVariant::FromBytes("\x01\x02", 2)});
  OleVariant copy = nested;
  // Changing the copy leaves the source's element "two".
  copy.ArrayPut(1, u"changed");
  EXPECT_EQ(nested.ArrayGet(1).ToString(), "two");
  EXPECT_EQ(copy.ArrayGet(2).ToBytes(), (std::vector<BYTE>{1, 2}));

  // By-reference sources are copied as the value they point to.
  BSTR text = AllocBstr(u"shared");
  VARIANT ref;
  VariantInit(&ref);
  // A by-reference variant that points at text, not owned by any OleVariant.
  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &text;
  OleVariant owned;
  ASSERT_EQ(VariantCopyInd(&owned, &ref), S_OK);
  EXPECT_EQ(owned.vt, VT_BSTR);
  // VariantCopyInd copies the pointed-to string, so freeing text afterwards leaves owned readable.
  EXPECT_NE(owned.bstrVal, text);
  SysFreeString(text);
  EXPECT_EQ(owned.ToString(), "shared");
}

// A byte array is read where the array holds it, also through a reference to it; anything but
// a one-dimensional byte array is refused.
TEST(Variant, ByteArrayViewReadsTheArraysOwnBytes) {
  const OleVariant bytes = OleVariant::FromBytes("\x01\x02\x03", 3);
  const std::span<const BYTE> view = ByteArrayView(bytes);
  // The view points into the array's own data; nothing is copied.
  EXPECT_EQ(static_cast<const void*>(view.data()), bytes.parray->pvData);
  EXPECT_EQ(std::vector<BYTE>(view.begin(), view.end()), (std::vector<BYTE>{1, 2, 3}));
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_ARRAY | VT_UI1;
  // A by-reference variant pointing at the array field must give the same bytes.
  ref.pparray = const_cast<SAFEARRAY**>(&bytes.parray);
  EXPECT_EQ(ByteArrayView(ref).data(), view.data());
  EXPECT_THROW(ByteArrayView(OleVariant::ArrayOf({1, 2})), EVariantError);
  EXPECT_THROW(ByteArrayView(OleVariant(7)), EVariantError);
}

TEST(Variant, ClassLibraryStringConvertsLikeText) {
  VARIANT v;
  VariantInit(&v);
  v.vt = varString;
  // An 8-bit string of length 2 built from raw bytes; Adopt then takes ownership of v.
  v.strVal = reinterpret_cast<char*>(SysAllocStringByteLen("12", 2));
  OleVariant text = OleVariant::Adopt(v);
  EXPECT_EQ(text.ToInt(), 12);
  EXPECT_EQ(text.ChangeType(varString).ToString(), "12");
  OleVariant copy = text;
  EXPECT_TRUE(copy == text);
}

TEST(VariantTime, RoundTripsCalendarDates) {
  struct Case {
    SYSTEMTIME time;
    DATE date;
  };
  const Case cases[] = {
      {{1899, 12, 0, 30, 0, 0, 0, 0}, 0.0},
      {{2000, 2, 0, 29, 18, 0, 0, 0}, 36585.75},
      {{1800, 1, 0, 1, 0, 0, 0, 0}, -36522.0},
      {{9999, 12, 0, 31, 0, 0, 0, 0}, 2958465.0},
  };
  for (const Case& c : cases) {
    DATE date = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&c.time, &date));
    EXPECT_DOUBLE_EQ(date, c.date);
    SYSTEMTIME back{};
    ASSERT_TRUE(VariantTimeToSystemTime(date, &back));
    EXPECT_EQ(back.wYear, c.time.wYear);
    EXPECT_EQ(back.wMonth, c.time.wMonth);
    EXPECT_EQ(back.wDay, c.time.wDay);
    EXPECT_EQ(back.wHour, c.time.wHour);
  }
  SYSTEMTIME february31{2001, 2, 0, 31, 0, 0, 0, 0};
  DATE date;
  // A date that doesn't exist is refused.
  EXPECT_FALSE(SystemTimeToVariantTime(&february31, &date));
}

TEST(Bstr, KeepsLengthPrefixAndEmbeddedZeros) {
  const char16_t text[] = u"a\0b";
  BStr s = BStr::Adopt(SysAllocStringLen(text, 3));
  // The length prefix counts all 3 units, the embedded zero included; at 2 bytes per unit that is
  // 6 bytes, and the terminator sits after them at index 3.
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 6u);
  EXPECT_EQ(s.Get()[3], u'\0');
  // A null BSTR has length 0.
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(BStr::FromUtf8("Привет €").Utf8(), "Привет €");
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("\xF0\x9F\x98\x80")), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\uFFFD");
}

TEST(Guid, ParsesAndFormats) {
  constexpr GUID g = MakeGuid("{D70CF761-E35A-11D4-A319-B112AC514E6A}");
  // Formatting gives uppercase hex in braces; parsing also accepts lowercase.
  EXPECT_EQ(GuidToString(g), "{D70CF761-E35A-11D4-A319-B112AC514E6A}");
  EXPECT_EQ(StringToGuid("{d70cf761-e35a-11d4-a319-b112ac514e6a}"), g);
  EXPECT_EQ(g.Data1, 0xD70CF761u);
  // Data4 starts at the fourth group, so its first byte is A3.
  EXPECT_EQ(g.Data4[0], 0xA3);
  // Refused in turn: no braces, a short last group, a wrong separator and a non-hex digit.
  for (const char* bad :
       {"D70CF761-E35A-11D4-A319-B112AC514E6A", "{D70CF761-E35A-11D4-A319-B112AC514E6}",
        "{D70CF761-E35A-11D4+A319-B112AC514E6A}", "{G70CF761-E35A-11D4-A319-B112AC514E6A}"})
    EXPECT_FALSE(StringToGuid(bad)) << bad;
}

// A GUID is hashed with the process's key only: no unkeyed std::hash for an index to pick up.
TEST(Guid, HasOnlyTheKeyedHash) {
  static constexpr GUID g = MakeGuid("{D70CF761-E35A-11D4-A319-B112AC514E6A}");
  // std::hash<GUID> can't be constructed, so unordered containers can't fall back to it.
  EXPECT_FALSE(std::is_default_constructible_v<std::hash<GUID>>);
  EXPECT_NE(TKeyedHash{}(g), TKeyedHash{}(GUID_NULL));
  EXPECT_EQ(TKeyedHash{}(g), KeyedHashOf(g));
}

}  // namespace
