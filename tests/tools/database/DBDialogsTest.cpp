// The dialogs around the batch requests: increment export, access settings, database
// information and the backup reminder, driven offscreen against the database server.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "tests/tools/database/DatabaseFixture.h"
#include "tests/tools/database/FakeDatabase.h"
#include "tests/tools/database/RestoreQuestion.h"
#include "tests/tools/database/TestDatabase.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/database/uDBIncrement.h"
#include "tools/database/ufBackupConfirm.h"
#include "tools/database/ufDBBach.h"
#include "tools/database/ufDBConfig2.h"
#include "tools/database/ufDBDataInfo.h"
#include "tools/database/ufDBExport.h"

#include <algorithm>
#include <atomic>

namespace {

ComPtr<IDatabaseSettings> SettingsOf(IDatabase& database) {
  ComPtr<IDispatch> settings;
  OleCheck(database.get_Settings(&settings));
  return As<IDatabaseSettings>(settings.Get());
}

std::string DatabaseFile(IDatabase& database) {
  BStr file;
  OleCheck(SettingsOf(database)->get_DatabaseFile(&file));
  return Text(file);
}

// --- backup reminder -------------------------------------------------------------------------

TEST(BackupConfirm, AnswersTheChosenActionWithItsDelay) {
  struct Case {
    const char* choice;
    const char* delay;
    LONG action, minutes;
  };
  for (const Case& c : {Case{"rbNow", "10", 0, 0}, Case{"rbLater", "15", 1, 15},
                        Case{"rbNotThisSession", "5", 2, 0}, Case{"rbStop", "x", 3, 0}}) {
    OnNextModal([&](QDialog& dialog) {
      Child<QRadioButton>(dialog, c.choice)->setChecked(true);
      Child<QComboBox>(dialog, "cbDelay")->setCurrentText(c.delay);
      Click(dialog, "btOk");
    });
    TBackupAnswer answer;
    TfrmBackupConfirm::Execute(answer);
    EXPECT_EQ(answer.Action, c.action) << c.choice;
    EXPECT_EQ(answer.Delay, c.minutes) << c.choice;
  }
}

TEST(BackupConfirm, ABadDelayKeepsTheDialogOpenOnTheDelay) {
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Confirm operation");
    EXPECT_TRUE(Child<QRadioButton>(dialog, "rbNow")->isChecked());
    EXPECT_FALSE(Child<QComboBox>(dialog, "cbDelay")->isEnabled());
    Child<QRadioButton>(dialog, "rbLater")->setChecked(true);
    EXPECT_TRUE(Child<QComboBox>(dialog, "cbDelay")->isEnabled());
    Child<QComboBox>(dialog, "cbDelay")->setCurrentText("ten");
    SaveScreenshot(dialog, "BackupConfirm");
    QString message;
    AnswerMessage("mbOK", &message);
    Click(dialog, "btOk");
    EXPECT_EQ(message, "\"ten\" is not a number of minutes.");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.focusWidget(), Child<QComboBox>(dialog, "cbDelay"));
    Child<QComboBox>(dialog, "cbDelay")->setCurrentText("30");
    Click(dialog, "btOk");
  });
  TBackupAnswer answer;
  TfrmBackupConfirm::Execute(answer);
  EXPECT_EQ(answer.Action, 1);
  EXPECT_EQ(answer.Delay, 30);

  OnNextModal([](QDialog& dialog) { dialog.close(); });  // the close box
  TfrmBackupConfirm::Execute(answer);
  EXPECT_EQ(answer.Action, 2);
  EXPECT_EQ(answer.Delay, 0);
}

// --- database information --------------------------------------------------------------------

TEST(DBDataInfo, GroupsDigitsByThree) {
  for (const auto& [value, text] : std::initializer_list<std::pair<long long, const char16_t*>>{
           {0, u"0"},
           {999, u"999"},
           {1000, u"1 000"},
           {-1234567, u"-1 234 567"},
           {5368709120LL, u"5 368 709 120"}})
    EXPECT_EQ(TfrmDBDataInfo::GroupDigits(value), text) << value;
}

using DBDialogs = DatabaseTest;

