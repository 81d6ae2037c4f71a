// The first-generation database window over a database of the local server (an SQLite file in
// a temporary folder), driven offscreen.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "harness/TempFolder.h"
#include "platform/win32/CodePage.h"
#include "tests/support/ChildSteps.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FileText.h"
#include "tests/support/MessagesDuring.h"
#include "tests/support/PrivatePostgres.h"
#include "tests/support/ResourceDbItems.h"
#include "tests/tools/database1/Database1TestSupport.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/database1/ufDBMenuWizard.h"
#include "tools/hexedit/fmHexEditor.h"

namespace {

namespace fs = std::filesystem;

// The tests' private PostgreSQL server, the database server of a named computer.
TPrivatePostgres& Postgres() {
  static TPrivatePostgres server;
  return server;
}

// Chooses `file` in the next file dialog (an "OD" or "SD"); `then` drives the dialog after it.
void ChooseFile(const fs::path& file, std::function<void(QDialog&)> then = {}) {
  OnNextModal([file, then](QDialog& dialog) {
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    ASSERT_NE(files, nullptr);
    files->selectFile(QString::fromStdString(file.string()));
    if (then) OnNextModal(then);
    static_cast<QDialog*>(files)->accept();
  });
}

// Answers the next `times` questions with Yes, one after the other.
void AnswerYes(int times) {
  OnNextModal([times](QDialog& box) {
    if (times > 1) AnswerYes(times - 1);
    Click(box, "mbYes");
  });
}

class DBWizard : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(FFolder / "db");
    Server = KsDataServerLib::CoKsDataServerObject::Create();
    OleCheck(Server->get_Database(&Db));
    ComPtr<IDispatch> settings;
    OleCheck(Db->get_Settings(&settings));
    OleCheck(As<KsDataServerLib::IDatabaseSettings>(settings.Get())
                 ->put_DatabaseFolder(BStr(Utf8ToWide((FFolder / "db").string())).Get()));
    OleCheck(Db->Open());
    FamilyA = TopFolder(u"Family A", u"{FAM-A}");
    Heads = ChildFolder(FamilyA.Get(), u"Heads 4");
    Zone = ChildFolder(Heads.Get(), u"Zone 1");
    FamilyB = TopFolder(u"Family B", u"{FAM-B}");
    RomId = AddModule(Heads.Get(), u"rom.bin", 3, std::string("\x00\x01\xFF\x10", 4));
    NotesId = AddModule(Heads.Get(), u"notes.txt", 6, "first line\r\nsecond line\r\n");
    Host = MakeComObject<TestHost>();
    Window = std::make_unique<TfrmDBWizard>(nullptr, Host.Get(), Db.Get());
    Window->show();
  }
  void TearDown() override {
    Window.reset();
    if (Db) Db->Close();
    Db = nullptr;
    Server = nullptr;
  }

  ComPtr<KsDataServerLib::IDataFolder> TopFolder(const char16_t* name, const char16_t* key) {
    return NewTopFolder<KsDataServerLib::IDataFolder>(*Db, name, key);
  }
  static ComPtr<KsDataServerLib::IDataFolder> ChildFolder(KsDataServerLib::IDataFolder* parent,
                                                          const char16_t* name) {
    return NewChildFolder(*parent, name);
  }
  static LONG AddModule(KsDataServerLib::IDataFolder* folder, const char16_t* name, LONG kind,
                        const std::string& data) {
    ComPtr<KsDataServerLib::IDataModule> module =
        NewModule<KsDataServerLib::IDataModule>(*folder, name, kind, data);
    OleCheck(module->Save());
    return ::IdOf(*module.Get());
  }
  static LONG IdOf(KsDataServerLib::IDataFolder* folder) { return ::IdOf(*folder); }
  std::string ModuleData(LONG id) {
    ComPtr<IDispatch> module;
    OleCheck(Db->ModuleById(id, &module));
    OleVariant data;
    OleCheck(As<KsDataServerLib::IDataModule>(module.Get())->get_Data(data.Out()));
    const std::vector<BYTE> bytes = data.ToBytes();
    return {bytes.begin(), bytes.end()};
  }
  // The texts of a list's column.
  static std::string Column(QTreeWidget* list, int column = 0) {
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      texts << list->topLevelItem(i)->text(column);
    return texts.join('|').toStdString();
  }
  static std::string Children(QTreeWidgetItem* node) {
    QStringList texts;
    for (int i = 0; i < node->childCount(); ++i) texts << node->child(i)->text(0);
    return texts.join('|').toStdString();
  }
  QTreeWidgetItem* Root() const { return Window->tvFolders->topLevelItem(0); }
  void Trigger(QAction* action) {
    // The commands follow the focus; offscreen, nothing tells the window that it moved.
    Window->UpdateActions();
    ASSERT_TRUE(action->isEnabled()) << action->objectName().toStdString();
    action->trigger();
  }
  // Runs a command that is to fail with nothing: a failure it shows is answered and fails the test.
  void TriggerWithoutFailure(QAction* action) {
    for (const QString& failure : MessagesDuring("mbOK", [&] { Trigger(action); }))
      ADD_FAILURE() << action->objectName().toStdString() << ": " << failure.toStdString();
  }

  TempFolder FTemp;
  const fs::path FFolder{FTemp.Path()};
  ComPtr<KsDataServerLib::IKsDataServerObject> Server;
  ComPtr<KsDataServerLib::IDatabase> Db;
  ComPtr<KsDataServerLib::IDataFolder> FamilyA, Heads, Zone, FamilyB;
  LONG RomId = 0, NotesId = 0;
  ComPtr<TestHost> Host;
  std::unique_ptr<TfrmDBWizard> Window;
};

