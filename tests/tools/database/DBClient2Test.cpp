// The database client KsDBClient2 of the registered tools server, reached late-bound through
// IDispatch as a host program's script would, over the storage-generation server on an SQLite
// file of a temporary folder: connection, utility folder, package imports and package
// information.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "harness/TempFolder.h"
#include "platform/com/Com.h"
#include "platform/registry/TRegistry.h"
#include "tests/support/FailureOf.h"
#include "tests/tools/database/DBHostClient.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/database/ufDBInfoView.h"
#include "tools/dbwindows/uKsDBClient2Impl.h"
#include "tools/dbwindows/ufDBWizard2.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataStorageLib.h"

namespace {

namespace fs = std::filesystem;

// Answers the next message dialog (one with a "Message" label) with `button`, letting the
// modal windows before it (the batch window) run; keeps its text, then runs `then`. Stops
// looking once `done` is set or after 60 s.
void AnswerNextMessage(const char* button, std::shared_ptr<QString> text,
                       std::shared_ptr<bool> done, std::function<void()> then = {},
                       QDeadlineTimer deadline = QDeadlineTimer(kWatchdogMs)) {
  // The check runs 10 ms later from the event loop, so it fires inside the modal loop of whatever
  // call the test makes next. When it finds no message dialog yet, for example while the batch
  // window is the active modal widget, it schedules itself again. It passes on the same deadline,
  // so the limit counts from the first scheduling and does not restart on each retry.
  QTimer::singleShot(10, [=] {
    // `done` is shared with the caller, so a test can set it after its call returns and stop a
    // watcher whose dialog never came, as the second CheckUpdates call does.
    if (*done) return;
    // qobject_cast yields null both when no modal widget is active and when the active one is not
    // a QDialog, so both cases fall through to the retry.
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    auto* label = dialog ? dialog->findChild<QLabel*>(QStringLiteral("Message")) : nullptr;
    if (!label) {
      // Past the deadline the watcher records a failure and stops scheduling itself, so a missing
      // dialog ends in a failed test rather than a watcher that polls forever.
      if (deadline.hasExpired())
        ADD_FAILURE() << "no message dialog is shown";
      else
        AnswerNextMessage(button, text, done, then, deadline);
      return;
    }
    *text = label->text();
    *done = true;
    // `done` is set before the click, so a retry that is already queued returns at once and cannot
    // answer a dialog that the click leads to.
    Click(*dialog, button);
    // `then` runs only after this dialog is answered. If a second watcher started at the same
    // time, it would find this same dialog still open and answer it too.
    if (then) then();
  });
}

// Each test gets a new temporary folder and a client that has had Init but not Connect. Each test
// makes its own Connect call, or its GetForm or its failure path does. The registry value persists
// between tests, and the tests at 226 and 253 overwrite it, so every SetUp writes it again.
class DBClient2 : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is made up front because MakePackage exports into it and CheckUpdates scans it.
    fs::create_directory(FFolder / "updates");
    TRegistry registry;
    // The server reads its database file from this key, so the file lands in the test's own
    // folder.
    ASSERT_TRUE(registry.OpenKey("\\Software\\Marlow Lab\\KsDataStorage\\Default", true));
    registry.WriteString("DatabaseFile", (FFolder / "resources.kdb").string());
    Client = CreateComObjectAs<IDispatch>(CLASS_KsDBClient2);
    Host->UtlFolderId = u"UTL-2";
    Host->UtlFolderName = u"Utility";
    // The host's utility key and name are read after Init, not only at Init. The test at 149
    // clears UtlFolderId after this call, and no folder is made.
    DispCall(Client.Get(), u"Init", {OleVariant(Host.Get())});
  }
  // TearDown runs before the members are destroyed, so the client is released while the temporary
  // folder and its database file still exist.
  void TearDown() override { Client = nullptr; }

  // The Database property is fetched late-bound and then queried for IDatabase, so the helpers can
  // make early-bound calls; OleCheck turns a failed HRESULT into an exception.
  ComPtr<IDatabase> Database() {
    ComPtr<IDatabase> database;
    OleCheck(DispGetProperty(Client.Get(), u"Database")
                 .Dispatch()
                 ->QueryInterface(IidOf<IDatabase>(), database.AsOut()));
    return database;
  }
  ComPtr<IDataFolder> UtilityFolder() {
    ComPtr<IDataFolder> folder;
    OleCheck(DispGetProperty(Client.Get(), u"UtilityDataFolder")
                 .Dispatch()
                 ->QueryInterface(IidOf<IDataFolder>(), folder.AsOut()));
    return folder;
  }
  // The count of the root's child folders is 1 when the utility folder was made once, and 0 when
  // none was made.
  LONG TopFolderCount() {
    ComPtr<IDispatch> root, children;
    OleCheck(Database()->get_RootFolder(&root));
    ComPtr<IDataFolder> folder;
    OleCheck(root->QueryInterface(IidOf<IDataFolder>(), folder.AsOut()));
    OleCheck(folder->get_ChildFolders(&children));
    return DispGetProperty(children.Get(), u"Count").ToInt();
  }
  LONG ModuleCount(IDataFolder* folder) {
    ComPtr<IDispatch> modules;
    OleCheck(folder->get_Modules(&modules));
    return DispGetProperty(modules.Get(), u"Count").ToInt();
  }
  // A package of the utility folder with one module, which then leaves the database.
  fs::path MakePackage(const char* name) {
    ComPtr<IDataFolder> folder = UtilityFolder();
    ComPtr<IDispatch> created;
    OleCheck(folder->NewModule(&created));
    ComPtr<IDataModule> module;
    OleCheck(created->QueryInterface(IidOf<IDataModule>(), module.AsOut()));
    // The module gets a name and four bytes of data, so the package carries real content to
    // import.
    OleCheck(module->put_Name(BStr(u"rom").Get()));
    OleCheck(module->put_Data(OleVariant::FromBytes("data", 4)));
    OleCheck(module->Save());
    LONG moduleId = 0, folderId = 0;
    OleCheck(module->get_Id(&moduleId));
    OleCheck(folder->get_Id(&folderId));
    const fs::path file = FFolder / "updates" / name;
    // The whole utility folder is exported by its id into the package file.
    OleCheck(Database()->ExportFolders(OleVariant::ArrayOf({OleVariant(folderId)}),
                                       BStr(Utf8ToUtf16(file.string())).Get()));
    // The module is then deleted, so the folder holds 0 modules, and a count of 1 after an import
    // can only come from the package.
    OleCheck(Database()->DeleteModule(moduleId));
    return file;
  }

  TempFolder FTemp;
  // FTemp is declared before FFolder, and members are initialized in declaration order, so FFolder
  // reads a folder that already exists.
  const fs::path FFolder{FTemp.Path()};
  // Each fixture gets its own host object; its UserDataReads counter lets tests see how often the
  // client asked it for data.
  ComPtr<TestDBHostClient> Host = MakeComObject<TestDBHostClient>();
  ComPtr<IDispatch> Client;
};

