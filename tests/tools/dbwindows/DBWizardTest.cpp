// The database window over a small SQLite database made by the database server in a temporary
// folder, driven offscreen: browsing, folder and module commands, the export list, choosing
// folders to compare, found modules, and the module picker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>

#include <unistd.h>
#include <filesystem>
#include <functional>

#include "common/ssDlgExtW.h"
#include "common/ssQtText.h"
#include "harness/TempFolder.h"
#include "platform/com/Com.h"
#include "platform/win32/Shell.h"
#include "tests/support/EventWait.h"
#include "tests/support/FailureOf.h"
#include "tests/support/StorageDatabase.h"
#include "tests/support/TestUserTests.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/database/uDBObjects.h"
#include "tools/database/uTreeDataRoot.h"
#include "tools/database/ufDBBach.h"
#include "tools/database/ufDBResCmpSelect.h"
#include "tools/dbwindows/ufDBResCmp.h"
#include "tools/dbwindows/ufDBResView.h"
#include "tools/dbwindows/ufDBWizard2.h"
#include "tools/profiles/fmProfile.h"
#include "typelibs/ArborLib.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsScriptEngineIntf.h"

// Qt texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace {

namespace fs = std::filesystem;

// A host action on folders that notes the folder it ran on.
class TestAction : public ComObject<TestAction, IDBAction> {
 public:
  // The id and name are what the window reads to build the menu item. Perform only notes the
  // folder it was given.
  TestAction(LONG id, std::u16string name) : FId(id), FName(std::move(name)) {}
  HRESULT get_Id(LONG* Value) override { return *Value = FId, S_OK; }
  HRESULT get_ActionName(BSTR* Value) override { return *Value = AllocBstr(FName), S_OK; }
  HRESULT Perform(VARIANT AData) override {
    // AData carries the folder as a dispatch; its name is what the test compares.
    PerformedOn = FolderName(*AsFolder(OleVariant(AData).Dispatch()));
    return S_OK;
  }
  std::u16string PerformedOn;

 private:
  LONG FId;
  std::u16string FName;
};

// The macro ignores its arguments and stands in for an override body that returns E_NOTIMPL. Each
// unused engine method is therefore one declaration; they run together, and Ran is declared after
// the last one.
#define NOT_USED(...) \
  override { return E_NOTIMPL; }
// The host's script engine: running a script notes what it ran and calls the test back.
class TestScriptEngine : public ComObject<TestScriptEngine, IKsScriptEngine> {
 public:
  // Of all the engine methods, only ExecuteScriptExt does anything. Each method the macro covers
  // fails with E_NOTIMPL if the window calls it.
  HRESULT Init(IDispatch*, IScriptEngineClient*) NOT_USED() HRESULT ShowWizard() NOT_USED() HRESULT
      ExecuteScript(LONG, VARIANT*) NOT_USED() HRESULT SelectScript(BSTR, LONG*, VARIANT_BOOL*)
          NOT_USED() HRESULT ProjectNameById(LONG, BSTR*) NOT_USED() HRESULT
      CreateUserTests(BSTR, IUserTests**) NOT_USED() HRESULT
      ExecuteScriptExt(LONG AScriptId, VARIANT AData, VARIANT* Value) override {
    // The script id and the module id from AData are recorded before WhileRunning is called, so a
    // test can inspect the window while the script is still running. Value is returned empty.
    Ran.push_back({AScriptId, OleVariant(AData).ToInt()});
    if (WhileRunning) WhileRunning();
    VariantInit(Value);
    return S_OK;
  }
  HRESULT SetScript(LONG, BSTR, VARIANT) NOT_USED() HRESULT
      SelectScriptNew(BSTR, LONG*, VARIANT_BOOL*) NOT_USED() HRESULT
      GetScriptDispatch(LONG, IScriptObject**) NOT_USED() HRESULT
      CreateUserTestsExt(IDispatch*, BSTR, IUserTests**) NOT_USED() HRESULT
      GetScript(LONG, VARIANT*) NOT_USED() HRESULT EditScript(BSTR, IDispatch*, VARIANT_BOOL*)
          NOT_USED() HRESULT GetScriptDispatchExt(VARIANT, IScriptObject**) NOT_USED() HRESULT
      ExecuteScriptProgId(BSTR, VARIANT, VARIANT*)
          NOT_USED() std::vector<std::pair<LONG, LONG>> Ran;  // script id, module id
  // When WhileRunning is empty it is skipped, so a test that sets nothing just records the run.
  std::function<void()> WhileRunning;
};
#undef NOT_USED

// The host program: its utility folder, its tree storage, and one folder action.
class TestHost : public ComObject<TestHost, IDBClientClient4> {
 public:
  HRESULT get_DBServerHost(BSTR* Value) override { return *Value = AllocBstr(u""), S_OK; }
  HRESULT put_DBServerHost(BSTR) override { return S_OK; }
  // Name and key are read from fields, so a test can change them before the window asks for its
  // root folder.
  HRESULT get_UtlFolderName(BSTR* Value) override { return *Value = AllocBstr(UtilityName), S_OK; }
  HRESULT get_UtlFolderId(BSTR* Value) override { return *Value = AllocBstr(UtilityKey), S_OK; }
  HRESULT get_UserData(VARIANT* Value) override { return VariantInit(Value), S_OK; }
  HRESULT get_HESettings(LONG_PTR* Value) override { return *Value = 0, S_OK; }
  HRESULT get_HEClipboard(LONG_PTR* Value) override { return *Value = 0, S_OK; }
  // Close only counts the calls, so a test can see that the window asked the host to close instead
  // of closing itself.
  HRESULT Close() override { return ++Closes, S_OK; }
  HRESULT get_Storage(IDispatch** Value) override {
    // Storage goes out through the IDispatch** parameter, cast to the IArborData** that CopyTo
    // takes.
    return Storage.CopyTo(reinterpret_cast<IArborData**>(Value));
  }
  HRESULT get_UserActions(IDispatch** Value) override {
    // UserActions and Engine are null unless a test sets them, so by default the host hands out no
    // user actions and no script engine.
    return ComPtr<IDispatch>(UserActions).CopyTo(Value);
  }
  HRESULT get_ScriptEngine(IDispatch** Value) override {
    return ComPtr<IDispatch>(Engine).CopyTo(Value);
  }
  HRESULT get_AliasName(BSTR* Value) override { return *Value = AllocBstr(u"main"), S_OK; }
  HRESULT get_HDDInfo(IDispatch** Value) override { return *Value = nullptr, S_OK; }
  HRESULT get_HDDFolderName(BSTR* Value) override { return *Value = AllocBstr(u""), S_OK; }
  HRESULT get_ResourceSearches(IDispatch** Value) override { return *Value = nullptr, S_OK; }
  // Only DAT_FOLDER gets the one action; every other target gets an empty collection, so no other
  // kind of menu shows a host action.
  HRESULT GetActions(LONG ATarget, IDispatch** Value) override {
    ComPtr<IVBCollection> actions = CoVBCollection::Create();
    if (ATarget == DAT_FOLDER)
      OleCheck(actions->Add(OleVariant(static_cast<IDispatch*>(Action.Get()))));
    return actions.CopyTo(reinterpret_cast<IVBCollection**>(Value));
  }

  std::u16string UtilityName = u"Utility A";
  std::u16string UtilityKey = u"UTL-A";
  int Closes = 0;
  ComPtr<IArborData> Storage = CoArborData::Create();
  // Id 7 and the text "Mark the drive"; a test finds the menu item by that text.
  ComPtr<TestAction> Action = MakeComObject<TestAction>(7, u"Mark the drive");
  ComPtr<TestUserTests> UserActions;
  ComPtr<TestScriptEngine> Engine;
};

// Bytes wraps raw bytes in the variant form that put_Data takes.
OleVariant Bytes(const std::string& bytes) {
  return OleVariant::FromBytes(bytes.data(), bytes.size());
}

// Texts reads one column of the top-level items, in the order the view shows them.
QStringList Texts(QTreeWidget* view, int column = 0) {
  QStringList texts;
  for (int i = 0; i < view->topLevelItemCount(); ++i) texts << view->topLevelItem(i)->text(column);
  return texts;
}
QStringList ChildTexts(QTreeWidgetItem* node) {
  QStringList texts;
  // A null node gives an empty list, so a missing node shows up as a failed comparison and not as
  // a crash.
  for (int i = 0; node && i < node->childCount(); ++i) texts << node->child(i)->text(0);
  return texts;
}
// When no child has the text, Child adds a test failure and returns null. Node and ChildTexts
// accept null, so a test goes on to its next checks.
QTreeWidgetItem* Child(QTreeWidgetItem* node, const QString& text) {
  for (int i = 0; node && i < node->childCount(); ++i)
    if (node->child(i)->text(0) == text) return node->child(i);
  ADD_FAILURE() << "no node " << text.toStdString();
  return nullptr;
}

// Answers the next file dialog with the file, noting the name it proposed; then `next` runs.
void ChooseFile(const QString& file, QString* proposed = nullptr, std::function<void()> next = {}) {
  // [=] copies the file name, the pointer and next into the handler, which runs after ChooseFile
  // has returned.
  OnNextModal([=](QDialog& dialog) {
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    ASSERT_NE(files, nullptr);
    // Read before selectFile, the selection is still the name the window proposed.
    if (proposed) *proposed = files->selectedFiles().value(0);
    // next runs before the dialog is accepted, so it can register a handler for a message that the
    // chosen file will bring.
    if (next) next();
    files->selectFile(file);
    dialog.accept();  // the file dialog checks the choice first
  });
}

class DBWizard : public ::testing::Test {
 protected:
  void SetUp() override {
    // This builds the same tree as the commands test, but through the database interfaces. Each
    // helper saves once.
    Db = OpenStorageDatabase(FFolder / "resources.kdb");
    // Utility A / Family 1 / Drive 1 (ROM, RAM), Drive 2 (ROM); Family 2 / Drive 3 (RAM, ROM)
    ComPtr<IDispatch> utility;
    OleCheck(Db->CreateFolder(BStr(u"Utility A").Get(), BStr(u"UTL-A").Get(), &utility));
    Utility = AsFolder(utility.Get());
    Family1 = Folder(Utility.Get(), u"Family 1");
    Family2 = Folder(Utility.Get(), u"Family 2");
    Drive1 = Folder(Family1.Get(), u"Drive 1");
    Drive2 = Folder(Family1.Get(), u"Drive 2");
    Drive3 = Folder(Family2.Get(), u"Drive 3");
    Rom1 = Module(Drive1.Get(), u"ROM", 3, std::string(4096, 'r'), 8);
    Ram1 = Module(Drive1.Get(), u"RAM", 2, std::string(1500, 'm'), 8);
    // Drive 2's ROM is made without keeping its id; tests reach it only through the tree.
    Module(Drive2.Get(), u"ROM", 3, std::string(512, 'q'), 9);
    Ram3 = Module(Drive3.Get(), u"RAM", 2, std::string(1500, 'm'), 9);
    Rom3 = Module(Drive3.Get(), u"ROM", 3, std::string(4000, 's'), 8);
    // The host is made new for each test, so Closes, the action's record and the storage start
    // fresh.
    Host = MakeComObject<TestHost>();
  }
  void TearDown() override {
    // The window is destroyed before the database it uses is closed.
    Window.reset();
    if (Db) Db->Close();
    Db = nullptr;
  }