TEST_F(DBDialogs, InformationShowsTheDatabaseCountsAndItsFileSize) {
  Fill();
  OleVariant info;
  TfrmDBBach::ObtainDatabaseInfo(Main.Db.Get(), info);
  ComPtr<IArborData> tree = CoArborData::Create();
  OleCheck(tree->LoadFromVariant(info));
  ComPtr<IStorageNode> node;
  OleCheck(tree->NodeBy(BStr(u"Info").Get(), &node));
  const std::int64_t size = 1234567890123;
  OleCheck(node->SetValue(BStr(u"FileSize").Get(), OleVariant::FromBytes(&size, sizeof size)));
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Database information");
    QTreeWidget* list = Child<QTreeWidget>(dialog, "lvInfo");
    ASSERT_EQ(list->topLevelItemCount(), 4);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Folders");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "4");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "3");
    EXPECT_EQ(list->topLevelItem(2)->text(1), "25");  // 5 + 9 + 11 bytes
    EXPECT_EQ(list->topLevelItem(3)->text(0), "File Size");
    EXPECT_EQ(list->topLevelItem(3)->text(1), "1 234 567 890 123");
    SaveScreenshot(dialog, "DBDataInfo");
    Click(dialog, "btClose");
  });
  TfrmDBDataInfo::Execute(*tree.Get());

  // Without "FileSize" there are three rows.
  ComPtr<IStorageValue> fileSize;
  OleCheck(node->ValByName(BStr(u"FileSize").Get(), &fileSize));
  OleCheck(fileSize->Delete());
  OnNextModal([](QDialog& dialog) {
    EXPECT_EQ(Child<QTreeWidget>(dialog, "lvInfo")->topLevelItemCount(), 3);
  });
  TfrmDBDataInfo::Execute(*tree.Get());
}

// --- access settings -------------------------------------------------------------------------

TEST_F(DBDialogs, SettingsAreWrittenOnlyWhenEveryValueHolds) {
  const std::string file = DatabaseFile(*Main.Db.Get());
  struct Case {
    const char* field;
    const char* text;
    const char* focused;
    const char* message;
  };
  for (const Case& c :
       {Case{"edBackupTime", "25:99", "edBackupTime",
             "\"25:99\" is not a valid time (hours:minutes)."},
        Case{"edDatabaseFile", "postgresql://lab:secret@db.lab/resources", "edDatabaseFile",
             "The PostgreSQL address may hold no user name or password: they come from the "
             "PostgreSQL "
             "environment and password file of the user, and are never kept in the settings."},
        Case{"edDatabaseFile", " ", "edDatabaseFile", "No database file is given."}}) {
    OnNextModal([&](QDialog& dialog) {
      Child<QLineEdit>(dialog, "edBackupFolder")->setText("/srv/backups");
      Child<QLineEdit>(dialog, c.field)->setText(c.text);
      QString message;
      AnswerMessage("mbOK", &message);
      Click(dialog, "btOk");
      EXPECT_EQ(message, c.message);
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(dialog.focusWidget(), Child<QWidget>(dialog, c.focused));
      Click(dialog, "btCancel");
    });
    EXPECT_FALSE(TfrmDBConfig2::Execute(nullptr, Main.Db.Get())) << c.text;
    EXPECT_EQ(DatabaseFile(*Main.Db.Get()), file);
    BStr folder;
    OleCheck(SettingsOf(*Main.Db.Get())->get_BackupFolder(&folder));
    EXPECT_EQ(Text(folder), "") << "nothing is written before every value was checked";
  }

  OnNextModal([&](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Database access settings");
    EXPECT_EQ(Child<QLineEdit>(dialog, "edDatabaseFile")->text().toStdString(), file);
    EXPECT_FALSE(Child<QLineEdit>(dialog, "edBackupTime")->isEnabled());
    Child<QCheckBox>(dialog, "cbAutoBackup")->setChecked(true);
    EXPECT_TRUE(Child<QLineEdit>(dialog, "edBackupTime")->isEnabled());
    Child<QLineEdit>(dialog, "edBackupTime")->setText("3:30");
    Child<QComboBox>(dialog, "cbBackupMode")->setCurrentIndex(1);
    Child<QLineEdit>(dialog, "edBackupFolder")->setText("/srv/backups");
    SaveScreenshot(dialog, "DBConfig2");
    Click(dialog, "btOk");
  });
  EXPECT_TRUE(TfrmDBConfig2::Execute(nullptr, Main.Db.Get()));
  const ComPtr<IDatabaseSettings> settings = SettingsOf(*Main.Db.Get());
  VARIANT_BOOL automatic = VARIANT_FALSE;
  DATE time = 0;
  LONG mode = 0;
  BStr folder;
  OleCheck(settings->get_AutoBackup(&automatic));
  OleCheck(settings->get_BackupTime(&time));
  OleCheck(settings->get_BackupMode(&mode));
  OleCheck(settings->get_BackupFolder(&folder));
  EXPECT_EQ(automatic, VARIANT_TRUE);
  EXPECT_NEAR(time, 3.5 / 24, 1e-9);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(Text(folder), "/srv/backups");
}

