// What the database windows tell a user about a failed request and about a name they cannot
// store: an SQL engine's raw text is replaced by its meaning, the server's own messages stay;
// names with a NUL or half a surrogate pair, and folders without a name, are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/database/uDBFailures.h"
#include "tools/database/uDBNames.h"

namespace {

struct TFailureCase {
  const char16_t* Raw;
  const char16_t* Shown;  // nullptr: shown as it is
};

TEST(DBFailureText, EngineTextIsReplacedByItsMeaningAndTheServersOwnMessagesStay) {
  const std::u16string missing = u"The database refused the entry: a value it needs is missing.";
  const std::u16string duplicate =
      u"The database refused the entry: another entry already has the same name or key.";
  const std::u16string busy = u"The database is busy with the work of another user. Try again.";
  const std::u16string gone =
      u"The folder or module this refers to no longer exists: another user may have deleted or "
      u"moved it. Refresh the view and try again.";
  const std::u16string lost =
      u"The connection to the database server was lost. Try again once the server can be reached.";
  const std::u16string internal =
      u"The database could not carry out the request because of an internal database error.";
  const TFailureCase cases[] = {
      {u"NOT NULL constraint failed: modules.data Unable to fetch row", missing.c_str()},
      {u"ERROR:  null value in column \"data\" of relation \"modules\" violates not-null "
       u"constraint\n(23502) QPSQL: Unable to create query",
       missing.c_str()},
      {u"UNIQUE constraint failed: folders.folder_key Unable to fetch row", duplicate.c_str()},
      {u"ERROR:  duplicate key value violates unique constraint \"folders_folder_key_key\" "
       u"QPSQL: Unable to create query",
       duplicate.c_str()},
      {u"FOREIGN KEY constraint failed Unable to fetch row", gone.c_str()},
      {u"ERROR:  insert or update on table \"modules\" violates foreign key constraint "
       u"\"modules_folder_id_fkey\"",
       gone.c_str()},
      {u"database is locked Unable to fetch row", busy.c_str()},
      {u"ERROR:  deadlock detected\nDETAIL:  Process 12 waits for ShareLock", busy.c_str()},
      {u"server closed the connection unexpectedly\n\tThis probably means the server terminated "
       u"abnormally\nQPSQL: Unable to create query",
       lost.c_str()},
      {u"ERROR:  syntax error at or near \"\\\" QPSQL: Unable to prepare statement",
       internal.c_str()},
      {u"no such table: modules Unable to execute statement", internal.c_str()},
      // The server's account around the engine's text stays; the engine's part goes.
      {u"The file \"/lab/damaged.ksr\" is damaged or is no KsDataStorage package 1: file is not a "
       u"database Unable to execute statement",
       u"The file \"/lab/damaged.ksr\" is damaged or is no KsDataStorage package 1."},
      {u"Cannot open \"/lab/main.gbk\": database is locked Unable to fetch row",
       u"Cannot open \"/lab/main.gbk\".\nThe database is busy with the work of another user. Try "
       u"again."},
      // The server's own messages say what failed in the user's terms.
      {u"Cannot open the database \"/home/lab/.local/share/KsDataStorage/Resources.kdb\": "
       u"unable to open database file",
       nullptr},
      {u"Cannot open the database \"postgresql://db.lab/resources\": could not translate host "
       u"name \"db.lab\" to address: Name or service not known\nQPSQL: Unable to connect",
       nullptr},
      {u"No folder has the id 42", nullptr},
      {u"Wrong Module kind (9)", nullptr},
      {u"The module's folder no longer exists", nullptr},
  };
  for (const TFailureCase& c : cases)
    EXPECT_EQ(DBFailureText(c.Raw), c.Shown ? std::u16string(c.Shown) : std::u16string(c.Raw))
        << std::string(c.Raw, c.Raw + std::char_traits<char16_t>::length(c.Raw));
}

TEST(DBNames, NulAndHalfASurrogatePairAreRefusedAndAFolderNeedsAName) {
  using namespace std::string_literals;
  EXPECT_EQ(DBTextError(u"Drive 1", u"module name"), u"");
  EXPECT_EQ(DBTextError(u"", u"module name"), u"") << "an empty module name is the server's affair";
  EXPECT_EQ(DBTextError(u"Zone \U0001D11E", u"module name"), u"") << "a whole pair is a character";
  EXPECT_EQ(DBTextError(u"ROM\0v2"s, u"module name"),
            u"The module name holds a NUL character, which the database cannot store. Remove it.");
  const std::u16string half =
      u"The search key holds an invalid character (half of a UTF-16 surrogate pair), which the "
      u"database cannot store. Remove it.";
  for (const std::u16string& text : {u"A\xD834"s,
                                     u"\xDD1E"
                                     u"B"s,
                                     u"\xD834\xD834\xDD1E"s})
    EXPECT_EQ(DBTextError(text, u"search key"), half);
  EXPECT_EQ(DBFolderNameError(u"Drive\0"s),
            u"The folder name holds a NUL character, which the database cannot store. Remove it.");
  EXPECT_EQ(DBFolderNameError(u" Drive 1 "), u"");
}

// A name counts as empty when nothing visible is left: blanks, zero-width characters and
// joiners, a byte order mark, variation selectors, a Hangul filler, the blank Braille pattern and
// tags show an empty row.
TEST(DBNames, ANameOfInvisibleCharactersIsNoName) {
  const std::u16string unnamed = u"A folder needs a name. Enter the folder name.";
  const std::u16string noModuleName = u"A module needs a name. Enter the module name.";
  for (const std::u16string name :
       {u"", u"   ", u"\t \u00A0", u" \u200B ", u"\u200C\u200D\u2060\uFEFF", u"\u3000\u00AD\u200E",
        u"\uFE0F\u3164\u034F", u"\U000E0041\U000E007F", u"\u2800", u" \u2800\u200B"}) {
    SCOPED_TRACE(testing::PrintToString(std::vector<int>(name.begin(), name.end())));
    EXPECT_EQ(DBFolderNameError(name), unnamed);
    EXPECT_EQ(DBModuleNameMissing(name), noModuleName);
  }
  for (const std::u16string name : {u"\u200BA", u"\uFEFF\U0001D11E"}) {
    EXPECT_EQ(DBFolderNameError(name), u"");
    EXPECT_EQ(DBModuleNameMissing(name), u"");
  }
}

}  // namespace
