// The module editor and its profile parameter dialog, driven offscreen against a database of the
// resource database server on an SQLite file in a temporary folder.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <cstring>
#include <filesystem>

#include "harness/TempFolder.h"
#include "platform/com/Com.h"
#include "tests/support/CommonTextsEnvironment.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"
#include "tests/support/ResourceDbItems.h"
#include "tests/support/StorageDatabase.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/database/uDBGridListW.h"
#include "tools/dbwindows/ufDBModuleEdit2.h"
#include "tools/dbwindows/ufDBProfileEdit2.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"
#include "typelibs/ArborLib.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataStorageLib.h"
#include "typelibs/Prefstore.h"

namespace {

// Global environments are registered during static initialisation, before any test runs, and gtest
// sets them up in registration order, so the Qt application exists before the servers are
// registered and the common texts are loaded.
[[maybe_unused]] ::testing::Environment* const gApplication = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("dbwindowsTests"));
[[maybe_unused]] ::testing::Environment* const gServers =
    ::testing::AddGlobalTestEnvironment(new RegisteredServers{
        "libArbor.so", "libCollection.so", "libPrefstore.so", "libKsDataStorage.so"});
[[maybe_unused]] ::testing::Environment* const gTexts =
    ::testing::AddGlobalTestEnvironment(new CommonTextsEnvironment);

namespace fs = std::filesystem;

// Copies a variant's byte array into a std::string, so EXPECT_EQ can compare data byte for byte,
// embedded zero bytes included.
std::string Bytes(const OleVariant& data) {
  const std::vector<BYTE> bytes = data.ToBytes();
  return std::string(bytes.begin(), bytes.end());
}

// The host program: its clipboard and its tree storage.
class TestHost : public ComObject<TestHost, IDBClientClient2> {
 public:
  // Each host owns a fresh tree storage; every other getter answers empty (null string, zero or
  // empty variant) with S_OK, so only the clipboard and the storage are real to the editor.
  TestHost() : Storage(CoArborData::Create()) {}
  // The comma operator stores the empty result and still yields S_OK in a single return
  // expression.
  HRESULT get_DBServerHost(BSTR* Value) override { return *Value = nullptr, S_OK; }
  HRESULT put_DBServerHost(BSTR) override { return S_OK; }
  HRESULT get_UtlFolderName(BSTR* Value) override { return *Value = nullptr, S_OK; }
  HRESULT get_UtlFolderId(BSTR* Value) override { return *Value = nullptr, S_OK; }
  HRESULT get_UserData(VARIANT* Value) override { return VariantInit(Value), S_OK; }
  HRESULT get_HESettings(LONG_PTR* Value) override { return *Value = 0, S_OK; }
  // The clipboard is cast to TClipboardExt before it becomes an integer, so the receiver gets the
  // base pointer it reads back; the pointer is valid only while this host lives.
  HRESULT get_HEClipboard(LONG_PTR* Value) override {
    return *Value = reinterpret_cast<LONG_PTR>(static_cast<TClipboardExt*>(&Clipboard)), S_OK;
  }
  HRESULT Close() override { return S_OK; }
  // Goes through QueryInterface, so the caller receives its own counted IDispatch reference rather
  // than the member's raw pointer.
  HRESULT get_Storage(IDispatch** Value) override {
    return Storage->QueryInterface(IidOf<IDispatch>(), reinterpret_cast<void**>(Value));
  }
  HRESULT get_UserActions(IDispatch** Value) override { return *Value = nullptr, S_OK; }
  HRESULT get_ScriptEngine(IDispatch** Value) override { return *Value = nullptr, S_OK; }
  HRESULT get_AliasName(BSTR* Value) override { return *Value = nullptr, S_OK; }

  // Lives inside the host object, so the address handed out by get_HEClipboard stays stable for
  // the host's lifetime.
  THEClipboard Clipboard;
  ComPtr<IArborData> Storage;
};

