// The first-generation database client KsDBClient of the registered tools server, reached
// late-bound through IDispatch as a host program's script would, over the first-generation
// server on an SQLite file of a temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "harness/TempFolder.h"
#include "platform/com/Com.h"
#include "platform/registry/TRegistry.h"
#include "tests/support/FailureOf.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"
#include "tests/support/ResourceDbItems.h"
#include "tests/tools/database/DBHostClient.h"
#include "tests/tools/database/DatabaseFixture.h"
#include "tests/tools/database/RestoreQuestion.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/database/uDBConnect.h"
#include "tools/database/uDBStreamCopy.h"
#include "tools/database/ufDBConfig.h"
#include "tools/database1/ufDBWizard.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataServerLib.h"

namespace {

// gtest takes ownership of the environment. The variable exists only so that the registration runs
// during static initialization, and it creates one QApplication for all tests in the program.
[[maybe_unused]] ::testing::Environment* const gApplication = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("dbclient_tests"));
// These libraries are registered once for the whole run, so the late-bound class names in the
// tests can be created.
[[maybe_unused]] ::testing::Environment* const gServers =
    ::testing::AddGlobalTestEnvironment(new RegisteredServers{
        "libArbor.so", "libCollection.so", "libTally.so", "libKestrelLngCommon.so",
        "libKsDataServer.so", "libKsDataStorage.so", "libKsHDDTools.so"});

namespace fs = std::filesystem;

// The names of the database's top-level folders, joined by ",".
std::string TopFolders(IDispatch* database) {
  // For a database with no top-level folders this gives "", as the test at 483 expects.
  const OleVariant root = DispGetProperty(database, u"RootFolder");
  const OleVariant children = DispGetProperty(root.Dispatch(), u"ChildFolders");
  return ItemNames(children.Dispatch());
}

class DBClient : public ::testing::Test {
 protected:
  // This server reads a folder rather than a file from the registry and keeps its database in
  // KsDataServer.kdb inside that folder.
  void SetUp() override {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\Marlow Lab\\KsDataServer", true));
    registry.WriteString("DatabaseFolder", FFolder.string());
    Client = CreateComObjectAs<IDispatch>(CLASS_KsDBClient);
    Host->UtlFolderId = u"UTL-KEY";
    Host->UtlFolderName = u"Utility";
    DispCall(Client.Get(), u"Init", {OleVariant(Host.Get())});
  }
  void TearDown() override { Client = nullptr; }

  TempFolder FTemp;
  const fs::path FFolder{FTemp.Path()};
  ComPtr<TestDBHostClient> Host = MakeComObject<TestDBHostClient>();
  ComPtr<IDispatch> Client;
};

TEST_F(DBClient, ConnectsAndHandsOutTheDatabaseAndTheUtilityFolder) {
  EXPECT_TRUE(DispCall(Client.Get(), u"Connect").ToBool());
  EXPECT_TRUE(fs::exists(FFolder / "KsDataServer.kdb"));
  const OleVariant database = DispGetProperty(Client.Get(), u"Database");
  ASSERT_NE(database.Dispatch(), nullptr);
  EXPECT_EQ(TopFolders(database.Dispatch()), "Utility");

  const OleVariant folder = DispGetProperty(Client.Get(), u"UtilityDataFolder");
  EXPECT_EQ(DispGetProperty(folder.Dispatch(), u"FolderKey").ToString(), "UTL-KEY");
  // Connecting again finds the folder and makes no second one.
  EXPECT_TRUE(DispCall(Client.Get(), u"Connect").ToBool());
  EXPECT_EQ(TopFolders(database.Dispatch()), "Utility");
  // Two connects read host data at least twice, so the client does not keep it from the first
  // call.
  EXPECT_GE(Host->UserDataReads, 2);
}

TEST_F(DBClient, AHostWithoutAUtilityKeyGetsNoFolderMade) {
  Host->UtlFolderId.clear();
  // Reading the Database property works without an explicit Connect.
  const OleVariant database = DispGetProperty(Client.Get(), u"Database");
  EXPECT_EQ(FailureOf([&] { DispGetProperty(Client.Get(), u"UtilityDataFolder"); }),
            "The host names no utility folder: its UtlFolderId is empty");
  // The same failure on a second request shows that the first one left nothing behind.
  EXPECT_EQ(FailureOf([&] { DispGetProperty(Client.Get(), u"UtilityDataFolder"); }),
            "The host names no utility folder: its UtlFolderId is empty");
  EXPECT_EQ(TopFolders(database.Dispatch()), "");
}