TEST_F(DBWizard, ShowsTheWholeDatabaseAndTheModulesOfTheRevealedFolder) {
  Window->SetRootFolder(u"");
  EXPECT_EQ(Root()->text(0).toStdString(), (FFolder / "db").string());
  EXPECT_EQ(Children(Root()), "Family A|Family B");
  EXPECT_FALSE(Window->lvSearch->isVisible());
  EXPECT_FALSE(Window->lvExport->isVisible());

  Window->RevealModule(NotesId);
  EXPECT_EQ(Window->tvFolders->currentItem()->text(0), "Heads 4");
  EXPECT_EQ(Column(Window->lvModules), "notes.txt|rom.bin");
  EXPECT_EQ(Column(Window->lvModules, 1), "25|4");
  EXPECT_EQ(Window->SelectedModule(), NotesId);
  SaveScreenshot(*Window, "DBWizard");

  Window->RevealFolder(IdOf(Zone.Get()));
  EXPECT_EQ(Window->tvFolders->currentItem()->text(0), "Zone 1");
  EXPECT_EQ(Window->lvModules->topLevelItemCount(), 0);
}

// The window opens with its root selected, and the commands are the root's at once, also when
// it is set up before its host shows it.
TEST_F(DBWizard, OpensWithTheRootsCommands) {
  Window = std::make_unique<TfrmDBWizard>(nullptr, Host.Get(), Db.Get());
  Window->SetRootFolder(u"{FAM-A}");
  ASSERT_EQ(Window->tvFolders->currentItem(), Root());
  EXPECT_TRUE(Window->actChildFolder->isEnabled());
  for (QAction* belowRoot : {Window->actCreate, Window->actEdit, Window->actDel})
    EXPECT_FALSE(belowRoot->isEnabled()) << belowRoot->objectName().toStdString();
  Window->show();
  SaveScreenshot(*Window, "DBWizardAtOpen");
}

TEST_F(DBWizard, ARootFolderIsFoundByItsKeyOrCreatedForTheHost) {
  Window->SetRootFolder(u"{FAM-A}");
  EXPECT_EQ(Root()->text(0), "Family A");
  EXPECT_EQ(Children(Root()), "Heads 4");
  Window->RevealFolder(IdOf(Zone.Get()));
  EXPECT_EQ(Window->tvFolders->currentItem()->text(0), "Zone 1");
  Window->RevealFolder(IdOf(FamilyA.Get()));
  EXPECT_EQ(Window->tvFolders->currentItem(), Root());

  Window->SetRootFolder(u"{UTL-KEY}");
  EXPECT_EQ(Root()->text(0), "Utilities");
  ComPtr<IDispatch> created;
  OleCheck(Db->FindFolder(BStr(u"{UTL-KEY}").Get(), &created));
  EXPECT_TRUE(created);
}

TEST_F(DBWizard, ImportReadsEachFileHereAndStoresItsBytesAsTheModulesData) {
  Window->SetRootFolder(u"");
  Window->RevealFolder(IdOf(Zone.Get()));
  const fs::path file = FFolder / "adaptive.bin";
  const std::string bytes("\x7F\x00\xAA\x55 data", 9);
  std::ofstream(file, std::ios::binary) << bytes;
  Window->lvModules->setFocus();
  ChooseFile(file);
  Trigger(Window->actImport);
  ASSERT_EQ(Column(Window->lvModules), "adaptive.bin");
  EXPECT_EQ(ModuleData(Window->lvModules->topLevelItem(0)->data(0, Qt::UserRole).toInt()), bytes);
}

TEST_F(DBWizard, BackupAsksBeforeOverwritingAndWritesTheServersBackupWhole) {
  Window->SetRootFolder(u"");
  const fs::path backup = FFolder / "backup.bkf";
  std::ofstream(backup) << "an older backup";
  QString proposed, question, done;
  OnNextModal([&](QDialog& dialog) {
    auto& files = static_cast<QFileDialog&>(dialog);
    proposed = files.findChild<QLineEdit*>("fileNameEdit")->text();
    files.selectFile(QString::fromStdString(backup.string()));
    // The existing file is not replaced without a question: No keeps the dialog open.
    OnNextModal([&](QDialog& box) {
      question = static_cast<QMessageBox&>(box).text();
      static_cast<QMessageBox&>(box).button(QMessageBox::No)->click();
    });
    dialog.accept();
    EXPECT_TRUE(files.isVisible());
    OnNextModal(
        [](QDialog& box) { static_cast<QMessageBox&>(box).button(QMessageBox::Yes)->click(); });
    dialog.accept();
    AnswerMessage("mbOK", &done);
  });
  Trigger(Window->actBackup);
  EXPECT_TRUE(proposed.startsWith("Kestrel_") && proposed.endsWith(".bkf"))
      << proposed.toStdString();
  EXPECT_EQ(proposed.size(), QString("Kestrel_2026-12-14.bkf").size());
  EXPECT_TRUE(question.contains("already exists")) << question.toStdString();
  EXPECT_TRUE(done.startsWith("Backup complete.")) << done.toStdString();
  EXPECT_NE(FileText(backup), "an older backup");
  EXPECT_GT(fs::file_size(backup), 0u);
  EXPECT_EQ(std::distance(fs::directory_iterator(FFolder), fs::directory_iterator()),
            2);  // db and the backup

  // The backup brings back what was deleted after it, once the user agreed; No, the default,
  // keeps the database as it is.
  OleCheck(Db->DeleteModule(RomId));
  const QString database = QString::fromStdString((FFolder / "db").string());
  const QString file = QString::fromStdString(backup.string());
  QString restoreQuestion, restored;
  ChooseFile(backup, [&](QDialog& box) {
    restoreQuestion = Child<QLabel>(box, "Message")->text();
    EXPECT_TRUE(Child<QPushButton>(box, "mbNo")->isDefault());
    Click(box, "mbNo");
  });
  Trigger(Window->actRestore);
  EXPECT_EQ(restoreQuestion,
            "The whole database \"" + database + "\" will be replaced by the backup \"" + file +
                "\" of " + QFileInfo(file).lastModified().toString("dd.MM.yyyy HH:mm") +
                ". Everything stored in the database since then will be lost.\nDo you "
                "want to restore the database?");
  ComPtr<IDispatch> deleted;
  EXPECT_TRUE(FAILED(Db->ModuleById(RomId, &deleted)) || !deleted);

  ChooseFile(backup, [&](QDialog& box) {
    AnswerMessage("mbOK", &restored);
    Click(box, "mbYes");
  });
  Trigger(Window->actRestore);
  EXPECT_EQ(ModuleData(RomId), std::string("\x00\x01\xFF\x10", 4));
  EXPECT_EQ(restored, "Restore complete.\nThe database \"" + database +
                          "\" has been restored from the backup \"" + file + "\"");
  EXPECT_FALSE(Window->Busy());
}