TEST_F(DBDialogs, SettingsInfoShowsTheDatabaseInformation) {
  Fill();
  OnNextModal([](QDialog& dialog) {
    WhenDialog(
        "frmDBDataInfo", [](QDialog&) { return true; },
        [](QDialog& info) {
          EXPECT_EQ(Child<QTreeWidget>(info, "lvInfo")->topLevelItem(1)->text(1), "3");
          Click(info, "btClose");
        });
    Click(dialog, "btInfo");
    Click(dialog, "btCancel");
  });
  EXPECT_FALSE(TfrmDBConfig2::Execute(nullptr, Main.Db.Get()));
}

TEST_F(DBDialogs, SettingsRestoreTheChosenBackup) {
  Fill();
  const QString backup = PathOf("main.gbk");
  ASSERT_TRUE(TfrmDBBach::BackupDatabase(Main.Db.Get(), Wide(backup)));
  const std::string saved = Main.Snapshot();
  OleCheck(Drive1->Delete());
  const std::string changed = Main.Snapshot();
  TRestoreSeen declined, accepted;
  OnNextModal([&](QDialog& dialog) {
    declined = RestoreFromSettings(dialog, backup, "mbNo");
    EXPECT_EQ(Main.Snapshot(), changed) << "No keeps the database";
    accepted = RestoreFromSettings(dialog, backup, "mbYes");
    Click(dialog, "btCancel");
  });
  EXPECT_FALSE(TfrmDBConfig2::Execute(nullptr, Main.Db.Get()));
  EXPECT_EQ(Main.Snapshot(), saved);
  const QString database = QString::fromStdString(DatabaseFile(*Main.Db.Get()));
  EXPECT_TRUE(declined.Question.startsWith("The whole database \"" + database +
                                           "\" will be replaced by the backup \"" + backup +
                                           "\" of "))
      << declined.Question.toStdString();
  EXPECT_TRUE(declined.Question.endsWith("Do you want to restore the database?"))
      << declined.Question.toStdString();
  EXPECT_EQ(declined.Report, "");
  EXPECT_EQ(accepted.Report, "Restore complete.\nThe database \"" + database +
                                 "\" has been restored from the backup \"" + backup + "\"");
}

// --- increment export ------------------------------------------------------------------------

// Answers the message that follows the batch windows of an export, noting its text; the message
// dialog has no object name.
void AnswerMessageAfterTheBatch(QString* text) {
  WhenDialog(
      "", [](QDialog& dialog) { return dialog.findChild<QLabel*>("Message") != nullptr; },
      [text](QDialog& dialog) {
        *text = Child<QLabel>(dialog, "Message")->text();
        Click(dialog, "mbOK");
      });
}

class DBExport : public DatabaseTest {
 protected:
  // The tree of changed drives as the seek finds it: every drive, nothing was exported yet.
  void Seek() {
    Tree = TRootNode();
    ASSERT_TRUE(TfrmDBBach::SeekIncrement(Main.Db.Get(), Tree));
  }
  DATE LastExported(IDataFolder& folder) {
    DATE value = 0;
    OleCheck(Main.Folder(TestDatabase::IdOf(folder))->get_LastExported(&value));
    return value;
  }
  QString Target() const { return Folder.filePath("export"); }