  // NewFolder gives an unsaved folder, and Save writes it only after the name is set.
  static ComPtr<IDataFolder> Folder(IDataFolder* parent, const char16_t* name) {
    ComPtr<IDispatch> created;
    OleCheck(parent->NewFolder(&created));
    ComPtr<IDataFolder> folder = AsFolder(created.Get());
    OleCheck(folder->put_Name(BStr(name).Get()));
    OleCheck(folder->Save());
    return folder;
  }
  // Heads is the only profile entry, so it is the one name the comparison tests can share.
  static qint32 Module(IDataFolder* folder, const char16_t* name, LONG kind,
                       const std::string& data, int heads) {
    ComPtr<IDispatch> created;
    OleCheck(folder->NewModule(&created));
    ComPtr<IDataModule> module = AsModule(created.Get());
    OleCheck(module->put_Name(BStr(name).Get()));
    OleCheck(module->put_Kind(kind));
    OleCheck(module->put_Data(Bytes(data)));
    ComPtr<IDispatch> table;
    OleCheck(module->get_Profile(&table));
    OleCheck(table.As<IVBTable>()->SetEntry(BStr(u"Heads").Get(), OleVariant(heads)));
    OleCheck(module->Save());
    return ModuleId(*module);
  }

  // The embedded window at the host's utility folder, shown and active.
  TfrmDBWizard2& Open(const std::u16string& key = u"UTL-A") {
    // Each call replaces the window; resetting the unique_ptr destroys the previous one.
    Window = std::make_unique<TfrmDBWizard2>(nullptr, nullptr, Db.Get(), Host.Get(), Host.Get());
    // An empty key opens the whole database as the root.
    Window->SetRootFolder(key);
    Window->resize(900, 560);
    Window->show();
    // The window is made active so that commands which follow the focus behave as they do for a
    // user.
    QApplication::setActiveWindow(Window.get());
    return *Window;
  }
  QTreeWidgetItem* Root() const { return Window->Tree()->topLevelItem(0); }
  QTreeWidgetItem* Node(const QString& family, const QString& drive = {}) {
    // The family is expanded first so that its drive nodes are in the tree before Child looks for
    // them.
    QTreeWidgetItem* node = Child(Root(), family);
    if (!drive.isEmpty() && node) {
      node->setExpanded(true);
      node = Child(node, drive);
    }
    return node;
  }
  // Selects a node as the user does; the list follows after the tree's delay.
  void SelectAndWait(QTreeWidgetItem* node, const QStringList& modules) {
    // The current item is set and the focus is given, as a click would. The list follows only
    // after a delay, so the event loop runs until its texts match, and a timeout shows up in the
    // check after it.
    Window->Tree()->setCurrentItem(node);
    Window->FocusOn(Window->Tree());
    ProcessEventsUntil([&] { return Texts(Window->List()) == modules; });
    EXPECT_EQ(Texts(Window->List()), modules);
  }
  // Enabled looks the action up by name; each test's expectations are written as these names.
  bool Enabled(const char* action) const { return Window->Action(action)->isEnabled(); }

  TempFolder FTemp;
  const fs::path FFolder{FTemp.Path()};
  ComPtr<IDatabase> Db;
  ComPtr<IDataFolder> Utility, Family1, Family2, Drive1, Drive2, Drive3;
  qint32 Rom1 = 0, Ram1 = 0, Ram3 = 0, Rom3 = 0;
  ComPtr<TestHost> Host;
  std::unique_ptr<TfrmDBWizard2> Window;
};

TEST_F(DBWizard, BrowsesTheUtilityFolderAndListsTheModulesOfTheSelectedDrive) {
  TfrmDBWizard2& window = Open();
  EXPECT_EQ(window.windowTitle(), "Kestrel database");
  EXPECT_EQ(Root()->text(0), "Utility A");
  EXPECT_EQ(ChildTexts(Root()), QStringList({"Family 1", "Family 2"}));
  QTreeWidgetItem* family = Node("Family 1");
  family->setExpanded(true);
  EXPECT_EQ(ChildTexts(family), QStringList({"Drive 1", "Drive 2"}));
  SelectAndWait(Node("Family 1", "Drive 1"), {"RAM", "ROM"});
  // Column 1 holds the size in bytes and column 2 a date; modules come in RAM, ROM order.
  EXPECT_EQ(Texts(window.List(), 1), QStringList({"1500", "4096"}));
  EXPECT_FALSE(window.List()->topLevelItem(0)->text(2).isEmpty());
  EXPECT_EQ(window.List()->headerItem()->text(3), "Modified");
  SaveScreenshot(window, "DBWizard2Browse");

  // The whole database: the root shows the database file.
  Open(u"");
  EXPECT_EQ(Root()->text(0).toStdString(), (FFolder / "resources.kdb").string());
  EXPECT_EQ(ChildTexts(Root()), QStringList({"Utility A"}));
}

// The window opens with its root selected, and the commands are the root's at once, also
// before the host has given it the focus.
TEST_F(DBWizard, OpensWithTheRootsCommands) {
  // The window is neither shown nor active here, and its command states must already be the
  // root's.
  Window = std::make_unique<TfrmDBWizard2>(nullptr, nullptr, Db.Get(), Host.Get(), Host.Get());
  Window->SetRootFolder(u"UTL-A");
  ASSERT_EQ(Window->Tree()->currentItem(), Root());
  // At the root, commands that add below it or report on it are on. Those needing a parent, such
  // as adding a sibling or deleting, are off, and so is importing files.
  for (const char* action : {"actEditAddChild", "actReport"})
    EXPECT_TRUE(Enabled(action)) << action;
  for (const char* action : {"actEditAdd", "actEditDelete", "actEditImportFiles"})
    EXPECT_FALSE(Enabled(action)) << action;
  Window->resize(900, 560);
  Window->show();
  SaveScreenshot(*Window, "DBWizard2AtOpen");
}

TEST_F(DBWizard, AMissingRootFolderIsCreatedWithTheHostsNameAndKey) {
  Host->UtilityName = u"Utility B";
  Host->UtilityKey = u"UTL-B";
  // No folder has UTL-NONE. A folder is made with the host's name and key, and the root node's
  // data is the new folder's id.
  Open(u"UTL-NONE");
  EXPECT_EQ(Root()->text(0), "Utility B");
  ComPtr<IDispatch> created;
  OleCheck(Db->FindFolder(BStr(u"UTL-B").Get(), &created));
  ASSERT_TRUE(created);
  EXPECT_EQ(FolderId(*AsFolder(created.Get())), TreeNodeData(Root()));
}

TEST_F(DBWizard, FolderCommandsCreateRenameAndDeleteFolders) {
  TfrmDBWizard2& window = Open();
  // Family 1 holds no modules, so the wait is for an empty list.
  SelectAndWait(Node("Family 1"), {});
  // A child folder under Family 1.
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Child folder creation");
    Child<QLineEdit>(dialog, "edName")->setText("Drive 9");
    Click(dialog, "btOk");
  });
  // The folder is added below the selected node, and the new node becomes current.
  window.Action("actEditAddChild")->trigger();
  ASSERT_EQ(window.Tree()->currentItem()->text(0), "Drive 9");
  EXPECT_EQ(ChildTexts(Node("Family 1")), QStringList({"Drive 1", "Drive 2", "Drive 9"}));
  EXPECT_EQ(FolderName(*DBFolderById(*Db, TreeNodeData(window.Tree()->currentItem()))), u"Drive 9");

  // A sibling of it, then renamed.
  window.FocusOn(window.Tree());
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Folder creation");
    Child<QLineEdit>(dialog, "edName")->setText("Drive 10");
    Click(dialog, "btOk");
  });
  window.Action("actEditAdd")->trigger();
  EXPECT_EQ(ChildTexts(Node("Family 1")),
            QStringList({"Drive 1", "Drive 2", "Drive 9", "Drive 10"}));
  // The rename dialog starts with the current name in edName.
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(Child<QLineEdit>(dialog, "edName")->text(), "Drive 10");
    Child<QLineEdit>(dialog, "edName")->setText("Drive X");
    Click(dialog, "btOk");
  });
  window.Action("actEditEdit")->trigger();
  const qint32 renamed = TreeNodeData(window.Tree()->currentItem());
  EXPECT_EQ(FolderName(*DBFolderById(*Db, renamed)), u"Drive X");

  // Deleted after the confirmation; No keeps it.
  AnswerMessage("mbNo");
  window.Action("actEditDelete")->trigger();
  EXPECT_EQ(ChildTexts(Node("Family 1")).size(), 4);
  QString question;
  AnswerMessage("mbYes", &question);
  window.Action("actEditDelete")->trigger();
  // The question quotes the folder's name.
  EXPECT_EQ(question, "Do you really want to delete the folder \"Drive X\"");
  EXPECT_EQ(ChildTexts(Node("Family 1")), QStringList({"Drive 1", "Drive 2", "Drive 9"}));
}