// A process of its own that writes into `file` with SQLite in WAL mode and ends as a killed one
// does, without closing it: its log and the log's index stay beside the file.
void KilledSessionOn(const fs::path& file) {
  const pid_t child = ::fork();
  if (child == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1)",
                 nullptr, nullptr, nullptr);
    ::raise(SIGKILL);
  }
  ::waitpid(child, nullptr, 0);
}

// A process of its own that reads `file` with SQLite, in the middle of a transaction, until it
// is killed with the object.
class TReadingProcess {
 public:
  explicit TReadingProcess(const fs::path& file) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    FChild = ::fork();
    if (FChild == 0) {
      sqlite3* db = nullptr;
      sqlite3_open(file.c_str(), &db);
      const bool reading =
          sqlite3_exec(db, "BEGIN; SELECT COUNT(*) FROM t", nullptr, nullptr, nullptr) == SQLITE_OK;
      ::write(ready[1], reading ? "r" : "f", 1);
      ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    Reading = ::read(ready[0], &answer, 1) == 1 && answer == 'r';
    ::close(ready[0]);
  }
  ~TReadingProcess() {
    ::kill(FChild, SIGKILL);
    ::waitpid(FChild, nullptr, 0);
  }
  TReadingProcess(const TReadingProcess&) = delete;
  TReadingProcess& operator=(const TReadingProcess&) = delete;
  bool Reading = false;

 private:
  pid_t FChild = -1;
};

// The bytes of a file and of SQLite's files beside it.
std::string WithCompanions(const fs::path& file) {
  std::string bytes;
  for (const char* companion : {"", "-journal", "-wal", "-shm"}) {
    const fs::path path = file.string() + companion;
    bytes += fs::exists(path) ? FileText(path) + "|" : std::string("none|");
  }
  return bytes;
}

