// The data requester's database members over both generations: the module pickers, the module
// editors and the folder pickers, each over a database of its server on SQLite in a temporary
// folder, driven offscreen through the requester with the windows their libraries register.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>
#include <filesystem>
#include <functional>

#include "harness/TempFolder.h"
#include "tests/support/CommonTextsEnvironment.h"
#include "tests/support/FailureOf.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"
#include "tests/support/StorageDatabase.h"
#include "tests/tools/database/TestDatabase.h"
#include "tests/tools/database1/Database1TestSupport.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/database1/uRequesterDBWindows.h"
#include "tools/database1/ufDBMenuWizard.h"
#include "tools/dbwindows/uRequesterDBWindows2.h"
#include "tools/dbwindows/ufDBModuleEdit2.h"
#include "tools/dbwindows/ufDBWizard2.h"
#include "tools/hexedit/KsDataRequesterImpl.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/uDBRequestWindows.h"
#include "typelibs/KsDataServerLib.h"

namespace {

namespace fs = std::filesystem;

// gtest sets up these global environments in the order they are registered and tears them down in
// reverse, so the QApplication exists before any widget or server object is made.
[[maybe_unused]] ::testing::Environment* const gApplication = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("requesterDBTests"));
// The two database servers of the two generations, KsDataStorage and KsDataServer, are in this
// list along with the other libraries the fixtures create objects from.
[[maybe_unused]] ::testing::Environment* const gServers = ::testing::AddGlobalTestEnvironment(
    new RegisteredServers{"libArbor.so", "libCollection.so", "libPrefstore.so", "libTally.so",
                          "libHexPluginSamples.so", "libKsDataStorage.so", "libKsDataServer.so"});
[[maybe_unused]] ::testing::Environment* const gTexts =
    ::testing::AddGlobalTestEnvironment(new CommonTextsEnvironment);

// A host that hands the requester its database and database client and counts the windows it
// is asked to place.
class DatabaseHost : public ComObject<DatabaseHost, IRequesterClient> {
 public:
  // Each getter assigns its out-parameter and then yields the HRESULT through the comma operator,
  // so the out-parameter is set even on E_NOTIMPL.
  HRESULT get_MaxLBA(LONG* Value) override { return *Value = 1000, S_OK; }
  HRESULT get_DataFolderId(BSTR* Value) override { return *Value = nullptr, E_NOTIMPL; }
  HRESULT get_Profile(IKsProfileItem** Value) override { return *Value = nullptr, E_NOTIMPL; }
  // CopyTo hands the caller its own reference to the database the fixture stored, so the requester
  // reaches the test's database through the host.
  HRESULT get_Database(IDispatch** Value) override {
    return ComPtr<IDispatch>(Database).CopyTo(Value);
  }
  HRESULT get_DBClientClient(IDispatch** Value) override {
    return ComPtr<IDispatch>(Client).CopyTo(Value);
  }
  // The form is only recorded, not owned or shown; the picker test compares the recorded pointer
  // with the dialog it saw.
  HRESULT PlaceForm(LONG_PTR AForm) override {
    return Placed.push_back(reinterpret_cast<QWidget*>(AForm)), S_OK;
  }

  ComPtr<IDispatch> Database;
  ComPtr<IDispatch> Client;
  // Every form the requester asked the host to place, in call order; a size that stays at one
  // across calls shows that a window was reused rather than made again.
  std::vector<QWidget*> Placed;
};

using EditMember =
    std::function<HRESULT(TDataRequesterImpl&, BSTR, VARIANT_BOOL, LONG, VARIANT_BOOL*)>;
using FolderMember = HRESULT (TDataRequesterImpl::*)(BSTR, BSTR, LONG, LONG*, VARIANT_BOOL*);
using ModuleMember = HRESULT (TDataRequesterImpl::*)(BSTR, VARIANT*, VARIANT_BOOL*);

