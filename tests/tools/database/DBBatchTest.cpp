// The batch window and its worker threads: every request against the database server on SQLite
// files, and the window's own rules (stop, failures, the sink, its layout) against a database
// whose calls the test scripts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include "platform/win32/ManualClock.h"
#include "platform/win32/Timing.h"
#include "tests/support/CommonTextsEnvironment.h"
#include "tests/support/FailureOf.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"
#include "tests/tools/database/DatabaseFixture.h"
#include "tests/tools/database/FakeDatabase.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tools/database/uDBIncrement.h"
#include "tools/database/ufDBBach.h"

namespace {

// Registered at static initialisation so gtest creates the application before any test, including
// the scripted-database tests that open the window.
[[maybe_unused]] ::testing::Environment* const gApplication = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("database_batch_tests"));
// The database server library joins storage and collections, so real database tests can create it.
[[maybe_unused]] ::testing::Environment* const gServers = ::testing::AddGlobalTestEnvironment(
    new RegisteredServers{"libArbor.so", "libCollection.so", "libKsDataStorage.so"});
[[maybe_unused]] ::testing::Environment* const gTexts =
    ::testing::AddGlobalTestEnvironment(new CommonTextsEnvironment);

// A collection of folder ids, the form in which the export takes the folders to include.
ComPtr<IVBCollection> Ids(std::initializer_list<LONG> ids) {
  ComPtr<IVBCollection> collection = CoVBCollection::Create();
  for (const LONG id : ids) OleCheck(collection->Add(OleVariant(id)));
  return collection;
}

// A search for names that end with the text, over the whole database.
TFindData NameCriteria(const char16_t* ending) {
  // Only the name text and its mode are set; the rest of the criteria keeps TFindData's defaults.
  TFindData criteria;
  criteria.NameText = ending;
  criteria.NameMode = 3;
  return criteria;
}

// The three statistics as "added/copied/skipped" (the order in which ShowImportResult lists them);
// a result that is not an array reads as "none".
std::string Counts(const OleVariant& statistics) {
  if (!statistics.IsArray()) return "none";
  return std::to_string(statistics.ArrayGet(0).ToInt()) + "/" +
         std::to_string(statistics.ArrayGet(1).ToInt()) + "/" +
         std::to_string(statistics.ArrayGet(2).ToInt());
}

// Joins the given column of every row with commas; an empty collection gives "".
std::string Names(IVBCollection& items, LONG column) {
  LONG count = 0;
  OleCheck(items.get_Count(&count));
  std::string names;
  for (LONG i = 0; i < count; ++i) {
    OleVariant item;
    OleCheck(items.get_Items(i, item.Out()));
    names += (i ? "," : "") + item.ArrayGet(column).ToString();
  }
  return names;
}

// The window's object name is fixed, so each test gives only the readiness test and the action to
// take.
void WhenBatchWindow(std::function<bool(QDialog&)> ready, std::function<void(QDialog&)> drive) {
  WhenDialog("frmDBBach", std::move(ready), std::move(drive));
}

// True once the window's message line shows exactly this text.
bool Shows(QDialog& dialog, const char* line) {
  return dialog.findChild<QLabel*>("lbMSG")->text() == line;
}

using DBBatch = DatabaseTest;

