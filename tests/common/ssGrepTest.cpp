/*
 * Tests the TSGrep pattern matcher: its syntax, the offsets where a match starts and ends, the
 * reporting of malformed patterns, output directives, stopping from a handler, hit collection, and
 * its behaviour on deep, long or random patterns. Both SearchFor helpers route the OnError and
 * OnOutput events into a SearchRun, so a test checks offsets and messages together. The overload
 * taking a pattern builds a fresh TSGrep. The overload taking an existing matcher lets a test
 * search twice with the same compiled state.
 */
#include "common/ssGrep.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Runs one search and keeps what the events reported.
struct SearchRun {
  // Search's return value: where the match starts, or -1 when nothing matched.
  std::int64_t start = -1;
  // One past the last matched byte, e.g. 5 for abc found at 2 in xxabc.
  std::int64_t end = -1;
  std::vector<std::string> errors;
  std::vector<std::string> outputs;
};

SearchRun SearchFor(TSGrep& grep, const std::string& data) {
  SearchRun run;
  // Installs handlers bound to this call's run, replacing any left by an earlier call on the same
  // grep.
  grep.OnError = [&](TSGrep&, const std::string& text) { run.errors.push_back(text); };
  grep.OnOutput = [&](TSGrep&, const std::string& text) { run.outputs.push_back(text); };
  // Search takes a pointer and a 64-bit length, so the data need not end in a zero.
  run.start = grep.Search(data.data(), static_cast<std::int64_t>(data.size()));
  // Read even after a failed search; callers then ignore it.
  run.end = grep.GetMatchEnd();
  return run;
}

SearchRun SearchFor(const std::string& pattern, const std::string& data) {
  TSGrep grep;
  grep.SetPattern(pattern);
  return SearchFor(grep, data);
}

TEST(TSGrep, FindsTheFirstMatchAndWhereItEnds) {
  const struct {
    const char* pattern;
    std::string data;
    std::int64_t start;
    std::int64_t end;  // checked when start >= 0
  } cases[] = {
      {"abc", "xxabc", 2, 5},
      {"a b  c", "abc", 0, 3},  // blanks between elements are skipped
      {"\"a b\"", "xa b", 1, 4},
      {"a*c", "abbbc", 0, 5},
      {"a*c", "abbb", -1, 0},
      {"?", "z", 0, 1},
      {".", "", -1, 0},
      {"[a-c]", "b", 0, 1},
      {"[-a-c]", "d", 0, 1},
      {"[-a-c]", "b", -1, 0},
      {"[c-a]x", "bx", -1, 0},  // a reversed range holds nothing
      {"[\\]]", "]", 0, 1},
      {"[a-]", "-", 0, 1},
      {"[-]", "q", 0, 1},
      {"\\x41&xDF", "a", 0, 1},
      {"\\x41&xDF", "A", 0, 1},
      {"\"\\x41&xDF\"", "a", -1, 0},
      {"\"\\x41&xDF\"", "A", 0, 1},
      {"\\x4a\\n\\t", "J\n\t", 0, 3},
      {"\\0651", "\x8B", 0, 1},
      {"\\0651", "A1", -1, 0},
      {"\\x41&b", "Ab", 0, 2},  // a '&' without a number sets no mask
      {"\\q", "q", 0, 1},
      {"{2:3}x", "xxxx", 0, 2},
      {"{2}a|b", "ba", 0, 2},
      {"{:}x", "x", 0, 0},
      {"%n%n", "42", 0, 2},
      {"%n%n", "4a", -1, 0},
      {"%-n", "a", 0, 1},
      {"%N", "abc", 0, 0},
      {"a%Nb", "xa123b", 1, 6},
      {"%w", "\t", 0, 1},
      {"ab|cd", "acd", 0, 3},
      {"ab|cd", "abd", 0, 3},
      {"(ab)|(cd)", "xcd", 1, 3},
      {"()a", "a", 0, 1},
      {"x|*", "y", 0, 0},
      {"^b", "ab", -1, 0},
      {"a|^b", "ca", -1, 0},
      {"@2c", "abc", 0, 3},
      {"@-2c", "abc", 0, 3},
      {"@-9", "abc", -1, 0},  // a target before the buffer fails
      {"@9", "abc", -1, 0},
  };
  // For example, {2:3}x on xxxx ends at 2 although more x's follow, and {:}x matches nothing at 0.
  // The end offset is compared only when a match is expected.
  for (const auto& c : cases) {
    const SearchRun run = SearchFor(c.pattern, c.data);
    EXPECT_EQ(run.start, c.start) << c.pattern << " on " << c.data;
    if (c.start >= 0) {
      EXPECT_EQ(run.end, c.end) << c.pattern << " on " << c.data;
    }
    EXPECT_TRUE(run.errors.empty()) << c.pattern;
  }
}