// Each test gets a new SQLite file in its own temporary folder, a root folder "Utility", a path
// "Family A" / "Drive 1" below it, and a fresh host.
class ModuleEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    // FFolder is already set from FTemp here, because both are members and are initialised before
    // SetUp is called.
    Db = OpenStorageDatabase(FFolder / "resources.kdb");
    ComPtr<IDispatch> utility;
    OleCheck(Db->CreateFolder(BStr(u"Utility").Get(), BStr(u"UTL-1").Get(), &utility));
    Utility = As<IDataFolder>(utility.Get());
    // Modules placed in Drive sit two levels down, so their top-level section is "Family A"; a
    // module directly in Utility has no section, which the plugin test relies on.
    Drive = NewFolder(NewFolder(Utility.Get(), u"Family A").Get(), u"Drive 1");
    Host = MakeComObject<TestHost>();
  }
  void TearDown() override {
    // The database is closed here because TearDown runs before the members are destroyed, and so
    // before the temporary folder holding its file goes away.
    if (Db) Db->Close();
    Db = nullptr;
  }

  // The folder is named and saved before it is returned, so it exists in the database and children
  // can be created under it.
  static ComPtr<IDataFolder> NewFolder(IDataFolder* parent, const char16_t* name) {
    ComPtr<IDispatch> created;
    OleCheck(parent->NewFolder(&created));
    ComPtr<IDataFolder> folder = As<IDataFolder>(created.Get());
    OleCheck(folder->put_Name(BStr(name).Get()));
    OleCheck(folder->Save());
    return folder;
  }
  // A stored module, read back from the database.
  ComPtr<IDataModule> AddModule(
      IDataFolder* folder, LONG kind, const std::string& data,
      std::initializer_list<std::pair<const char16_t*, OleVariant>> profile = {}) {
    // Builds a module with the fixed name "Adaptives", key "ADP", the given kind, data and profile
    // entries, saves it, and then reopens it by id, so the test works on what the database holds.
    ComPtr<IDispatch> created;
    OleCheck(folder->NewModule(&created));
    ComPtr<IDataModule> module = As<IDataModule>(created.Get());
    OleCheck(module->put_Name(BStr(u"Adaptives").Get()));
    OleCheck(module->put_Kind(kind));
    OleCheck(module->put_Key(BStr(u"ADP").Get()));
    // The size is passed explicitly, so bytes after an embedded zero stay in the data.
    OleCheck(module->put_Data(OleVariant::FromBytes(data.data(), data.size())));
    ComPtr<IDispatch> table;
    OleCheck(module->get_Profile(&table));
    // Entries are set in the order given; Profile later reads them back by index.
    for (const auto& [name, value] : profile)
      OleCheck(As<IVBTable>(table.Get())->SetEntry(BStr(name).Get(), value));
    OleCheck(module->Save());
    LONG id = 0;
    OleCheck(module->get_Id(&id));
    return Stored(id);
  }
  // Each call returns a module object freshly looked up by id, which lets a test compare what was
  // stored with the object it edited.
  ComPtr<IDataModule> Stored(LONG id) {
    ComPtr<IDispatch> module;
    OleCheck(Db->ModuleById(id, &module));
    return As<IDataModule>(module.Get());
  }
  // Takes a pointer to any BSTR getter of IDataModule, so one helper reads both name and key,
  // converting UTF-16 to UTF-8 for comparison with literals.
  static std::string Text(IDataModule* module, HRESULT (IDataModule::*get)(BSTR*)) {
    BStr text;
    OleCheck((module->*get)(&text));
    return QString::fromStdU16String(text.Wide()).toStdString();
  }
  static OleVariant Data(IDataModule* module) {
    OleVariant data;
    OleCheck(module->get_Data(data.Out()));
    return data;
  }
  // The profile as "name=value;" pairs.
  static std::string Profile(IDataModule* module) {
    // Example: entries Heads=6 and Zones=16 give "Heads=6;Zones=16;", and an empty profile gives
    // an empty string.
    ComPtr<IDispatch> profile;
    OleCheck(module->get_Profile(&profile));
    ComPtr<IVBTable> table = As<IVBTable>(profile.Get());
    LONG count = 0;
    OleCheck(table->get_Count(&count));
    std::string text;
    for (LONG i = 0; i < count; ++i) {
      BStr name;
      OleVariant value;
      OleCheck(table->get_Names(i, &name));
      OleCheck(table->get_Values(i, value.Out()));
      text += QString::fromStdU16String(name.Wide()).toStdString() + "=" + value.ToString() + ";";
    }
    return text;
  }
  bool Edit(IDataModule* module, std::function<void(TfrmDBModuleEdit2&)> drive,
            bool viewOnly = false, const OleVariant& context = OleVariant::Null()) {
    // The driver is queued before EditModule opens the dialog, because the modal loop blocks until
    // the dialog closes; the driver itself must close it. The lambda captures a copy of the
    // driver.
    OnNextModal([drive](QDialog& dialog) { drive(static_cast<TfrmDBModuleEdit2&>(dialog)); });
    return TfrmDBModuleEdit2::EditModule(u"Module", Host.Get(), context, viewOnly, module);
  }
  static QStringList Row(const QTableWidget& grid, int row) {
    // item returns null for a cell that has no item, so only existing rows may be read.
    return {grid.item(row, 0)->text(), grid.item(row, 1)->text()};
  }

  TempFolder FTemp;
  // Must stay declared after FTemp, since members initialise in declaration order and this one
  // reads FTemp's path.
  const fs::path FFolder{FTemp.Path()};
  ComPtr<IDatabase> Db;
  ComPtr<IDataFolder> Utility, Drive;
  ComPtr<TestHost> Host;
};