TEST_F(DBBatch, ExportedFoldersImportIntoAnotherDatabaseWithTheirStatistics) {
  Fill();
  const std::u16string package = Wide(PathOf("family.ksr"));
  // Exports only Drive1; its utility and family folders are brought along as parents.
  ASSERT_TRUE(TfrmDBBach::ExportPackage(Main.Db.Get(),
                                        Ids({TestDatabase::IdOf(*Drive1.Get())}).Get(), package));

  TestDatabase other(*Server.Get(), u"Other", PathOf("other.kdb"));
  OleVariant statistics;
  ASSERT_TRUE(TfrmDBBach::ImportPackage(other.Db.Get(), package, statistics));
  // The first import into an empty database adds both data items of HDD 1.
  EXPECT_EQ(Counts(statistics), "2/0/0");
  EXPECT_EQ(other.Snapshot(),
            "[][Util: A][Util: A/Fam 1][Util: A/Fam 1/HDD 1] Firmware.bin Ram Dump");
  ASSERT_TRUE(TfrmDBBach::ImportPackage(other.Db.Get(), package, statistics));
  // The same package imported again skips both items, so importing twice adds nothing.
  EXPECT_EQ(Counts(statistics), "0/0/2");

  QString message;
  AnswerMessage("mbOK", &message);
  // AnswerMessage answers the message box with OK and captures its text, so the call does not
  // block.
  TfrmDBBach::ShowImportResult(statistics);
  EXPECT_EQ(message, "Import complete\n - Added: 0\n - Copied: 0\n - Skipped: 2");

  // The package's folder tree, read without touching a database.
  OleVariant info;
  ASSERT_TRUE(TfrmDBBach::GetPackageInfo(Server.Get(), package, info));
  // The folder path inside the package is joined with backslashes.
  EXPECT_EQ(ValueIn(info, u"Folders\\Util: A\\Fam 1\\HDD 1", u"Tp").ToInt(), 3);

  // A damaged package is refused after the window has closed, and nothing is imported.
  QFile damaged(PathOf("damaged.ksr"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("not a package");
  damaged.close();
  // The snapshot taken before the failed import must match afterwards, so nothing was partly
  // imported.
  const std::string before = other.Snapshot();
  EXPECT_NE(FailureOf([&] {
              TfrmDBBach::ImportPackage(other.Db.Get(), Wide(damaged.fileName()), statistics);
            }),
            "(no failure)");
  EXPECT_EQ(other.Snapshot(), before);
}

TEST_F(DBBatch, BackupRestoresTheDatabaseAsItWas) {
  Fill();
  const std::u16string backup = Wide(PathOf("main_2026-12-14.gbk"));
  // Backup must finish before the change, so the restore can bring back the saved state.
  ASSERT_TRUE(TfrmDBBach::BackupDatabase(Main.Db.Get(), backup));
  const std::string saved = Main.Snapshot();
  // Deleting a drive makes the snapshots differ, so the restore below has something to undo.
  OleCheck(Drive2->Delete());
  ASSERT_NE(Main.Snapshot(), saved);
  ASSERT_TRUE(TfrmDBBach::RestoreDatabase(Main.Db.Get(), backup));
  EXPECT_EQ(Main.Snapshot(), saved);

  EXPECT_NE(
      FailureOf([&] { TfrmDBBach::RestoreDatabase(Main.Db.Get(), Wide(PathOf("missing.gbk"))); }),
      "(no failure)");
  EXPECT_EQ(Main.Snapshot(), saved);
}

TEST_F(DBBatch, SearchAndInformationComeBackToTheCaller) {
  Fill();
  ComPtr<IVBCollection> found;
  TfrmDBBach::SearchDatabase(Main.Db.Get(), NameCriteria(u".bin"), found, u"");
  // Column 1 of each result row holds the item name.
  ASSERT_TRUE(found);
  EXPECT_EQ(Names(*found.Get(), 1), "Firmware.bin");
  TfrmDBBach::SearchDatabase(Main.Db.Get(), NameCriteria(u".none"), found, u"");
  // A search with no matches still returns a collection, only an empty one.
  EXPECT_EQ(Names(*found.Get(), 1), "");

  OleVariant info;
  TfrmDBBach::ObtainDatabaseInfo(Main.Db.Get(), info);
  // These counts come from the fixture's Fill.
  EXPECT_EQ(ValueIn(info, u"Info", u"FoldersCount").ToInt(), 4);
  EXPECT_EQ(ValueIn(info, u"Info", u"DataCount").ToInt(), 3);
}

TEST_F(DBBatch, SeekListsOnlyDrivesChangedSinceTheirFamilyWasExported) {
  Fill();
  const ComPtr<IDataFolder> quiet = TestDatabase::ChildFolder(*Utility.Get(), u"Fam 2");
  const ComPtr<IDataFolder> drive3 = TestDatabase::ChildFolder(*quiet.Get(), u"HDD 3");
  Main.TopFolder(u"Util B", u"UTL-B");
  DATE exported = 0;
  // The export time is the latest modification among the three existing drives, so every change
  // made so far counts as exported.
  for (IDataFolder* drive : {Drive1.Get(), Drive2.Get(), drive3.Get()}) {
    DATE modified = 0;
    OleCheck(Main.Folder(TestDatabase::IdOf(*drive))->get_LastModified(&modified));
    exported = std::max(exported, modified);
  }
  for (IDataFolder* family : {Family.Get(), quiet.Get()}) {
    OleCheck(family->put_LastExported(exported));
    OleCheck(family->Save());
  }
  {
    // A later change has a later time: the clock moves on at once by what a wait spends.
    TManualClock clock;
    // The manual clock jumps ahead by the waited amount at once, so the new module gets a strictly
    // later modification time without a real wait.
    WaitForMonotonic(clock.Now() + 5'000'000);
    // HDD 4 is added under Family only, so Fam 2 stays unchanged and drops out of the result.
    TestDatabase::AddModule(*TestDatabase::ChildFolder(*Family.Get(), u"HDD 4").Get(), u"new", "x");
  }

  TRootNode tree;
  ASSERT_TRUE(TfrmDBBach::SeekIncrement(Main.Db.Get(), tree));
  // Util B has no changed drives, so it does not appear.
  ASSERT_EQ(tree.Utilities.size(), 1u);
  EXPECT_EQ(tree.Utilities[0]->Name, u"Util: A");
  ASSERT_EQ(tree.Utilities[0]->Families.size(), 1u);
  const TFamilyNode& family = *tree.Utilities[0]->Families[0];
  EXPECT_EQ(family.Id, TestDatabase::IdOf(*Family.Get()));
  ASSERT_EQ(family.DriveCount(), 1);
  EXPECT_EQ(family.Drives[0]->Name, u"HDD 4");

  // Never exported: every drive is listed.
  for (IDataFolder* family : {Family.Get(), quiet.Get()}) {
    // A LastExported of 0 counts as never exported, so every drive of both families is listed: HDD
    // 1 to HDD 4.
    OleCheck(family->put_LastExported(0));
    OleCheck(family->Save());
  }
  TRootNode all;
  ASSERT_TRUE(TfrmDBBach::SeekIncrement(Main.Db.Get(), all));
  ASSERT_EQ(all.Utilities.size(), 1u);
  EXPECT_EQ(all.Utilities[0]->DriveCount(), 4);
}

TEST_F(DBBatch, ImportedPackagesAloneAreDeletedAndTheirStatisticsSummed) {
  Fill();
  const QString first = PathOf("first.ksr"), second = PathOf("second.ksr"),
                damaged = PathOf("damaged.ksr"), last = PathOf("last.ksr");
  // Two separate packages, one per drive, so each import counts on its own.
  ASSERT_TRUE(TfrmDBBach::ExportPackage(
      Main.Db.Get(), Ids({TestDatabase::IdOf(*Drive1.Get())}).Get(), Wide(first)));
  ASSERT_TRUE(TfrmDBBach::ExportPackage(
      Main.Db.Get(), Ids({TestDatabase::IdOf(*Drive2.Get())}).Get(), Wide(second)));
  QFile file(damaged);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a package");
  file.close();
  // last is a copy of first, placed after the damaged file, so it shows whether the batch goes on
  // after a failure.
  ASSERT_TRUE(QFile::copy(first, last));

  TestDatabase other(*Server.Get(), u"Other", PathOf("other.kdb"));
  int imported = 0;
  OleVariant totals;
  // The damaged third file raises, so last is never reached.
  EXPECT_NE(FailureOf([&] {
              totals = TfrmDBBach::ImportPackages(
                  other.Db.Get(), {Wide(first), Wide(second), Wide(damaged), Wide(last)}, true,
                  [&] { ++imported; });
            }),
            "(no failure)");
  // Only the two successful imports call the callback, and only their files are deleted.
  EXPECT_EQ(imported, 2);
  EXPECT_FALSE(QFile::exists(first));
  EXPECT_FALSE(QFile::exists(second));
  EXPECT_TRUE(QFile::exists(damaged));
  EXPECT_TRUE(QFile::exists(last));

  // With deletion off, the same package imported twice is skipped twice: 0/0/2 summed with 0/0/2
  // gives 0/0/4.
  totals = TfrmDBBach::ImportPackages(other.Db.Get(), {Wide(last), Wide(last)}, false);
  EXPECT_EQ(Counts(totals), "0/0/4");
  EXPECT_TRUE(QFile::exists(last));
  // An empty list returns Null rather than zero counts.
  EXPECT_TRUE(TfrmDBBach::ImportPackages(other.Db.Get(), {}, true).IsNull());
}

// --- the window's own rules, against a scripted database -------------------------------------

class DBBatchWindow : public ::testing::Test {
 protected:
  // The fake runs its Work script as the database call; Release lets a test hold that call until
  // the window has been inspected.
  ComPtr<FakeDatabase> Db = MakeComObject<FakeDatabase>();
  Latch Release;
};

TEST_F(DBBatchWindow, WorkerProgressReachesTheWindowOnlyThroughItsQueue) {
  std::thread::id worker;
  Db->Work = [&] {
    worker = std::this_thread::get_id();
    // Ask with code 0 sends a message line to the window from the worker thread.
    Db->Ask(0, OleVariant("Importing Fam 1"));
    Release.Wait();
    return S_OK;
  };
  // The line posted by the worker arrives through the event loop of this thread.
  WhenBatchWindow([](QDialog& dialog) { return Shows(dialog, "Importing Fam 1"); },
                  [&](QDialog& dialog) {
                    EXPECT_EQ(Child<QLabel>(dialog, "lbFileNname")->text(), "update.ksr");
                    EXPECT_EQ(dialog.windowTitle(), "Import to database");
                    EXPECT_EQ(Child<QPushButton>(dialog, "btStop")->text(), "Cancel");
                    SaveScreenshot(dialog, "DBBachImport");
                    // reject is ignored while the request is still running, so the window stays
                    // open.
                    dialog.reject();  // refused while the request runs
                    EXPECT_TRUE(dialog.isVisible());
                    Release.Open();
                  });
  OleVariant statistics;
  EXPECT_TRUE(TfrmDBBach::ImportPackage(Db.Get(), u"/tmp/packages/update.ksr", statistics));
  // The request ran on another thread, while this thread kept the window's events moving.
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_EQ(Counts(statistics), "none");  // the server sent none
  // The window registered a client on the database and removed it before returning.
  EXPECT_TRUE(Db->Clients.empty());

  QString message;
  AnswerMessage("mbOK", &message);
  TfrmDBBach::ShowImportResult(statistics);
  // Without statistics the result message has no count lines.
  EXPECT_EQ(message, "Import complete");
}

TEST_F(DBBatchWindow, StopIsReportedToTheServerAndKeepsTheResultsBack) {
  bool askedToStop = false;
  // The script reads the latch through a pointer so that the export below can reuse it with a
  // fresh, closed latch; Release is already open by then.
  Latch* gate = &Release;
  Db->Work = [&] {
    gate->Wait();
    // Ask returns true here because Stop was clicked before the gate opened.
    askedToStop = Db->Ask(0, OleVariant("step"));
    // Code 3 delivers statistics, but a stopped import must not hand them to the caller.
    Db->Ask(3, OleVariant::ArrayOf({OleVariant(1), OleVariant(0), OleVariant(0)}));
    return S_OK;
  };
  const auto stopThenRelease = [&](QDialog& dialog) {
    Click(dialog, "btStop");
    // Stop disables itself after one click.
    EXPECT_FALSE(Child<QPushButton>(dialog, "btStop")->isEnabled());
    gate->Open();
  };
  WhenBatchWindow([](QDialog&) { return true; }, stopThenRelease);
  OleVariant statistics;
  EXPECT_FALSE(TfrmDBBach::ImportPackage(Db.Get(), u"update.ksr", statistics));
  EXPECT_TRUE(askedToStop);
  EXPECT_EQ(Counts(statistics), "none");

  // An export the server finishes anyway still answers False.
  Latch exportRelease;
  gate = &exportRelease;
  WhenBatchWindow([](QDialog&) { return true; }, stopThenRelease);
  // Stop makes the export answer false even though the work returned S_OK.
  EXPECT_FALSE(TfrmDBBach::ExportPackage(Db.Get(), Ids({1}).Get(), u"out.ksr"));
}

TEST_F(DBBatchWindow, AStoppedImportKeepsItsPackageAndTheOnesAfterIt) {
  QTemporaryDir folder;
  std::vector<std::u16string> files;
  for (const char* name : {"a.ksr", "b.ksr", "c.ksr"}) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    files.push_back(Wide(file.fileName()));
  }
  std::atomic<int> calls{0};
  Db->Work = [&] {
    // The second package blocks until the test clicks Stop, so the first finishes normally and the
    // second is stopped midway.
    if (++calls == 2) {
      Release.Wait();
      Db->Ask(0, OleVariant("step"));
    }
    Db->Ask(3, OleVariant::ArrayOf({OleVariant(1), OleVariant(2), OleVariant(3)}));
    return S_OK;
  };
  WhenBatchWindow([&](QDialog&) { return calls == 2; },
                  [&](QDialog& dialog) {
                    Click(dialog, "btStop");
                    Release.Open();
                  });
  const OleVariant totals = TfrmDBBach::ImportPackages(Db.Get(), files, true);
  // Only the first package's 1/2/3 is counted; the stopped second adds nothing, and the third
  // never starts.
  EXPECT_EQ(Counts(totals), "1/2/3");
  EXPECT_FALSE(QFile::exists(QString::fromStdU16String(files[0])));
  EXPECT_TRUE(QFile::exists(QString::fromStdU16String(files[1])));
  EXPECT_TRUE(QFile::exists(QString::fromStdU16String(files[2])));
  EXPECT_EQ(calls, 2);
}

TEST_F(DBBatchWindow, AServerFailureIsRaisedAfterTheWindowHasClosed) {
  // SafeCall turns the thrown exception into a failing result, which the window raises again with
  // its message.
  Db->Work = [] { return SafeCall([] { throw Exception("Disk full"); }); };
  EXPECT_EQ(FailureOf([&] { TfrmDBBach::BackupDatabase(Db.Get(), u"b.gbk"); }), "Disk full");
  EXPECT_EQ(FailureOf([&] { TfrmDBBach::ExportPackage(Db.Get(), Ids({}).Get(), u"e.ksr"); }),
            "Disk full");
  EXPECT_TRUE(Db->Clients.empty());
  // Neither failure leaves a modal window open, so the error is raised after the window has
  // closed.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(DBBatchWindow, BackupOffersNoStopAndSearchShowsNoFile) {
  Db->Work = [&] {
    Release.Wait();
    return S_OK;
  };
  WhenBatchWindow([](QDialog&) { return true; },
                  [&](QDialog& dialog) {
                    EXPECT_EQ(dialog.windowTitle(), "Backup database");
                    EXPECT_FALSE(Child<QPushButton>(dialog, "btStop")->isVisible());
                    // Only the file name is shown, without its folder.
                    EXPECT_EQ(Child<QLabel>(dialog, "lbFileNname")->text(), "main_2026-12-14.gbk");
                    SaveScreenshot(dialog, "DBBachBackup");
                    Release.Open();
                  });
  EXPECT_TRUE(TfrmDBBach::BackupDatabase(Db.Get(), u"/backups/main_2026-12-14.gbk"));

  Latch searchRelease;
  Db->Work = [&] {
    Db->Ask(0, OleVariant("Searching"));
    searchRelease.Wait();
    return S_OK;
  };
  // The fake's result collection, which the search must hand over as a collection of its own.
  Db->Found = CoVBCollection::Create();
  OleCheck(As<IVBCollection>(Db->Found.Get())
               ->Add(OleVariant::ArrayOf({OleVariant(7), OleVariant("Found.bin")})));
  WhenBatchWindow([](QDialog& dialog) { return Shows(dialog, "Searching"); },
                  [&](QDialog& dialog) {
                    EXPECT_EQ(dialog.windowTitle(), "Search in progress ...");
                    EXPECT_FALSE(Child<QLabel>(dialog, "lbFileNname")->isVisible());
                    EXPECT_TRUE(Child<QPushButton>(dialog, "btStop")->isVisible());
                    SaveScreenshot(dialog, "DBBachSearch");
                    searchRelease.Open();
                  });
  ComPtr<IVBCollection> found;
  TfrmDBBach::SearchDatabase(Db.Get(), TFindData(), found, u"");
  ASSERT_TRUE(found);
  EXPECT_EQ(Names(*found.Get(), 1), "Found.bin");
  // The caller gets a collection of its own rather than the server's object.
  EXPECT_NE(found.Get(),
            As<IVBCollection>(Db->Found.Get()).Get());  // a collection of the caller's own

  Db->Work = [] { return S_OK; };
  // A search that returns no collection fails with a fixed message.
  Db->Found = nullptr;
  EXPECT_EQ(FailureOf([&] { TfrmDBBach::SearchDatabase(Db.Get(), TFindData(), found, u""); }),
            "The search result is no list");
}

TEST_F(DBBatchWindow, ASinkKeptByTheServerIsHarmlessOnceTheWindowHasGone) {
  ComPtr<IDispatch> kept;
  Db->Work = [&] {
    // The fake keeps the window's client past the end of the call, as a server could.
    kept = Db->Clients.front();
    return S_OK;
  };
  EXPECT_TRUE(TfrmDBBach::RestoreDatabase(Db.Get(), u"r.gbk"));
  ASSERT_TRUE(kept);
  const ComPtr<IDBClient2> sink = As<IDBClient2>(kept.Get());
  OleVariant data("late");
  LONG answer = -1;
  // After the window is gone, requests to the kept sink still succeed and answer 0, and
  // notifications are accepted without effect on the caller.
  EXPECT_EQ(sink->Request(0, &data, &answer), S_OK);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(sink->Notify(0, data), S_OK);
}

}  // namespace