TEST_F(DBClient2, ConnectsAndHandsOutTheDatabaseAndTheUtilityFolder) {
  // Before Connect, the Server property holds no object and QueryDatabase refuses with a message
  // naming the required call.
  EXPECT_FALSE(DispGetProperty(Client.Get(), u"Server").Dispatch());
  EXPECT_EQ(FailureOf([&] { DispCall(Client.Get(), u"QueryDatabase", {OleVariant(u"Other")}); }),
            "The database client is not connected: call Connect first");
  EXPECT_TRUE(DispCall(Client.Get(), u"Connect").ToBool());
  EXPECT_TRUE(fs::exists(FFolder / "resources.kdb"));
  EXPECT_TRUE(DispGetProperty(Client.Get(), u"Server").Dispatch());
  EXPECT_TRUE(DispCall(Client.Get(), u"QueryDatabase", {OleVariant(u"Other")}).Dispatch());

  BStr key;
  OleCheck(UtilityFolder()->get_FolderKey(&key));
  EXPECT_EQ(Utf16ToUtf8(key.View()), "UTL-2");
  // A second Connect must find the utility folder by its key "UTL-2"; the count staying at 1 shows
  // it made no second folder.
  EXPECT_TRUE(DispCall(Client.Get(), u"Connect").ToBool());
  EXPECT_EQ(TopFolderCount(), 1);
  // At least three reads show that the host is consulted again on later calls rather than only
  // once.
  EXPECT_GE(Host->UserDataReads, 3);
}