// The storage generation: the server KsDataStorage, its windows TfrmDBMenuWizard2 and
// TfrmDBModuleEdit2.
struct StorageGeneration {
  using Database = IDatabase;
  using Folder = IDataFolder;
  using Module = IDataModule;
  // Suffix that Shot appends to screenshot names, so the two typed runs save separate images.
  static constexpr const char* kName = "2";
  // Written by AddModule as the Kind of every module this generation creates.
  static constexpr LONG kKind = 1;
  static constexpr ModuleMember kRequestModule = &TDataRequesterImpl::RequestDataModule2;
  static constexpr FolderMember kQueryFolder = &TDataRequesterImpl::QueryDataFolder2;
  // Each pair names an editor member and calls it; the name also serves as the window title and
  // the new module name in the editor test. EditDBDocumentExt takes an extra plugin list, so a
  // lambda supplies {"Samples"} to fit the common EditMember signature.
  static std::vector<std::pair<const char*, EditMember>> EditMembers() {
    return {{"EditDBDocument2", &TDataRequesterImpl::EditDBDocument2},
            {"EditDBDocumentExt", [](TDataRequesterImpl& requester, BSTR caption,
                                     VARIANT_BOOL viewOnly, LONG id, VARIANT_BOOL* Value) {
               return requester.EditDBDocumentExt(caption, viewOnly, id,
                                                  OleVariant::ArrayOf({"Samples"}), Value);
             }}};
  }
  // The storage database lives in the file res.kdb inside the test's temporary folder.
  static ComPtr<IDatabase> Open(const fs::path& folder) {
    return OpenStorageDatabase(folder / "res.kdb");
  }
  // dynamic_cast to a reference throws std::bad_cast if the picker is not a TfrmDBMenuWizard2,
  // which would also show the wrong generation's window was used.
  static QTreeWidget& ModuleList(QDialog& picker) {
    return *dynamic_cast<TfrmDBMenuWizard2&>(picker).List();
  }
};

// The first generation: the server KsDataServer, its windows TfrmDBMenuWizard and TfrmDBModuleEdit.
struct FirstGeneration {
  using Database = KsDataServerLib::IDatabase;
  using Folder = KsDataServerLib::IDataFolder;
  using Module = KsDataServerLib::IDataModule;
  static constexpr const char* kName = "1";
  static constexpr LONG kKind = 3;
  static constexpr ModuleMember kRequestModule = &TDataRequesterImpl::RequestDataModule;
  static constexpr FolderMember kQueryFolder = &TDataRequesterImpl::QueryDataFolder;
  static std::vector<std::pair<const char*, EditMember>> EditMembers() {
    return {{"EditDBDocument", &TDataRequesterImpl::EditDBDocument}};
  }
  // The first-generation database comes from its server object. Its folder is set through the
  // settings object before Open is called, and every step goes through OleCheck, so a failing
  // HRESULT stops the fixture.
  static ComPtr<Database> Open(const fs::path& folder) {
    const auto server = KsDataServerLib::CoKsDataServerObject::Create();
    ComPtr<Database> database;
    OleCheck(server->get_Database(&database));
    ComPtr<IDispatch> settings;
    OleCheck(database->get_Settings(&settings));
    // The path is converted from UTF-8 to the wide string a BSTR carries.
    OleCheck(QueryAs<KsDataServerLib::IDatabaseSettings>(settings.Get())
                 ->put_DatabaseFolder(BStr(Utf8ToWide(folder.string()))));
    OleCheck(database->Open());
    return database;
  }
  static QTreeWidget& ModuleList(QDialog& picker) {
    return *dynamic_cast<TfrmDBMenuWizard&>(picker).lvModules;
  }
};

// Each typed test runs once for each generation with its own temporary folder, database and
// requester, so the tests share no state.
template <class Generation>
class RequesterDatabase : public ::testing::Test {
 protected:
  using Database = typename Generation::Database;
  using Folder = typename Generation::Folder;
  using Module = typename Generation::Module;

  // Runs once per suite and registers both generations' windows;
  // WithoutTheWindowsEachMemberFailsNamingItself clears that registration and restores it.
  static void SetUpTestSuite() {
    RegisterRequesterDBWindows();
    RegisterRequesterDBWindows2();
  }

  // Builds the tree Utility (key UTL-1) > Family A > Drive 7, holding rom.bin and ram.bin, plus a
  // second top folder Other (UTL-2), then gives the host the database and client. Init comes last,
  // after the host holds both pointers.
  RequesterDatabase() {
    Db = Generation::Open(FFolder);
    Utility = TopFolder(u"Utility", u"UTL-1");
    Drive = ChildFolder(ChildFolder(Utility.Get(), u"Family A").Get(), u"Drive 7");
    Rom = AddModule(Drive.Get(), u"rom.bin");
    Ram = AddModule(Drive.Get(), u"ram.bin");
    TopFolder(u"Other", u"UTL-2");
    Client->Storage = CoArborData::Create();
    Host->Database = ComPtr<IDispatch>(Db);
    Host->Client = ComPtr<IDispatch>(Client);
    OleCheck(Requester->Init(Host.Get()));
  }
  // The requester is released first, then the database is closed, and only then is the fixture's
  // database reference dropped.
  ~RequesterDatabase() override {
    Requester = nullptr;
    Db->Close();
    Db = nullptr;
  }

