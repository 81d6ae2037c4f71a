// What of a user's text a file in the ANSI code page cannot keep: the characters, their places
// in a text, its lines and a tree-store document, and the question that names them.
#include "tools/foundation/uUnkeptText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "tests/support/RegisteredServers.h"
#include "typelibs/ArborLib.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gServers =
    ::testing::AddGlobalTestEnvironment(new RegisteredServers{"libArbor.so"});

// The places with their characters, one line each, as "place: characters".
std::u32string Found(const TUnkeptText& unkept) {
  std::u32string found;
  for (const TUnkeptPlace& place : unkept.Places()) {
    for (char16_t unit : place.Place) found += unit;  // the places here need no surrogates
    found += U": " + place.Characters + U"\n";
  }
  return found;
}

TEST(UnkeptText, FindsEachCharacterTheCodePageHasNoByteFor) {
  const struct {
    const char* name;
    std::string utf8;
    std::u16string wide;
    std::u32string found;
  } cases[] = {
      {"ASCII and controls", "plain\t\r\n", u"plain\t\r\n", U""},
      {"Cyrillic, euro, numero and quotes", "\u0414\u0436 \u20AC \u2116 \u00AB\u00BB",
       u"\u0414\u0436 \u20AC \u2116 \u00AB\u00BB", U""},
      {"Greek, each once", "\u03C9\u03BC\u03C9", u"\u03C9\u03BC\u03C9", U"P: \u03C9\u03BC\n"},
      {"outside the basic plane, one character", "x\U0001F600y", u"x\U0001F600y",
       U"P: \U0001F600\n"},
      {"broken UTF-8 and a lone surrogate, the replacement", "a\xC3(b", u"a\xD800(b",
       U"P: \uFFFD\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TUnkeptText fromUtf8, fromWide;
    fromUtf8.Check(u"P", c.utf8);
    fromWide.Check(u"P", c.wide);
    EXPECT_EQ(Found(fromUtf8), c.found);
    EXPECT_EQ(Found(fromWide), c.found);
  }
}

TEST(UnkeptText, LinesAndPlacesCheckedAgainGatherTheirCharacters) {
  TUnkeptText unkept;
  unkept.Check(u"Name", std::string("\u03B1"));
  unkept.CheckLines(u"Unit", "x = 1\r\ny = \"\u03C9\"\r\n\r\nz = \"\u03C9\u2603\"");
  unkept.Check(u"Name", std::string("\u03B2\u03B1"));
  EXPECT_EQ(Found(unkept),
            U"Name: \u03B1\u03B2\nUnit, line 2: \u03C9\nUnit, line 4: \u03C9\u2603\n");
}

// Node names, value names and texts, in arrays at any depth, each under its path below the root
// with the text itself; numbers and byte arrays hold no text.
TEST(UnkeptText, ADocumentsPlacesAreItsItems) {
  ComPtr<IArborData> document = CoArborData::Create();
  ComPtr<IStorageNode> root, search, node;
  OleCheck(document->get_Root(&root));
  OleCheck(root->SetValue(BStr(u"Plain"), OleVariant(u"\u0442\u0435\u043A\u0441\u0442")));
  OleCheck(root->NewNode(BStr(u"Search"), &search));
  OleCheck(search->SetValue(BStr(u"\u03C9"), OleVariant(LONG{5})));
  OleCheck(search->SetValue(
      BStr(u"List"),
      OleVariant::ArrayOf({OleVariant(u"ok"), OleVariant::ArrayOf({OleVariant(u"\u2603 x")})})));
  OleCheck(search->SetValue(BStr(u"Bytes"), OleVariant::FromBytes("\x98\xFF", 2)));
  OleCheck(search->NewNode(BStr(u"\u03A9"), &node));
  OleCheck(node->SetValue(BStr(u"Text"), OleVariant(u"\u03A9")));
  TUnkeptText unkept;
  unkept.CheckDocument(*document);
  EXPECT_EQ(Found(unkept),
            U"Search\\\u03C9 (value name): \u03C9\n"
            U"Search\\List[1][0] \"\u2603 x\": \u2603\n"
            U"Search\\\u03A9 (node name): \u03A9\n"
            U"Search\\\u03A9\\Text \"\u03A9\": \u03A9\n");
}

// However much the user typed, the question names the first ten places, the first six
// characters of each and texts of up to 40 characters, and says how many more there are.
TEST(UnkeptText, TheQuestionStaysShortWhateverTheText) {
  TUnkeptText unkept;
  const std::u16string many = u"\u03B1\u03B2\u03B3\u03B4\u03B5\u03B6\u03B7\u03B8";
  for (int i = 0; i < 12; ++i) unkept.Check(u"Place " + Utf8ToWide(std::to_string(i)), many);
  const std::u16string question = unkept.Question(u"file.dat");
  EXPECT_NE(question.find(u"Place 9: \u03B1 (U+03B1), \u03B2 (U+03B2), \u03B3 (U+03B3), "
                          u"\u03B4 (U+03B4), \u03B5 (U+03B5), \u03B6 (U+03B6) and 2 more\n"
                          u"... and 2 more places\n\nWrite the file all the same?"),
            std::u16string::npos);
  EXPECT_EQ(question.find(u"Place 10"), std::u16string::npos);

  const struct {
    const char* name;
    std::u16string text, quoted;
  } quotes[] = {
      {"short", u"Lib", u"\"Lib\""},
      {"40 characters", std::u16string(40, u'a'), u"\"" + std::u16string(40, u'a') + u"\""},
      {"41 characters", std::u16string(41, u'a'), u"\"" + std::u16string(40, u'a') + u"...\""},
      {"a pair across the cut", std::u16string(39, u'a') + u"\U0001F600b",
       u"\"" + std::u16string(39, u'a') + u"...\""},
  };
  for (const auto& q : quotes) {
    SCOPED_TRACE(q.name);
    EXPECT_EQ(UnkeptQuote(q.text), q.quoted);
  }
}

// Names that the file would make one follow the places, the first ten of them; they alone make
// a question too.
TEST(UnkeptText, TheQuestionNamesNamesWrittenAlike) {
  TUnkeptText unkept;
  for (int i = 0; i < 12; ++i) {
    const std::string number = std::to_string(i);
    unkept.NoteMerged(u"Table \"\u03C9" + Utf8ToWide(number) + u"\"",
                      u"table \"\u03C3" + Utf8ToWide(number) + u"\"", "?" + number);
  }
  EXPECT_FALSE(unkept.Empty());
  const std::u16string question = unkept.Question(u"file.dat");
  EXPECT_NE(question.find(u"(Windows-1251), which has no place for these characters: each would "
                          u"be written as \"?\".\n\n"
                          u"These names would become one:\n"
                          u"Table \"\u03C90\" and table \"\u03C30\": both \"?0\"\n"),
            std::u16string::npos);
  EXPECT_NE(question.find(u"Table \"\u03C99\" and table \"\u03C39\": both \"?9\"\n"
                          u"... and 2 more\n\nWrite the file all the same?"),
            std::u16string::npos);
}

// A name for the second of two that are one: the first free of "<name> (2)", "<name> (3)" ...,
// compared as names are, regardless of the case of ASCII letters. Each name handed out is taken
// before the next is asked for; numbers held already, or handed out for a name written in other
// letter case, are passed over.
TEST(UnkeptText, AFreeNameIsTheFirstNumberedOneNotTaken) {
  const struct {
    std::vector<std::string> held;
    std::vector<std::string> asked, free;
  } cases[] = {
      {{}, {"Table"}, {"Table"}},
      {{"TABLE"}, {"Table"}, {"Table (2)"}},
      {{"?LIB", "?LIB (2)", "?LIB (4)"},
       {"?lib", "?lib", "?lib"},
       {"?lib (3)", "?lib (5)", "?lib (6)"}},
      {{"T", "t (3)"}, {"T", "t", "T", "T (2)"}, {"T (2)", "t (4)", "T (5)", "T (2) (2)"}},
      {{"Unit (2)"}, {"Unit", "Unit"}, {"Unit", "Unit (3)"}},
  };
  for (const auto& c : cases) {
    TFreeNames names;
    for (const std::string& name : c.held) names.Take(name);
    std::vector<std::string> given;
    for (const std::string& name : c.asked) {
      given.push_back(names.Free(name));
      names.Take(given.back());
    }
    EXPECT_EQ(given, c.free) << c.asked.front();
  }
}

// Thousands of one name get the numbers in a row; a numbered name given up is handed out again;
// a name its asker holds itself is free unless another holds it too.
TEST(UnkeptText, FreeNamesFollowTheNamesGivenUpAndTheAskersOwn) {
  TFreeNames names;
  names.Take("Table");
  for (int number = 2; number <= 5000; ++number) {
    const std::string name = names.Free("table");
    ASSERT_EQ(name, "table (" + std::to_string(number) + ")");
    names.Take(name);
  }
  names.Release("TABLE (17)");
  names.Release("Table (4000)");
  EXPECT_EQ(names.Free("Table"), "Table (17)");
  names.Take("Table (17)");
  EXPECT_EQ(names.Free("Table"), "Table (4000)");
  names.Release("Table");
  EXPECT_EQ(names.Free("Table"), "Table");

  names.Take("Own");
  EXPECT_EQ(names.Free("own", true), "own");
  names.Take("OWN");
  EXPECT_EQ(names.Free("own", true), "own (2)");
  names.Release("OWN");
  EXPECT_EQ(names.Free("Own", true), "Own");
  EXPECT_EQ(names.Free("Own"), "Own (2)");
}

}  // namespace
