// The data requester's folder pickers over a database of the storage server on SQLite: the
// root of the host utility's key, the host drive's folder, and a host without that folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "tests/support/FailureOf.h"
#include "tests/tools/database/TestDatabase.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/hexedit/KsDataRequesterImpl.h"

namespace {

// A host whose database and database client the requester asks for.
class DatabaseHost : public ComObject<DatabaseHost, IRequesterClient> {
 public:
  // Each getter writes its out-value before it returns, so the requester gets a defined value even
  // with E_NOTIMPL; the comma expression stores into *Value and then yields the HRESULT.
  HRESULT get_MaxLBA(LONG* Value) override { return *Value = 1000, S_OK; }
  HRESULT get_DataFolderId(BSTR* Value) override { return *Value = nullptr, E_NOTIMPL; }
  HRESULT get_Profile(IKsProfileItem** Value) override { return *Value = nullptr, E_NOTIMPL; }
  // Hands the fixture's database to the requester as IDispatch; the third test sets Database to
  // nullptr to show the requester a host with no database.
  HRESULT get_Database(IDispatch** Value) override {
    return ComPtr<IDispatch>(Database).CopyTo(Value);
  }
  // The requester gets the host client through this getter; the tests set its HDDFolder and
  // UtilityKey to steer the folder pickers.
  HRESULT get_DBClientClient(IDispatch** Value) override {
    return ComPtr<IDispatch>(Client).CopyTo(Value);
  }
  HRESULT PlaceForm(LONG_PTR) override { return E_NOTIMPL; }

  // Filled by the fixture constructor from Store.Db() before the requester's Init sees the host.
  ComPtr<IDatabase> Database;
  ComPtr<TTestHostClient> Client = MakeComObject<TTestHostClient>();
};

class RequesterFolders : public ::testing::Test {
 protected:
  // Builds the tree Utility (key UTL-1) > Family A > Drive 7 and stores Drive 7's id in Drive; the
  // host gets its database before Init hands the host to the requester.
  RequesterFolders() {
    const ComPtr<IDataFolder> utility = Store.TopFolder(u"Utility", u"UTL-1");
    const ComPtr<IDataFolder> family = TTestDatabase::ChildFolder(utility.Get(), u"Family A");
    Drive = TTestDatabase::IdOf(TTestDatabase::ChildFolder(family.Get(), u"Drive 7").Get());
    // A second top folder under another key, so the first test's check that the first top-level
    // item is Utility means more than a one-root tree.
    Store.TopFolder(u"Other", u"UTL-2");
    Host->Database = ComPtr<IDatabase>(Store.Db());
    OleCheck(Requester->Init(Host.Get()));
  }

  TTestDatabase Store;
  ComPtr<DatabaseHost> Host = MakeComObject<DatabaseHost>();
  ComPtr<TDataRequesterImpl> Requester = MakeComObject<TDataRequesterImpl>();
  // Stays 0 until the constructor puts Drive 7's id here; the tests compare the picked folder with
  // it.
  LONG Drive = 0;
};

// With root -1 the picker opens at the top folders, and the host's HDDFolder "Drive 7" enables
// btHDDFolder, which selects that drive; OK then returns Drive's id.
TEST_F(RequesterFolders, ANegativeRootIsTheHostUtilitysFolder) {
  Host->Client->HDDFolder = u"Drive 7";
  LONG folder = 0;
  // The callback runs when the requester opens its modal dialog, so its checks and clicks finish
  // before QueryDataFolder2 returns.
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Data folder");
    auto* tree = Child<QTreeWidget>(dialog, "tvFolders");
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Utility");
    EXPECT_TRUE(Child<QPushButton>(dialog, "btHDDFolder")->isEnabled());
    Click(dialog, "btHDDFolder");
    Click(dialog, "btOk");
  });
  VARIANT_BOOL chosen = VARIANT_FALSE;
  OleCheck(Requester->QueryDataFolder2(BStr(u"Data folder"), BStr(u""), -1, &folder, &chosen));
  EXPECT_EQ(chosen, VARIANT_TRUE);
  EXPECT_EQ(folder, Drive);
}