  // CreateFolder returns an IDispatch, so the result is queried for this generation's folder
  // interface.
  ComPtr<Folder> TopFolder(const char16_t* name, const char16_t* key) {
    ComPtr<IDispatch> folder;
    OleCheck(Db->CreateFolder(BStr(name), BStr(key), &folder));
    return QueryAs<Folder>(folder.Get());
  }
  // A new folder is named and then saved; the name goes into the database only with Save.
  static ComPtr<Folder> ChildFolder(Folder* parent, const char16_t* name) {
    ComPtr<IDispatch> created;
    OleCheck(parent->NewFolder(&created));
    auto folder = QueryAs<Folder>(created.Get());
    OleCheck(folder->put_Name(BStr(name)));
    OleCheck(folder->Save());
    return folder;
  }
  // Every module gets four bytes of data and this generation's kind. Its id is read after Save,
  // and the tests use it to find the module again.
  static LONG AddModule(Folder* folder, const char16_t* name) {
    ComPtr<IDispatch> created;
    OleCheck(folder->NewModule(&created));
    auto module = QueryAs<Module>(created.Get());
    OleCheck(module->put_Name(BStr(name)));
    OleCheck(module->put_Kind(Generation::kKind));
    OleCheck(module->put_Data(OleVariant::FromBytes("\x01\x02\x03\x04", 4)));
    OleCheck(module->Save());
    return IdOf(module.Get());
  }
  template <class Object>
  static LONG IdOf(Object* object) {
    LONG id = 0;
    OleCheck(object->get_Id(&id));
    return id;
  }
  // Reads the module back from the database by id, so the editor test checks what was stored
  // rather than what the window shows.
  std::u16string ModuleName(LONG id) const {
    ComPtr<IDispatch> module;
    OleCheck(Db->ModuleById(id, &module));
    BStr name;
    OleCheck(QueryAs<Module>(module.Get())->get_Name(&name));
    return name.Wide();
  }
  std::string Shot(const char* what) const { return std::string(what) + Generation::kName; }

  TempFolder FTemp;
  // Initialised from FTemp, which works because FTemp is declared first and so is constructed
  // first.
  const fs::path FFolder{FTemp.Path()};
  ComPtr<Database> Db;
  ComPtr<Folder> Utility, Drive;
  LONG Rom = 0, Ram = 0;
  // These three objects are made before the constructor body runs, so the body can fill in Client
  // and Host and call Init.
  ComPtr<TTestHostClient> Client = MakeComObject<TTestHostClient>();
  ComPtr<DatabaseHost> Host = MakeComObject<DatabaseHost>();
  ComPtr<TDataRequesterImpl> Requester = MakeComObject<TDataRequesterImpl>();
};

using Generations = ::testing::Types<StorageGeneration, FirstGeneration>;
TYPED_TEST_SUITE(RequesterDatabase, Generations);