// A folder named with 3,000 characters: the delete question fits the screen with its Yes and No
// on it, and names the folder shortened; the whole question stays in the dialog.
TEST_F(DBWizard, TheDeleteQuestionOfAFolderWithAVeryLongNameFitsTheScreen) {
  const std::u16string name = u"Loop " + std::u16string(3000, u'B');
  Folder(Family1.Get(), name.c_str());
  TfrmDBWizard2& window = Open();
  Node("Family 1")->setExpanded(true);
  SelectAndWait(Node("Family 1", Q(name)), {});
  QString shown, whole;
  OnNextModal([&](QDialog& dialog) {
    SaveScreenshot(dialog, "DBWizard2DeleteLongName");
    shown = Child<QLabel>(dialog, "Message")->text();
    // The label shows a shortened question, while FullText keeps the whole text with the full
    // name.
    whole = static_cast<TMessageForm&>(dialog).FullText();
    EXPECT_TRUE(Child<QPushButton>(dialog, "mbNo")->isDefault()) << "Enter keeps the folder";
    Click(dialog, "mbNo");
  });
  window.Action("actEditDelete")->trigger();
  // The shown text begins like the full question but stays under 300 characters.
  EXPECT_TRUE(shown.startsWith("Do you really want to delete the folder \"Loop BBB"));
  EXPECT_LT(shown.size(), 300);
  EXPECT_EQ(whole, "Do you really want to delete the folder \"" + Q(name) + "\"");
  EXPECT_EQ(ChildTexts(Node("Family 1")).size(), 3) << "No keeps the folder";
}

TEST_F(DBWizard, DeletingRecursivelyRemovesModulesSubfoldersAndTheFolderAfterTwoYes) {
  TfrmDBWizard2& window = Open();
  SelectAndWait(Node("Family 1"), {});
  // The first confirmation is clicked here; the AnswerMessage set up beside it answers the second
  // confirmation with No.
  OnNextModal([&](QDialog& dialog) {
    Click(dialog, "mbYes");
    AnswerMessage("mbNo");  // the second question
  });
  window.Action("actDeleteRecursive")->trigger();
  // Family 1 stays after the second No.
  EXPECT_EQ(ChildTexts(Root()).size(), 2) << "one Yes is not enough";

  // The focus returns to the tree so that actDeleteRecursive acts on the selected folder again.
  window.FocusOn(window.Tree());
  QString second;
  OnNextModal([&](QDialog& dialog) {
    Click(dialog, "mbYes");
    AnswerMessage("mbYes", &second);
  });
  window.Action("actDeleteRecursive")->trigger();
  EXPECT_EQ(second, "Do you confirm the folder \"Family 1\" deletion?");
  EXPECT_EQ(ChildTexts(Root()), QStringList({"Family 2"}));
  // FailureOf confirms the database no longer has Rom1 or Drive 2, so the subfolders and their
  // modules were deleted too.
  EXPECT_NE(FailureOf([&] { DBModuleById(*Db, Rom1); }), "(no failure)");
  EXPECT_NE(FailureOf([&] { DBFolderById(*Db, FolderId(*Drive2)); }), "(no failure)");
}

TEST_F(DBWizard, DeletingAModuleOrWithTheBoxAllModulesOfItsFolder) {
  TfrmDBWizard2& window = Open();
  SelectAndWait(Node("Family 1", "Drive 1"), {"RAM", "ROM"});
  // A module is current and the list has the focus, so actEditDelete deletes the module and not
  // the folder.
  window.List()->setCurrentItem(window.List()->topLevelItem(0));
  window.FocusOn(window.List());
  QString question;
  AnswerMessage("mbYes", &question);
  window.Action("actEditDelete")->trigger();
  EXPECT_EQ(question, "Do you really want to delete the module \"RAM\"");
  EXPECT_EQ(Texts(window.List()), QStringList({"ROM"}));
  EXPECT_NE(FailureOf([&] { DBModuleById(*Db, Ram1); }), "(no failure)");

  SelectAndWait(Node("Family 2", "Drive 3"), {"RAM", "ROM"});
  window.List()->setCurrentItem(window.List()->topLevelItem(0));
  window.FocusOn(window.List());
  QString warning;
  OnNextModal([&](QDialog& dialog) {
    // Ticking the dialog's check box extends the delete to every module of the folder, and a
    // second warning follows.
    dialog.findChild<QCheckBox*>()->setChecked(true);
    Click(dialog, "mbYes");
    AnswerMessage("mbYes", &warning);
  });
  window.Action("actEditDelete")->trigger();
  EXPECT_EQ(
      warning,
      "All data in the folder \"Drive 3\" will be lost!\nDo you really want to delete all data?");
  EXPECT_EQ(window.List()->topLevelItemCount(), 0);
  // Every module is gone from the list and from the database, while Drive 3 itself stays.
  EXPECT_TRUE(FolderModules(*Drive3).empty());
}

TEST_F(DBWizard, GoesToModulesAndFoldersAndRefreshKeepsThePlace) {
  TfrmDBWizard2& window = Open();
  // GotoModule selects the module's folder in the tree and the module in the list.
  window.GotoModule(Rom3);
  EXPECT_EQ(window.Tree()->currentItem()->text(0), "Drive 3");
  EXPECT_EQ(window.SelectedModuleId(), Rom3);
  window.GotoFolder(FolderId(*Drive2));
  EXPECT_EQ(window.Tree()->currentItem()->text(0), "Drive 2");
  EXPECT_EQ(Texts(window.List()), QStringList({"ROM"}));

  // A folder made behind the window's back shows after a refresh; the selection stays.
  Folder(Family2.Get(), u"Drive 4");
  window.GotoModule(Ram3);
  window.Refresh();
  EXPECT_EQ(window.SelectedModuleId(), Ram3);
  EXPECT_EQ(ChildTexts(Node("Family 2")), QStringList({"Drive 3", "Drive 4"}));
  // An unknown id fails with a message and does not pass silently.
  EXPECT_EQ(FailureOf([&] { window.GotoModule(999999); }).empty(), false);
}

TEST_F(DBWizard, FoldersAreDraggedOnlyOntoOtherFoldersOfTheDragLevel) {
  TfrmDBWizard2& window = Open();
  QTreeWidgetItem* drive1 = Node("Family 1", "Drive 1");
  QTreeWidgetItem* family1 = Node("Family 1");
  QTreeWidgetItem* family2 = Node("Family 2");
  // With the utility as root, DragLevel is 1. Targets are the nodes one level below the root, the
  // families, and only their children move.
  EXPECT_EQ(window.DragLevel(), 1);
  EXPECT_FALSE(window.CanDropFolder(drive1, family1)) << "its own parent";
  EXPECT_FALSE(window.CanDropFolder(drive1, drive1));
  EXPECT_FALSE(window.CanDropFolder(family1, family2)) << "a family is not at the dragged level";
  EXPECT_FALSE(window.CanDropFolder(drive1, Root()));
  EXPECT_TRUE(window.CanDropFolder(drive1, family2));
  // The move reaches the database as well. The moved node becomes current, and its folder path
  // ends at the new parent.
  window.MoveFolderNode(drive1, family2);
  EXPECT_EQ(window.Tree()->currentItem()->text(0), "Drive 1");
  EXPECT_EQ(window.Tree()->currentItem()->parent(), family2);
  EXPECT_EQ(FolderPath(*DBFolderById(*Db, FolderId(*Drive1))).back(), FolderId(*Family2));

  // A target never opened shows all its folders, the moved one among them.
  EXPECT_EQ(ChildTexts(family2), QStringList({"Drive 1", "Drive 3"}));
  EXPECT_TRUE(family2->isExpanded());
  window.MoveFolderNode(Node("Family 1", "Drive 2"), family2);
  // The moved node is appended after the others and not sorted in.
  EXPECT_EQ(ChildTexts(family2), QStringList({"Drive 1", "Drive 3", "Drive 2"}));
  EXPECT_EQ(FolderPath(*DBFolderById(*Db, FolderId(*Drive2))).back(), FolderId(*Family2));
}

TEST_F(DBWizard, CommandsFollowTheFocusTheSelectionAndTheBusyFlag) {
  TfrmDBWizard2& window = Open();
  SelectAndWait(Root(), {});
  // Each row names an action with its state at the root and its state at a drive.
  struct Expectation {
    const char* action;
    bool rootSelected;
    bool driveSelected;
  } expectations[] = {
      {"actEditAdd", false, true},         {"actEditAddChild", true, true},
      {"actEditEdit", false, true},        {"actEditDelete", false, true},
      {"actDeleteRecursive", false, true}, {"actReport", true, true},
      {"actCMPSelect1", false, true},      {"actExportAddFolder", true, true},
      {"actRefresh", true, true},          {"actCMPCompareFld", false, false},
      {"actExportPerform", false, false},
  };
  // The compare and perform-export commands stay off in both places: nothing has been chosen for
  // comparison and nothing listed for export.
  for (const Expectation& e : expectations)
    EXPECT_EQ(Enabled(e.action), e.rootSelected) << e.action << " at the root";
  SelectAndWait(Node("Family 1", "Drive 1"), {"RAM", "ROM"});
  for (const Expectation& e : expectations)
    EXPECT_EQ(Enabled(e.action), e.driveSelected) << e.action << " at a drive";
  EXPECT_TRUE(Enabled("actEditViewAsList"));

  // The module list with the focus: the folder commands go, the module ones come.
  window.FocusOn(window.List());
  window.List()->setCurrentItem(nullptr);
  EXPECT_FALSE(Enabled("actEditAddChild"));
  EXPECT_FALSE(Enabled("actDeleteRecursive"));
  EXPECT_FALSE(Enabled("actEditDelete")) << "nothing selected";
  window.List()->setCurrentItem(window.List()->topLevelItem(0));
  EXPECT_TRUE(Enabled("actEditDelete"));
}

TEST_F(DBWizard, TheExportListHoldsNoFolderBelowAnotherListedOne) {
  TfrmDBWizard2& window = Open();
  window.AddFolderToExportList(FolderId(*Drive1), 1);
  window.AddFolderToExportList(FolderId(*Drive3), 1);
  EXPECT_EQ(Texts(window.ExportList()),
            QStringList({Q(FolderFullName(*Drive1)), Q(FolderFullName(*Drive3))}));
  EXPECT_TRUE(Window->findChild<QWidget*>("pnExport")->isVisible());
  // Family 1 covers Drive 1, which leaves the list, and Family 1 is appended after Drive 3.
  window.AddFolderToExportList(FolderId(*Family1), 10);
  EXPECT_EQ(Texts(window.ExportList()),
            QStringList({Q(FolderFullName(*Drive3)), Q(FolderFullName(*Family1))}));
  // Drive 2 is below the listed Family 1, so nothing is added and Family 1 becomes current.
  window.AddFolderToExportList(FolderId(*Drive2), 1);
  EXPECT_EQ(window.ExportList()->topLevelItemCount(), 2) << "its family is listed";
  EXPECT_EQ(window.ExportList()->currentItem()->text(0), Q(FolderFullName(*Family1)));
  EXPECT_TRUE(Enabled("actExportDelFolder"));
  SaveScreenshot(window, "DBWizard2ExportList");
  // Id 0, the whole database, covers every folder and is left as the single entry.
  window.AddFolderToExportList(0, 0);
  EXPECT_EQ(window.ExportList()->topLevelItemCount(), 1) << "the whole database stands alone";
  // Delete removes the current entry, the only one left.
  window.Action("actExportDelFolder")->trigger();
  EXPECT_EQ(window.ExportList()->topLevelItemCount(), 0);
}