TEST_F(DBClient2, AHostWithoutAUtilityKeyGetsNoFolderMade) {
  // The key is cleared after Init but before Connect, and that is enough to stop the folder being
  // made.
  Host->UtlFolderId.clear();
  EXPECT_TRUE(DispCall(Client.Get(), u"Connect").ToBool());
  EXPECT_EQ(FailureOf([&] { DispGetProperty(Client.Get(), u"UtilityDataFolder"); }),
            "The host names no utility folder: its UtlFolderId is empty");
  EXPECT_EQ(TopFolderCount(), 0);
}

TEST_F(DBClient2, CheckUpdatesImportsThePackagesOfTheFolderAndDeletesThem) {
  DispCall(Client.Get(), u"Connect");
  const fs::path package = MakePackage("update.ksr");
  // The copy's name starts with ".", so it must be left alone; the .txt file is not a package.
  // Both must still exist afterwards.
  fs::copy_file(package, FFolder / "updates" / ".hidden.ksr");
  std::ofstream(FFolder / "updates" / "notes.txt") << "not a package";
  // This assertion makes sure the count of 1 checked after CheckUpdates comes from the import.
  ASSERT_EQ(ModuleCount(UtilityFolder().Get()), 0);

  auto question = std::make_shared<QString>(), result = std::make_shared<QString>();
  auto asked = std::make_shared<bool>(false), shown = std::make_shared<bool>(false);
  // The report watcher is armed only from `then`, after Yes is clicked. Armed together, both
  // watchers would find the question dialog.
  AnswerNextMessage("mbYes", question, asked, [=] { AnswerNextMessage("mbOK", result, shown); });
  // CheckUpdates blocks in modal loops; the queued timers answer its dialogs from inside those
  // loops.
  DispCall(Client.Get(), u"CheckUpdates",
           {OleVariant(Utf8ToUtf16((FFolder / "updates").string()))});
  EXPECT_EQ(*question, "Resource files found. Would you like to import resources into database?");
  EXPECT_TRUE(result->startsWith("Import complete")) << result->toStdString();
  EXPECT_EQ(ModuleCount(UtilityFolder().Get()), 1);
  // Imported packages are deleted; the hidden copy and the text file stay.
  EXPECT_FALSE(fs::exists(package));
  EXPECT_TRUE(fs::exists(FFolder / "updates" / ".hidden.ksr"));
  EXPECT_TRUE(fs::exists(FFolder / "updates" / "notes.txt"));

  // Only hidden packages left: nothing is asked.
  auto again = std::make_shared<QString>();
  auto stop = std::make_shared<bool>(false);
  // Only the hidden package is left now, so no dialog should appear and this watcher only proves
  // that nothing was asked.
  AnswerNextMessage("mbNo", again, stop);
  DispCall(Client.Get(), u"CheckUpdates",
           {OleVariant(Utf8ToUtf16((FFolder / "updates").string()))});
  *stop = true;
  EXPECT_EQ(*again, "");
}