// Picking ram.bin and pressing OK turns the id into a VT_I4 holding Ram's id. A second call shows
// the same window, still at ram.bin; Cancel leaves the id and places nothing new.
TYPED_TEST(RequesterDatabase, TheModulePickerAnswersCancelsAndIsKeptBetweenCalls) {
  OleVariant id(this->Rom);
  QDialog* shown = nullptr;
  // The handler is installed before the call because the member does not return until its modal
  // dialog closes, and the handler runs while the dialog shows.
  OnNextModal([&](QDialog& dialog) {
    shown = &dialog;
    EXPECT_EQ(dialog.windowTitle(), "Choose a module");
    QTreeWidget& list = TypeParam::ModuleList(dialog);
    const auto found = list.findItems("ram.bin", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    list.setCurrentItem(found.front());
    SaveScreenshot(dialog, this->Shot("RequesterModulePicker").c_str());
    Click(dialog, "btOk");
  });
  VARIANT_BOOL chosen = VARIANT_FALSE;
  // The generation's request member is called through its member pointer on the requester.
  OleCheck(((*this->Requester).*TypeParam::kRequestModule)(BStr(u"Choose a module"), &id, &chosen));
  EXPECT_EQ(chosen, VARIANT_TRUE);
  EXPECT_EQ(id.Type(), VT_I4);
  EXPECT_EQ(id.ToInt(), this->Ram);
  ASSERT_EQ(this->Host->Placed.size(), 1u);
  EXPECT_EQ(this->Host->Placed.front(), shown);

  // The second call shows the same window, at the module given; Cancel keeps the id.
  OnNextModal([&](QDialog& dialog) {
    // The pointer equality shows the picker window is kept between calls rather than made again.
    EXPECT_EQ(&dialog, shown);
    EXPECT_EQ(dialog.windowTitle(), "Another module");
    EXPECT_EQ(TypeParam::ModuleList(dialog).currentItem()->text(0), "ram.bin");
    dialog.reject();
  });
  OleCheck(((*this->Requester).*TypeParam::kRequestModule)(BStr(u"Another module"), &id, &chosen));
  EXPECT_EQ(chosen, VARIANT_FALSE);
  EXPECT_EQ(id.ToInt(), this->Ram);
  // The count is still one, so the kept window was not handed to the host a second time.
  EXPECT_EQ(this->Host->Placed.size(), 1u);
}

// The same module Rom is renamed once per editor member, so stored carries the name the previous
// pass saved: in the storage run the first pass expects rom.bin and the second expects
// EditDBDocument2.
TYPED_TEST(RequesterDatabase, TheModuleEditorSavesOnOkOnlyAndAnUnknownModuleShowsNothing) {
  QString stored = "rom.bin";
  for (const auto& [member, edit] : TypeParam::EditMembers()) {
    SCOPED_TRACE(member);
    const QString name = QString::fromLatin1(member);
    VARIANT_BOOL confirmed = VARIANT_FALSE;
    // The member's name is both the caption passed in and the text typed as the module's new name.
    OnNextModal([&](QDialog& dialog) {
      EXPECT_EQ(dialog.windowTitle(), name);
      EXPECT_EQ(Child<QLineEdit>(dialog, "edName")->text(), stored);
      Child<QLineEdit>(dialog, "edName")->setText(name);
      SaveScreenshot(dialog, ("Requester" + name.toStdString()).c_str());
      Click(dialog, "btOk");
    });
    OleCheck(
        edit(*this->Requester, BStr(name.toStdU16String()), VARIANT_FALSE, this->Rom, &confirmed));
    EXPECT_EQ(confirmed, VARIANT_TRUE);
    EXPECT_EQ(this->ModuleName(this->Rom), name.toStdU16String());
    stored = name;

    // The name is changed in the window and then rejected, so the stored name must stay as the
    // previous OK left it.
    OnNextModal([&](QDialog& dialog) {
      Child<QLineEdit>(dialog, "edName")->setText("not kept");
      dialog.reject();
    });
    OleCheck(edit(*this->Requester, BStr(u"Edit"), VARIANT_FALSE, this->Rom, &confirmed));
    EXPECT_EQ(confirmed, VARIANT_FALSE);
    EXPECT_EQ(this->ModuleName(this->Rom), name.toStdU16String());

    // For a module id that does not exist, a zero-delay timer closes any modal window that
    // appears. processEvents afterwards fires the timer if no modal loop ran it, so windowShown
    // stays false only when no window came up.
    bool windowShown = false;
    QTimer::singleShot(0, [&] {
      if (QWidget* window = QApplication::activeModalWidget()) windowShown = true, window->close();
    });
    // Preset to true so the check shows the member itself sets false for the unknown module.
    confirmed = VARIANT_TRUE;
    OleCheck(edit(*this->Requester, BStr(u"Edit"), VARIANT_FALSE, 999999, &confirmed));
    QCoreApplication::processEvents();
    EXPECT_EQ(confirmed, VARIANT_FALSE);
    EXPECT_FALSE(windowShown);
  }
}

// The picker opens at the folder passed in, Drive 7. The first top-level item is Utility, which
// was created before Other, so OK returns Utility's id; Cancel then leaves that id as it was.
TYPED_TEST(RequesterDatabase, TheFolderPickerAnswersAndCancels) {
  LONG folder = this->IdOf(this->Drive.Get());
  VARIANT_BOOL chosen = VARIANT_FALSE;
  OnNextModal([&](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Data folder");
    auto* tree = Child<QTreeWidget>(dialog, "tvFolders");
    EXPECT_EQ(tree->currentItem()->text(0), "Drive 7");
    tree->setCurrentItem(tree->topLevelItem(0));
    SaveScreenshot(dialog, this->Shot("RequesterFolderPicker").c_str());
    Click(dialog, "btOk");
  });
  OleCheck(((*this->Requester).*TypeParam::kQueryFolder)(
      BStr(u"Data folder"), BStr(u"Folders of the utility"), -1, &folder, &chosen));
  EXPECT_EQ(chosen, VARIANT_TRUE);
  EXPECT_EQ(folder, this->IdOf(this->Utility.Get()));

  OnNextModal([](QDialog& dialog) { dialog.reject(); });
  OleCheck(((*this->Requester).*TypeParam::kQueryFolder)(BStr(u"Data folder"), BStr(u""), -1,
                                                         &folder, &chosen));
  EXPECT_EQ(chosen, VARIANT_FALSE);
  EXPECT_EQ(folder, this->IdOf(this->Utility.Get()));
}

// Fixes the fixture to the storage generation for the members only that generation has.
class RequesterDatabase2 : public RequesterDatabase<StorageGeneration> {};

// With view-only set, EditDBDocument2 shows the plugin-selection action, and EditDBDocumentExt,
// given its own plugin list, hides it.
TEST_F(RequesterDatabase2,
       EditDBDocumentExtOffersThePluginsGivenAndEditDBDocument2TheStoredChoice) {
  for (const bool ext : {false, true}) {
    bool selectable = false;
    OnNextModal([&](QDialog& dialog) {
      selectable = dynamic_cast<TfrmDBModuleEdit2&>(dialog)
                       .fmHexEditor->Action("actSelectPlugins")
                       ->isVisible();
      dialog.reject();
    });
    VARIANT_BOOL confirmed = VARIANT_TRUE;
    OleCheck(ext ? Requester->EditDBDocumentExt(BStr(u"Edit"), VARIANT_TRUE, Rom,
                                                OleVariant::ArrayOf({"Samples"}), &confirmed)
                 : Requester->EditDBDocument2(BStr(u"Edit"), VARIANT_TRUE, Rom, &confirmed));
    EXPECT_EQ(selectable, !ext);
  }
}

// The client is swapped after Init and the call still fails, so the member takes the host's client
// when it is called. The failure leaves chosen false, the id unchanged and no form placed.
TEST_F(RequesterDatabase2, RequestDataModule2NeedsTheHostsIDBClientClient2) {
  Host->Client = ComPtr<IDispatch>(MakeComObject<TestHost>());
  OleVariant id(Rom);
  VARIANT_BOOL chosen = VARIANT_TRUE;
  EXPECT_EQ(
      FailureOf([&] { OleCheck(Requester->RequestDataModule2(BStr(u"Module"), &id, &chosen)); }),
      "The host's database client is not an IDBClientClient2");
  EXPECT_EQ(chosen, VARIANT_FALSE);
  EXPECT_EQ(id.ToInt(), Rom);
  EXPECT_TRUE(Host->Placed.empty());
}

// DBRequestWindows() is assigned through as a reference, so a copy is kept and written back at the
// end. EXPECT failures do not leave the test, so the restore is reached.
TEST_F(RequesterDatabase2, WithoutTheWindowsEachMemberFailsNamingItself) {
  const TDBRequestWindows registered = DBRequestWindows();
  DBRequestWindows() = {};
  OleVariant id(Rom);
  // Preset to true and checked only after the last member, so the last member must have set it
  // false.
  VARIANT_BOOL answer = VARIANT_TRUE;
  const std::pair<const char*, std::function<HRESULT()>> members[] = {
      {"RequestDataModule", [&] { return Requester->RequestDataModule(BStr(u"M"), &id, &answer); }},
      {"RequestDataModule2",
       [&] { return Requester->RequestDataModule2(BStr(u"M"), &id, &answer); }},
      {"EditDBDocument",
       [&] { return Requester->EditDBDocument(BStr(u"M"), VARIANT_FALSE, Rom, &answer); }},
      {"EditDBDocument2",
       [&] { return Requester->EditDBDocument2(BStr(u"M"), VARIANT_FALSE, Rom, &answer); }},
      {"EditDBDocumentExt",
       [&] {
         return Requester->EditDBDocumentExt(BStr(u"M"), VARIANT_FALSE, Rom, OleVariant::Null(),
                                             &answer);
       }},
  };
  // Each member's failure message must carry its own name, in quotes.
  for (const auto& [member, call] : members)
    EXPECT_EQ(FailureOf([&] { OleCheck(call()); }),
              std::string("Method \"") + member +
                  "\" needs the resource database windows, which this build does not have");
  DBRequestWindows() = registered;
  EXPECT_EQ(answer, VARIANT_FALSE);
}

}  // namespace