// Fills the parameter dialog and presses OK; a message that follows is answered and its text kept.
void FillParameter(QDialog& dialog, const QString& name, int type, const QString& value,
                   QString* message = nullptr) {
  // The type is chosen by combo index; the message answer is queued before the click, so it is
  // waiting when the dialog reports a refusal during the click.
  Child<QLineEdit>(dialog, "edName")->setText(name);
  Child<QComboBox>(dialog, "cbType")->setCurrentIndex(type);
  Child<QLineEdit>(dialog, "edValue")->setText(value);
  if (message) AnswerMessage("mbOK", message);
  Click(dialog, "btOk");
}

TEST_F(ModuleEditor, EditsNameKindKeyDataAndProfileAndWritesThemOnOk) {
  // The length 8 is given because the literal starts with a zero byte and would otherwise make an
  // empty string; zero and high bytes would show any text conversion of the data in the final
  // comparison.
  const std::string bytes(
      "\x00\x01\xFE\xFF"
      "ABCD",
      8);
  ComPtr<IDataModule> module = AddModule(
      Drive.Get(), 4, bytes, {{u"Heads", OleVariant(4)}, {u"Model", OleVariant(u"ST3500418AS")}});
  LONG id = 0;
  OleCheck(module->get_Id(&id));
  const bool confirmed = Edit(module.Get(), [](TfrmDBModuleEdit2& form) {
    EXPECT_EQ(form.edName->text(), "Adaptives");
    EXPECT_EQ(form.edKey->text(), "ADP");
    EXPECT_EQ(form.cbKind->currentText(), "Adaptive data");
    EXPECT_FALSE(form.TextPageShown());
    EXPECT_EQ(form.fmHexEditor->heMain()->GetDataSize(), 8);
    EXPECT_EQ(form.PluginSection(), u"Family A");
    EXPECT_FALSE(form.Action("actAdd")->isEnabled()) << "profile commands only on the profile page";
    SaveScreenshot(form, "DBModuleEdit2_data");

    form.edName->setText("Adaptives B");
    form.edKey->setText("ADP-B");
    form.cbKind->setCurrentIndex(form.cbKind->findText("ROM dump"));
    // Page 1 is the profile page; the add, edit and delete actions are expected to be enabled only
    // there.
    form.pcMain->setCurrentIndex(1);
    ASSERT_EQ(form.sgProfile->rowCount(), 2);
    // Integers are shown in decimal and hex, so Heads=4 reads "4 - 0x4".
    EXPECT_EQ(Row(*form.sgProfile, 0), (QStringList{"Heads", "4 - 0x4"}));
    EXPECT_TRUE(form.Action("actAdd")->isEnabled());
    OnNextModal([](QDialog& dialog) {
      EXPECT_EQ(dialog.windowTitle(), "Parameter addition into profile");
      FillParameter(dialog, "Zones", 1, "16");
    });
    // Adding "Zones" appends it as the third row, index 2, and makes it current.
    form.Action("actAdd")->trigger();
    EXPECT_EQ(form.Profile().CurrentIndex(), 2);
    // Index 1 is "Model"; the yes answer is queued before the delete so the confirmation question
    // is answered and kept.
    form.Profile().SetCurrentIndex(1);
    QString question;
    AnswerMessage("mbYes", &question);
    form.Action("actDel")->trigger();
    EXPECT_EQ(question, "Do you want to delete profile parameter \"Model\"?");
    // After the delete, index 0 is still "Heads", and its editor opens with the plain value "4".
    form.Profile().SetCurrentIndex(0);
    OnNextModal([](QDialog& dialog) {
      EXPECT_EQ(dialog.windowTitle(), "Editing profile parameter");
      EXPECT_EQ(Child<QLineEdit>(dialog, "edValue")->text(), "4");
      FillParameter(dialog, "Heads", 1, "6");
    });
    form.Action("actEdit")->trigger();
    EXPECT_EQ(Row(*form.sgProfile, 0), (QStringList{"Heads", "6 - 0x6"}));
    SaveScreenshot(form, "DBModuleEdit2_profile");
    Click(form, "btOk");
  });
  ASSERT_TRUE(confirmed);
  // No store function is passed to EditModule here, so the test saves the module after OK and then
  // reloads it by id.
  OleCheck(module->Save());
  ComPtr<IDataModule> stored = Stored(id);
  EXPECT_EQ(Text(stored.Get(), &IDataModule::get_Name), "Adaptives B");
  EXPECT_EQ(Text(stored.Get(), &IDataModule::get_Key), "ADP-B");
  LONG kind = 0;
  OleCheck(stored->get_Kind(&kind));
  // Choosing "ROM dump" is stored as kind 3; the profile drops Model, holds Heads as 6 and keeps
  // Zones at the end.
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(Bytes(Data(stored.Get())), bytes);
  EXPECT_EQ(Profile(stored.Get()), "Heads=6;Zones=16;");
}

