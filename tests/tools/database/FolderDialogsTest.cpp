// The folder name and report options dialogs, driven offscreen.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSpinBox>

#include <vector>

#include "platform/win32/Exceptions.h"
#include "tests/support/CommonTextsEnvironment.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/database/ufDBDirEdit.h"
#include "tools/database/ufDBReport.h"

namespace {

// The common texts for every test of this program.
[[maybe_unused]] ::testing::Environment* const gTexts =
    ::testing::AddGlobalTestEnvironment(new CommonTextsEnvironment);

TEST(FolderDialogs, FolderNameDialogShowsTheFolderAndReturnsTheNameOnlyOnOk) {
  std::u16string name = u"Family A";
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Folder renaming");
    // Only the name is editable: the key and the date are shown read-only.
    EXPECT_TRUE(Child<QLineEdit>(dialog, "edFolderKey")->isReadOnly());
    EXPECT_EQ(Child<QLineEdit>(dialog, "edFolderKey")->text(), "{5B0E9C31-UTL}");
    EXPECT_TRUE(Child<QLineEdit>(dialog, "edDate")->isReadOnly());
    Child<QLineEdit>(dialog, "edName")->setText("Family B");
    SaveScreenshot(dialog, "DBDirEdit");
    Click(dialog, "btOk");
  });
  // OK returns true and writes the typed text back into the name.
  EXPECT_TRUE(
      TfrmDBDirEdit::Execute(u"Folder renaming", u"{5B0E9C31-UTL}", name, u"14.12.2026 16:27:00"));
  EXPECT_EQ(name, u"Family B");

  OnNextModal([](QDialog& dialog) {
    Child<QLineEdit>(dialog, "edName")->setText("Other");
    Click(dialog, "btCancel");
  });
  // Cancel returns false and leaves the name as it was, though "Other" was typed.
  EXPECT_FALSE(TfrmDBDirEdit::Execute(u"Folder renaming", u"K", name, u""));
  EXPECT_EQ(name, u"Family B");
}

// A name the database cannot keep, and a store that fails, leave the dialog open with what was
// typed; the name is stored once it can be.
TEST(FolderDialogs, FolderNameDialogRefusesNamesItCannotStoreAndStaysOpenOnAFailedStore) {
  struct TRefusal {
    QString Typed;
    const char* Shown;
  };
  // Empty text, blanks, and blanks mixed with zero-width characters all count as no name; a NUL
  // and an unpaired surrogate half are refused with messages of their own.
  const TRefusal refusals[] = {
      {"", "A folder needs a name. Enter the folder name."},
      {"   ", "A folder needs a name. Enter the folder name."},
      {QString::fromUtf16(u" \x200B\xFEFF "), "A folder needs a name. Enter the folder name."},
      {QString("Drive") + QChar(u'\0') + "9",
       "The folder name holds a NUL character, which the database cannot store. Remove it."},
      {QString("Drive ") + QChar(char16_t(0xD800)),
       "The folder name holds an invalid character (half of a UTF-16 surrogate pair), which the "
       "database cannot store. Remove it."},
  };
  std::vector<std::u16string> stored;
  // Because of the post-decrement, the first call sees 1, throws and leaves 0, and every later
  // call stores the name; if a refused name reached the store it would use up that failure, "Drive
  // 9" would be stored at once and no failure message would be shown.
  int failures = 1;
  const auto store = [&](const std::u16string& name) {
    if (failures-- > 0)
      throw Exception("UNIQUE constraint failed: folders.name Unable to fetch row");
    stored.push_back(name);
  };
  std::u16string name;
  QStringList shown;
  QString failure;
  // Every refusal happens within one run of the dialog: each OK with a name it cannot keep shows a
  // message and leaves the dialog open with the text as typed.
  OnNextModal([&](QDialog& dialog) {
    auto* edit = Child<QLineEdit>(dialog, "edName");
    for (const TRefusal& refusal : refusals) {
      edit->setText(refusal.Typed);
      QString message;
      // The answer is registered before the click that raises the message box, so the box is
      // closed and its text captured.
      AnswerMessage("mbOK", &message);
      Click(dialog, "btOk");
      EXPECT_EQ(message, refusal.Shown);
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(edit->text(), refusal.Typed);
    }
    edit->setText("Drive 9");
    AnswerMessage("mbOK", &failure);
    // The first valid name reaches the store, which throws; the dialog turns the error into a
    // message and stays open.
    Click(dialog, "btOk");
    EXPECT_TRUE(dialog.isVisible()) << "a failed store keeps what was typed";
    EXPECT_EQ(edit->text(), "Drive 9");
    // The second OK stores the name and closes the dialog.
    Click(dialog, "btOk");
  });
  EXPECT_TRUE(TfrmDBDirEdit::Execute(u"Child folder creation", u"K", name, u"", store));
  EXPECT_EQ(failure,
            "The database refused the entry: another entry already has the same name or key.");
  // Only the successful store is recorded, once.
  EXPECT_EQ(stored, std::vector<std::u16string>{u"Drive 9"});
  EXPECT_EQ(name, u"Drive 9");
}

TEST(FolderDialogs, ReportDialogKeepsTheLevelWithinItsRange) {
  int level = 3;
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Report");
    SaveScreenshot(dialog, "DBReport");
    Click(dialog, "btOk");
  });
  // A plain OK returns the level unchanged.
  EXPECT_TRUE(TfrmDBReport::Execute(level));
  EXPECT_EQ(level, 3);
  OnNextModal([](QDialog& dialog) {
    // A level above the range, 25, comes back as 10.
    Child<QSpinBox>(dialog, "udLevel")->setValue(25);
    Click(dialog, "btOk");
  });
  EXPECT_TRUE(TfrmDBReport::Execute(level));
  EXPECT_EQ(level, 10);
}

}  // namespace