// The first generation's backup and export write their files as the storage generation's do:
// never over a file beside which a killed session left its log, nor over one that a session of
// another process holds (each refused, naming what stands in the way, with the file and what lies
// beside it unchanged and nothing left behind); beside an empty journal, a backup is written and
// restores whole.
TEST_F(DBWizard, ABackupOrExportNeverReplacesAFileInUseOrWithItsCompanionsBeside) {
  Window->SetRootFolder(u"");
  Window->RevealFolder(IdOf(FamilyA.Get()));
  Trigger(Window->actAddToExport);
  const fs::path killed = FFolder / "killed.bkf", held = FFolder / "held.bkf";
  KilledSessionOn(killed);
  ASSERT_TRUE(fs::exists(killed.string() + "-wal") && fs::exists(killed.string() + "-shm"));
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(held.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE t (x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  const TReadingProcess reading(held);
  ASSERT_TRUE(reading.Reading);
  const struct {
    const char* what;
    fs::path file;
    std::vector<std::string> named;
  } cases[] = {
      {"a killed session's log beside it",
       killed,
       {"\"" + killed.string() + "-wal\" lies beside it",
        "Opening \"" + killed.string() + "\" once as the database in this program"}},
      {"a session of another process", held, {"\"" + held.string() + "\" is in use as a database"}},
  };
  for (const auto& c : cases)
    for (QAction* command : {Window->actBackup, Window->actPerformExport}) {
      const std::string before = WithCompanions(c.file);
      const std::vector<fs::path> names{fs::directory_iterator(FFolder), {}};
      const std::vector<QString> failures = MessagesDuring("mbOK", [&] {
        ChooseFile(c.file, [](QDialog& overwrite) {
          static_cast<QMessageBox&>(overwrite).button(QMessageBox::Yes)->click();
        });
        Trigger(command);
      });
      ASSERT_EQ(failures.size(), 1u) << c.what;
      for (const std::string& named : c.named)
        EXPECT_TRUE(failures[0].contains(QString::fromStdString(named)))
            << c.what << ": " << failures[0].toStdString();
      EXPECT_EQ(WithCompanions(c.file), before) << c.what;
      EXPECT_EQ((std::vector<fs::path>{fs::directory_iterator(FFolder), {}}).size(), names.size())
          << c.what;
      EXPECT_FALSE(Window->Busy());
    }

  const fs::path good = FFolder / "good.bkf";
  std::ofstream(good.string() + "-journal").flush();
  QString done;
  ChooseFile(good, [&](QDialog& box) {
    done = Child<QLabel>(box, "Message")->text();
    Click(box, "mbOK");
  });
  Trigger(Window->actBackup);
  EXPECT_TRUE(done.startsWith("Backup complete.")) << done.toStdString();
  OleCheck(Db->DeleteModule(RomId));
  ChooseFile(good, [&](QDialog& box) { Click(box, "mbYes"); });
  for (const QString& failure : MessagesDuring("mbOK", [&] { Trigger(Window->actRestore); }))
    EXPECT_TRUE(failure.startsWith("Restore complete.")) << failure.toStdString();
  EXPECT_EQ(ModuleData(RomId), std::string("\x00\x01\xFF\x10", 4));
  EXPECT_EQ(ModuleData(NotesId), "first line\r\nsecond line\r\n");
}

TEST_F(DBWizard, TheExportListKeepsNoFolderInsideAnother) {
  Window->SetRootFolder(u"");
  const auto add = [&](KsDataServerLib::IDataFolder* folder) {
    Window->RevealFolder(IdOf(folder));
    Trigger(Window->actAddToExport);
  };
  add(Zone.Get());
  add(FamilyB.Get());
  EXPECT_TRUE(Window->lvExport->isVisible());
  EXPECT_EQ(Column(Window->lvExport), "Family A/Heads 4/Zone 1|Family B");
  // A parent of a listed folder replaces it; a folder inside a listed one is only selected.
  add(Heads.Get());
  EXPECT_EQ(Column(Window->lvExport), "Family B|Family A/Heads 4");
  add(Zone.Get());
  EXPECT_EQ(Column(Window->lvExport), "Family B|Family A/Heads 4");
  EXPECT_EQ(Window->lvExport->currentItem()->text(0), "Family A/Heads 4");

  QString proposed;
  const fs::path package = FFolder / "out.ksr";
  OnNextModal([&](QDialog& dialog) {
    proposed = dialog.findChild<QLineEdit*>("fileNameEdit")->text();
    static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(package.string()));
    AnswerMessage("mbOK");
    dialog.accept();
  });
  Trigger(Window->actPerformExport);
  EXPECT_EQ(proposed, "Family B_Heads 4.ksr");
  EXPECT_GT(fs::file_size(package), 0u);
}

// Database access pointed at a folder where no database can be made fails the switch: the
// database shown is open again and the settings keep its folder, also for a later start. Another
// folder opens another database, and the export list, whose ids name the former database's
// folders, is emptied.
TEST_F(DBWizard, DatabaseAccessKeepsTheShownDatabaseOnAFailedSwitchAndForgetsItsListsOnAnother) {
  Window->SetRootFolder(u"");
  Window->RevealFolder(IdOf(FamilyB.Get()));
  Trigger(Window->actAddToExport);
  ASSERT_EQ(Column(Window->lvExport), "Family B");
  const std::string shown = (FFolder / "db").string();
  const auto switchTo = [&](const fs::path& folder, QString* failure) {
    OnNextModal([=](QDialog& dialog) {
      Child<QLineEdit>(dialog, "edPath")->setText(QString::fromStdString(folder.string()));
      if (failure) AnswerMessage("mbOK", failure);
      Click(dialog, "btOk");
    });
    Trigger(Window->actDatabaseAccess);
  };

  const fs::path file = FFolder / "file";
  std::ofstream(file) << "a file, no folder";
  QString failure;
  switchTo(file / "db", &failure);
  EXPECT_TRUE(failure.startsWith(
      QString::fromStdString("The database \"" + (file / "db").string() + "\" cannot be opened: ")))
      << failure.toStdString();
  EXPECT_TRUE(failure.endsWith(QString::fromStdString("\nThe access settings keep the database \"" +
                                                      shown + "\", which is open again.")))
      << failure.toStdString();
  EXPECT_EQ(Column(Window->lvExport), "Family B");
  Window->RevealFolder(IdOf(Heads.Get()));
  EXPECT_EQ(Column(Window->lvModules), "notes.txt|rom.bin") << "the database is open";
  const auto laterStart = [] {
    ComPtr<KsDataServerLib::IDatabase> later;
    OleCheck(KsDataServerLib::CoKsDataServerObject::Create()->get_Database(&later));
    ComPtr<IDispatch> settings;
    OleCheck(later->get_Settings(&settings));
    BStr folder;
    OleCheck(As<KsDataServerLib::IDatabaseSettings>(settings.Get())->get_DatabaseFolder(&folder));
    return QString::fromStdU16String(folder.Wide()).toStdString();
  };
  EXPECT_EQ(laterStart(), shown);

  const fs::path other = FFolder / "other";
  switchTo(other, nullptr);
  EXPECT_EQ(Root()->text(0).toStdString(), other.string());
  EXPECT_EQ(Root()->childCount(), 0) << "a new database";
  EXPECT_EQ(Window->lvExport->topLevelItemCount(), 0);
  EXPECT_EQ(laterStart(), other.string());
}

// Enter answers the question before a folder is deleted, with what is below it, by its default:
// No, which keeps the folder.
TEST_F(DBWizard, EnterOnTheFolderDeleteQuestionKeepsTheFolder) {
  Window->SetRootFolder(u"");
  Window->RevealFolder(IdOf(FamilyA.Get()));
  Window->tvFolders->setFocus();
  OnNextModal([](QDialog& box) {
    EXPECT_TRUE(Child<QPushButton>(box, "mbNo")->isDefault());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&box, &enter);
  });
  Trigger(Window->actDel);
  EXPECT_EQ(Children(Root()), "Family A|Family B");
  EXPECT_EQ(ModuleData(RomId), std::string("\x00\x01\xFF\x10", 4));
}