TEST_F(ModuleEditor, CancelWritesNothing) {
  // The checks read the same object the editor had, not a reloaded copy, so Cancel must leave even
  // the in-memory name and profile untouched.
  ComPtr<IDataModule> module = AddModule(Drive.Get(), 0, "data", {{u"Heads", OleVariant(4)}});
  EXPECT_FALSE(Edit(module.Get(), [](TfrmDBModuleEdit2& form) {
    form.edName->setText("Other");
    form.pcMain->setCurrentIndex(1);
    AnswerMessage("mbYes");
    form.Action("actDel")->trigger();
    EXPECT_EQ(form.Profile().Count(), 0);
    Click(form, "btCancel");
  }));
  EXPECT_EQ(Text(module.Get(), &IDataModule::get_Name), "Adaptives");
  EXPECT_EQ(Profile(module.Get()), "Heads=4;");
}

// A key with half a surrogate pair is refused before anything is written; a store that fails
// is reported in the user's words; both leave the editor open with what was typed.
TEST_F(ModuleEditor, AKeyTheDatabaseCannotKeepAndAFailedStoreKeepTheEditorOpen) {
  ComPtr<IDataModule> module = AddModule(Drive.Get(), 0, "data");
  LONG id = 0;
  OleCheck(module->get_Id(&id));
  int stores = 0;
  // The store callback fails on its first call with a unique-constraint message, as a database
  // would, and saves on later calls; the stores counter shows whether a check ran before any
  // store.
  const auto store = [&] {
    if (++stores == 1)
      throw Exception("UNIQUE constraint failed: modules.module_key Unable to fetch row");
    OleCheck(module->Save());
  };
  QString halfPair, refused;
  OnNextModal([&](QDialog& dialog) {
    auto& form = static_cast<TfrmDBModuleEdit2&>(dialog);
    form.edName->setText("Adaptives 2");
    // A lone low surrogate cannot be encoded on its own.
    form.edKey->setText(QString("ADP") + QChar(char16_t(0xDC00)));
    AnswerMessage("mbOK", &halfPair);
    Click(form, "btOk");
    EXPECT_TRUE(form.isVisible());
    // The invalid key is refused before the store callback runs, so stores is still 0.
    EXPECT_EQ(stores, 0);
    form.edKey->setText("ADP-2");
    AnswerMessage("mbOK", &refused);
    // This OK reaches the store, which throws; the editor reports the refusal in plain words and
    // stays open with what was typed.
    Click(form, "btOk");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.edName->text(), "Adaptives 2");
    EXPECT_EQ(form.edKey->text(), "ADP-2");
    // The second store succeeds and the dialog closes, so stores ends at 2 and the reloaded module
    // holds the new name and key.
    Click(form, "btOk");
  });
  EXPECT_TRUE(TfrmDBModuleEdit2::EditModule(u"Module", Host.Get(), OleVariant::Null(), false,
                                            module.Get(), store));
  EXPECT_EQ(halfPair,
            "The search key holds an invalid character (half of a UTF-16 surrogate pair), which "
            "the database "
            "cannot store. Remove it.");
  EXPECT_EQ(
      refused,
      "The module \"Adaptives 2\" cannot be saved.\nThe database refused the entry: another entry "
      "already has the same name or key.");
  EXPECT_EQ(stores, 2);
  ComPtr<IDataModule> stored = Stored(id);
  EXPECT_EQ(Text(stored.Get(), &IDataModule::get_Name), "Adaptives 2");
  EXPECT_EQ(Text(stored.Get(), &IDataModule::get_Key), "ADP-2");
}