TEST(TSGrep, RepeatFailsWhenAMandatoryRepetitionFails) {
  // The second "ab" breaks off after its 'a'; the repeat must not go on from there.
  EXPECT_EQ(SearchFor("{2:3}\"ab\"", "abaab").start, -1);
  // On xabab the two ab pairs at 1 and 3 fulfil the mandatory count, so the match starts at 1.
  EXPECT_EQ(SearchFor("{2:3}\"ab\"", "xabab").start, 1);
}

TEST(TSGrep, SetCharactersKeepTheirOwnMasks) {
  // 'z' carries no mask, the escaped 'A' ignores bit 5.
  EXPECT_EQ(SearchFor("[z\\x41&xDF]", "z").start, 0);
  EXPECT_EQ(SearchFor("[z\\x41&xDF]", "a").start, 0);
  EXPECT_EQ(SearchFor("[z\\x41&xDF]", "Z").start, -1);
  // A leading '-' negates the set, so 'a', which the masked 'A' covers, is now excluded.
  EXPECT_EQ(SearchFor("[-\\x41&xDF]", "a").start, -1);
  // A range following the masked character still applies, so 'b' falls within b-c.
  EXPECT_EQ(SearchFor("[\\x41&xDFb-c]", "b").start, 0);
}

TEST(TSGrep, DecidesAnchoring) {
  const struct {
    const char* pattern;
    bool anchored;
  } cases[] = {
      {"abc", false},   {"^b", true},         {"@2c", true},
      {"a|^b", true},   {"a^|b", false},      {"(^a)(b)", true},
      {"x(@1a)", true}, {"x(@1a)(^b)", true}, {"x(@1a)(b)", false},
  };
  // As the cases show, one anchored alternative makes a|^b anchored, while x(@1a)(b) is not
  // anchored although one of its groups is.
  for (const auto& c : cases)
    EXPECT_EQ(TSGrep::CreatePattern(c.pattern).Anchored(), c.anchored) << c.pattern;
}

TEST(TSGrep, ReportsMalformedPatternsAndNeverMatches) {
  const struct {
    const char* pattern;
    const char* message;
  } cases[] = {
      {"(ab", "Sort_SubExpr: unmatched parentheses"},
      {"ab)", "Sort_SubExpr: unmatched parentheses"},
      {"((a)", "Sort_SubExpr: unmatched parentheses"},
      {"{-1}a", "Parse_Repeat: invalid repeat factor: -1 -1"},
      {"{2:-3}a", "Parse_Repeat: invalid repeat factor: 2 -3"},
      {"{2a", "Parse_Repeat: close bracket not found"},
      {"{-}a", "Parse_Number: number not found"},
      {"@", "Parse_Number: number not found"},
      {"@-x", "Parse_Number: number not found"},
      {"!Q", "Parse_Opcode: invalid output directive"},
      {"a!", "Parse_Opcode: invalid output directive"},
      {"\"abc", "Parse_Quote: no close quote (\") \"abc\""},
      {"[abc", "Parse_Quote: no close quote (]) \"abc\""},
      {"\\", "Parse_Slash: no character after slash"},
      {"\"a\\", "Parse_Slash: no character after slash"},
      {"\\x41&", "Parse_AndMask: no character after &"},
      {"%", "Parse_SpecialSpan: no spanning definition character after \"%\""},
      {"%-", "Parse_SpecialSpan: no spanning definition character after \"%\""},
      {"%q", "Parse_SpecialSpan: unknown spanning definition character \"q\""},
      {"|a", "Sort_Branches: invalid branch at 1"},
      {"a|", "Sort_Branches: invalid branch at 2"},
      {"a||b", "Sort_Branches: invalid branch at 3"},
      {"{2}", "Sort_Repeat: invalid repeat code at 2"},
      {"!S", "Eval_Output: invalid output directive \"S\""},
  };
  // A fresh grep per case, so no error state carries over from an earlier pattern.
  for (const auto& c : cases) {
    TSGrep grep;
    grep.SetPattern(c.pattern);
    const SearchRun run = SearchFor(grep, "abcab");
    EXPECT_EQ(run.start, -1) << c.pattern;
    // ASSERT ends this case before front() could be read from an empty list.
    ASSERT_FALSE(run.errors.empty()) << c.pattern;
    // Every message gets the prefix (error) and names the stage that failed, such as Parse_Repeat
    // or Sort_Branches.
    EXPECT_EQ(run.errors.front(), std::string("(error) ") + c.message) << c.pattern;
    EXPECT_FALSE(grep.Valid()) << c.pattern;
    EXPECT_EQ(SearchFor(grep, "abcab").start, -1) << c.pattern;  // and stays without a match
  }
}