TEST_F(DBWizard, ComparisonFoldersArePairedByNameOrByProfileValues) {
  TfrmDBWizard2& window = Open();
  SelectAndWait(Node("Family 1", "Drive 1"), {"RAM", "ROM"});
  // The same folder as first and second keeps only the last role, so the first becomes -1 and
  // compare stays off.
  window.Action("actCMPSelect1")->trigger();
  window.Action("actCMPSelect2")->trigger();
  EXPECT_EQ(window.CompareFolderId(0), -1) << "the same folder keeps only the last role";
  EXPECT_EQ(window.CompareFolderId(1), FolderId(*Drive1));
  EXPECT_FALSE(Enabled("actCMPCompareFld"));
  window.Action("actCMPSelect1")->trigger();
  SelectAndWait(Node("Family 2", "Drive 3"), {"RAM", "ROM"});
  window.Action("actCMPSelect2")->trigger();
  EXPECT_EQ(window.CompareFolderId(0), FolderId(*Drive1));
  EXPECT_EQ(window.CompareFolderId(1), FolderId(*Drive3));
  SaveScreenshot(window, "DBWizard2CompareFolders");
  // Reloading the tree keeps the marks; a chosen folder that goes takes its mark along.
  window.Refresh();
  Node("Family 1")->setExpanded(false);
  Node("Family 1")->setExpanded(true);
  EXPECT_TRUE(Enabled("actCMPCompareFld"));

  // The window's pairing uses the two chosen folders and gives the same results as the commands
  // test.
  const std::vector<TModulePair> byName = window.FolderPairsByName();
  ASSERT_EQ(byName.size(), 2u);  // the server lists modules by name
  EXPECT_EQ(byName[0].First.Id, Ram1);
  EXPECT_EQ(byName[0].Second.Id, Ram3);
  EXPECT_EQ(byName[1].First.Id, Rom1);
  EXPECT_EQ(byName[1].Second.Id, Rom3);
  EXPECT_EQ(window.SharedProfileNames(), std::vector<std::u16string>{u"Heads"});
  // Heads: RAM 8, ROM 8 in Drive 1; RAM 9, ROM 8 in Drive 3.
  const std::vector<TModulePair> byHeads = window.FolderPairsByProfile({u"Heads"});
  ASSERT_EQ(byHeads.size(), 2u);
  EXPECT_EQ(byHeads[0].Second.Id, Rom3);
  EXPECT_EQ(byHeads[1].Second.Id, Rom3);
  const std::vector<TModulePair> byNothing = window.FolderPairsByProfile({});
  ASSERT_EQ(byNothing.size(), 2u);
  EXPECT_EQ(byNothing[1].Second.Id, Ram3) << "empty keys pair with the first module";

  // Deleting Family 2 takes Drive 3, the second chosen folder, with it. Compare goes off and stays
  // off after a refresh.
  window.Tree()->setCurrentItem(Node("Family 2"));
  window.FocusOn(window.Tree());
  OnNextModal([&](QDialog& dialog) {
    Click(dialog, "mbYes");
    AnswerMessage("mbYes");
  });
  window.Action("actDeleteRecursive")->trigger();
  EXPECT_FALSE(Enabled("actCMPCompareFld"));
  window.Refresh();
  EXPECT_FALSE(Enabled("actCMPCompareFld"));
}

TEST_F(DBWizard, FoundModulesAreListedAndOneThatCannotBeShownNamesItsFault) {
  TfrmDBWizard2& window = Open();
  ComPtr<IVBCollection> found = CoVBCollection::Create();
  const OleVariant date = OleVariant::Date(46000.5);
  // In each nine-element entry the first element is the module id, the second the name, the fourth
  // the size and the last the kind.
  OleCheck(found->Add(
      OleVariant::ArrayOf({OleVariant(Rom1), OleVariant("ROM"), OleVariant(0), OleVariant(4096),
                           date, date, OleVariant(0), OleVariant(0), OleVariant(3)})));
  // Id 77 is not in the database and kind 12 gives no row of its own, so the row reads "Wrong
  // Module kind (12)" instead of the name.
  OleCheck(found->Add(
      OleVariant::ArrayOf({OleVariant(77), OleVariant("Odd"), OleVariant(0), OleVariant(1), date,
                           date, OleVariant(0), OleVariant(0), OleVariant(12)})));
  // ShowFound opens the find panel and checks its toggle action.
  window.ShowFound(found.Get(), false);
  EXPECT_EQ(Texts(window.FoundList()), QStringList({"ROM", "Wrong Module kind (12)"}));
  EXPECT_TRUE(Window->findChild<QWidget*>("pnFind")->isVisible());
  EXPECT_TRUE(window.Action("actFindPanel")->isChecked());
  window.FoundList()->setCurrentItem(window.FoundList()->topLevelItem(0));
  ASSERT_TRUE(Enabled("actFindGotoModule"));
  // Going to Rom1 selects its folder, Drive 1, in the tree.
  window.Action("actFindGotoModule")->trigger();
  EXPECT_EQ(window.Tree()->currentItem()->text(0), "Drive 1");
  SaveScreenshot(window, "DBWizard2Found");

  // With the odd row removed, FoundListEntries reads only Rom1 from the database, giving its slash
  // path and its size.
  delete window.FoundList()->takeTopLevelItem(1);
  const std::vector<OleVariant> entries = window.FoundListEntries(true);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(ArrayElement(entries[0], 0).ToString(), "Drive 1/ROM");
  EXPECT_EQ(ArrayElement(entries[0], 2).ToInt(), 4096);
}

TEST_F(DBWizard, HostFolderActionsRunOnTheSelectedFolderAndCloseAsksTheHost) {
  TfrmDBWizard2& window = Open();
  SelectAndWait(Node("Family 2"), {});
  QAction* action = nullptr;
  // The host's item carries no object name, so it is found by its text among every menu of the
  // window.
  for (QMenu* menu : window.findChildren<QMenu*>())
    for (QAction* item : menu->actions())
      if (item->text() == "Mark the drive") action = item;
  ASSERT_NE(action, nullptr);
  // Perform receives the selected folder, Family 2.
  action->trigger();
  EXPECT_EQ(Host->Action->PerformedOn, u"Family 2");
  // actClose asks the host to close, which the host counts.
  window.Action("actClose")->trigger();
  EXPECT_EQ(Host->Closes, 1);
}

TEST_F(DBWizard, TheTreeWidthIsKeptInTheHostsStorage) {
  TfrmDBWizard2& window = Open();
  // The width is stored under the key and name the window reads. Calling SetRootFolder again
  // applies it to the tree.
  OleCheck(Host->Storage->SetValue(BStr(u"root\\ToolsSettings\\DBWiZard").Get(),
                                   BStr(u"TreeSize").Get(), OleVariant(333)));
  window.SetRootFolder(u"UTL-A");
  EXPECT_EQ(window.Tree()->width(), 333);
}

TEST_F(DBWizard, ThePickerReturnsTheChosenModuleAndOpensAtAFolderId) {
  TfrmDBMenuWizard2 picker(Db.Get(), Host.Get(), Host.Get());
  picker.SetRootFolder(u"UTL-A");
  // id goes in as the folder to open at and comes back as the chosen module's id.
  qint32 id = FolderId(*Drive3);
  OnNextModal([&](QDialog& dialog) {
    EXPECT_EQ(picker.Tree()->currentItem()->text(0), "Drive 3");
    // OK stays off until a module is current.
    EXPECT_FALSE(Child<QPushButton>(dialog, "btOk")->isEnabled());
    EXPECT_EQ(Child<QPushButton>(dialog, "btCancel")->text(), "Cancel");
    // Row 1 of Drive 3's list is ROM, because the list runs RAM, ROM.
    picker.List()->setCurrentItem(picker.List()->topLevelItem(1));
    EXPECT_TRUE(Child<QPushButton>(dialog, "btOk")->isEnabled());
    SaveScreenshot(dialog, "DBMenuWizard2");
    Click(dialog, "btOk");
  });
  ASSERT_TRUE(picker.SelectModule(id));
  EXPECT_EQ(id, Rom3);
  // The second run opens with Rom3 still current. Cancel returns false and leaves id as it was.
  OnNextModal([&](QDialog& dialog) {
    EXPECT_EQ(picker.SelectedModuleId(), Rom3);
    Click(dialog, "btCancel");
  });
  EXPECT_FALSE(picker.SelectModule(id));
  EXPECT_EQ(id, Rom3);
}

TEST_F(DBWizard, ExportingTheListProposesTheFoldersNamesAndImportBringsTheModulesBack) {
  TfrmDBWizard2& window = Open();
  window.AddFolderToExportList(FolderId(*Drive1), 1);
  window.AddFolderToExportList(FolderId(*Drive3), 1);
  const QString package = QString::fromStdString((FFolder / "drives.ksr").string());
  QString proposed, done;
  // The completion message comes only after the file is chosen, so its handler is registered from
  // within the file handler.
  ChooseFile(package, &proposed, [&] {
    OnMessage([&](QDialog& dialog) {
      done = Child<QLabel>(dialog, "Message")->text();
      Click(dialog, "mbOK");
    });
  });
  window.Action("actExportPerform")->trigger();
  // The proposed name joins the listed folder names with "_".
  EXPECT_EQ(QFileInfo(proposed).fileName(), "Drive 1_Drive 3.ksr");
  EXPECT_EQ(done, "Export complete.\nExport file \"" + package + "\" has been saved");
  ASSERT_TRUE(QFileInfo::exists(package));

  // The modules of Drive 1 go; importing the package brings them back.
  OleCheck(Db->DeleteModule(Rom1));
  OleCheck(Db->DeleteModule(Ram1));
  QString result;
  ChooseFile(package, nullptr, [&] {
    OnMessage([&](QDialog& dialog) {
      result = Child<QLabel>(dialog, "Message")->text();
      Click(dialog, "mbOK");
    });
  });
  // Importing brings both modules back into Drive 1 and rebuilds the tree with both families.
  window.Action("actImportPackage")->trigger();
  EXPECT_TRUE(result.startsWith("Import complete")) << result.toStdString();
  EXPECT_EQ(FolderModules(*Drive1).size(), 2u);
  EXPECT_EQ(ChildTexts(Root()), QStringList({"Family 1", "Family 2"})) << "the tree is rebuilt";
}