TEST_F(DBClient, DecliningTheAccessSettingsEndsConnectUnconnected) {
  const fs::path errors =
      fs::path(QCoreApplication::applicationDirPath().toStdString()) / "DBErrors.txt";
  // The old error file is removed first, so the check at the end sees only what this Connect
  // wrote.
  fs::remove(errors);
  Host->DBServerHost = u"no-such-host.invalid";
  QString message;
  // The answer is armed before Connect, which blocks in the error dialog; No ends Connect with an
  // exception.
  AnswerMessage("mbNo", &message);
  // The host learns why, with the server's result rather than "Catastrophic failure".
  try {
    DispCall(Client.Get(), u"Connect");
    ADD_FAILURE() << "connected";
  } catch (const EOleSysError& error) {
    EXPECT_EQ(error.Message().rfind("Database access cannot be released\n", 0), 0u)
        << error.Message();
    EXPECT_NE(error.Message().find("no-such-host.invalid"), std::string::npos) << error.Message();
    EXPECT_NE(error.ErrorCode(), E_UNEXPECTED);
  }
  EXPECT_TRUE(message.startsWith(
      "Database initialization error\nContext : Connecting to the database\nContent : "))
      << message.toStdString();
  EXPECT_TRUE(message.contains("no-such-host.invalid")) << message.toStdString();
  // The server's error line went to the error file beside the program.
  std::ifstream file(errors);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration; the pair of iterators reads the whole file.
  const std::string lines((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(lines.find("no-such-host.invalid"), std::string::npos) << lines;
}

// When the error file cannot be written (here a folder holds its name) the user still reads
// the errors, and why the file is missing.
TEST(DBErrorFile, ErrorsThatCannotBeWrittenAreShownWithTheReason) {
  const fs::path errors =
      fs::path(QCoreApplication::applicationDirPath().toStdString()) / "DBErrors.txt";
  fs::remove_all(errors);
  // A directory with the file's name makes the write fail.
  fs::create_directory(errors);
  std::vector<std::string> lines;
  // Twelve lines are written. The message is expected to list the first 10 and then "... and 2
  // more", that is 12 minus 10.
  for (int i = 1; i <= 12; ++i) lines.push_back("error " + std::to_string(i));
  QString message;
  AnswerMessage("mbOK", &message);
  WriteDBErrors(lines);
  // The directory is removed before the checks, so a failed expectation cannot leave it in the way
  // of later tests.
  fs::remove_all(errors);
  EXPECT_TRUE(
      message.startsWith(QString::fromStdString("Cannot write file \"" + errors.string() + "\": ")))
      << message.toStdString();
  EXPECT_TRUE(message.contains("error 1\nerror 2\n")) << message.toStdString();
  EXPECT_TRUE(message.endsWith("error 10\n... and 2 more")) << message.toStdString();
}

TEST_F(DBClient, AHostChangedInTheAccessSettingsTakesEffect) {
  Host->DBServerHost = u"no-such-host.invalid";
  OnNextModal([](QDialog& error) {
    OnNextModal([](QDialog& settings) {
      EXPECT_EQ(settings.windowTitle(), "Database access settings");
      auto* location = Child<QComboBox>(settings, "cbLocation");
      // With a host set, the settings open on the remote choice at index 1, showing that host.
      EXPECT_EQ(location->currentIndex(), 1);
      EXPECT_EQ(Child<QLineEdit>(settings, "edHost")->text(), "no-such-host.invalid");
      EXPECT_TRUE(Child<QPushButton>(settings, "btReindexing")->isEnabled());
      // Switching to index 0 disables the host field; Ok must then clear the host's DBServerHost,
      // and the retry connects to the local file.
      location->setCurrentIndex(0);
      EXPECT_FALSE(Child<QLineEdit>(settings, "edHost")->isEnabled());
      SaveScreenshot(settings, "DBConfig");
      Click(settings, "btOk");
    });
    Click(error, "mbYes");
  });
  EXPECT_TRUE(DispCall(Client.Get(), u"Connect").ToBool());
  EXPECT_EQ(Host->DBServerHost, u"");
  EXPECT_TRUE(fs::exists(FFolder / "KsDataServer.kdb"));
  EXPECT_EQ(TopFolders(DispGetProperty(Client.Get(), u"Database").Dispatch()), "Utility");
}

TEST_F(DBClient, TheAccessSettingsRefuseARemoteComputerWithoutAName) {
  const OleVariant database = DispGetProperty(Client.Get(), u"Database");
  ComPtr<KsDataServerLib::IDatabase> early;
  // The early-bound database and its settings object are obtained so TfrmDBConfig::Execute can be
  // called directly, outside any Connect.
  OleCheck(database.Dispatch()->QueryInterface(IidOf<KsDataServerLib::IDatabase>(), early.AsOut()));
  ComPtr<IDispatch> settings;
  OleCheck(early->get_Settings(&settings));
  ComPtr<KsDataServerLib::IDatabaseSettings> folder;
  OleCheck(settings->QueryInterface(IidOf<KsDataServerLib::IDatabaseSettings>(), folder.AsOut()));
  QString refusal;
  OnNextModal([&](QDialog& dialog) {
    EXPECT_EQ(Child<QLineEdit>(dialog, "edPath")->text().toStdString(), FFolder.string());
    Child<QComboBox>(dialog, "cbLocation")->setCurrentIndex(1);
    // A host name of only spaces must count as no name.
    Child<QLineEdit>(dialog, "edHost")->setText("  ");
    // The answer to the refusal is armed before Ok is clicked, because the refusal blocks inside
    // the click.
    AnswerMessage("mbOK", &refusal);
    Click(dialog, "btOk");
    // After the refusal the dialog stays open; only Cancel closes it, and Execute then returns
    // false.
    EXPECT_TRUE(dialog.isVisible());
    Click(dialog, "btCancel");
  });
  EXPECT_FALSE(TfrmDBConfig::Execute(*Host, early.Get(), folder.Get()));
  EXPECT_EQ(refusal, "Enter the name of the database server's computer");
  EXPECT_EQ(Host->DBServerHost, u"");
}

// Restoring from the access settings replaces the whole database: asked first, No the default
// and No keeps it; Yes restores and says so.
TEST_F(DBClient, TheAccessSettingsAskBeforeARestoreAndReportIt) {
  const OleVariant database = DispGetProperty(Client.Get(), u"Database");
  const auto early = As<KsDataServerLib::IDatabase>(database.Dispatch());
  ComPtr<IDispatch> settingsObject, result;
  OleCheck(early->get_Settings(&settingsObject));
  const auto settings = As<KsDataServerLib::IDatabaseSettings>(settingsObject.Get());
  // The backup is taken before "Later" is made, so restoring it must leave only "Utility".
  OleCheck(early->Backup(&result));
  ComPtr<IUnknown> streamObject;
  OleCheck(As<KsDataServerLib::IDataResult>(result.Get())->get_Stream(&streamObject));
  const fs::path backup = FFolder / "before.bkf";
  CopyStreamToFile(*As<IStream>(streamObject.Get()), backup.string());
  ComPtr<IDispatch> later;
  OleCheck(early->CreateFolder(BStr(u"Later").Get(), BStr(u"LATER").Get(), &later));
  ASSERT_EQ(TopFolders(database.Dispatch()), "Later,Utility");

  const QString file = QString::fromStdString(backup.string());
  TRestoreSeen declined, accepted;
  OnNextModal([&](QDialog& dialog) {
    // The helper drives a restore from the open dialog with the given answer and returns the
    // question and the report it saw.
    declined = RestoreFromSettings(dialog, file, "mbNo");
    EXPECT_EQ(TopFolders(database.Dispatch()), "Later,Utility") << "No keeps the database";
    accepted = RestoreFromSettings(dialog, file, "mbYes");
    Click(dialog, "btCancel");
  });
  EXPECT_FALSE(TfrmDBConfig::Execute(*Host, early.Get(), settings.Get()));
  EXPECT_TRUE(declined.Question.startsWith(
      "The whole database \"" + QString::fromStdString(FFolder.string()) +
      "\" will be replaced by the backup \"" + file + "\" of "))
      << declined.Question.toStdString();
  // Declining shows no report and leaves both folders.
  EXPECT_EQ(declined.Report, "");
  EXPECT_EQ(accepted.Report, "Restore complete.\nThe database \"" +
                                 QString::fromStdString(FFolder.string()) +
                                 "\" has been restored from the backup \"" + file + "\"");
  EXPECT_EQ(TopFolders(database.Dispatch()), "Utility");
}

TEST_F(DBClient, HandsOutTheWindowOfTheUtilityFolderAndShowsOneWindowOfTheDatabase) {
  // The returned integer is the form's address; the unique_ptr deletes the form at the end of this
  // block.
  std::unique_ptr<TfrmDBWizard> form(
      reinterpret_cast<TfrmDBWizard*>(DispCall(Client.Get(), u"GetForm").ToInt64()));
  ASSERT_TRUE(form);
  ASSERT_EQ(form->tvFolders->topLevelItemCount(), 1);
  EXPECT_EQ(form->tvFolders->topLevelItem(0)->text(0), "Utility");
  form->resize(640, 400);
  SaveScreenshot(*form, "DBClientForm");
  form.reset();

  const auto windows = [] {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (dynamic_cast<TfrmDBWizard*>(widget) && widget->isVisible()) ++count;
    return count;
  };
  DispCall(Client.Get(), u"ShowWizard");
  DispCall(Client.Get(), u"ShowWizard");
  ASSERT_EQ(windows(), 1);
  TfrmDBWizard* shown = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = dynamic_cast<TfrmDBWizard*>(widget)) shown = window;
  ASSERT_NE(shown, nullptr);
  // Unlike GetForm's window, the ShowWizard window's top item is the database folder's path.
  EXPECT_EQ(shown->tvFolders->topLevelItem(0)->text(0).toStdString(), FFolder.string());
  QPointer<TfrmDBWizard> closed(shown);
  shown->close();
  // Posted deferred deletes are flushed, so the QPointer turning null shows that closing the
  // window destroyed it.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(closed.isNull());
  DispCall(Client.Get(), u"ShowWizard");
  EXPECT_EQ(windows(), 1);
  // Every wizard window is closed and deleted, so no window is left for later tests to count.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (dynamic_cast<TfrmDBWizard*>(widget)) widget->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
