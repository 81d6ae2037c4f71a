/*
 * Tests the string helpers: digit grouping, hour text from a day fraction, padding and trimming,
 * line joining, alignment and wrapping, splitting and joining, and hex dumps and byte swaps.
 */
#include "common/ssStrProcs.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/win32/Exceptions.h"

namespace {

// INT64_MIN is the value whose magnitude does not fit in an int64.
TEST(IntToGroupedStr, GroupsDigitsInThrees) {
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1 000"},
      {-1000, "-1 000"},
      {1234567, "1 234 567"},
      {-INT64_MAX, "-9 223 372 036 854 775 807"},
      {INT64_MIN, "-9 223 372 036 854 775 808"},
  };
  for (const auto& c : cases) EXPECT_EQ(IntToGroupedStr(c.value), c.text) << c.value;
}

TEST(TimeToHMSText, ShowsTotalHoursOfLongRuns) {
  // The argument counts days, so an hour is 1/24; hours do not wrap at 24, so 30 days give 720.
  const double hour = 1.0 / 24;
  EXPECT_EQ(TimeToHMSText(0), "0:00:00");
  EXPECT_EQ(TimeToHMSText(hour * 1 + hour / 60 * 2 + hour / 3600 * 3), "1:02:03");
  EXPECT_EQ(TimeToHMSText(hour * 26 + hour / 60 * 5), "26:05:00");
  EXPECT_EQ(TimeToHMSText(30.0), "720:00:00");
}

TEST(Padding, TrimsPadsAndCuts) {
  EXPECT_EQ(PadRight("abc", '.', 5), "abc..");
  EXPECT_EQ(PadRight("abcdefg", '.', 5), "abcde");
  // Blanks and line breaks are trimmed from both ends before the text is padded or cut.
  EXPECT_EQ(PadRight("\t abc \r\n", '.', 5), "abc..");
  EXPECT_EQ(PadLeft("abcdefg", ' ', 5), "abcdefg");
  EXPECT_EQ(PadLeft("7", '0', 3), "007");
  // Trimmed "ab" needs 5 fill characters in width 7: 2 go left and 3 go right.
  EXPECT_EQ(CenterText("  ab ", '*', 7), "**ab***");
  EXPECT_EQ(CenterText("abcdef", '*', 3), "abcdef");
  // The leading tab stays while the trailing spaces go.
  EXPECT_EQ(TrimBlanks("\t a b  "), "\t a b");
  EXPECT_EQ(TrimLeadingBlanks("  a "), "a ");
  EXPECT_EQ(TrimTrailingBlanks("  a "), "  a");
  EXPECT_EQ(MakeCharString('x', -1), "");
  EXPECT_EQ(FormatNameValue("Disk0", "Access Ok", 40, '.'),
            "Disk0" + std::string(35, '.') + " : Access Ok");
}

TEST(JoinLines, MakesOneLineOfAnyLineBreaks) {
  const std::pair<const char*, const char*> cases[] = {
      {"one line", "one line"},
      {"System Error.  Code: 55.\nThe device is gone.",
       "System Error.  Code: 55. The device is gone."},
      {"a\r\n\r\n  b \rc\n", "a b c"},
      {"", ""},
  };
  for (const auto& [text, line] : cases) EXPECT_EQ(JoinLines(text), line) << text;
}

TEST(AlignText, AlignsWithinTheWidthOrRaises) {
  EXPECT_EQ(AlignText(" ab ", 5, TTextAlign::Left), "ab   ");
  EXPECT_EQ(AlignText("ab", 5, TTextAlign::Right), "   ab");
  EXPECT_EQ(AlignText("ab", 5, TTextAlign::Center), " ab  ");
  // Justify spreads 3 spare columns over 2 gaps, with the extra one going to the left gap.
  EXPECT_EQ(AlignText("a b c", 8, TTextAlign::Justify), "a   b  c");
  EXPECT_EQ(AlignText("", 3, TTextAlign::Justify), "   ");
  EXPECT_THROW(AlignText("abcdef", 5, TTextAlign::Left), Exception);
  EXPECT_THROW(AlignText("abc def", 7, TTextAlign::Justify), Exception);
}

TEST(WrapText, BreaksWordsIntoAlignedLines) {
  TStringVector lines;
  WrapText("one two three", lines, 7, TTextAlign::Left);
  EXPECT_EQ(lines, (TStringVector{"one two", "three  "}));

  WrapText(" \t ", lines, 7, TTextAlign::Left);
  EXPECT_TRUE(lines.empty());

  try {
    // The 5-letter word raises in width 3, and the lines made before it stay in the list.
    WrapText("one two three", lines, 3, TTextAlign::Left);
    FAIL() << "a word longer than the width must raise";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "It can not be placed to the corresponded interval");
    EXPECT_EQ(lines, (TStringVector{"one", "two"}));
  }
}

TEST(SplitString, TrimsEndedPiecesAndKeepsTheTail) {
  TStringVector pieces;
  // Pieces ended by the separator are trimmed, the tail is kept as it is, and a trailing separator
  // adds no empty piece.
  SplitString("a; b;;c", pieces, ';');
  EXPECT_EQ(pieces, (TStringVector{"a", "b", "", "c"}));
  SplitString("a;", pieces, ';');
  EXPECT_EQ(pieces, (TStringVector{"a"}));
  SplitString("x; y ", pieces, ';');
  EXPECT_EQ(pieces, (TStringVector{"x", " y "}));
  EXPECT_EQ(JoinStrings({"a", "", "c"}, ','), "a,,c");

  SplitWords(" one\ttwo\r\nthree ", pieces);
  EXPECT_EQ(pieces, (TStringVector{"one", "two", "three"}));
}

TEST(ByteText, HexDumpsAndSwaps) {
  const BYTE bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  // Bytes are grouped in twos, each group prefixed and groups separated; a short last group still
  // prints.
  EXPECT_EQ(BufferToHex(bytes, 5, "0x", 2, " "), "0x0102 0x0304 0x05");
  EXPECT_EQ(BufferToHex(bytes, 4, "", 2, "-"), "0102-0304");
  EXPECT_EQ(BufferToHex(bytes, 0, "0x", 2, " "), "");
  EXPECT_EQ(BytesToHex({0xAB, 0xCD}, "", 0, " "), "ABCD");
  // Each byte pair swaps; an odd last byte stays in place.
  EXPECT_EQ(SwapBytePairs("TSAM1"), "STMA1");
  EXPECT_EQ(ReplaceControlChars(std::string("a\0b\x1F", 4), '.'), "a.b.");
  EXPECT_EQ(BytesToStr("a\0b", 3), std::string("a\0b", 3));
}

TEST(SystemDirectory, NamesAFolderOnTheSystemVolume) {
  const std::string folder = SystemDirectory();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
}

}  // namespace