TEST_F(DBWizard, ABackupProposesAliasAndDateAndARestoreBringsTheDatabaseBack) {
  TfrmDBWizard2& window = Open();
  const QString backup = QString::fromStdString((FFolder / "main.gbk").string());
  QString proposed, done;
  ChooseFile(backup, &proposed, [&] {
    OnMessage([&](QDialog& dialog) {
      done = Child<QLabel>(dialog, "Message")->text();
      Click(dialog, "mbOK");
    });
  });
  window.Action("actDBBackup")->trigger();
  // The proposed name is the host's alias "main", an underscore and today's date, with ".gbk".
  EXPECT_EQ(QFileInfo(proposed).fileName(),
            QDate::currentDate().toString("'main_'yyyy-MM-dd'.gbk'"));
  EXPECT_EQ(done, "Backup complete.\nBackup file \"" + backup + "\" has been saved");
  ASSERT_TRUE(QFileInfo::exists(backup));

  // Family 3 is made after the backup, so a restore must remove it.
  Folder(Utility.Get(), u"Family 3");
  window.Refresh();
  EXPECT_EQ(ChildTexts(Root()).size(), 3);
  // The whole database is replaced: asked first, No the default and No keeps it.
  const QString database = QString::fromStdString((FFolder / "resources.kdb").string());
  QString question;
  ChooseFile(backup, nullptr, [&] {
    OnMessage([&](QDialog& dialog) {
      question = Child<QLabel>(dialog, "Message")->text();
      // No is the default button, so Enter keeps the database.
      EXPECT_TRUE(Child<QPushButton>(dialog, "mbNo")->isDefault());
      SaveScreenshot(dialog, "DBWizard2RestoreQuestion");
      Click(dialog, "mbNo");
    });
  });
  window.Action("actDBRestore")->trigger();
  // The question shows the backup file's modification time, formatted as day, month, year, hours
  // and minutes.
  EXPECT_EQ(question, "The whole database \"" + database + "\" will be replaced by the backup \"" +
                          backup + "\" of " +
                          QFileInfo(backup).lastModified().toString("dd.MM.yyyy HH:mm") +
                          ". Everything stored in the database since then will be lost.\nDo you "
                          "want to restore the database?");
  EXPECT_EQ(ChildTexts(Root()).size(), 3);

  QString restored;
  // Yes brings a completion message, whose handler is registered from within the question's
  // handler.
  ChooseFile(backup, nullptr, [&] {
    OnMessage([&](QDialog& dialog) {
      Click(dialog, "mbYes");
      OnMessage([&](QDialog& done) {
        restored = Child<QLabel>(done, "Message")->text();
        SaveScreenshot(done, "DBWizard2RestoreDone");
        Click(done, "mbOK");
      });
    });
  });
  window.Action("actDBRestore")->trigger();
  EXPECT_EQ(ChildTexts(Root()), QStringList({"Family 1", "Family 2"}));
  EXPECT_EQ(restored, "Restore complete.\nThe database \"" + database +
                          "\" has been restored from the backup \"" + backup + "\"");
  // After the restore the window is no longer busy.
  EXPECT_FALSE(window.Busy());
}

TEST_F(DBWizard, AFolderNeedsANameAndTheDialogStaysOpenUntilItHasOne) {
  TfrmDBWizard2& window = Open();
  SelectAndWait(Node("Family 1"), {});
  QString refusal;
  OnNextModal([&](QDialog& dialog) {
    // The refusal message is answered by AnswerMessage, set up before the click. The refused OK
    // leaves the dialog open, and the second OK, with a name, closes it.
    AnswerMessage("mbOK", &refusal);
    Click(dialog, "btOk");
    EXPECT_TRUE(dialog.isVisible());
    Child<QLineEdit>(dialog, "edName")->setText("Drive 9");
    Click(dialog, "btOk");
  });
  window.Action("actEditAddChild")->trigger();
  EXPECT_EQ(refusal, "A folder needs a name. Enter the folder name.");
  EXPECT_EQ(ChildTexts(Node("Family 1")), QStringList({"Drive 1", "Drive 2", "Drive 9"}));

  // Renamed to blanks: refused; Cancel keeps the name.
  window.FocusOn(window.Tree());
  OnNextModal([&](QDialog& dialog) {
    // A name of only blanks is refused like an empty one.
    Child<QLineEdit>(dialog, "edName")->setText("   ");
    AnswerMessage("mbOK");
    Click(dialog, "btOk");
    EXPECT_TRUE(dialog.isVisible());
    // Cancel closes the dialog without renaming, so Drive 9 keeps its name.
    Click(dialog, "btCancel");
  });
  window.Action("actEditEdit")->trigger();
  EXPECT_EQ(window.Tree()->currentItem()->text(0), "Drive 9");
  EXPECT_EQ(FolderName(*DBFolderById(*Db, TreeNodeData(window.Tree()->currentItem()))), u"Drive 9");
}

// The database refuses the new module once (a trigger stands in for an engine's refusal): the
// editor stays open with what was typed and says why in the user's words; the next OK stores it.
TEST_F(DBWizard, AModuleTheDatabaseRefusesKeepsTheEditorOpenWithWhatWasTyped) {
  TfrmDBWizard2& window = Open();
  const QString file = QString::fromStdString((FFolder / "resources.kdb").string());
  // The same SQLite file is opened through a second, named Qt connection. The inner scope ends
  // side and query before removeDatabase, since Qt wants no QSqlDatabase object still referring to
  // a connection when it is removed.
  const auto onTheSide = [&](const QString& sql) {
    {
      QSqlDatabase side = QSqlDatabase::addDatabase("QSQLITE", "refuser");
      side.setDatabaseName(file);
      ASSERT_TRUE(side.open());
      QSqlQuery query(side);
      ASSERT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
      side.close();
    }
    QSqlDatabase::removeDatabase("refuser");
  };
  // Every insert into modules now aborts with a constraint-style message, so the first OK fails.
  onTheSide(
      "CREATE TRIGGER refuse BEFORE INSERT ON modules BEGIN"
      " SELECT RAISE(ABORT, 'NOT NULL constraint failed: modules.data'); END");
  SelectAndWait(Node("Family 1", "Drive 2"), {"ROM"});
  window.FocusOn(window.List());
  QString refusal;
  OnNextModal([&](QDialog& editor) {
    Child<QLineEdit>(editor, "edName")->setText("Notes");
    Child<QComboBox>(editor, "cbKind")->setCurrentIndex(6);
    Child<QPlainTextEdit>(editor, "meText")->setPlainText("first line");
    // The refusal's handler is registered inside the editor's handler, before the OK that brings
    // it.
    OnNextModal([&](QDialog& message) {
      refusal = Child<QLabel>(message, "Message")->text();
      SaveScreenshot(message, "DBWizard2ModuleRefused");
      Click(message, "mbOK");
    });
    Click(editor, "btOk");
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(Child<QLineEdit>(editor, "edName")->text(), "Notes");
    EXPECT_EQ(Child<QPlainTextEdit>(editor, "meText")->toPlainText(), "first line");
    // The trigger is dropped while the editor is still open, so the second OK stores the module.
    onTheSide("DROP TRIGGER refuse");
    Click(editor, "btOk");
  });
  window.Action("actEditAdd")->trigger();
  EXPECT_TRUE(refusal.startsWith("The module \"Notes\" cannot be saved.\n"))
      << refusal.toStdString();
  // The message uses the user's words; the database's own wording stays out of it.
  EXPECT_FALSE(refusal.contains("modules.data")) << refusal.toStdString();
  EXPECT_FALSE(refusal.contains("constraint")) << refusal.toStdString();
  // The stored module is appended after ROM in the list.
  EXPECT_EQ(Texts(window.List()), QStringList({"ROM", "Notes"}));
  EXPECT_EQ(FolderModules(*Drive2).size(), 2u);
}

TEST_F(DBWizard, AModuleIsEditedInTheModuleEditorAndTheListFollows) {
  TfrmDBWizard2& window = Open();
  SelectAndWait(Node("Family 1", "Drive 1"), {"RAM", "ROM"});
  // Row 1 is ROM, that is Rom1.
  window.List()->setCurrentItem(window.List()->topLevelItem(1));
  window.FocusOn(window.List());
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Module editing");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edName")->text(), "ROM");
    Child<QLineEdit>(dialog, "edName")->setText("ROM v2");
    Click(dialog, "btOk");
  });
  window.Action("actEditEdit")->trigger();
  // The list row is renamed in place, and the database has the new name.
  EXPECT_EQ(window.List()->topLevelItem(1)->text(0), "ROM v2");
  EXPECT_EQ(ModuleName(*DBModuleById(*Db, Rom1)), u"ROM v2");
}