// Deleting a listed folder, or a folder above listed ones, takes them off the export list, so
// that adding to it and exporting it go on with the rest.
TEST_F(DBWizard, DeletedFoldersLeaveTheExportList) {
  Window->SetRootFolder(u"");
  const auto add = [&](KsDataServerLib::IDataFolder* folder) {
    Window->RevealFolder(IdOf(folder));
    TriggerWithoutFailure(Window->actAddToExport);
  };
  const auto deleteSelected = [&](QAction* command, int questions) {
    Window->tvFolders->setFocus();
    AnswerYes(questions);
    TriggerWithoutFailure(command);
  };
  add(Zone.Get());
  add(FamilyB.Get());
  Window->RevealFolder(IdOf(Heads.Get()));
  deleteSelected(Window->actDel, 1);
  EXPECT_EQ(Column(Window->lvExport), "Family B") << "Zone 1 went with Heads 4";
  add(FamilyA.Get());
  EXPECT_EQ(Column(Window->lvExport), "Family B|Family A");
  Window->RevealFolder(IdOf(FamilyB.Get()));
  deleteSelected(Window->actDeleteRecursive, 2);
  EXPECT_EQ(Column(Window->lvExport), "Family A");

  QString done;
  const fs::path package = FFolder / "left.ksr";
  ChooseFile(package, [&](QDialog& box) {
    done = Child<QLabel>(box, "Message")->text();
    Click(box, "mbOK");
  });
  Trigger(Window->actPerformExport);
  EXPECT_TRUE(done.startsWith("Export complete.")) << done.toStdString();
  EXPECT_GT(fs::file_size(package), 0u);
}

// Runs `step`, answering every message dialog it shows as a user going on would (Yes, else OK).
void AnsweringEveryMessage(const std::function<void()>& step) {
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || !modal->findChild<QLabel*>("Message")) return;
    for (const char* button : {"mbYes", "mbOK"})
      if (auto* pressed = modal->findChild<QPushButton*>(button)) return pressed->click();
  });
  answer.start();
  step();
}

// What an SQLite session of another program does with `file`: opens it, reads, and keeps it open
// while `keep` lives; gives the failure, or "(no failure)".
std::string OpenedByAnotherProgram(const fs::path& file, sqlite3** keep = nullptr) {
  sqlite3* db = nullptr;
  std::string failure = "(no failure)";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
          SQLITE_OK)
    failure = sqlite3_errmsg(db);
  if (keep && failure == "(no failure)")
    *keep = db;
  else
    sqlite3_close(db);
  return failure;
}

// SQLite's locks are POSIX record locks, which the close of any descriptor of a file in the
// process drops. While a session of this process holds a database, the user takes a road of the
// windows to that file; then another program opens and closes the database (and would delete the
// log of a session it did not see), the session saves, and it closes while a third program has
// the database open. Every save reported done is found by the next open.
TEST_F(DBWizard, NoRoadOfTheWindowsDropsTheLocksOfAHeldDatabase) {
  Window->SetRootFolder(u"");
  const struct {
    const char* what;
    std::function<void(const fs::path& file)> road;
  } roads[] = {
      {"Import of modules",
       [&](const fs::path& file) {
         Window->RevealFolder(IdOf(Zone.Get()));
         Window->lvModules->setFocus();
         ChooseFile(file);
         Trigger(Window->actImport);
       }},
      {"Load of the search content",
       [&](const fs::path& file) {
         OnNextModal([&](QDialog& search) {
           Click(search, "chContent");
           ChooseFile(file);
           Click(search, "btLoadContent");
           search.reject();
         });
         Trigger(Window->actFind);
       }},
      {"Load of the module editor's hex editor",
       [&](const fs::path& file) {
         Window->RevealModule(RomId);
         Window->lvModules->setFocus();
         OnNextModal([&](QDialog& editor) {
           ChooseFile(file);
           Child<TframeHexEditor>(editor, "fmHexEditor")->Action("actLoad")->trigger();
           editor.reject();
         });
         Trigger(Window->actEdit);
       }},
      // The restores come last: they replace what the roads above reveal.
      {"Database restoration",
       [&](const fs::path& file) {
         ChooseFile(file);
         Trigger(Window->actRestore);
       }},
      {"Restore of the access settings",
       [&](const fs::path& file) {
         OnNextModal([&](QDialog& settings) {
           ChooseFile(file);
           Click(settings, "btRestore");
           settings.reject();
         });
         Trigger(Window->actDatabaseAccess);
       }},
      {"Perform import",
       [&](const fs::path& file) {
         ChooseFile(file);
         Trigger(Window->actPerformImport);
       }},
  };
  int serial = 0;
  for (const auto& road : roads) {
    SCOPED_TRACE(road.what);
    const fs::path folder = FFolder / ("held-" + std::to_string(++serial));
    const fs::path file = folder / "KsDataServer.kdb";
    // Forked before the session opens the file, so that they share nothing of it.
    TChildSteps other({[&] { return OpenedByAnotherProgram(file); }});
    sqlite3* kept = nullptr;
    TChildSteps reader({[&] { return OpenedByAnotherProgram(file, &kept); },
                        [&] { return std::to_string(sqlite3_close(kept)); }});
    const auto open = [&] {
      fs::create_directories(folder);
      ComPtr<KsDataServerLib::IDatabase> db;
      OleCheck(KsDataServerLib::CoKsDataServerObject::Create()->get_Database(&db));
      ComPtr<IDispatch> settings;
      OleCheck(db->get_Settings(&settings));
      OleCheck(As<KsDataServerLib::IDatabaseSettings>(settings.Get())
                   ->put_DatabaseFolder(BStr(Utf8ToWide(folder.string())).Get()));
      OleCheck(db->Open());
      return db;
    };
    const ComPtr<KsDataServerLib::IDatabase> session = open();
    NewTopFolder<KsDataServerLib::IDataFolder>(*session.Get(), u"Before", u"BEFORE");
    AnsweringEveryMessage([&] { road.road(file); });
    EXPECT_EQ(other.Next(), "(no failure)") << road.what;
    std::vector<std::u16string> saved;
    for (int i = 0; i < 3; ++i) {
      saved.push_back(u"AFTER" + Utf8ToUtf16(std::to_string(i)));
      NewTopFolder<KsDataServerLib::IDataFolder>(*session.Get(), saved.back().c_str(),
                                                 saved.back().c_str());
    }
    EXPECT_EQ(reader.Next(), "(no failure)") << road.what;
    OleCheck(session->Close());
    EXPECT_EQ(reader.Next(), "0") << road.what;
    const ComPtr<KsDataServerLib::IDatabase> next = open();
    for (const std::u16string& key : saved) {
      ComPtr<IDispatch> found;
      OleCheck(next->FindFolder(BStr(key).Get(), &found));
      EXPECT_TRUE(found) << road.what << ": " << Utf16ToUtf8(key) << ", reported done, is gone";
    }
    OleCheck(next->Close());
  }
}

