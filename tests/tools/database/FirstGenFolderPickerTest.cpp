// The first-generation folder picker over a database of the first-generation server on SQLite
// in a temporary folder, driven offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>

#include <stdlib.h>

#include "harness/TempFolder.h"
#include "platform/com/Com.h"
#include "platform/win32/CodePage.h"
#include "tests/support/ResourceDbItems.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/database/ufDBFolderMenu.h"
#include "typelibs/KsDataServerLib.h"

namespace {

// Collects the first-column texts of a node's direct children in tree order, so one level of the
// tree can be compared as a single list; grandchildren are not visited.
QStringList ChildTexts(QTreeWidgetItem* node) {
  QStringList texts;
  for (int i = 0; i < node->childCount(); ++i) texts << node->child(i)->text(0);
  return texts;
}

// Builds a database in a temporary folder holding the chain Utility > Family A > Drive 1, and
// keeps each folder's id, because the picker takes and returns folders by id.
class FirstGenFolderPicker : public ::testing::Test {
 protected:
  // The database folder is set through the settings before Open, so the database lives in the
  // temporary folder whose path the tree later shows as its top item.
  FirstGenFolderPicker() {
    OleCheck(KsDataServerLib::CoKsDataServerObject::Create()->get_Database(&Db));
    ComPtr<IDispatch> settings;
    OleCheck(Db->get_Settings(&settings));
    OleCheck(As<KsDataServerLib::IDatabaseSettings>(settings.Get())
                 ->put_DatabaseFolder(BStr(Utf8ToUtf16(FFolder.string()))));
    OleCheck(Db->Open());
    ComPtr<IDispatch> utility;
    // CreateFolder makes the top-level folder with a name and a key; the lower folders come from
    // NewChild.
    OleCheck(Db->CreateFolder(BStr(u"Utility"), BStr(u"UTL-1"), &utility));
    Utility = IdOf(utility.Get());
    const ComPtr<IDispatch> family = NewChild(utility.Get(), u"Family A");
    Family = IdOf(family.Get());
    Drive = IdOf(NewChild(family.Get(), u"Drive 1").Get());
  }
  // The database is closed and released in the body, which runs before any member is destroyed, so
  // it is shut before FTemp goes.
  ~FirstGenFolderPicker() override {
    Db->Close();
    Db = nullptr;
  }

  // The parent makes the child, and the child gets its name and is saved before it is returned, so
  // the next NewChild or the picker finds it stored.
  static ComPtr<IDispatch> NewChild(IDispatch* parent, const char16_t* name) {
    ComPtr<IDispatch> created;
    OleCheck(As<KsDataServerLib::IDataFolder>(parent)->NewFolder(&created));
    const ComPtr<KsDataServerLib::IDataFolder> folder =
        As<KsDataServerLib::IDataFolder>(created.Get());
    OleCheck(folder->put_Name(BStr(name)));
    OleCheck(folder->Save());
    return created;
  }
  static LONG IdOf(IDispatch* folder) {
    LONG id = 0;
    OleCheck(As<KsDataServerLib::IDataFolder>(folder)->get_Id(&id));
    return id;
  }