// A new module needs a name: OK with an empty or blank one (or one of blanks and a zero-width
// space, which shows nothing either) says so beside the name field, keeps the editor open and
// stores nothing; typing a name takes the refusal away and OK stores it.
TEST_F(ModuleEditor, AnEmptyNameIsRefusedBesideTheNameField) {
  // The third case mixes spaces with a zero-width space, so a check that only trims spaces would
  // let it through.
  for (const char* blank : {"", "   ", " \u200B "}) {
    SCOPED_TRACE(std::string("\"") + blank + "\"");
    ComPtr<IDispatch> created;
    OleCheck(Drive->NewModule(&created));
    ComPtr<IDataModule> module = As<IDataModule>(created.Get());
    int stores = 0;
    // The module is new and unsaved, so the store callback is the only thing that writes it, and
    // stores counts those writes.
    OnNextModal([&](QDialog& dialog) {
      auto& form = static_cast<TfrmDBModuleEdit2&>(dialog);
      form.edName->setText(blank);
      Click(form, "btOk");
      EXPECT_TRUE(form.isVisible());
      EXPECT_EQ(stores, 0);
      auto* refusal = Child<QLabel>(form, "lbNameRefused");
      EXPECT_TRUE(refusal->isVisible());
      EXPECT_EQ(refusal->text(), "A module needs a name. Enter the module name.");
      EXPECT_EQ(form.focusWidget(), form.edName);
      SaveScreenshot(form, "DBModuleEdit2_NameRefused");
      form.edName->clear();
      form.edName->insert("ROM 2");  // as typed: the edit says it was edited
      EXPECT_FALSE(refusal->isVisible());
      Click(form, "btOk");
    });
    EXPECT_TRUE(TfrmDBModuleEdit2::EditModule(u"Module creation", Host.Get(), OleVariant::Null(),
                                              false, module.Get(), [&] {
                                                ++stores;
                                                OleCheck(module->Save());
                                              }));
    EXPECT_EQ(stores, 1);
    EXPECT_EQ(Text(module.Get(), &IDataModule::get_Name), "ROM 2");
  }
}

// Each case holds the same text under a different byte order mark, and kind 6 opens the text page.
// The two UTF-16 strings give their length, 26, because they contain zero bytes.
TEST_F(ModuleEditor, TextModulesOpenByTheirMarkAndAreStoredAsUtf16) {
  struct Case {
    const char* name;
    std::string stored;
  } cases[] = {
      {"UTF-8",
       "\xEF\xBB\xBF"
       "Gr\xC3\xBC\xC3\x9F"
       "e\nline 2"},
      {"UTF-16LE", std::string("\xFF\xFE"
                               "G\0r\0\xFC\0\xDF\0"
                               "e\0\n\0l\0i\0n\0e\0 \0"
                               "2\0",
                               26)},
      {"UTF-16BE", std::string("\xFE\xFF\0G\0r\0\xFC\0\xDF\0e\0\n\0l\0i\0n\0e\0 \0"
                               "2",
                               26)},
  };
  for (const Case& c : cases) {
    ComPtr<IDataModule> module = AddModule(Drive.Get(), 6, c.stored);
    ASSERT_TRUE(Edit(module.Get(), [&](TfrmDBModuleEdit2& form) {
      EXPECT_TRUE(form.TextPageShown()) << c.name;
      // Whatever the stored encoding, the page shows the same decoded text.
      EXPECT_EQ(form.meText->toPlainText(), QString::fromUtf8("Grüße\nline 2")) << c.name;
      EXPECT_FALSE(form.btOk->isDefault()) << "Enter makes a new line";
      if (c.name == std::string("UTF-8")) SaveScreenshot(form, "DBModuleEdit2_text");
      // appendPlainText adds "3" as a new line, hence the trailing "\n3" in the expected text.
      form.meText->appendPlainText("3");
      Click(form, "btOk");
    }));
    // The expected bytes are copied straight from the char16_t array, mark first, so they follow
    // the host's byte order.
    const std::u16string expected = u"\uFEFFGrüße\nline 2\n3";
    EXPECT_EQ(Bytes(Data(module.Get())),
              std::string(reinterpret_cast<const char*>(expected.data()), expected.size() * 2))
        << c.name;
  }
}