TEST_F(DBWizard, FoldersAreComparedPairByPairInTheResultPage) {
  TfrmDBWizard2& window = Open();
  SelectAndWait(Node("Family 1", "Drive 1"), {"RAM", "ROM"});
  window.Action("actCMPSelect1")->trigger();
  SelectAndWait(Node("Family 2", "Drive 3"), {"RAM", "ROM"});
  window.Action("actCMPSelect2")->trigger();
  OnNextModal([](QDialog& dialog) {
    auto* pairs = Child<QTreeWidget>(dialog, "lvPairs");
    // The label puts the pair's role number before the folder name.
    EXPECT_EQ(Child<QLabel>(dialog, "lbFirst")->text(), "(1) Drive 1");
    ASSERT_EQ(pairs->topLevelItemCount(), 2);
    // Sizes are shown with a space as thousands separator. Equal values show once; different ones
    // show as first and second joined by "--".
    EXPECT_EQ(pairs->topLevelItem(0)->text(2), "1 500") << "equal sizes show once";
    EXPECT_TRUE(pairs->topLevelItem(0)->icon(0).isNull());
    EXPECT_EQ(pairs->topLevelItem(1)->text(2), "4 096--4 000");
    EXPECT_EQ(pairs->topLevelItem(1)->text(3), "8--7");
    // Only the pair that differs gets an icon.
    EXPECT_FALSE(pairs->topLevelItem(1)->icon(0).isNull());
    // OK stays off until a pair is current.
    EXPECT_FALSE(Child<QPushButton>(dialog, "btOk")->isEnabled());
    pairs->setCurrentItem(pairs->topLevelItem(1));
    SaveScreenshot(dialog, "DBResCmpSelect");
    Click(dialog, "btOk");
  });
  window.Action("actCMPCompareFld")->trigger();
  ASSERT_NE(window.Comparison(), nullptr);
  EXPECT_EQ(window.Comparison()->FirstId(), Rom1);
  EXPECT_EQ(window.Comparison()->SecondId(), Rom3);
  EXPECT_FALSE(window.Comparison()->SameSize()) << "4096 against 4000 bytes";
  // The comparison replaces the browse page: the stacked widget shows index 1.
  EXPECT_EQ(window.findChild<QStackedWidget*>()->currentIndex(), 1);
  SaveScreenshot(window, "DBWizard2Compare");
  // After actExit the comparison is gone only once events have been processed, and the stacked
  // widget is back at index 0.
  window.Comparison()->actExit->trigger();
  QApplication::processEvents();
  EXPECT_EQ(window.Comparison(), nullptr);
  EXPECT_EQ(window.findChild<QStackedWidget*>()->currentIndex(), 0);

  // A folder's modules as a list.
  SelectAndWait(Node("Family 1", "Drive 1"), {"RAM", "ROM"});
  window.Action("actEditViewAsList")->trigger();
  ASSERT_NE(window.ResultList(), nullptr);
  // cbDocs has one entry per module with its backslash path. The profile grid has one row per
  // profile name, here only Heads.
  EXPECT_EQ(window.ResultList()->cbDocs->count(), 2);
  EXPECT_EQ(window.ResultList()->cbDocs->itemText(0), "Drive 1\\RAM");
  EXPECT_EQ(window.ResultList()->ProfileFrame()->Grid()->rowCount(), 1) << "Heads";
  SaveScreenshot(window, "DBWizard2ResultList");
}

TEST(DBResCmpSelect, NoCommonModuleLeavesOkDisabledAndThePairHandedInStartsSelected) {
  std::vector<TModulePair> none;
  LONG first = 0, second = 0;
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(Child<QTreeWidget>(dialog, "lvPairs")->topLevelItemCount(), 0);
    EXPECT_FALSE(Child<QPushButton>(dialog, "btOk")->isEnabled());
    Click(dialog, "btCancel");
  });
  // With no pairs OK never enables, and Cancel returns false.
  EXPECT_FALSE(TfrmDBResCmpSelect::Execute(u"A", u"B", none, first, second));
  const std::vector<TModulePair> pairs = {{{1, u"ROM", 512}, {11, u"ROM", 512}},
                                          {{2, u"RAM", 1024}, {12, u"RAM", 1024}}};
  // first and second go in as the pair to preselect, so OK without a choice returns the same ids.
  first = 2;
  second = 12;
  OnNextModal([](QDialog& dialog) {
    EXPECT_TRUE(Child<QPushButton>(dialog, "btOk")->isEnabled());
    Click(dialog, "btOk");
  });
  EXPECT_TRUE(TfrmDBResCmpSelect::Execute(u"A", u"B", pairs, first, second));
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 12);
}

}  // namespace