TEST_F(DBClient2, ImportFilesToDBImportsTheNamedFilesAndKeepsThem) {
  DispCall(Client.Get(), u"Connect");
  const fs::path package = MakePackage("named.ksr");
  ComPtr<IVBCollection> files = CoVBCollection::Create();
  // The collection holds the full path of each file to import.
  OleCheck(files->Add(OleVariant(Utf8ToUtf16(package.string()))));
  auto result = std::make_shared<QString>();
  AnswerNextMessage("mbOK", result, std::make_shared<bool>(false));
  DispCall(Client.Get(), u"ImportFilesToDB", {OleVariant(files.Get())});
  EXPECT_TRUE(result->startsWith("Import complete")) << result->toStdString();
  EXPECT_EQ(ModuleCount(UtilityFolder().Get()), 1);
  // Unlike CheckUpdates, this call keeps the files it imported.
  EXPECT_TRUE(fs::exists(package));

  // An empty list still reports, without counts.
  auto empty = std::make_shared<QString>();
  AnswerNextMessage("mbOK", empty, std::make_shared<bool>(false));
  DispCall(Client.Get(), u"ImportFilesToDB", {OleVariant(CoVBCollection::Create().Get())});
  // A report with counts only starts with "Import complete"; with an empty list the report is
  // exactly those words.
  EXPECT_EQ(*empty, "Import complete");
}

TEST_F(DBClient2, ShowsThePackageInformationAsATree) {
  DispCall(Client.Get(), u"Connect");
  const fs::path package = MakePackage("info.ksr");
  const OleVariant server = DispGetProperty(Client.Get(), u"Server");
  // The Server object from the client is passed back in as the first argument, together with the
  // package's path.
  const OleVariant info = DispCall(Client.Get(), u"GetResourceInfo",
                                   {server, OleVariant(Utf8ToUtf16(package.string()))});
  ASSERT_TRUE(info.IsArray());
  // GetInfoView returns the form's address as an integer; the unique_ptr takes ownership of it and
  // deletes the form when the test ends.
  const OleVariant form = DispCall(Client.Get(), u"GetInfoView", {OleVariant(u"info.ksr"), info});
  std::unique_ptr<TfrmDBInfoView> view(reinterpret_cast<TfrmDBInfoView*>(form.ToInt64()));
  ASSERT_TRUE(view);
  // The root item carries the name that was passed in, not the file's path.
  QTreeWidgetItem* root = view->tvInfo->topLevelItem(0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->text(0), "info.ksr");
  EXPECT_TRUE(root->isExpanded());
  // The one child is the folder that MakePackage exported.
  ASSERT_EQ(root->childCount(), 1);
  EXPECT_EQ(root->child(0)->text(0), "Utility");
  EXPECT_EQ(root->child(0)->data(0, TfrmDBInfoView::kImageRole).toInt(), 2);
  view->resize(300, 200);
  SaveScreenshot(*view, "DBInfoView");
}

TEST_F(DBClient2, DecliningTheAccessSettingsEndsConnectUnconnectedAndMakesNoWindow) {
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey("\\Software\\Marlow Lab\\KsDataStorage\\Default", true));
  registry.WriteString("DatabaseFile", "postgresql://no-such-host.invalid/resources");
  QString message;
  // The settings handler is armed inside the error handler and before Yes is clicked, because Yes
  // opens the settings dialog in its own modal loop.
  OnNextModal([&](QDialog& error) {
    message = Child<QLabel>(error, "Message")->text();
    OnNextModal([](QDialog& settings) {
      EXPECT_EQ(Child<QLineEdit>(settings, "edDatabaseFile")->text(),
                "postgresql://no-such-host.invalid/resources");
      // Cancel in the settings dialog ends Connect with a refusal instead of another attempt.
      Click(settings, "btCancel");
    });
    Click(error, "mbYes");
  });
  const std::string refusal = FailureOf([&] { DispCall(Client.Get(), u"Connect"); });
  // rfind with position 0 only matches at the start, so this is a starts-with test.
  EXPECT_EQ(refusal.rfind("Database access cannot be released\n", 0), 0u) << refusal;
  EXPECT_NE(refusal.find("no-such-host.invalid"), std::string::npos) << refusal;
  EXPECT_TRUE(
      message.startsWith("Database initialization error\nContext : Connecting to the database\n"))
      << message.toStdString();
  // This armed answer is taken by GetForm's attempt to connect; No there must give the very
  // refusal that Connect gave.
  AnswerMessage("mbNo");
  EXPECT_EQ(FailureOf([&] { DispCall(Client.Get(), u"GetForm"); }), refusal);
}