  TRootNode Tree;
};

TEST_F(DBExport, ExportsTheTickedDrivesOfEachFamilyIntoAFolderPerUtility) {
  Fill();
  const ComPtr<IDataFolder> other = Main.TopFolder(u"Other", u"UTL-O");
  const ComPtr<IDataFolder> otherFamily = TestDatabase::ChildFolder(*other.Get(), u"Fam 9");
  TestDatabase::AddModule(*TestDatabase::ChildFolder(*otherFamily.Get(), u"HDD 9").Get(), u"m",
                          "x");
  Seek();
  const ComPtr<TTestHostClient> client = MakeComObject<TTestHostClient>();
  client->Storage = CoArborData::Create();
  QString done;
  OnNextModal([&](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "HDD to export");
    QTreeWidget* tree = Child<QTreeWidget>(dialog, "vtHDD");
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    ASSERT_EQ(tree->findItems("Util: A", Qt::MatchExactly).size(), 1);
    QTreeWidgetItem* utility = tree->findItems("Util: A", Qt::MatchExactly)[0];
    EXPECT_EQ(utility->text(1), "2");
    EXPECT_EQ(utility->child(0)->text(1), "2");
    EXPECT_EQ(utility->child(0)->child(1)->text(0), "HDD 2");
    EXPECT_EQ(utility->child(0)->child(1)->text(1), "");
    utility->child(0)->child(1)->setCheckState(0, Qt::Unchecked);  // HDD 2
    EXPECT_EQ(utility->checkState(0), Qt::PartiallyChecked);
    tree->findItems("Other", Qt::MatchExactly)[0]->setCheckState(
        0, Qt::Unchecked);  // the whole utility
    Child<QLineEdit>(dialog, "edFolder")->setText(Target());
    SaveScreenshot(dialog, "DBExport");
    AnswerMessageAfterTheBatch(&done);
    Click(dialog, "btExport");
    EXPECT_TRUE(dialog.isVisible());  // stays open after an export
    Click(dialog, "btCancel");
  });
  TfrmDBExport::Execute(client.Get(), Main.Db.Get(), Tree);
  EXPECT_EQ(done,
            "Export complete.\nExport file \"" + Target() + "/Util- A/Fam 1.ksr\" has been saved");

  EXPECT_EQ(QDir(Target()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{"Util- A"});
  const QString package = Target() + "/Util- A/Fam 1.ksr";
  ASSERT_TRUE(QFile::exists(package));
  TestDatabase imported(*Server.Get(), u"Imported", PathOf("imported.kdb"));
  OleVariant statistics;
  ASSERT_TRUE(TfrmDBBach::ImportPackage(imported.Db.Get(), Wide(package), statistics));
  EXPECT_EQ(imported.Snapshot(),
            "[][Util: A][Util: A/Fam 1][Util: A/Fam 1/HDD 1] Firmware.bin Ram Dump");
  EXPECT_GT(LastExported(*Family.Get()), 0);
  EXPECT_EQ(LastExported(*otherFamily.Get()), 0);

  OleVariant remembered;
  OleCheck(client->Storage->GetValue(BStr(u"root\\ToolsSettings\\DBExport").Get(),
                                     BStr(u"Dir").Get(), OleVariant(""), remembered.Out()));
  EXPECT_EQ(remembered.ToString(), Target().toStdString());

  // After the export the family's drives are no longer changed.
  Seek();
  ASSERT_EQ(Tree.Utilities.size(), 1u);
  EXPECT_EQ(Tree.Utilities[0]->Name, u"Other");
}

