// The folder picker and the drive folder search dialog over a database of the storage server
// on SQLite in a temporary folder, driven offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include "common/NDateEdit.h"
#include "common/ssQtText.h"
#include "tests/support/RegisteredServers.h"
#include "tests/tools/database/TestDatabase.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/database/uDBVariants.h"
#include "tools/database/uTreeDataRoot.h"
#include "tools/database/ufDBFolderMenu2.h"
#include "tools/database/ufFolderSearch.h"

namespace {

// Registers the libraries of the servers once for the whole test program, before any test opens a
// database.
[[maybe_unused]] ::testing::Environment* const gServers =
    ::testing::AddGlobalTestEnvironment(new RegisteredServers{
        "libArbor.so", "libCollection.so", "libKsDataStorage.so", "libKsDataServer.so"});

// The text of the selected node and of its ancestors, root last: "Drive 2 < Family A < Utility".
QString SelectedPath(QDialog& dialog) {
  // Walks from the current item up through its parents; with no current item the loop does not run
  // and the path is empty, which the cases write as "".
  QString path;
  for (QTreeWidgetItem* node = Child<QTreeWidget>(dialog, "tvFolders")->currentItem(); node;
       node = node->parent())
    path += (path.isEmpty() ? "" : " < ") + node->text(0);
  return path;
}

// Builds Utility (UTL-1) > Family A > Drive 1 and Drive 2, plus a second top folder, Other utility
// (UTL-2), and keeps their ids, since the picker takes and returns folders by id.
class FolderPicker : public ::testing::Test {
 protected:
  FolderPicker() {
    Utility = TTestDatabase::IdOf(Store.TopFolder(u"Utility", u"UTL-1").Get());
    ComPtr<IDispatch> utility;
    // The utility is fetched again by id so it can be handed to ChildFolder as an IDataFolder.
    OleCheck(Store.Db()->FolderById(Utility, &utility));
    const ComPtr<IDataFolder> family =
        TTestDatabase::ChildFolder(As<IDataFolder>(utility.Get()).Get(), u"Family A");
    Family = TTestDatabase::IdOf(family.Get());
    Drive1 = TTestDatabase::IdOf(TTestDatabase::ChildFolder(family.Get(), u"Drive 1").Get());
    Drive2 = TTestDatabase::IdOf(TTestDatabase::ChildFolder(family.Get(), u"Drive 2").Get());
    Other = TTestDatabase::IdOf(Store.TopFolder(u"Other utility", u"UTL-2").Get());
  }

  // Store is a member, so the database exists before the constructor body builds the folders in
  // it.
  TTestDatabase Store;
  LONG Utility = 0, Family = 0, Drive1 = 0, Drive2 = 0, Other = 0;
};

TEST_F(FolderPicker, OpensThePathToTheCurrentFolderAndReturnsTheChosenOne) {
  LONG folder = Drive2;
  OnNextModal([&](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Choose a folder");
    EXPECT_EQ(Child<QLabel>(dialog, "lbPrompt")->text(), "Folders");
    // The tree opens down to the current folder, and its top node is named after the database
    // file.
    EXPECT_EQ(SelectedPath(dialog), "Drive 2 < Family A < Utility < " + Q(Store.File()));
    auto* tree = Child<QTreeWidget>(dialog, "tvFolders");
    // Both top folders appear under the database node as soon as the tree is loaded.
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);  // both utilities, loaded with the root
    // The host's drive folder button stays hidden when no host client is passed.
    EXPECT_FALSE(Child<QPushButton>(dialog, "btHDDFolder")->isVisible());
    SaveScreenshot(dialog, "DBFolderMenu2");
    // The first child of Family A is Drive 1, the sibling of the current folder.
    tree->setCurrentItem(tree->currentItem()->parent()->child(0));
    Click(dialog, "btOk");
  });
  // The arguments are the database, the host client (none here), the folder id in and out, the
  // root (0 for the whole database), the prompt (empty keeps "Folders") and the title.
  EXPECT_TRUE(
      TfrmDBFolderMenu2::SelectFolder(Store.Db(), nullptr, folder, 0, u"", u"Choose a folder"));
  EXPECT_EQ(folder, Drive1);

  OnNextModal([](QDialog& dialog) { Click(dialog, "btCancel"); });
  // Cancel returns false and keeps the id chosen before.
  EXPECT_FALSE(
      TfrmDBFolderMenu2::SelectFolder(Store.Db(), nullptr, folder, 0, u"", u"Choose a folder"));
  EXPECT_EQ(folder, Drive1);
}