// A restore replaces the whole database: the export list and the found modules name by their ids
// what it held before, which the backup gives to other folders and modules, or to none. They are
// emptied whether the restore came from the Tools menu or from the access settings.
TEST_F(DBWizard, ARestoreEmptiesTheListsOfWhatTheDatabaseHeldBefore) {
  Window->SetRootFolder(u"");
  const fs::path backup = FFolder / "before.bkf";
  ChooseFile(backup, [](QDialog& done) { Click(done, "mbOK"); });
  Trigger(Window->actBackup);
  const auto fillLists = [&] {
    const ComPtr<KsDataServerLib::IDataFolder> alpha = ChildFolder(FamilyB.Get(), u"Alpha");
    Window->RevealFolder(IdOf(alpha.Get()));
    TriggerWithoutFailure(Window->actAddToExport);
    Window->tvFolders->setCurrentItem(Root());  // a search of the whole database
    OnNextModal([](QDialog& dialog) {
      Child<QLineEdit>(dialog, "edName")->setText("rom");
      Child<QComboBox>(dialog, "cbNameMode")->setCurrentIndex(2);  // begins with
      Click(dialog, "btOk");
    });
    Trigger(Window->actFind);
    ASSERT_EQ(Column(Window->lvExport), "Family B/Alpha");
    ASSERT_EQ(Window->lvSearch->topLevelItemCount(), 1);
  };
  const auto expectEmptied = [&] {
    EXPECT_EQ(Window->lvExport->topLevelItemCount(), 0);
    EXPECT_EQ(Window->lvSearch->topLevelItemCount(), 0);
    EXPECT_FALSE(Window->actPerformExport->isEnabled());
    EXPECT_TRUE(
        Window->tvFolders->findItems("Alpha", Qt::MatchExactly | Qt::MatchRecursive).isEmpty())
        << "the tree shows the restored database, made before Alpha";
  };

  // Yes to the question; the report comes after the restore, while the settings may be up.
  const auto confirm = [](QDialog& question) {
    OnMessage([](QDialog& done) { Click(done, "mbOK"); });
    Click(question, "mbYes");
  };

  fillLists();
  ChooseFile(backup, confirm);
  Trigger(Window->actRestore);
  expectEmptied();

  fillLists();
  OnNextModal([&](QDialog& settings) {
    ChooseFile(backup, confirm);
    Click(settings, "btRestore");
    Click(settings, "btCancel");
  });
  Trigger(Window->actDatabaseAccess);
  expectEmptied();
}

// The database server of another computer holds another database, also when the folder stays:
// a switch to it shows that database and forgets the lists of this computer's one. One that cannot
// be reached keeps the database shown, its lists, and this computer in the settings.
TEST_F(DBWizard, ASwitchToAServerOnAnotherComputerShowsItsDatabaseAndForgetsTheLists) {
  REQUIRE_PRIVATE_POSTGRES(Postgres());
  const std::u16string remote = Utf8ToWide(std::getenv("PGHOST"));
  {
    ComPtr<KsDataServerLib::IDatabase> db;
    OleCheck(KsDataServerLib::CoKsDataServerObject::CreateRemote(remote)->get_Database(&db));
    OleCheck(db->Open());
    NewTopFolder<KsDataServerLib::IDataFolder>(*db, u"Remote lab", u"{REMOTE-LAB}");
    OleCheck(db->Close());
  }
  Window->SetRootFolder(u"");
  Window->RevealFolder(IdOf(FamilyB.Get()));
  Trigger(Window->actAddToExport);
  const std::string shown = (FFolder / "db").string();
  const auto switchTo = [&](const std::u16string& host, QString* failure) {
    OnNextModal([=](QDialog& dialog) {
      Child<QComboBox>(dialog, "cbLocation")->setCurrentIndex(1);
      Child<QLineEdit>(dialog, "edHost")->setText(QString::fromStdU16String(host));
      if (failure) AnswerMessage("mbOK", failure);
      Click(dialog, "btOk");
    });
    Trigger(Window->actDatabaseAccess);
  };

  const std::u16string unreachable = Utf8ToWide((FFolder / "no-server").string());
  QString failure;
  switchTo(unreachable, &failure);
  EXPECT_TRUE(failure.startsWith("The database \"" + QString::fromStdU16String(unreachable) +
                                 "\" cannot be opened: "))
      << failure.toStdString();
  EXPECT_TRUE(failure.endsWith(QString::fromStdString("\nThe access settings keep the database \"" +
                                                      shown + "\", which is open again.")))
      << failure.toStdString();
  EXPECT_EQ(Host->DBServerHost, u"");
  EXPECT_EQ(Root()->text(0).toStdString(), shown);
  EXPECT_EQ(Column(Window->lvExport), "Family B");

  switchTo(remote, nullptr);
  EXPECT_EQ(Host->DBServerHost, remote);
  EXPECT_NE(Root()->text(0).toStdString(), shown);
  EXPECT_TRUE(QString::fromStdString(Children(Root())).split('|').contains("Remote lab"))
      << Children(Root());
  EXPECT_EQ(Window->lvExport->topLevelItemCount(), 0);
}