TEST_F(ModuleEditor, ChangingTheKindCarriesTheDataToTheOtherPage) {
  // Kind 6 with a UTF-8 mark opens on the text page; switching to "Custom data" must convert the
  // text for the hex page.
  ComPtr<IDataModule> module = AddModule(Drive.Get(), 6, "\xEF\xBB\xBFok");
  ASSERT_TRUE(Edit(module.Get(), [](TfrmDBModuleEdit2& form) {
    form.cbKind->setCurrentIndex(form.cbKind->findText("Custom data"));
    EXPECT_FALSE(form.TextPageShown());
    // On the hex page OK is the default button again, unlike on the text page.
    EXPECT_TRUE(form.btOk->isDefault());
    EXPECT_EQ(form.fmHexEditor->heMain()->GetDataSize(), 6);  // FF FE 'o' 0 'k' 0
    Click(form, "btOk");
  }));
  EXPECT_EQ(Bytes(Data(module.Get())), std::string("\xFF\xFEo\0k\0", 6));
  LONG kind = -1;
  OleCheck(module->get_Kind(&kind));
  // "Custom data" is stored as kind 0.
  EXPECT_EQ(kind, 0);
}

TEST_F(ModuleEditor, ViewOnlyOffersNoChange) {
  ComPtr<IDataModule> module = AddModule(Drive.Get(), 1, "abc", {{u"Heads", OleVariant(4)}});
  // Passing viewOnly as true leaves only Close, so the call returns false and the profile stays as
  // stored.
  EXPECT_FALSE(Edit(
      module.Get(),
      [](TfrmDBModuleEdit2& form) {
        EXPECT_FALSE(form.btOk->isVisible());
        EXPECT_EQ(form.btCancel->text(), "Close");
        EXPECT_TRUE(form.fmHexEditor->heMain()->ReadOnlyView());
        EXPECT_TRUE(form.meText->isReadOnly());
        EXPECT_FALSE(form.fmHexEditor->Action("actLoad")->isEnabled());
        // A row is selected on each page, so a disabled action cannot be put down to the lack of a
        // selection.
        for (int page : {0, 1}) {
          form.pcMain->setCurrentIndex(page);
          form.Profile().SetCurrentIndex(0);
          for (const char* name : {"actAdd", "actEdit", "actDel"})
            EXPECT_FALSE(form.Action(name)->isEnabled()) << name << " on page " << page;
        }
        SaveScreenshot(form, "DBModuleEdit2_view");
        Click(form, "btCancel");
      },
      true));
  EXPECT_EQ(Profile(module.Get()), "Heads=4;");
}

TEST_F(ModuleEditor, PluginSelectionIsKeptPerTopLevelFolderInTheHostsStorage) {
  ComPtr<IPrefstoreObject> settings = CoPrefstoreObject::Create();
  // Plugin settings live in the host's storage under "Database\Plugins", with one section per
  // top-level folder below Utility.
  OleCheck(settings->SetStorage(Host->Storage.Get(), 0, BStr(u"Database\\Plugins").Get()));
  // Mode 1 is written for "Family A" before the editor opens, so the first check shows that the
  // editor reads it.
  OleCheck(settings->WriteInteger(BStr(u"Family A").Get(), BStr(u"Mode").Get(), 1));
  ComPtr<IDataModule> inFamily = AddModule(Drive.Get(), 0, "x");
  // The editor is cancelled, yet the mode changed in the selection dialog must still be stored, so
  // it is written when the selection is made, not on OK.
  ASSERT_FALSE(Edit(inFamily.Get(), [](TfrmDBModuleEdit2& form) {
    EXPECT_EQ(form.fmHexEditor->PluginManager().MenuMode, 1) << "the stored selection is read";
    OnNextModal([](QDialog& dialog) {
      Child<QComboBox>(dialog, "cbMenuMode")->setCurrentIndex(0);
      Click(dialog, "btOk");
    });
    form.fmHexEditor->Action("actSelectPlugins")->trigger();
    Click(form, "btCancel");
  }));
  LONG mode = -1;
  OleCheck(settings->ReadInteger(BStr(u"Family A").Get(), BStr(u"Mode").Get(), -1, &mode));
  EXPECT_EQ(mode, 0);

  // A module of a top-level folder has no section: the command works, nothing is stored.
  ComPtr<IDataModule> atTop = AddModule(Utility.Get(), 0, "x");
  ASSERT_FALSE(Edit(atTop.Get(), [](TfrmDBModuleEdit2& form) {
    EXPECT_TRUE(form.PluginSection().empty());
    OnNextModal([](QDialog& dialog) {
      Child<QComboBox>(dialog, "cbMenuMode")->setCurrentIndex(1);
      Click(dialog, "btOk");
    });
    form.fmHexEditor->Action("actSelectPlugins")->trigger();
    EXPECT_EQ(form.fmHexEditor->PluginManager().MenuMode, 1);
    Click(form, "btCancel");
  }));
  // Reading the empty section falls back to the default -1, which shows that nothing was written
  // for a module at the top level.
  OleCheck(settings->ReadInteger(BStr(u"").Get(), BStr(u"Mode").Get(), -1, &mode));
  EXPECT_EQ(mode, -1);

  // Categories handed in by the caller replace the selection command.
  ASSERT_FALSE(Edit(
      inFamily.Get(),
      [](TfrmDBModuleEdit2& form) {
        EXPECT_FALSE(form.fmHexEditor->Action("actSelectPlugins")->isVisible());
        Click(form, "btCancel");
      },
      false, OleVariant::ArrayOf({OleVariant(u"Samples")})));
}