// Every export ends with what it wrote, as the other exports do: the packages of several
// families are counted in their folder; with no drive ticked it says that nothing was written.
TEST_F(DBExport, AnExportSaysWhatItWrote) {
  Fill();
  TestDatabase::AddModule(*TestDatabase::ChildFolder(
                               *TestDatabase::ChildFolder(*Utility.Get(), u"Fam 2").Get(), u"HDD 3")
                               .Get(),
                          u"m", "x");
  const struct {
    const char* name;
    Qt::CheckState ticked;
    QString said;
    QStringList written;
  } cases[] = {
      {"no drive", Qt::Unchecked, "No drive is ticked: nothing was exported.", {}},
      {"every drive",
       Qt::Checked,
       "Export complete.\n2 export files have been saved in the folder \"" + Target() + "\"",
       {"Fam 1.ksr", "Fam 2.ksr"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(Target()).removeRecursively();
    Seek();  // no drive is stamped before the export of every drive
    QString said;
    OnNextModal([&](QDialog& dialog) {
      QTreeWidget* tree = Child<QTreeWidget>(dialog, "vtHDD");
      ASSERT_EQ(tree->topLevelItemCount(), 1);
      tree->topLevelItem(0)->setCheckState(0, c.ticked);
      Child<QLineEdit>(dialog, "edFolder")->setText(Target());
      AnswerMessageAfterTheBatch(&said);
      Click(dialog, "btExport");
      Click(dialog, "btCancel");
    });
    TfrmDBExport::Execute(nullptr, Main.Db.Get(), Tree);
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(QDir(Target() + "/Util- A").entryList(QDir::Files), c.written);
  }
}

// A package that is there already is replaced only when the user agrees, asked as the save
// dialogs ask: No keeps it byte for byte, leaves its family unstamped and says nothing more;
// Yes writes it.
TEST_F(DBExport, AnExistingPackageIsReplacedOnlyWhenTheUserAgrees) {
  Fill();
  const QString package = Target() + "/Util- A/Fam 1.ksr";
  ASSERT_TRUE(QDir().mkpath(Target() + "/Util- A"));
  {
    QFile older(package);
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("an older package");
  }
  for (const char* answer : {"mbNo", "mbYes"}) {
    SCOPED_TRACE(answer);
    Seek();
    QString question, said;
    OnNextModal([&](QDialog& dialog) {
      Child<QLineEdit>(dialog, "edFolder")->setText(Target());
      OnNextModal([&](QDialog& asking) {
        question = Child<QLabel>(asking, "Message")->text();
        if (std::string_view(answer) == "mbYes") AnswerMessageAfterTheBatch(&said);
        Click(asking, answer);
      });
      Click(dialog, "btExport");
      Click(dialog, "btCancel");
    });
    TfrmDBExport::Execute(nullptr, Main.Db.Get(), Tree);
    EXPECT_EQ(question, package + " already exists.\nDo you want to replace it?");
    QFile written(package);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    if (std::string_view(answer) == "mbNo") {
      EXPECT_EQ(written.readAll(), "an older package");
      EXPECT_EQ(said, "");
      EXPECT_EQ(LastExported(*Family.Get()), 0);
    } else {
      EXPECT_NE(written.readAll(), "an older package");
      EXPECT_EQ(said, "Export complete.\nExport file \"" + package + "\" has been saved");
      EXPECT_GT(LastExported(*Family.Get()), 0);
    }
  }
}

// Families whose names differ only in characters a file name cannot hold, in one utility or in
// two utilities that map to one folder, each get a package of their own; every family a file
// holds is stamped, and the message counts the files written. No replace question is asked
// about a package this export has just written.
TEST_F(DBExport, NamesakesOfOneFolderGetAPackageEach) {
  const ComPtr<IDataFolder> slash = Main.TopFolder(u"U/1", u"UTL-S");
  const ComPtr<IDataFolder> colon = Main.TopFolder(u"U:1", u"UTL-C");
  std::vector<ComPtr<IDataFolder>> families;
  for (const auto& [utility, family] :
       {std::pair{slash, u"Fam/1"}, {slash, u"Fam:1"}, {slash, u"Fam?1"}, {colon, u"Fam/1"}}) {
    families.push_back(TestDatabase::ChildFolder(*utility.Get(), family));
    TestDatabase::AddModule(*TestDatabase::ChildFolder(*families.back().Get(), u"HDD").Get(), u"m",
                            "x");
  }
  Seek();
  QString said;
  OnNextModal([&](QDialog& dialog) {
    Child<QLineEdit>(dialog, "edFolder")->setText(Target());
    AnswerMessageAfterTheBatch(&said);  // a replace question would be answered here and fail
    Click(dialog, "btExport");
    Click(dialog, "btCancel");
  });
  TfrmDBExport::Execute(nullptr, Main.Db.Get(), Tree);
  EXPECT_EQ(said,
            "Export complete.\n4 export files have been saved in the folder \"" + Target() + "\"");
  const QDir folder(Target() + "/U-1");
  const QStringList files = folder.entryList(QDir::Files);
  EXPECT_EQ(files, QStringList({"Fam-1 (2).ksr", "Fam-1 (3).ksr", "Fam-1 (4).ksr", "Fam-1.ksr"}));
  std::vector<std::string> held;
  for (const QString& file : files) {
    TestDatabase imported(*Server.Get(), u"Imported", PathOf(file.toUtf8() + ".kdb"));
    OleVariant statistics;
    ASSERT_TRUE(
        TfrmDBBach::ImportPackage(imported.Db.Get(), Wide(folder.filePath(file)), statistics));
    held.push_back(imported.Snapshot());
  }
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held,
            (std::vector<std::string>{
                "[][U/1][U/1/Fam/1][U/1/Fam/1/HDD] m", "[][U/1][U/1/Fam:1][U/1/Fam:1/HDD] m",
                "[][U/1][U/1/Fam?1][U/1/Fam?1/HDD] m", "[][U:1][U:1/Fam/1][U:1/Fam/1/HDD] m"}));
  for (const ComPtr<IDataFolder>& family : families) EXPECT_GT(LastExported(*family.Get()), 0);
}

TEST(DBExportStop, AStoppedFamilyEndsTheExportUnstamped) {
  TRootNode tree;
  for (const char16_t* name : {u"Util 1", u"Util 2"})
    tree.AddUtility(name).AddFamily(7, u"Fam").AddDrive(8, u"HDD");
  const ComPtr<FakeDatabase> db = MakeComObject<FakeDatabase>();
  Latch release;
  std::atomic<int> exports{0};
  db->Work = [&] {
    ++exports;
    release.Wait();
    return S_OK;
  };
  QTemporaryDir target;
  OnNextModal([&](QDialog& dialog) {
    Child<QLineEdit>(dialog, "edFolder")->setText(target.path());
    WhenDialog(
        "frmDBBach", [](QDialog&) { return true; },
        [&](QDialog& batch) {
          Click(batch, "btStop");
          release.Open();
        });
    Click(dialog, "btExport");  // a stamp would fail on this database and show its error
    Click(dialog, "btCancel");
  });
  TfrmDBExport::Execute(nullptr, db.Get(), tree);
  EXPECT_EQ(exports, 1);
  EXPECT_EQ(QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{"Util 1"});
}

TEST_F(DBExport, AUtilityNamedDotDotIsRefusedAndNothingIsWritten) {
  for (const char16_t* name : {u"..", u"."}) {
    const ComPtr<IDataFolder> utility = Main.TopFolder(name, name);
    const ComPtr<IDataFolder> family = TestDatabase::ChildFolder(*utility.Get(), u"Fam");
    TestDatabase::AddModule(*TestDatabase::ChildFolder(*family.Get(), u"HDD").Get(), u"m", "x");
    Seek();
    OnNextModal([&](QDialog& dialog) {
      Child<QLineEdit>(dialog, "edFolder")->setText(Target() + "/inner");
      QString message;
      AnswerMessage("mbOK", &message);
      Click(dialog, "btExport");
      EXPECT_EQ(message.toStdU16String(),
                u"The utility folder \"" + std::u16string(name) +
                    u"\" cannot be exported: its name is no folder name.");
      Click(dialog, "btCancel");
    });
    TfrmDBExport::Execute(nullptr, Main.Db.Get(), Tree);
    EXPECT_FALSE(QDir(Target()).exists());
    EXPECT_EQ(LastExported(*family.Get()), 0);
    OleCheck(utility->Delete());
  }
  EXPECT_EQ(TfrmDBExport::FileNameOf(u"a\"b\\c/d:e>f<g*h?i|j"), u"a-b-c-d-e-f-g-h-i-j");
}

}  // namespace