// A new user's first start: a database file the server cannot open is reported with its path to
// the user and, after No, to the host with the server's result, never as "Catastrophic
// failure"; the access settings with a file that can be opened connect.
TEST_F(DBClient2, ADatabaseThatCannotBeOpenedIsReportedWithItsPathAndAnotherChoiceOpens) {
  // A plain file sits where the database's folder would be, so nothing can be created at the path
  // below it.
  std::ofstream(FFolder / "plain") << "a file where the database's folder would be";
  const std::string blocked = (FFolder / "plain" / "Resources.kdb").string();
  const std::string chosen = (FFolder / "chosen.kdb").string();
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey("\\Software\\Marlow Lab\\KsDataStorage\\Default", true));
  registry.WriteString("DatabaseFile", blocked);

  QString shown;
  OnNextModal([&](QDialog& error) {
    shown = Child<QLabel>(error, "Message")->text();
    SaveScreenshot(error, "DBClient2CannotOpen");
    Click(error, "mbNo");
  });
  try {
    DispCall(Client.Get(), u"Connect");
    // This is only reached if Connect succeeds, which would be wrong here.
    ADD_FAILURE() << "connected to " << blocked;
  } catch (const EOleSysError& error) {
    EXPECT_EQ(error.Message().rfind("Database access cannot be released\n", 0), 0u)
        << error.Message();
    EXPECT_NE(error.Message().find(blocked), std::string::npos) << error.Message();
    EXPECT_NE(error.ErrorCode(), E_UNEXPECTED) << "\"Catastrophic failure\" tells the host nothing";
    EXPECT_TRUE(FAILED(error.ErrorCode()));
  }
  // The message shown to the user must also carry the path.
  EXPECT_TRUE(shown.contains(QString::fromStdString(blocked))) << shown.toStdString();

  // Ok with the same file fails the same way again; Ok with a file that can be had connects.
  int errors = 0;
  // Each round arms a handler for the error dialog, and that handler arms one for the settings
  // dialog. The settings handler enters the file and runs `next` before Ok. Ok starts the next
  // attempt at once, so the next round must already be armed. `file` and `next` are captured by
  // copy because the handlers run after `configure` returns.
  const auto configure = [&](const std::string& file, std::function<void()> next) {
    OnNextModal([&errors, file, next](QDialog& error) {
      ++errors;
      OnNextModal([file, next](QDialog& settings) {
        Child<QLineEdit>(settings, "edDatabaseFile")->setText(QString::fromStdString(file));
        if (next) next();
        Click(settings, "btOk");
      });
      Click(error, "mbYes");
    });
  };
  // The first round enters the blocked file again and fails; the second enters `chosen` and
  // connects. That gives exactly 2 error dialogs in this Connect.
  configure(blocked, [&] { configure(chosen, {}); });
  EXPECT_TRUE(DispCall(Client.Get(), u"Connect").ToBool());
  EXPECT_EQ(errors, 2);
  EXPECT_TRUE(fs::exists(chosen));
  EXPECT_EQ(TopFolderCount(), 1);
}