namespace {

TEST_F(DBWizard, FindListsTheFoundModulesAndGoesToOne) {
  TfrmDBWizard2& window = Open();
  // Find searches below the selected Family 1, so it finds the ROM of Drive 1 and of Drive 2.
  SelectAndWait(Node("Family 1"), {});
  OnNextModal([](QDialog& dialog) {
    Child<QLineEdit>(dialog, "edName")->setText("ROM");
    Click(dialog, "btOk");
  });
  window.Action("actFind")->trigger();
  EXPECT_EQ(Texts(window.FoundList()), QStringList({"ROM", "ROM"})) << "the two drives of Family 1";
  EXPECT_EQ(window.FoundList()->topLevelItem(0)->data(0, Qt::UserRole + 1).toInt(), 5)
      << "the image of ROM dumps";
  EXPECT_TRUE(window.Action("actFindPanel")->isChecked());
  window.FoundList()->setCurrentItem(window.FoundList()->topLevelItem(1));
  // Going to row 1 selects its folder, Drive 2.
  window.Action("actFindGotoModule")->trigger();
  EXPECT_EQ(window.Tree()->currentItem()->text(0), "Drive 2");
  SaveScreenshot(window, "DBWizard2Find");

  // Cancelled: nothing is searched and the list stays.
  OnNextModal([](QDialog& dialog) { Click(dialog, "btCancel"); });
  window.Action("actFind")->trigger();
  EXPECT_EQ(window.FoundList()->topLevelItemCount(), 2);
}

TEST_F(DBWizard, DriveFoldersAreFoundByNameAndAllGoIntoTheExportList) {
  TfrmDBWizard2& window = Open();
  SelectAndWait(Root(), {});
  OnNextModal([](QDialog& dialog) {
    // The dialog starts with the selected folder's name as its parent.
    EXPECT_EQ(Child<QLineEdit>(dialog, "edParent")->text(), "Utility A");
    // Text mode index 3 with "rive" finds every drive, so that mode matches inside the name.
    Child<QComboBox>(dialog, "cbTextMode")->setCurrentIndex(3);
    Child<QLineEdit>(dialog, "edText")->setText("rive");
    Click(dialog, "btOk");
  });
  window.Action("actHDDSearchFolders")->trigger();
  QStringList found = Texts(window.HDDList());
  found.sort();
  EXPECT_EQ(found, QStringList({"Drive 1", "Drive 2", "Drive 3"}));
  EXPECT_TRUE(window.Action("actHDDSearchViewPanel")->isChecked());
  EXPECT_FALSE(window.HDDList()->topLevelItem(0)->text(1).isEmpty()) << "the last modification";
  SaveScreenshot(window, "DBWizard2HDDSearch");
  // Add all puts every found folder into the export list.
  window.Action("actHDDSearchAddAll")->trigger();
  EXPECT_EQ(window.ExportList()->topLevelItemCount(), 3);
  window.HDDList()->setCurrentItem(
      window.HDDList()->findItems("Drive 3", Qt::MatchExactly).value(0));
  // Goto selects the current found folder in the tree.
  window.Action("actHDDSearchGoto")->trigger();
  EXPECT_EQ(window.Tree()->currentItem()->text(0), "Drive 3");
}

TEST_F(DBWizard, AUserActionRunsItsScriptOnTheSelectedModuleWhileTheWindowIsBusy) {
  Host->UserActions = MakeComObject<TestUserTests>();
  // Each user action has a number and a script id: "Patch" is action 4 and runs script 40.
  Host->UserActions->Tests = {MakeComObject<TestUserTest>(3, 30, u"Check the ROM"),
                              MakeComObject<TestUserTest>(4, 40, u"Patch")};
  Host->Engine = MakeComObject<TestScriptEngine>();
  TfrmDBWizard2& window = Open();
  QMenu* run = window.findChild<QMenu*>("miUserActions");
  ASSERT_NE(run, nullptr);
  // The menu title is compared as UTF-8 text.
  EXPECT_EQ(run->title(), QString::fromUtf8("Выполнить"));
  ASSERT_EQ(run->actions().size(), 2);
  EXPECT_EQ(run->actions()[0]->text(), "Check the ROM");

  window.AddFolderToExportList(FolderId(*Drive1), 1);  // shows a panel: the texts are set again
  EXPECT_EQ(run->actions()[1]->text(), "Patch");
  SelectAndWait(Node("Family 1", "Drive 1"), {"RAM", "ROM"});
  // No module is current, so the action runs nothing.
  run->actions()[1]->trigger();
  EXPECT_TRUE(Host->Engine->Ran.empty()) << "no module selected";
  window.List()->setCurrentItem(window.List()->topLevelItem(1));
  window.FocusOn(window.List());
  bool busy = false, refreshOn = true, listOn = true, closed = true;
  // This runs while the script is still going. The close event is sent synchronously, so
  // isAccepted gives the window's answer at that moment.
  Host->Engine->WhileRunning = [&] {
    busy = window.Busy();
    refreshOn = Enabled("actRefresh");
    listOn = window.List()->isEnabled();
    QCloseEvent close;
    QApplication::sendEvent(&window, &close);
    closed = close.isAccepted();
  };
  run->actions()[1]->trigger();
  ASSERT_EQ(Host->Engine->Ran.size(), 1u);
  // Script 40 ran once, on Rom1, the module that was current.
  EXPECT_EQ(Host->Engine->Ran[0], std::make_pair(LONG{40}, LONG{Rom1}));
  EXPECT_TRUE(busy);
  EXPECT_FALSE(refreshOn);
  EXPECT_FALSE(listOn);
  EXPECT_FALSE(closed) << "a busy window refuses to close";
  // Once the script returns, the busy flag clears and the commands come back.
  EXPECT_FALSE(window.Busy());
  EXPECT_TRUE(Enabled("actRefresh"));

  // An action that is gone by the time it is chosen.
  Host->UserActions->Tests.pop_back();
  QString error;
  AnswerMessage("mbOK", &error);
  run->actions()[1]->trigger();
  EXPECT_EQ(error, "User Action 4 does not exist");
  // actUserActions opens the host's editor and then rebuilds the menu from the one action the host
  // has left.
  window.Action("actUserActions")->trigger();
  EXPECT_EQ(Host->UserActions->Edits, 1);
  EXPECT_EQ(run->actions().size(), 1) << "rebuilt after editing";
}

TEST_F(DBWizard, AModuleWhoseDataDoesNotMatchItsCrcOpensNoEditor) {
  TfrmDBWizard2& window = Open();
  const std::string file = (FFolder / "resources.kdb").string();
  {
    QSqlDatabase spoiler = QSqlDatabase::addDatabase("QSQLITE", "crc-spoiler");
    spoiler.setDatabaseName(QString::fromStdString(file));
    ASSERT_TRUE(spoiler.open());
    QSqlQuery update(spoiler);
    // Rom1's stored crc is raised by one through a separate connection, so its data no longer
    // matches.
    ASSERT_TRUE(
        update.exec(QStringLiteral("UPDATE modules SET crc = crc + 1 WHERE id = %1").arg(Rom1)))
        << update.lastError().text().toStdString();
    spoiler.close();
  }
  QSqlDatabase::removeDatabase("crc-spoiler");
  SelectAndWait(Node("Family 1", "Drive 1"), {"RAM", "ROM"});
  window.List()->setCurrentItem(window.List()->topLevelItem(1));
  window.FocusOn(window.List());
  QString error;
  AnswerMessage("mbOK", &error);
  window.Action("actEditEdit")->trigger();
  // The edit command shows the "CRC" message instead of an editor.
  EXPECT_EQ(error, "CRC");
}

TEST_F(DBWizard, TheMdiWindowHidesCloseAndDragsOneLevelDeeper) {
  // CreateMDI returns a raw pointer. Because of WA_DeleteOnClose, the close() at the end deletes
  // the window.
  TfrmDBWizard2* window = TfrmDBWizard2::CreateMDI(nullptr, Db.Get(), Host.Get(), Host.Get());
  window->SetRootFolder(u"");
  EXPECT_FALSE(window->Action("actClose")->isVisible());
  // With the whole database as root, the drag level is one deeper: 2.
  EXPECT_EQ(window->DragLevel(), 2);
  EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
  window->show();
  SaveScreenshot(*window, "DBWizard2Mdi");
  window->close();
}

TEST_F(DBWizard, AFoldersChildrenAreExportedEachIntoAPackageOfItsOwn) {
  TfrmDBWizard2& window = Open();
  const QString target = QString::fromStdString((FFolder / "split").string());
  ASSERT_TRUE(QDir().mkpath(target));
  SelectAndWait(Node("Family 1"), {});
  // The target folder is chosen in the file dialog, and no name is typed.
  ChooseFile(target);
  window.Action("actExportFolder")->trigger();
  // There is one package per child of Family 1, named after it.
  EXPECT_EQ(QDir(target).entryList(QDir::Files), QStringList({"Drive 1.ksr", "Drive 2.ksr"}));

  // A folder without children writes nothing.
  SelectAndWait(Node("Family 1", "Drive 1"), {"RAM", "ROM"});
  const QString empty = QString::fromStdString((FFolder / "empty").string());
  ASSERT_TRUE(QDir().mkpath(empty));
  ChooseFile(empty);
  window.Action("actExportFolder")->trigger();
  EXPECT_TRUE(QDir(empty).entryList(QDir::Files).isEmpty());
}

// Children whose names differ only in characters a file name cannot hold each get a package of
// their own, with no question about a package this export has just written.
TEST_F(DBWizard, NamesakeChildrenOfASplitFolderGetAPackageEach) {
  // The three folder names differ only in "/", ":" and "|", and each folder holds one module.
  for (const char16_t* name : {u"Drive/3", u"Drive:3", u"Drive|3"})
    Module(Folder(Family2.Get(), name).Get(), name, 3, "x", 8);
  TfrmDBWizard2& window = Open();
  const QString target = QString::fromStdString((FFolder / "split").string());
  ASSERT_TRUE(QDir().mkpath(target));
  SelectAndWait(Node("Family 2"), {});
  ChooseFile(target);
  window.Action("actExportFolder")->trigger();
  const QStringList files = QDir(target).entryList(QDir::Files);
  // All three names become "Drive-3". The later ones get " (2)" and " (3)", while Drive 3 keeps
  // its own name. Which child gets which suffix is not checked.
  ASSERT_EQ(files,
            QStringList({"Drive 3.ksr", "Drive-3 (2).ksr", "Drive-3 (3).ksr", "Drive-3.ksr"}));
  // Each file holds its own child: the drive folders of each package, imported alone.
  QStringList held;
  for (const QString& file : files) {
    // Each package is imported into a new database of its own, so nothing from the other packages
    // is mixed in.
    const ComPtr<IDatabase> imported = OpenStorageDatabase(FFolder / (file.toStdString() + ".kdb"));
    OleVariant statistics;
    ASSERT_TRUE(TfrmDBBach::ImportPackage(
        imported.Get(), QDir(target).filePath(file).toStdU16String(), statistics));
    ComPtr<IDataFolder> folder = DBFolderById(*imported.Get(), 0);
    // Each level must have exactly one child, which shows that a package holds one drive with its
    // utility and family.
    for (int level = 0; level < 3; ++level) {  // the utility, the family, the drive
      const std::vector<OleVariant> children = FolderChildren(*folder);
      ASSERT_EQ(children.size(), 1u) << file.toStdString();
      folder = DBFolderById(*imported.Get(), ArrayElement(children[0], 0).ToInt());
    }
    held << Q(FolderName(*folder));
    OleCheck(imported->Close());
  }
  held.sort();
  // All four names survive the import, each in a package of its own.
  EXPECT_EQ(held, QStringList({"Drive 3", "Drive/3", "Drive:3", "Drive|3"}));
}

// A package that is there already is replaced only when the user agrees, asked as the save
// dialogs ask: No keeps it byte for byte and the other packages are still written; Yes
// replaces it.
TEST_F(DBWizard, AnExistingPackageOfASplitFolderIsReplacedOnlyWhenTheUserAgrees) {
  TfrmDBWizard2& window = Open();
  const QString target = QString::fromStdString((FFolder / "split").string());
  const QString drive1 = target + "/Drive 1.ksr";
  const QString drive2 = target + "/Drive 2.ksr";
  ASSERT_TRUE(QDir().mkpath(target));
  // A missing file reads as empty.
  const auto contents = [](const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  {
    QFile older(drive1);
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("an older package");
  }
  SelectAndWait(Node("Family 1"), {});
  QStringList asked;
  // Answers the next replace question, then `next` runs.
  const auto answer = [&asked](const char* button, std::function<void()> next = {}) {
    // button and next are copied because the handler runs later; asked is captured by reference to
    // collect the texts.
    OnMessage([&asked, button, next](QDialog& dialog) {
      asked << Child<QLabel>(dialog, "Message")->text();
      Click(dialog, button);
      if (next) next();
    });
  };
  const auto question = [](const QString& file) {
    return file + " already exists.\nDo you want to replace it?";
  };

  // No keeps Drive 1's older file unchanged. Drive 2 had no file, so there was no question about
  // it and it is written.
  ChooseFile(target, nullptr, [&] { answer("mbNo"); });
  window.Action("actExportFolder")->trigger();
  EXPECT_EQ(asked, QStringList({question(drive1)}));
  EXPECT_EQ(contents(drive1), "an older package");
  EXPECT_FALSE(contents(drive2).isEmpty()) << "the other package is written";

  asked.clear();
  // Both files exist now, so there are two questions. The second answer is registered from within
  // the first so that they come in order.
  ChooseFile(target, nullptr, [&] { answer("mbYes", [&] { answer("mbYes"); }); });
  window.Action("actExportFolder")->trigger();
  EXPECT_EQ(asked, QStringList({question(drive1), question(drive2)}));
  EXPECT_NE(contents(drive1), "an older package");
  EXPECT_FALSE(contents(drive1).isEmpty());
}

TEST_F(DBWizard, FindingDatabaseUpdatesOpensTheExportDialogOnTheChangedFolders) {
  TfrmDBWizard2& window = Open();
  bool shown = false;
  // The handler waits for the dialog named "frmDBExport" instead of the next modal dialog.
  OnModalNamed("frmDBExport", [&](QDialog& dialog) {
    shown = true;
    SaveScreenshot(dialog, "DBWizard2Updates");
    Click(dialog, "btCancel");
  });
  window.Action("actCheckUpdates")->trigger();
  EXPECT_TRUE(shown);
}

TEST_F(DBWizard, NewAccessSettingsReopenTheDatabaseAndRebuildTheTree) {
  TfrmDBWizard2& window = Open(u"");
  const std::string other = (FFolder / "other.kdb").string();
  // Cancel leaves the database and the tree as they were.
  OnNextModal([&](QDialog& dialog) { Click(dialog, "btCancel"); });
  window.Action("actDBCfg")->trigger();
  EXPECT_EQ(ChildTexts(Root()), QStringList({"Utility A"}));

  OnNextModal([&](QDialog& dialog) {
    // With a new file the root shows its path, and it has no folders.
    Child<QLineEdit>(dialog, "edDatabaseFile")->setText(QString::fromStdString(other));
    Click(dialog, "btOk");
  });
  window.Action("actDBCfg")->trigger();
  EXPECT_EQ(Root()->text(0).toStdString(), other);
  EXPECT_TRUE(ChildTexts(Root()).isEmpty()) << "a new database";
}

// The export list, the found drive folders and the folder chosen for comparison name folders by
// their ids, which in another database are other folders: a switch in Database access forgets
// them, so that Perform export cannot write the other database's folders that carry those ids.
TEST_F(DBWizard, ASwitchToAnotherDatabaseEmptiesTheListsOfTheFormerOne) {
  const fs::path otherFile = FFolder / "other.kdb";
  {
    ComPtr<IDatabase> other = OpenStorageDatabase(otherFile);
    ComPtr<IDispatch> top;
    OleCheck(other->CreateFolder(BStr(u"Other utility").Get(), BStr(u"UTL-O").Get(), &top));
    ComPtr<IDataFolder> folder = AsFolder(top.Get());
    for (int i = 0; i < 8; ++i) folder = Folder(folder.Get(), u"Different folder");
    OleCheck(other->Close());
  }
  TfrmDBWizard2& window = Open(u"");
  window.AddFolderToExportList(FolderId(*Drive1), 1);
  window.AddFolderToExportList(FolderId(*Drive3), 1);
  // ShowFoundFolders fills the list of found drive folders directly; each entry gives an id, a
  // name and a third number.
  window.ShowFoundFolders({{FolderId(*Drive2), u"Drive 2", 11}});
  ASSERT_EQ(window.ExportList()->topLevelItemCount(), 2);
  window.GotoFolder(FolderId(*Drive1));
  window.FocusOn(window.Tree());
  window.Action("actCMPSelect1")->trigger();
  ASSERT_EQ(window.CompareFolderId(0), FolderId(*Drive1));

  OnNextModal([&](QDialog& dialog) {
    Child<QLineEdit>(dialog, "edDatabaseFile")->setText(Q(otherFile.string()));
    Click(dialog, "btOk");
  });
  window.Action("actDBCfg")->trigger();
  EXPECT_EQ(Root()->text(0).toStdString(), otherFile.string());
  EXPECT_EQ(window.ExportList()->topLevelItemCount(), 0);
  EXPECT_EQ(window.HDDList()->topLevelItemCount(), 0);
  // The comparison mark is forgotten too, so no id of the former database is left.
  EXPECT_EQ(window.CompareFolderId(0), -1);
  EXPECT_FALSE(Enabled("actExportPerform"));
  SaveScreenshot(window, "DBWizard2AfterSwitch");

  // Settings that keep the database (another backup folder) keep the lists as well.
  window.AddFolderToExportList(TreeNodeData(Child(Root(), "Other utility")), 9);
  OnNextModal([&](QDialog& dialog) {
    Child<QLineEdit>(dialog, "edBackupFolder")->setText(Q((FFolder / "backups").string()));
    Click(dialog, "btOk");
  });
  window.Action("actDBCfg")->trigger();
  EXPECT_EQ(Texts(window.ExportList()), QStringList({"Other utility"}));
}

// A restore replaces the whole database under the lists: the export list, the found drive folders
// and the folders chosen for comparison name by their ids what it held before, which the backup
// gives to other folders, or to none. They are forgotten whether the restore came from the Tools
// menu or from the access settings, and the tree shows the restored database.
TEST_F(DBWizard, ARestoreEmptiesTheListsOfWhatTheDatabaseHeldBefore) {
  TfrmDBWizard2& window = Open();
  const QString backup = QString::fromStdString((FFolder / "before.gbk").string());
  // The backup is written before the lists are filled, so it holds no "Alpha".
  ChooseFile(backup, nullptr, [] { OnMessage([](QDialog& done) { Click(done, "mbOK"); }); });
  window.Action("actDBBackup")->trigger();
  // Alpha is made after the backup. Its id fills the export list, the found list and the first
  // comparison mark.
  const auto fillLists = [&] {
    const ComPtr<IDataFolder> alpha = Folder(Family2.Get(), u"Alpha");
    window.Refresh();
    window.AddFolderToExportList(FolderId(*alpha), 1);
    window.ShowFoundFolders({{FolderId(*alpha), u"Alpha", 11}});
    window.GotoFolder(FolderId(*alpha));
    window.FocusOn(window.Tree());
    window.Action("actCMPSelect1")->trigger();
    ASSERT_EQ(Texts(window.ExportList()), QStringList({Q(FolderFullName(*alpha))}));
  };
  const auto expectForgotten = [&] {
    EXPECT_EQ(window.ExportList()->topLevelItemCount(), 0);
    EXPECT_EQ(window.HDDList()->topLevelItemCount(), 0);
    EXPECT_EQ(window.CompareFolderId(0), -1);
    EXPECT_FALSE(Enabled("actExportPerform"));
    Node("Family 2")->setExpanded(true);
    EXPECT_EQ(ChildTexts(Node("Family 2")), QStringList({"Drive 3"})) << "as backed up";
  };
  // Yes to the question brings the completion message, whose handler is registered from within the
  // question's handler.
  const auto confirmRestore = [] {
    OnMessage([](QDialog& question) {
      Click(question, "mbYes");
      OnMessage([](QDialog& done) { Click(done, "mbOK"); });
    });
  };

  fillLists();
  ChooseFile(backup, nullptr, confirmRestore);
  window.Action("actDBRestore")->trigger();
  expectForgotten();

  fillLists();
  // The restore also runs from the settings dialog, through btRestore with the same file choice
  // and confirmations. Cancel then closes the settings without further change.
  OnNextModal([&](QDialog& settings) {
    ChooseFile(backup, nullptr, confirmRestore);
    Click(settings, "btRestore");
    Click(settings, "btCancel");
  });
  window.Action("actDBCfg")->trigger();
  expectForgotten();
}

// Deleting a listed folder, or a folder above listed ones, takes them off the export list, so
// that adding to it and exporting it go on with the rest.
TEST_F(DBWizard, DeletedFoldersLeaveTheExportList) {
  TfrmDBWizard2& window = Open();
  window.AddFolderToExportList(FolderId(*Drive1), 1);
  window.AddFolderToExportList(FolderId(*Drive3), 1);
  SelectAndWait(Node("Family 1"), {});
  // The second question's answer is registered before the first Yes, so both questions are
  // answered.
  OnNextModal([](QDialog& first) {
    AnswerMessage("mbYes");
    Click(first, "mbYes");
  });
  window.Action("actDeleteRecursive")->trigger();
  EXPECT_EQ(Texts(window.ExportList()), QStringList({Q(FolderFullName(*Drive3))}))
      << "Drive 1 went with Family 1";

  // Drive 3 is already listed, so adding it again adds nothing. Deleting the folder with the tree
  // focused then empties the list.
  window.AddFolderToExportList(FolderId(*Drive3), 1);
  SelectAndWait(Node("Family 2", "Drive 3"), {"RAM", "ROM"});
  AnswerMessage("mbYes");
  window.Action("actEditDelete")->trigger();
  EXPECT_EQ(window.ExportList()->topLevelItemCount(), 0);

  // Family 2 has no drives left but can still be listed and exported.
  window.AddFolderToExportList(FolderId(*Family2), 10);
  const QString package = QString::fromStdString((FFolder / "left.ksr").string());
  QString done;
  ChooseFile(package, nullptr, [&] {
    OnMessage([&](QDialog& dialog) {
      done = Child<QLabel>(dialog, "Message")->text();
      Click(dialog, "mbOK");
    });
  });
  window.Action("actExportPerform")->trigger();
  EXPECT_EQ(done, "Export complete.\nExport file \"" + package + "\" has been saved");
}

// The found drive folders follow a delete as the export list does: a deleted folder, or one
// below a deleted folder, leaves the list, and Add all and Goto go on with the rest.
TEST_F(DBWizard, DeletedFoldersLeaveTheFoundDriveFolders) {
  TfrmDBWizard2& window = Open();
  window.ShowFoundFolders({{FolderId(*Drive1), u"Drive 1", 11},
                           {FolderId(*Drive2), u"Drive 2", 11},
                           {FolderId(*Drive3), u"Drive 3", 11},
                           {FolderId(*Family2), u"Family 2", 10}});
  SelectAndWait(Node("Family 1", "Drive 1"), {"RAM", "ROM"});
  AnswerMessage("mbYes");
  // The tree has the focus, so this deletes Drive 1 itself, and it leaves the found list.
  window.Action("actEditDelete")->trigger();
  EXPECT_EQ(Texts(window.HDDList()), QStringList({"Drive 2", "Drive 3", "Family 2"}));

  SelectAndWait(Node("Family 2"), {});
  OnNextModal([](QDialog& first) {
    AnswerMessage("mbYes");
    Click(first, "mbYes");
  });
  // Family 2 and Drive 3 below it leave the list; Drive 2 stays.
  window.Action("actDeleteRecursive")->trigger();
  EXPECT_EQ(Texts(window.HDDList()), QStringList({"Drive 2"})) << "Drive 3 went with Family 2";

  window.Action("actHDDSearchAddAll")->trigger();
  EXPECT_EQ(Texts(window.ExportList()), QStringList({Q(FolderFullName(*Drive2))}));
  window.HDDList()->setCurrentItem(window.HDDList()->topLevelItem(0));
  window.Action("actHDDSearchGoto")->trigger();
  EXPECT_EQ(window.Tree()->currentItem()->text(0), "Drive 2");
}

// Database access pointed at a PostgreSQL server that cannot be reached: the failure says so,
// the database the window shows is open again, and the settings keep it, also for a later start.
TEST_F(DBWizard, AFailedSwitchKeepsTheShownDatabaseOpenAndInTheSettings) {
  TfrmDBWizard2& window = Open(u"");
  const std::string shown = (FFolder / "resources.kdb").string();
  // The host part is a percent-encoded directory path in the temporary folder, where no server
  // listens.
  const QString unreachable =
      "postgresql://" + QUrl::toPercentEncoding(Q((FFolder / "no-server").string())) + "/resources";
  QString failure;
  OnNextModal([&](QDialog& dialog) {
    Child<QLineEdit>(dialog, "edDatabaseFile")->setText(unreachable);
    // The failure message comes from the OK click, so its handler is registered inside the
    // settings handler.
    OnMessage([&](QDialog& message) {
      failure = Child<QLabel>(message, "Message")->text();
      SaveScreenshot(message, "DBWizard2SwitchFailed");
      Click(message, "mbOK");
    });
    Click(dialog, "btOk");
  });
  window.Action("actDBCfg")->trigger();
  EXPECT_TRUE(failure.startsWith("The database \"" + unreachable + "\" cannot be opened: "))
      << failure.toStdString();
  EXPECT_TRUE(failure.endsWith("\nThe access settings keep the database \"" + Q(shown) +
                               "\", which is open again."))
      << failure.toStdString();

  // The root still shows the former file, and its folders still list their modules.
  EXPECT_EQ(Root()->text(0).toStdString(), shown);
  window.GotoFolder(FolderId(*Drive1));
  EXPECT_EQ(Texts(window.List()), QStringList({"RAM", "ROM"})) << "the database is open";
  ComPtr<IDispatch> settings;
  OleCheck(Db->get_Settings(&settings));
  BStr file;
  OleCheck(As<IDatabaseSettings>(settings.Get())->get_DatabaseFile(&file));
  EXPECT_EQ(Q(std::u16string(file.View())).toStdString(), shown);

  // A later start reads the kept settings afresh.
  const ComPtr<IKsDataServerObject2> server =
      As<IKsDataServerObject2>(CreateComObject(CLASS_KsDataServerObject).Get());
  ComPtr<IDatabase> later;
  OleCheck(server->get_DefaultDatabase(&later));
  OleCheck(later->get_Settings(&settings));
  OleCheck(As<IDatabaseSettings>(settings.Get())->get_DatabaseFile(&file));
  EXPECT_EQ(Q(std::u16string(file.View())).toStdString(), shown);
}

TEST_F(DBWizard, TheReportListsTheSubfoldersDownToTheDepthAndOpensTheFile) {
  TfrmDBWizard2& window = Open();
  std::vector<std::string> opened;
  // The launcher is replaced so that opening the report only records its arguments; it is put back
  // after the command.
  const DesktopLauncher before = SetDesktopLauncher([&](const std::vector<std::string>& arguments) {
    opened = arguments;
    return ProgramEndedWith(0);
  });
  const QString report = QString::fromStdString((FFolder / "report.txt").string());
  SelectAndWait(Root(), {});
  OnNextModal([&](QDialog& dialog) {
    // The file dialog comes after the depth dialog closes, so its handler is set from within.
    Child<QSpinBox>(dialog, "udLevel")->setValue(1);
    Click(dialog, "btOk");
    ChooseFile(report);
  });
  window.Action("actReport")->trigger();
  SetDesktopLauncher(before);
  QFile written(report);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(written.readAll()), "Utility A\n   Family 1\n   Family 2\n");
  // The window keeps the depth that was chosen last.
  EXPECT_EQ(window.ReportDepth(), 1);
  ASSERT_FALSE(opened.empty());
  // The last argument given to the launcher is the report's path.
  EXPECT_EQ(opened.back(), report.toStdString());
}

}  // namespace