// --- the parameter dialog ----------------------------------------------------------------

class ProfileParameterDialog : public ::testing::Test {
 protected:
  // The grid starts with no rows and two columns. Row 0 is Capacity=1000, and row 1 has a
  // 70-character name whose first 64 characters are 'N'.
  ProfileParameterDialog() : FGrid(0, 2), FList(&FGrid) {
    FList.AddParam(u"Capacity", OleVariant(1000));
    FList.AddParam(std::u16string(64, u'N') + u"-first", OleVariant(u"long"));
  }
  // Runs the dialog on a copy of row index (-1: a new string row).
  bool Run(int index, std::function<void(TfrmDBProfileEdit2&)> drive, TDBProfileRecord& row) {
    // The record's Value points at FValue, so the dialog's result is read from FValue after the
    // call; index -1 starts with an empty string value, and an existing index copies that row's
    // value and fixed-size name buffer.
    row = {};
    row.Value = &FValue;
    FValue.Value = index < 0 ? OleVariant(u"") : FList.Items(index).Value->Value;
    if (index >= 0) std::memcpy(row.Name, FList.Items(index).Name, sizeof row.Name);
    OnNextModal([drive](QDialog& dialog) { drive(static_cast<TfrmDBProfileEdit2&>(dialog)); });
    // The index is passed on so that the row being edited can keep its own name, as the "keeping
    // its own name" case expects.
    return TfrmDBProfileEdit2::Execute("Parameter", FList, row, index);
  }

  QTableWidget FGrid;
  TDBProfileGrid FList;
  TDBProfileValue FValue;
};