  // FTemp is declared before FFolder, so it is built first and FFolder can read its path.
  TempFolder FTemp;
  const std::filesystem::path FFolder{FTemp.Path()};
  ComPtr<KsDataServerLib::IDatabase> Db;
  LONG Utility = 0, Family = 0, Drive = 0;
};

TEST_F(FirstGenFolderPicker, OpensThePathAndCreatesFoldersWithoutModificationTime) {
  LONG folder = Drive;
  // The handler is registered before SelectFolder because SelectFolder runs the dialog modally and
  // returns only after the handler clicks a button.
  OnNextModal([&](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Data folder");
    EXPECT_EQ(Child<QLabel>(dialog, "lbPrompt")->text(), "Folders");
    auto* tree = Child<QTreeWidget>(dialog, "tvFolders");
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QString::fromStdString(FFolder.string()));
    ASSERT_TRUE(tree->currentItem());
    EXPECT_EQ(tree->currentItem()->text(0), "Drive 1");
    // The first-generation picker has no button for the host's drive folder.
    EXPECT_EQ(dialog.findChild<QPushButton*>("btHDDFolder"), nullptr);
    // Selecting Family A, the parent of Drive 1, makes the new folder its child.
    tree->setCurrentItem(tree->currentItem()->parent());
    OnNextModal([](QDialog& edit) {
      EXPECT_EQ(edit.windowTitle(), "Child folder creation");
      // An empty date shows that the new folder has no modification time.
      EXPECT_EQ(Child<QLineEdit>(edit, "edDate")->text(), "");
      Child<QLineEdit>(edit, "edName")->setText("Drive 2");
      Click(edit, "btOk");
    });
    Child<QAction>(dialog, "actCreateFolder")->trigger();
    // The new folder becomes current and sits after Drive 1 under Family A.
    EXPECT_EQ(ChildTexts(tree->currentItem()->parent()), (QStringList{"Drive 1", "Drive 2"}));
    SaveScreenshot(dialog, "DBFolderMenu");
    Click(dialog, "btOk");
  });
  // Root 0 leaves the whole database in the tree, and the empty prompt leaves the label at
  // "Folders"; the id passed in is overwritten with the chosen folder on OK.
  EXPECT_TRUE(TfrmDBFolderMenu::SelectFolder(Db.Get(), u"Data folder", folder, 0, u""));
  EXPECT_NE(folder, Drive);
  ComPtr<IDispatch> created;
  OleCheck(Db->FolderById(folder, &created));
  BStr name;
  OleCheck(As<KsDataServerLib::IDataFolder>(created.Get())->get_Name(&name));
  EXPECT_EQ(std::u16string(name.View()), u"Drive 2");
}

TEST_F(FirstGenFolderPicker, AnUnknownFolderOpensNothingAndAPromptReplacesTheLabel) {
  // Root 0 stands for the whole database, where the root text is not checked, so RootText is
  // nullptr; 99999 is an id the database does not know, which opens and selects nothing.
  struct Case {
    LONG Root, Current;
    const char* RootText;
    const char* Selected;  // "" for none
  } const cases[] = {{0, 99999, nullptr, ""},
                     {Family, Family, "Family A", "Family A"},
                     {Family, Drive, "Family A", "Drive 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Current);
    LONG folder = c.Current;
    OnNextModal([&](QDialog& dialog) {
      EXPECT_EQ(Child<QLabel>(dialog, "lbPrompt")->text(), "Where the data goes");
      auto* tree = Child<QTreeWidget>(dialog, "tvFolders");
      QTreeWidgetItem* root = tree->topLevelItem(0);
      if (c.RootText) {
        EXPECT_EQ(root->text(0), c.RootText);
      }
      // The root is opened, but none of its children is, even when the current folder is one of
      // them.
      EXPECT_TRUE(root->isExpanded());
      for (int i = 0; i < root->childCount(); ++i) EXPECT_FALSE(root->child(i)->isExpanded());
      EXPECT_EQ(tree->currentItem() ? tree->currentItem()->text(0) : QString(), c.Selected);
      // OK is enabled only when a folder is selected; a non-empty Selected text means one is.
      EXPECT_EQ(Child<QPushButton>(dialog, "btOk")->isEnabled(), *c.Selected != 0);
      Click(dialog, "btCancel");
    });
    EXPECT_FALSE(TfrmDBFolderMenu::SelectFolder(Db.Get(), u"Data folder", folder, c.Root,
                                                u"Where the data goes"));
    // Cancel leaves the id as it was passed in, even one the database does not know.
    EXPECT_EQ(folder, c.Current);
  }
}

}  // namespace
