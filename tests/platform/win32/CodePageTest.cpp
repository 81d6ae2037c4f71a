/*
 * Checks the text converters of the platform layer: UTF-8, the ANSI code page and the OEM code
 * page convert into each other and through UTF-16, characters a target lacks become question
 * marks, and broken UTF-8 or lone surrogates become U+FFFD. It also checks that the Win32-style
 * MultiByteToWideChar, WideCharToMultiByte, CharToOemA and OemToCharBuffA measure, fill and refuse
 * buffers as expected.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/CodePage.h"
#include "platform/win32/Errors.h"

namespace {

// One text in three encodings. The ANSI and OEM byte strings must match the converters' output
// exactly, because each case is checked in both directions.
struct Case {
  const char* utf8;
  std::string ansi;  // Windows-1251
  std::string oem;   // code page 866
};

const Case kCases[] = {
    {"Plain ASCII 123", "Plain ASCII 123", "Plain ASCII 123"},
    {"Тест", "\xD2\xE5\xF1\xF2", "\x92\xA5\xE1\xE2"},
    {"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ",
     "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF"
     "\xD0\xD1\xD2\xD3\xD4\xD5\xD6\xD7\xD8\xD9\xDA\xDB\xDC\xDD\xDE\xDF",
     "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F"
     "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F"},
    {"абвгдежзийклмнопрстуфхцчшщъыьэюя",
     "\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF"
     "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF",
     "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF"
     "\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF"},
    {"Ёё №5",
     "\xA8\xB8 \xB9"
     "5",
     "\xF0\xF1 \xFC"
     "5"},
    {"Ўў°", "\xA1\xA2\xB0", "\xF6\xF7\xF8"},
};

// Every pair is checked both ways and once more through UTF-16, so a table entry that maps in only
// one direction fails here.
TEST(CodePage, ConvertsBetweenUtf8AnsiAndOem) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi);
    EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8);
    EXPECT_EQ(AnsiToOem(c.ansi), c.oem);
    EXPECT_EQ(OemToAnsi(c.oem), c.ansi);
    EXPECT_EQ(Utf8ToOem(c.utf8), c.oem);
    EXPECT_EQ(WideToUtf8(Utf8ToWide(c.utf8)), c.utf8);
    EXPECT_EQ(WideToAnsi(AnsiToWide(c.ansi)), c.ansi);
  }
}

// The results are computed while the array is built, before any check runs. The broken UTF-8 case
// expects a question mark for each rejected byte, so the two-byte tail at its end gives two.
TEST(CodePage, CharactersATargetLacksBecomeQuestionMarks) {
  const struct {
    const char* what;
    std::string result;
    std::string expected;
  } cases[] = {
      {"CJK to ANSI", Utf8ToAnsi("a漢b"), "a?b"},
      {"emoji to ANSI", Utf8ToAnsi("x😀"), "x?"},
      {"box drawing to ANSI", OemToAnsi("\xC9\xCD\xBB"), "???"},
      {"euro and quotes to OEM", AnsiToOem("\x88\x93\x94"), "???"},
      {"Ukrainian letter to OEM", AnsiToOem("\xA5"), "?"},
      {"broken UTF-8 to ANSI", Utf8ToAnsi("a\xC3(b\xE2\x82"), "a?(b??"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

// A character beyond the 16-bit range takes two UTF-16 units. A lone high surrogate becomes
// U+FFFD, which is EF BF BD in UTF-8, and an overlong two-byte sequence gives one U+FFFD per byte.
TEST(CodePage, WideTextKeepsSurrogatePairsAndReplacesBrokenOnes) {
  EXPECT_EQ(Utf8ToWide("Ж😀"), (std::u16string{0x0416, 0xD83D, 0xDE00}));
  EXPECT_EQ(WideToUtf8(std::u16string{u'a', 0xD800, u'b'}),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Utf8ToWide("\xC0\xAF"), (std::u16string{0xFFFD, 0xFFFD}));  // overlong '/'
}

// A length of -1 counts the terminating NUL, so four letters need 5 units. usedDefault starts
// TRUE, so reading FALSE proves the call cleared it. Four bytes cannot hold four Cyrillic letters
// in UTF-8 plus the NUL.
TEST(CodePage, Win32CallsMeasureConvertAndRefuseShortBuffers) {
  const char* ansi = "\xC4\xE8\xF1\xEA";  // Диск
  int needed = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
  ASSERT_EQ(needed, 5);
  WCHAR wide[5];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, needed), 5);
  EXPECT_EQ(std::u16string(wide), u"Диск");

  char oem[5];
  BOOL usedDefault = TRUE;
  ASSERT_EQ(WideCharToMultiByte(CP_OEMCP, 0, wide, -1, oem, 5, nullptr, &usedDefault), 5);
  EXPECT_STREQ(oem, "\x84\xA8\xE1\xAA");
  EXPECT_FALSE(usedDefault);

  char utf8[4];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, 4, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  // With an explicit length of 2 no NUL is written. The first character converts, and the second,
  // which code page 1251 lacks, becomes the given default "_" and sets usedDefault.
  const WCHAR lacking[] = u"€漢";
  char out[2];
  ASSERT_EQ(WideCharToMultiByte(1251, 0, lacking, 2, out, 2, "_", &usedDefault), 2);
  EXPECT_EQ(std::string(out, 2), "\x88_");
  EXPECT_TRUE(usedDefault);
}

// The same buffer is given as source and target, so the conversion happens in place.
// OemToCharBuffA with length 4 converts only the first four bytes, which leaves the last byte in
// its OEM form.
TEST(CodePage, CharToOemConvertsInPlace) {
  char text[] = "\xD2\xE5\xF1\xF2 \xB9";
  ASSERT_TRUE(CharToOemA(text, text));
  EXPECT_STREQ(text, "\x92\xA5\xE1\xE2 \xFC");
  ASSERT_TRUE(OemToCharBuffA(text, text, 4));
  EXPECT_STREQ(text, "\xD2\xE5\xF1\xF2 \xFC");
}

}  // namespace