TEST_F(DBClient2, HandsOutTheWindowOfTheUtilityFolderAndShowsOneWindowOfTheDatabase) {
  // The fixture never connected here, so GetForm has to connect on its own to list the utility
  // folder.
  std::unique_ptr<TfrmDBWizard2> form(
      reinterpret_cast<TfrmDBWizard2*>(DispCall(Client.Get(), u"GetForm").ToInt64()));
  ASSERT_TRUE(form);
  ASSERT_EQ(form->Tree()->topLevelItemCount(), 1);
  EXPECT_EQ(form->Tree()->topLevelItem(0)->text(0), "Utility");
  form->resize(800, 500);
  SaveScreenshot(*form, "DBClient2Form");
  // The form is deleted before ShowWizard, so the window count below sees only wizard windows.
  form.reset();

  const auto windows = [] {
    std::vector<TfrmDBWizard2*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* window = dynamic_cast<TfrmDBWizard2*>(widget); window && window->isVisible())
        found.push_back(window);
    return found;
  };
  DispCall(Client.Get(), u"ShowWizard");
  // A second ShowWizard must reuse the one visible window.
  DispCall(Client.Get(), u"ShowWizard");
  ASSERT_EQ(windows().size(), 1u);
  QPointer<TfrmDBWizard2> first(windows().front());
  first->close();
  // Posted deferred deletes are flushed, so the QPointer turning null shows that closing the
  // window destroyed it.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  // After the close, ShowWizard must make a new window rather than use the destroyed one.
  DispCall(Client.Get(), u"ShowWizard");
  ASSERT_EQ(windows().size(), 1u);
  windows().front()->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(DBClient2Sink, AnswersTheBackupConfirmationAndKeepsItsTag) {
  // The sink is created directly, not through the client, so each Request can be driven alone.
  const ComPtr<IDBClient2> sink = MakeComObject<uKsDBClient2Impl::TDBClient2Impl>();
  OleVariant data(7);
  LONG result = 0;
  OnNextModal([](QDialog& dialog) {
    Child<QRadioButton>(dialog, "rbLater")->setChecked(true);
    Child<QComboBox>(dialog, "cbDelay")->setCurrentText("15");
    Click(dialog, "btOk");
  });
  // Choosing "later" with a delay of "15" turns `data` into the array [1, 15]. `result` returns
  // the request code, 2.
  OleCheck(sink->Request(2, &data, &result));
  EXPECT_EQ(result, 2);
  ASSERT_TRUE(data.IsArray());
  EXPECT_EQ(data.ArrayGet(0).ToInt(), 1);
  EXPECT_EQ(data.ArrayGet(1).ToInt(), 15);

  OleVariant other(7);
  // For code 1 no dialog is shown: `result` becomes -1 and `data` keeps its 7.
  OleCheck(sink->Request(1, &other, &result));
  EXPECT_EQ(result, -1);
  EXPECT_EQ(other.ToInt(), 7);
  OleCheck(sink->put_Tag(12));
  OleCheck(sink->get_Tag(&result));
  EXPECT_EQ(result, 12);
}

// The server's questions (such as whether to repair a database whose folders form a loop) are
// put to the user with Yes and No, Yes the default, and the answer goes back; its reports are
// shown.
TEST(DBClient2Sink, PutsTheServersQuestionsAndShowsItsReports) {
  const ComPtr<IDBClient2> sink = MakeComObject<uKsDBClient2Impl::TDBClient2Impl>();
  // Both answers are tried; each time `data` must come back as true for Yes and false for No.
  for (const char* button : {"mbYes", "mbNo"}) {
    OleVariant data("Move the looped folders?");
    LONG result = 0;
    QString shown;
    OnNextModal([&](QDialog& box) {
      shown = Child<QLabel>(box, "Message")->text();
      EXPECT_TRUE(Child<QPushButton>(box, "mbYes")->isDefault());
      Click(box, button);
    });
    OleCheck(sink->Request(4, &data, &result));
    EXPECT_EQ(result, 4);
    EXPECT_EQ(shown, "Move the looped folders?");
    EXPECT_EQ(data.ToBool(), std::string(button) == "mbYes");
  }
  OleVariant report("Moved.");
  LONG result = 0;
  QString shown;
  OnNextModal([&](QDialog& box) {
    shown = Child<QLabel>(box, "Message")->text();
    Click(box, "mbOK");
  });
  // Code 5 shows the text as a report with only OK, and `result` again returns the code.
  OleCheck(sink->Request(5, &report, &result));
  EXPECT_EQ(result, 5);
  EXPECT_EQ(shown, "Moved.");
}

}  // namespace