// A folder made in the requester's picker needs a name: the name dialog stays open until it
// has one, and no nameless folder reaches the tree or the database.
TEST_F(RequesterFolders, AFolderMadeInThePickerNeedsAName) {
  // Starting at Drive makes Drive 7 the current folder, so the new folder is created under it,
  // which the last check confirms through Drive's children.
  LONG folder = Drive;
  QString refusal;
  OnNextModal([&](QDialog& dialog) {
    // The inner handler answers the name dialog that actCreateFolder opens inside the picker.
    OnNextModal([&](QDialog& edit) {
      // Records the refusal text and answers it with mbOK; the first btOk click has an empty name
      // and sets it off.
      AnswerMessage("mbOK", &refusal);
      Click(edit, "btOk");
      // The empty name was refused, so the name dialog must still be open for the second attempt.
      EXPECT_TRUE(edit.isVisible());
      Child<QLineEdit>(edit, "edName")->setText("Drive 8");
      Click(edit, "btOk");
    });
    Child<QAction>(dialog, "actCreateFolder")->trigger();
    EXPECT_EQ(Child<QTreeWidget>(dialog, "tvFolders")->currentItem()->text(0), "Drive 8");
    Click(dialog, "btOk");
  });
  VARIANT_BOOL chosen = VARIANT_FALSE;
  OleCheck(Requester->QueryDataFolder2(BStr(u"Data folder"), BStr(u""), -1, &folder, &chosen));
  EXPECT_EQ(chosen, VARIANT_TRUE);
  EXPECT_EQ(refusal, "A folder needs a name. Enter the folder name.");
  EXPECT_EQ(Store.NameOf(folder), u"Drive 8");
  ComPtr<IDispatch> drive;
  OleCheck(Store.Db()->FolderById(Drive, &drive));
  ComPtr<IDispatch> children;
  OleCheck(As<IDataFolder>(drive.Get())->get_ChildFolders(&children));
  // Drive 7 has one child only, so the refused empty name did not make a folder in the database.
  EXPECT_EQ(ItemNames(children.Get()), "Drive 8");
}

TEST_F(RequesterFolders, WhatTheHostLacksIsAnErrorAndChangesNothing) {
  // Both out-values start as sentinels: the last checks show that failures reset chosen to
  // VARIANT_FALSE but leave folder at 5.
  LONG folder = 5;
  VARIANT_BOOL chosen = VARIANT_TRUE;
  // Calls either picker through a member pointer with the given root and returns FailureOf's text
  // for what OleCheck threw.
  const auto query =
      [&](HRESULT (TDataRequesterImpl::*method)(BSTR, BSTR, LONG, LONG*, VARIANT_BOOL*),
          LONG root) {
        return FailureOf([&] {
          OleCheck(((*Requester).*method)(BStr(u"F"), BStr(u""), root, &folder, &chosen));
        });
      };
  // No folder has this key, so a negative root has nothing to resolve to.
  Host->Client->UtilityKey = u"UTL-9";
  EXPECT_EQ(query(&TDataRequesterImpl::QueryDataFolder2, -1),
            "The database has no folder with the key \"UTL-9\"");
  // The first-generation picker needs that generation's database.
  EXPECT_NE(query(&TDataRequesterImpl::QueryDataFolder, 0), "(no failure)");
  // From here on the host gives no database, so even root 0 fails before any folder is looked up.
  Host->Database = nullptr;
  EXPECT_EQ(query(&TDataRequesterImpl::QueryDataFolder2, 0), "The host gave no database");
  EXPECT_EQ(chosen, VARIANT_FALSE);
  EXPECT_EQ(folder, 5);
}

}  // namespace