TEST_F(DBWizard, DeletingAModuleCanTakeTheWholeFolderAfterASecondQuestion) {
  Window->SetRootFolder(u"");
  Window->RevealModule(RomId);
  Window->lvModules->setFocus();
  QString question;
  OnNextModal([&](QDialog& box) {
    question = Child<QLabel>(box, "Message")->text();
    box.findChild<QCheckBox*>()->setChecked(true);
    AnswerMessage("mbYes");
    Click(box, "mbYes");
  });
  Trigger(Window->actDel);
  EXPECT_EQ(question, "Do you really want to delete the module \"rom.bin\"");
  EXPECT_EQ(Window->lvModules->topLevelItemCount(), 0);
  ComPtr<IDispatch> modules;
  OleCheck(Heads->get_Modules(&modules));
  LONG count = -1;
  OleCheck(As<IVBCollection>(modules.Get())->get_Count(&count));
  EXPECT_EQ(count, 0);
}

TEST_F(DBWizard, EditingAModuleStoresWhatTheEditorChanged) {
  Window->SetRootFolder(u"");
  Window->RevealModule(NotesId);
  Window->lvModules->setFocus();
  OnNextModal([](QDialog& editor) {
    EXPECT_EQ(editor.windowTitle(), "Module editing");
    Child<QLineEdit>(editor, "edName")->setText("notes 2.txt");
    Click(editor, "btOk");
  });
  Trigger(Window->actEdit);
  EXPECT_EQ(Column(Window->lvModules), "notes 2.txt|rom.bin");
  EXPECT_EQ(ModuleData(NotesId), "first line\r\nsecond line\r\n");
}

TEST_F(DBWizard, BusyWhileACommandRunsAndCloseAsksTheHost) {
  Window->SetRootFolder(u"");
  EXPECT_TRUE(Window->actBackup->isEnabled());
  OnNextModal([&](QDialog& dialog) {
    EXPECT_TRUE(Window->Busy() == false);
    dialog.reject();
  });
  Window->actBackup->trigger();
  EXPECT_FALSE(Window->Busy());
  Trigger(Window->actClose);
  EXPECT_EQ(Host->Closed, 1);
}

}  // namespace

namespace {

class DBMenuWizard : public DBWizard {};

TEST_F(DBMenuWizard, PicksAModuleStartingAtTheOneGivenOrAtAFolder) {
  Window.reset();
  TfrmDBMenuWizard picker(nullptr, Host.Get(), Db.Get());
  picker.SetRootFolder(u"");
  qint32 module = RomId;
  OnNextModal([&](QDialog& dialog) {
    EXPECT_EQ(picker.tvFolders->currentItem()->text(0), "Heads 4");
    EXPECT_TRUE(Child<QPushButton>(dialog, "btOk")->isEnabled());
    EXPECT_FALSE(picker.sbMain->isVisible());
    EXPECT_FALSE(picker.actClose->isVisible());
    picker.lvModules->setCurrentItem(
        picker.lvModules->findItems("notes.txt", Qt::MatchExactly).front());
    SaveScreenshot(dialog, "DBMenuWizard");
    Click(dialog, "btOk");
  });
  EXPECT_TRUE(picker.SelectModule(module));
  EXPECT_EQ(module, NotesId);

  // No module of that id: the folder of that id.
  qint32 folder = IdOf(Zone.Get());
  OnNextModal([&](QDialog& dialog) {
    EXPECT_EQ(picker.tvFolders->currentItem()->text(0), "Zone 1");
    EXPECT_FALSE(Child<QPushButton>(dialog, "btOk")->isEnabled());
    Click(dialog, "btCancel");
  });
  EXPECT_FALSE(picker.SelectModule(folder));
}

}  // namespace

namespace {

TEST_F(DBWizard, FindListsTheModulesFoundAndGoToFoundOpensOne) {
  Window->SetRootFolder(u"");
  OnNextModal([](QDialog& dialog) {
    Child<QLineEdit>(dialog, "edName")->setText("rom");
    Child<QComboBox>(dialog, "cbNameMode")->setCurrentIndex(2);  // begins with
    Click(dialog, "btOk");
  });
  Trigger(Window->actFind);
  EXPECT_TRUE(Window->lvSearch->isVisible());
  EXPECT_EQ(Column(Window->lvSearch), "rom.bin");
  Window->lvSearch->setFocus();
  Trigger(Window->actGoToFound);
  EXPECT_EQ(Window->tvFolders->currentItem()->text(0), "Heads 4");
  EXPECT_EQ(Window->SelectedModule(), RomId);
  SaveScreenshot(*Window, "DBWizardFound");
}

}  // namespace