TEST(TSGrep, EmptyPatternFindsNothingSilently) {
  // An empty pattern is not an error: it gives no message, no output and no match.
  const SearchRun run = SearchFor("", "abc");
  EXPECT_EQ(run.start, -1);
  EXPECT_TRUE(run.errors.empty());
  EXPECT_TRUE(run.outputs.empty());
}

TEST(TSGrep, OutputDirectivesReportOffsets) {
  SearchRun run = SearchFor("!A", "xyz");
  // !A outputs the match start as decimal text, 0 here; after ab on xab, !B outputs 3, the offset
  // after the b.
  EXPECT_EQ(run.start, 0);
  EXPECT_EQ(run.outputs, std::vector<std::string>{"0"});

  run = SearchFor("ab!B", "xab");
  EXPECT_EQ(run.start, 1);
  EXPECT_EQ(run.outputs, std::vector<std::string>{"3"});

  run = SearchFor("!S", "xab");
  EXPECT_EQ(run.outputs, std::vector<std::string>{""});
}

TEST(TSGrep, HandlerCanStopTheSearch) {
  TSGrep grep;
  // The handler stops the search at the first output, 0 from the attempt at 0, so the x at 3 is
  // never reached and Search returns -1.
  grep.SetPattern("!Ax");
  std::vector<std::string> outputs;
  grep.OnOutput = [&](TSGrep& sender, const std::string& text) {
    outputs.push_back(text);
    sender.SetStop();
  };
  const std::string data = "aaax";
  EXPECT_EQ(grep.Search(data.data(), 4), -1);
  EXPECT_EQ(outputs, std::vector<std::string>{"0"});
}

TEST(TSGrep, CollectsHitsOfFailedAttemptsUntilCleared) {
  TSGrep grep;
  grep.SetPattern("a[b]");
  grep.CollectHits = true;
  const std::string data = "aab";
  // The hits 0, 1 and 2 include offsets from the failed attempt at 0, not only from the match at
  // 1.
  EXPECT_EQ(grep.Search(data.data(), 3), 1);
  EXPECT_EQ(grep.Hits(), (std::vector<std::int64_t>{0, 1, 2}));
  // Setting a new pattern empties the collected hits.
  grep.SetPattern("b");
  EXPECT_TRUE(grep.Hits().empty());
}

TEST(TSGrep, CreatePatternCompilesAtOnce) {
  TSGrep good = TSGrep::CreatePattern("a*b");
  EXPECT_TRUE(good.Compiled());
  EXPECT_TRUE(good.Valid());
  // CreatePattern compiles at once, so a bad pattern is already Compiled and its invalidity is
  // known before any search.
  TSGrep bad = TSGrep::CreatePattern("(ab");
  EXPECT_TRUE(bad.Compiled());
  EXPECT_FALSE(bad.Valid());
}

// Patterns come from users and files: whatever they hold, a search ends with an answer.
TEST(TSGrep, HostilePatternsEndWithAnError) {
  // The sizes are 5000 nested groups, 5001 alternatives, three nested repeats of 32767, and twelve
  // stars before x.
  const std::string deepGroups = std::string(5000, '(') + "a" + std::string(5000, ')');
  std::string longChoice = "a";
  for (int i = 0; i < 5000; ++i) longChoice += "|a";
  const std::string nestedRepeats = "{32767}({32767}({32767}^))";
  const std::string manyStars = std::string(12, '*') + "x";
  for (const std::string& pattern : {deepGroups, longChoice, nestedRepeats, manyStars}) {
    const SearchRun run = SearchFor(pattern, std::string(64, 'a'));
    EXPECT_EQ(run.start, -1) << pattern.substr(0, 30);
    EXPECT_FALSE(run.errors.empty()) << pattern.substr(0, 30);
  }
  // A huge count is held to the repeat limit instead of running for ever.
  EXPECT_EQ(SearchFor("{99999999999}^a", "a").start, 0);
}

TEST(TSGrep, RandomPatternsNeverFaultOrHang) {
  const std::string alphabet = "ab\\x&[]-()|{}:%NnA?.*^@!\"12 ";
  // A fixed seed makes every run draw the same 3000 patterns.
  std::mt19937 random(20261214);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(1, 10);
  for (int i = 0; i < 3000; ++i) {
    std::string pattern;
    for (int n = length(random); n > 0; --n) pattern += alphabet[pick(random)];
    TSGrep grep;
    grep.SetPattern(pattern);
    const std::string data = "ab1a\\b";
    const std::int64_t start = grep.Search(data.data(), 6);
    // A match must stay inside the six-byte buffer; start and end may both be 6 for an empty match
    // at the very end.
    if (start >= 0) {
      EXPECT_LE(start, 6) << pattern;
      EXPECT_LE(grep.GetMatchEnd(), 6) << pattern;
    }
  }
}

}  // namespace