TEST_F(FolderPicker, ARootFolderLimitsTheTree) {
  // With Family as the root, the tree has Family A as its only top item, whatever the current
  // folder is; a current folder outside it, or one the database does not know, selects nothing and
  // leaves OK disabled.
  struct Case {
    const char* Name;
    LONG Current;
    const char* Selected;  // "" for none
  } const cases[] = {
      {"the root itself", Family, "Family A"},
      {"a folder below it", Drive1, "Drive 1 < Family A"},
      {"a folder outside it", Other, ""},
      {"a folder the database does not know", 99999, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    LONG folder = c.Current;
    OnNextModal([&](QDialog& dialog) {
      auto* tree = Child<QTreeWidget>(dialog, "tvFolders");
      EXPECT_EQ(tree->topLevelItemCount(), 1);
      EXPECT_EQ(tree->topLevelItem(0)->text(0), "Family A");
      EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
      // The path stops at Family A, not at the database node.
      EXPECT_EQ(SelectedPath(dialog), c.Selected);
      EXPECT_EQ(Child<QPushButton>(dialog, "btOk")->isEnabled(), *c.Selected != 0);
      EXPECT_EQ(Child<QLabel>(dialog, "lbPrompt")->text(), "Pick the drive");
      Click(dialog, "btCancel");
    });
    // The prompt replaces the label's text.
    EXPECT_FALSE(TfrmDBFolderMenu2::SelectFolder(Store.Db(), nullptr, folder, Family,
                                                 u"Pick the drive", u"Drives"));
  }
}

// The new folder is made under the current folder and becomes current; renaming changes its text
// in place, and OK returns the new folder, whose stored name is checked through the database.
TEST_F(FolderPicker, CreatesAndRenamesFoldersThroughTheNameDialog) {
  LONG folder = Family;
  OnNextModal([&](QDialog& dialog) {
    // Each handler is registered before its action is triggered, because the action opens the name
    // dialog modally.
    OnNextModal([](QDialog& edit) {
      EXPECT_EQ(edit.windowTitle(), "Child folder creation");
      EXPECT_EQ(Child<QLineEdit>(edit, "edName")->text(), "");
      // In this picker the creation dialog shows a date.
      EXPECT_FALSE(Child<QLineEdit>(edit, "edDate")->text().isEmpty());
      Child<QLineEdit>(edit, "edName")->setText("Drive 3");
      Click(edit, "btOk");
    });
    Child<QAction>(dialog, "actCreateFolder")->trigger();
    EXPECT_EQ(SelectedPath(dialog), "Drive 3 < Family A < Utility < " + Q(Store.File()));

    OnNextModal([](QDialog& edit) {
      EXPECT_EQ(edit.windowTitle(), "Folder renaming");
      EXPECT_EQ(Child<QLineEdit>(edit, "edName")->text(), "Drive 3");
      Child<QLineEdit>(edit, "edName")->setText("Drive 3 (spare)");
      Click(edit, "btOk");
    });
    Child<QAction>(dialog, "actRenameFolder")->trigger();
    EXPECT_EQ(SelectedPath(dialog), "Drive 3 (spare) < Family A < Utility < " + Q(Store.File()));
    Click(dialog, "btOk");
  });
  EXPECT_TRUE(TfrmDBFolderMenu2::SelectFolder(Store.Db(), nullptr, folder, 0, u"", u"Folders"));
  EXPECT_NE(folder, Family);
  EXPECT_EQ(Store.NameOf(folder), u"Drive 3 (spare)");
}

// The database's own node stands for the root folder, which was never modified: no date shows,
// rather than the zero date's 30.12.1899.
TEST_F(FolderPicker, ANewFolderUnderTheDatabaseShowsNoPlaceholderDate) {
  LONG folder = Family;
  OnNextModal([&](QDialog& dialog) {
    auto* tree = Child<QTreeWidget>(dialog, "tvFolders");
    // Selecting the database node makes the database the parent of the new folder.
    tree->setCurrentItem(tree->topLevelItem(0));
    OnNextModal([](QDialog& edit) {
      EXPECT_FALSE(Child<QLineEdit>(edit, "edDate")->text().contains("1899"));
      Click(edit, "btCancel");
    });
    Child<QAction>(dialog, "actCreateFolder")->trigger();
    // Both dialogs are cancelled, so nothing is created and the picker returns false.
    Click(dialog, "btCancel");
  });
  EXPECT_FALSE(TfrmDBFolderMenu2::SelectFolder(Store.Db(), nullptr, folder, 0, u"", u"Folders"));
}

TEST_F(FolderPicker, JumpsToTheHostDrivesFolderWhenTheHostNamesOne) {
  const ComPtr<TTestHostClient> client = MakeComObject<TTestHostClient>();
  LONG folder = Utility;
  OnNextModal([&](QDialog& dialog) {
    auto* button = Child<QPushButton>(dialog, "btHDDFolder");
    // With a host client the button is shown, but it stays disabled while the host names no drive
    // folder.
    EXPECT_TRUE(button->isVisible());
    EXPECT_FALSE(button->isEnabled());
    Click(dialog, "btCancel");
  });
  EXPECT_FALSE(
      TfrmDBFolderMenu2::SelectFolder(Store.Db(), client.Get(), folder, 0, u"", u"Folders"));

  // The host's name is in lower case, yet it finds "Drive 2", so the search does not depend on
  // case.
  client->HDDFolder = u"drive 2";
  OnNextModal([&](QDialog& dialog) {
    EXPECT_EQ(SelectedPath(dialog), "Utility < " + Q(Store.File()));
    // The button moves the selection from Utility down to the named folder, opening the path to
    // it.
    Click(dialog, "btHDDFolder");
    EXPECT_EQ(SelectedPath(dialog), "Drive 2 < Family A < Utility < " + Q(Store.File()));
    SaveScreenshot(dialog, "DBFolderMenu2HDD");
    Click(dialog, "btOk");
  });
  EXPECT_TRUE(
      TfrmDBFolderMenu2::SelectFolder(Store.Db(), client.Get(), folder, 0, u"", u"Folders"));
  EXPECT_EQ(folder, Drive2);
}

TEST(FolderSearch, DateModesSetTheDatesAndTheInterval) {
  const DATE today = 46000;
  struct Case {
    // With today at 46000, mode 2 gives 45993 to 46001: each mode counts back from today and ends
    // at today + 1, and mode 4, the interval, leaves both dates as they were passed in (111 and
    // 222).
    BYTE Mode;
    DATE From, To;
  } const cases[] = {{0, 0, today + 1},
                     {1, today, today + 1},
                     {2, today - 7, today + 1},
                     {3, today - 30, today + 1},
                     {4, 111, 222}};
  for (const Case& c : cases) {
    DATE from = 111, to = 222;
    TfrmFolderSearch::DatesOfMode(c.Mode, today, from, to);
    EXPECT_EQ(from, c.From) << int(c.Mode);
    EXPECT_EQ(to, c.To) << int(c.Mode);
  }
}

TEST(FolderSearch, EditsTheRecordAndEnablesWhatTheModesUse) {
  // The record holds the parent path, the date mode, the two dates, the text mode and the text, in
  // that order.
  TFolderSearchData data{u"Utility\\Family A", 4, 45000.25, 45010, 0, u""};
  const ComPtr<TTestHostClient> client = MakeComObject<TTestHostClient>();
  client->HDDFolder = u"ST3500418AS";
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Find HDD");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edParent")->text(), "Utility\\Family A");
    // Date mode 4 enables the date fields; text mode 0 disables the text and the host name button.
    EXPECT_TRUE(Child<QWidget>(dialog, "edFrom")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(dialog, "edText")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(dialog, "btHDDName")->isEnabled());
    Child<QComboBox>(dialog, "cbTextMode")->setCurrentIndex(3);
    // Text mode 3 enables the button, which copies the host's drive folder into the text field.
    EXPECT_TRUE(Child<QWidget>(dialog, "btHDDName")->isEnabled());
    Click(dialog, "btHDDName");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edText")->text(), "ST3500418AS");
    SaveScreenshot(dialog, "FolderSearch");
    Click(dialog, "btOk");
  });
  ASSERT_TRUE(TfrmFolderSearch::Execute(data, client.Get()));
  EXPECT_EQ(data.DateMode, 4);
  EXPECT_EQ(data.DateFrom, 45000.25);  // an interval keeps its stored dates
  EXPECT_EQ(data.DateTo, 45010);
  EXPECT_EQ(data.TextMode, 3);
  EXPECT_EQ(data.Text, u"ST3500418AS");

  OnNextModal([](QDialog& dialog) {
    Child<QComboBox>(dialog, "cbDateMode")->setCurrentIndex(0);
    EXPECT_FALSE(Child<QWidget>(dialog, "edFrom")->isEnabled());
    Click(dialog, "btOk");
  });
  // Without a host client the dialog still runs.
  ASSERT_TRUE(TfrmFolderSearch::Execute(data, nullptr));
  EXPECT_EQ(data.DateMode, 0);
  // Date mode 0 sets the dates as DatesOfMode does for mode 0: from 0 to the day after today.
  EXPECT_EQ(data.DateFrom, 0);
  EXPECT_EQ(data.DateTo, DateOfToday() + 1);
}

TEST(FolderSearch, AnIntervalWithABrokenDateKeepsTheDialogOpen) {
  TFolderSearchData data{u"", 4, 45000, 45010, 0, u""};
  OnNextModal([](QDialog& dialog) {
    // A date of 0 in the interval is refused on OK as not a valid date.
    Child<TNDateEdit>(dialog, "edTo")->SetDate(0);
    QString message;
    AnswerMessage("mbOK", &message);
    Click(dialog, "btOk");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(message.contains("is not a valid date")) << message.toStdString();
    Click(dialog, "btCancel");
  });
  // Cancel after the refusal returns false and leaves the stored date untouched.
  EXPECT_FALSE(TfrmFolderSearch::Execute(data, nullptr));
  EXPECT_EQ(data.DateTo, 45010);
}

}  // namespace