namespace {

TEST_F(DBWizard, FoldersAreCreatedMovedAndDeletedWithWhatTheyHold) {
  Window->SetRootFolder(u"");
  Window->RevealFolder(IdOf(FamilyB.Get()));
  Window->tvFolders->setFocus();
  QString refusal;
  OnNextModal([&](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Child folder creation");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edFolderKey")->text(), "{FAM-B}");
    // No nameless folder: the dialog stays open until the folder has a name.
    AnswerMessage("mbOK", &refusal);
    Click(dialog, "btOk");
    EXPECT_TRUE(dialog.isVisible());
    Child<QLineEdit>(dialog, "edName")->setText("Heads 2");
    Click(dialog, "btOk");
  });
  Trigger(Window->actChildFolder);
  EXPECT_EQ(refusal, "A folder needs a name. Enter the folder name.");
  EXPECT_EQ(Children(Root()->child(1)), "Heads 2");
  QTreeWidgetItem* created = Window->tvFolders->currentItem();
  EXPECT_EQ(created->text(0), "Heads 2");
  EXPECT_EQ(created->parent()->text(0), "Family B");

  // The module goes to the new folder; then the folder "Heads 4" with its child goes below it.
  Window->RevealModule(RomId);
  QTreeWidgetItem* heads = Window->tvFolders->currentItem();
  Window->DropModule(created);
  EXPECT_EQ(Column(Window->lvModules), "notes.txt");
  Window->DropFolder(heads, created);
  EXPECT_EQ(Window->tvFolders->currentItem()->text(0), "Heads 4");
  EXPECT_EQ(Window->tvFolders->currentItem()->parent(), created);
  BStr fullName;
  OleCheck(Zone->get_FullName(&fullName));
  EXPECT_EQ(fullName.Wide(), u"Family B/Heads 2/Heads 4/Zone 1");

  // Refresh keeps the place; deleting "Heads 2" takes its modules and subfolders along.
  Window->RevealFolder(IdOf(Zone.Get()));
  Trigger(Window->actRefresh);
  EXPECT_EQ(Window->tvFolders->currentItem()->text(0), "Zone 1");
  created = Root()->child(1)->child(0);  // the tree was built again
  ASSERT_EQ(created->text(0), "Heads 2");
  Window->tvFolders->setCurrentItem(created);
  Window->tvFolders->setFocus();
  std::vector<QString> questions;
  OnNextModal([&](QDialog& first) {
    questions.push_back(Child<QLabel>(first, "Message")->text());
    OnNextModal([&](QDialog& second) {
      questions.push_back(Child<QLabel>(second, "Message")->text());
      Click(second, "mbYes");
    });
    Click(first, "mbYes");
  });
  Trigger(Window->actDeleteRecursive);
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[1], "Do you confirm the folder \"Heads 2\" deletion?");
  EXPECT_EQ(Children(Root()->child(1)), "");
  ComPtr<IDispatch> gone;
  EXPECT_TRUE(FAILED(Db->ModuleById(RomId, &gone)) || !gone);
}

}  // namespace

namespace {

// The server of a named computer (the tests' private PostgreSQL server) reads no file of this
// computer; an import hands it the file's bytes.
TEST(DBWizardOnANamedComputer, ImportStoresTheFilesBytesThroughTheServer) {
  REQUIRE_PRIVATE_POSTGRES(Postgres());
  ComPtr<KsDataServerLib::IKsDataServerObject> server =
      KsDataServerLib::CoKsDataServerObject::CreateRemote(Utf8ToWide(std::getenv("PGHOST")));
  ComPtr<KsDataServerLib::IDatabase> db;
  OleCheck(server->get_Database(&db));
  OleCheck(db->Open());
  ComPtr<IDispatch> folder;
  OleCheck(db->CreateFolder(BStr(u"Lab").Get(), BStr(u"{LAB}").Get(), &folder));

  std::string pattern = (fs::temp_directory_path() / "drivebench-dbr-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path file = fs::path(pattern) / "firmware.bin";
  const std::string bytes("\x01\x00\xFE remote", 10);
  std::ofstream(file, std::ios::binary) << bytes;

  // What a path would do there: refused.
  ComPtr<IDispatch> probe;
  OleCheck(As<KsDataServerLib::IDataFolder>(folder.Get())->NewModule(&probe));
  EXPECT_TRUE(FAILED(As<KsDataServerLib::IDataModule>(probe.Get())
                         ->LoadFromFile(BStr(Utf8ToWide(file.string())).Get())));

  auto host = MakeComObject<TestHost>();
  {
    TfrmDBWizard window(nullptr, host.Get(), db.Get());
    window.SetRootFolder(u"{LAB}");
    window.lvModules->setFocus();
    window.UpdateActions();
    ChooseFile(file);
    window.actImport->trigger();
    ASSERT_EQ(window.lvModules->topLevelItemCount(), 1);
    ComPtr<IDispatch> module;
    OleCheck(
        db->ModuleById(window.lvModules->topLevelItem(0)->data(0, Qt::UserRole).toInt(), &module));
    OleVariant data;
    OleCheck(As<KsDataServerLib::IDataModule>(module.Get())->get_Data(data.Out()));
    const std::vector<BYTE> stored = data.ToBytes();
    EXPECT_EQ(std::string(stored.begin(), stored.end()), bytes);
  }
  OleCheck(db->Close());
  fs::remove_all(pattern);
}

}  // namespace

namespace {

TEST_F(DBWizard, UserActionsRunTheirScriptsOnTheSelectedModule) {
  auto tests = MakeComObject<TestUserTests>();
  tests->Tests.push_back(
      ComPtr<IUserTest>(MakeComObject<TestUserTest>(5, 50, u"Check adaptives").Get()));
  auto engine = MakeComObject<TestScriptEngine>();
  Host->UserActions = ComPtr<IDispatch>(tests.Get());
  Host->ScriptEngine = ComPtr<IDispatch>(engine.Get());
  Window->SetRootFolder(u"");
  const QList<QAction*> items = Window->miUserActions->actions();
  ASSERT_FALSE(items.isEmpty());
  EXPECT_EQ(items.front()->text(), "Check adaptives");

  Window->RevealModule(RomId);
  items.front()->trigger();
  ASSERT_EQ(engine->Runs.size(), 1u);
  EXPECT_EQ(engine->Runs[0].first, 50);
  EXPECT_EQ(engine->Runs[0].second.ToInt(), RomId);
  EXPECT_EQ(FailureOf([&] { Window->RunUserAction(6); }), "User Action 6 does not exist");
  EXPECT_FALSE(Window->Busy());
}

}  // namespace