TEST_F(ProfileParameterDialog, ChecksNamesAfterTheCutAndValuesByType) {
  struct Case {
    const char* name;
    int index;
    QString paramName;
    int type;
    QString value;
    QString message;  // empty: accepted
    VARTYPE vt;
    QString shown;
  } cases[] = {
      {"a name alike in its first 64 characters",
       -1,
       QString(64, 'N') + "-second",
       0,
       "x",
       "Parameter \"" + QString(64, 'N') + "\" already exists",
       VT_EMPTY,
       {}},
      {"another row's name",
       0,
       QString(64, 'n'),
       1,
       "1",
       "Parameter \"" + QString(64, 'n') + "\" already exists",
       VT_EMPTY,
       {}},
      {"digit groups",
       0,
       "Capacity",
       1,
       "1 000",
       "'1 000' is not a valid integer value",
       VT_EMPTY,
       {}},
      {"keeping its own name", 0, "CAPACITY", 1, "2000", {}, VT_I4, "2000 - 0x7D0"},
      {"not logical", -1, "SMART", 3, "yes", "\"yes\" is not logical value", VT_EMPTY, {}},
      {"logical", -1, "SMART", 3, "TRUE", {}, VT_BOOL, "true"},
      {"floating point", -1, "Ratio", 2, "1.5", {}, VT_R8, {}},
      {"string", -1, "Model", 0, "ST1", {}, VT_BSTR, "ST1"},
      {"date", -1, "Checked", 4, "15.03.2023 12:00:00", {}, VT_DATE, "15.03.2023 12:00:00"},
      {"not a date", -1, "Checked", 4, "soon", "'soon' is not a valid date", VT_EMPTY, {}},
      {"a NUL",
       -1,
       QString("Zone") + QChar(u'\0') + "2",
       0,
       "x",
       "The parameter name holds a NUL character, which the database cannot store. Remove it.",
       VT_EMPTY,
       {}},
      {"half a surrogate pair",
       -1,
       QString("Zone ") + QChar(char16_t(0xD83D)),
       0,
       "x",
       "The parameter name holds an invalid character (half of a UTF-16 surrogate pair), which the "
       "database "
       "cannot store. Remove it.",
       VT_EMPTY,
       {}},
  };
  for (const Case& c : cases) {
    TDBProfileRecord row{};
    QString message;
    const bool accepted = Run(
        c.index,
        [&](TfrmDBProfileEdit2& dialog) {
          // A refusal is captured only when one is expected; a refused dialog stays open and is
          // then cancelled, so Run returns false.
          FillParameter(dialog, c.paramName, c.type, c.value,
                        c.message.isEmpty() ? nullptr : &message);
          if (!c.message.isEmpty()) {
            EXPECT_TRUE(dialog.isVisible()) << c.name;
          }
          if (dialog.isVisible()) Click(dialog, "btCancel");
        },
        row);
    EXPECT_EQ(message, c.message) << c.name;
    EXPECT_EQ(accepted, c.message.isEmpty()) << c.name;
    if (!accepted) continue;
    // An accepted row carries the name as typed, so "CAPACITY" replaces "Capacity".
    EXPECT_EQ(QString::fromStdString(row.NameText()), c.paramName) << c.name;
    EXPECT_EQ(FValue.Value.Type(), c.vt) << c.name;
    if (!c.shown.isEmpty()) {
      EXPECT_EQ(QString::fromStdU16String(ProfileValueText(FValue.Value)), c.shown) << c.name;
    }
  }
}

TEST_F(ProfileParameterDialog, ShowsGroupedIntegersAndTurnsThemToHexAndBack) {
  TDBProfileRecord row{};
  ASSERT_TRUE(Run(
      0,
      [](TfrmDBProfileEdit2& dialog) {
        // Row 0's integer 1000 opens as type index 1, shown with a digit group as "1 000".
        EXPECT_EQ(dialog.cbType->currentIndex(), 1);
        EXPECT_EQ(dialog.edValue->text(), "1 000");
        EXPECT_TRUE(dialog.cbHex->isEnabled());
        QString message;
        AnswerMessage("mbOK", &message);
        // Turning hex on rejects the grouped text, because grouping is not accepted as integer
        // input, and the box is unchecked again.
        dialog.cbHex->setChecked(true);
        EXPECT_EQ(message, "'1 000' is not a valid integer value");
        EXPECT_FALSE(dialog.cbHex->isChecked());
        dialog.edValue->setText("-2");
        dialog.cbHex->setChecked(true);
        // -2 shows in hex as its 32-bit two's complement, FFFFFFFE, and unchecking gives "-2"
        // back.
        EXPECT_EQ(dialog.edValue->text(), "FFFFFFFE");
        SaveScreenshot(dialog, "DBProfileEdit2");
        dialog.cbHex->setChecked(false);
        EXPECT_EQ(dialog.edValue->text(), "-2");
        dialog.edValue->setText("1F");
        AnswerMessage("mbOK", &message);
        // In decimal mode "1F" is not a valid integer, so hex cannot be turned on from it.
        dialog.cbHex->setChecked(true);
        EXPECT_EQ(message, "'1F' is not a valid integer value");
        EXPECT_FALSE(dialog.cbHex->isChecked());
        dialog.edValue->setText("255");
        dialog.cbHex->setChecked(true);
        EXPECT_EQ(dialog.edValue->text(), "FF");
        Click(dialog, "btOk");
      },
      row));
  // OK was pressed while the text read "FF" in hex mode, and the stored value is the integer 255.
  EXPECT_EQ(FValue.Value.ToInt(), 255);
  ASSERT_TRUE(Run(
      1,
      [](TfrmDBProfileEdit2& dialog) {
        // Row 1 holds a string, so the hex box is disabled.
        EXPECT_FALSE(dialog.cbHex->isEnabled());
        Click(dialog, "btOk");
      },
      row));
}

}  // namespace
