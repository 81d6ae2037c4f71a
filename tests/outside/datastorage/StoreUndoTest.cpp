// The undo of a change cut off midway beside a database file, reached below the servers: an undo
// whose process is killed at each of its steps, while other processes open the database.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness/TempFolder.h"
#include "outside/datastorage/StorageDb.h"
#include "outside/datastorage/StorageDbUndo.h"
#include "tests/outside/datastorage/StoreTestSupport.h"
#include "tests/support/FailureOf.h"

// The program's Qt application is StoreSnapshotTest's.
namespace store_undo {

namespace fs = std::filesystem;

constexpr int kFolders = 2000;

// Runs statements on an SQLite file through a connection of SQLite's own.
void RunOn(const std::string& file, const std::vector<std::string>& statements) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  for (const std::string& statement : statements)
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << statement << ": " << sqlite3_errmsg(db);
  sqlite3_close(db);
}

class StoreUndo : public ::testing::Test {
 protected:
  void SetUp() override {
    { const TStorageDb made(QString::fromStdString(File)); }
    RunOn(File, {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     std::to_string(kFolders) +
                     ") INSERT INTO folders (parent_id, name, folder_key, modified, exported)"
                     " SELECT NULL, 'Many', 'M' || i, 0, 0 FROM n",
                 // Large enough to be written in place in several blocks.
                 "INSERT INTO modules (folder_id, name, kind, module_key, size, crc, created,"
                 " modified, data) VALUES (1, 'big', 0, '', 3000000, 0, 0, 0, zeroblob(3000000))",
                 "PRAGMA journal_mode=DELETE"});
    // A change of every folder, its pages half written into the file (a cache of one page writes
    // them before the commit), as a program killed in the middle leaves it.
    const std::string scratch = File + ".scratch";
    fs::copy_file(File, scratch);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(scratch.c_str(), &db), SQLITE_OK);
    for (const char* statement :
         {"PRAGMA cache_size=1", "BEGIN", "UPDATE folders SET name = 'changed'"})
      ASSERT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), SQLITE_OK);
    for (const char* companion : {"", "-journal"})
      fs::copy_file(scratch + companion, File + companion, fs::copy_options::overwrite_existing);
    sqlite3_close(db);
    fs::remove(scratch);
  }

  // What lies beside the database under the names of the copies undos keep, and their markers.
  std::vector<std::string> KeptBeside() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(FTemp.Path()))
      if (entry.path().filename().string().find(".before-undo-") != std::string::npos)
        names.push_back(entry.path().filename().string());
    return names;
  }

  TempFolder FTemp;
  const std::string File = FTemp / "undo.kdb";
};

// An undo whose process is killed at each of its steps (once it marked the undo begun, once it
// kept the database as it was, half way through writing the database, once it was done but had
// not told), while three other processes open the database (once done, before they start: an
// open that meets that undo's process leaves the telling to it): each of them opens, none calls the
// journal foreign, each sees the database as it was before the change, and one of them finishes
// the undo (or tells of the one done) and tells, once. Only the one copy of the database as it
// was stays beside it, and no marker.
TEST_F(StoreUndo, AnUndoKilledAtEachStepIsFinishedByTheNextOpenAndToldOnce) {
  const char* const steps[] = {"marked", "kept", "written halfway", "done"};
  const std::string reference = FTemp / "reference.kdb";
  fs::copy_file(File, reference);
  fs::copy_file(File + "-journal", reference + "-journal");
  for (const std::string step : steps) {
    fs::copy_file(reference, File, fs::copy_options::overwrite_existing);
    fs::copy_file(reference + "-journal", File + "-journal", fs::copy_options::overwrite_existing);
    for (const std::string& name : KeptBeside()) fs::remove(FTemp / name);
    const pid_t undoer = ::fork();
    ASSERT_GE(undoer, 0);
    if (undoer == 0) {
      storagedb::WatchUndos({[&](const char* reached) {
                               if (step == reached) ::raise(SIGSTOP);
                             },
                             {}});
      FailureOf([&] { TStorageDb(QString::fromStdString(File)); });
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(undoer, &status, WUNTRACED), undoer);
    ASSERT_TRUE(WIFSTOPPED(status)) << step << ": the undo did not reach its step";
    const auto endUndoer = [&] {
      ::kill(undoer, SIGKILL);
      ::waitpid(undoer, nullptr, 0);
    };
    if (step == "done") endUndoer();
    TProcessesAtOnce openers(3, false, FTemp / "report", [&](int, std::ostream& report) {
      const std::string opened = FailureOf([&] {
        TStorageDb db(QString::fromStdString(File));
        if (!db.OpenNote().isEmpty()) report << "told: " << db.OpenNote().toStdString() << '\n';
        db.OpenNoteTold();
        const std::vector<TFolderRow> folders = db.ChildFolders(0);
        report << "folders " << folders.size() << ", changed "
               << std::count_if(folders.begin(), folders.end(),
                                [](const TFolderRow& folder) {
                                  return folder.Name == QLatin1String("changed");
                                })
               << '\n';
      });
      if (opened != "(no failure)") report << "open failed: " << opened << '\n';
    });
    int told = 0;
    for (const std::vector<std::string>& report : openers.Run([&] {
           if (step != "done") endUndoer();
         }))
      for (const std::string& line : report) {
        if (line.rfind("told: ", 0) == 0 && line.find("cut off midway") != std::string::npos &&
            line.find(" MB)") != std::string::npos)
          ++told;
        else if (line != "end" && line != "folders " + std::to_string(kFolders) + ", changed 0")
          ADD_FAILURE() << step << ": " << line;
      }
    EXPECT_EQ(told, 1) << step;
    EXPECT_FALSE(fs::exists(File + "-journal")) << step;
    EXPECT_EQ(KeptBeside().size(), 1u) << step << ": the database as it was, and no marker";
    EXPECT_TRUE(TStorageDb(QString::fromStdString(File)).OpenNote().isEmpty()) << step;
  }
}

// An undo killed once done, before it told: one process has opened its marker when another tells
// of the undo and removes the marker. The first then locks a file that is no longer there, and
// tells nothing.
TEST_F(StoreUndo, AMarkerToldWhileAnotherProcessOpenedItIsToldOnce) {
  // Opens the database in a process of its own, stopped at `step` of the open where one is given;
  // the process exits 1 when it told of an undo.
  const auto openInAProcess = [&](const char* step) {
    const pid_t opener = ::fork();
    if (opener == 0) {
      storagedb::WatchUndos({[&](const char* reached) {
                               if (step && std::string(reached) == step) ::raise(SIGSTOP);
                             },
                             {}});
      bool told = false;
      FailureOf([&] {
        TStorageDb db(QString::fromStdString(File));
        told = !db.OpenNote().isEmpty();
        db.OpenNoteTold();
      });
      ::_exit(told ? 1 : 0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(opener, &status, step ? WUNTRACED : 0), opener);
    EXPECT_TRUE(step ? WIFSTOPPED(status) : WIFEXITED(status)) << (step ? step : "open");
    return std::pair{opener, WIFEXITED(status) && WEXITSTATUS(status) == 1};
  };
  const pid_t undoer = openInAProcess("done").first;
  ::kill(undoer, SIGKILL);
  ::waitpid(undoer, nullptr, 0);
  const pid_t late = openInAProcess("marker opened").first;
  EXPECT_TRUE(openInAProcess(nullptr).second) << "the undo was not told";
  ::kill(late, SIGCONT);
  int status = 0;
  ASSERT_EQ(::waitpid(late, &status, 0), late);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "told twice";
  EXPECT_EQ(KeptBeside().size(), 1u) << "the database as it was, and no marker";
}

// The names of the folders of the database, in the order of their ids, read by SQLite alone.
std::string FolderNames(const std::string& file, const char* where) {
  sqlite3* db = nullptr;
  std::string names;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* select = nullptr;
    const std::string sql = std::string("SELECT name FROM folders WHERE ") + where + " ORDER BY id";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr) == SQLITE_OK)
      while (sqlite3_step(select) == SQLITE_ROW)
        names += std::string(reinterpret_cast<const char*>(sqlite3_column_text(select, 0))) + ",";
    sqlite3_finalize(select);
  }
  sqlite3_close(db);
  return names;
}

// A change of three folders cut off by another program before it wrote anything into the file:
// its journal holds their pages and no image of the first page. That program's next open undoes
// it itself (nothing to take back) and commits renames of those folders; then the old journal is
// put back beside the file. Nothing shows where the journal's change began: the store's opens
// refuse it, naming it, and the renames stay, with no copy kept; where nobody committed after
// the change, undoing it changes nothing, and the journal goes without a word.
TEST_F(StoreUndo, AJournalWithoutAnImageOfTheFirstPageNeverTakesBackLaterCommits) {
  const std::string journal = File + "-journal", aside = FTemp / "aside-journal";
  {
    TStorageDb undone(QString::fromStdString(File));
    undone.OpenNoteTold();
  }
  for (const std::string& name : KeptBeside()) fs::remove(FTemp / name);
  RunOn(File, {"PRAGMA journal_mode=DELETE"});
  const std::string scratch = File + ".scratch";
  fs::copy_file(File, scratch);
  sqlite3* cut = nullptr;
  ASSERT_EQ(sqlite3_open(scratch.c_str(), &cut), SQLITE_OK);
  // Without waiting for the disk, SQLite's journal counts its pages by its size from the first.
  for (const char* statement : {"PRAGMA synchronous=OFF", "BEGIN",
                                "UPDATE folders SET name = 'cut' WHERE id BETWEEN 1500 AND 1502"})
    ASSERT_EQ(sqlite3_exec(cut, statement, nullptr, nullptr, nullptr), SQLITE_OK);
  fs::copy_file(scratch + "-journal", aside);
  sqlite3_close(cut);
  fs::remove(scratch);
  const std::string many = "Many,Many,Many,";
  ASSERT_EQ(FolderNames(File, "id BETWEEN 1500 AND 1502"), many);

  struct TCase {
    int Renames;
    std::string Names;  // of the three folders afterwards
  };
  for (const TCase& test :
       {TCase{0, many}, TCase{1, "renamed,Many,Many,"}, TCase{3, "renamed,renamed,renamed,"}}) {
    fs::copy_file(aside, journal, fs::copy_options::overwrite_existing);
    if (test.Renames > 0) {
      // Another program: SQLite undoes the change as it opens the file, then commits.
      TChildSteps other({[&] {
        std::string failed;
        sqlite3* db = nullptr;
        sqlite3_open(File.c_str(), &db);
        for (int id = 1500; id < 1500 + test.Renames; ++id) {
          const std::string rename =
              "UPDATE folders SET name = 'renamed' WHERE id = " + std::to_string(id);
          if (sqlite3_exec(db, rename.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            failed += sqlite3_errmsg(db);
        }
        sqlite3_close(db);
        return failed;
      }});
      ASSERT_EQ(other.Next(), "") << test.Renames;
      ASSERT_FALSE(fs::exists(journal));
      fs::copy_file(aside, journal);
    }
    const QByteArray database = ContentOf(File);
    TProcessesAtOnce openers(3, false, FTemp / "report", [&](int, std::ostream& report) {
      const std::string opened = FailureOf([&] {
        TStorageDb db(QString::fromStdString(File));
        if (!db.OpenNote().isEmpty()) report << "told: " << db.OpenNote().toStdString() << '\n';
        db.OpenNoteTold();
      });
      if (opened != "(no failure)") report << "open failed: " << opened << '\n';
    });
    for (const std::vector<std::string>& report : openers.Run()) {
      EXPECT_EQ(report.size(), test.Renames == 0 ? 1u : 2u) << test.Renames << ": " << report[0];
      if (test.Renames == 0 || report.size() != 2) continue;
      EXPECT_EQ(report[0].rfind("open failed: ", 0), 0u) << report[0];
      EXPECT_NE(report[0].find("\"" + journal + "\""), std::string::npos) << report[0];
      EXPECT_NE(report[0].find("no image of the database's first page"), std::string::npos)
          << report[0];
    }
    if (test.Renames > 0) {
      EXPECT_EQ(ContentOf(File), database) << test.Renames;
      fs::remove(journal);
    } else {
      EXPECT_FALSE(fs::exists(journal));
    }
    EXPECT_EQ(FolderNames(File, "id BETWEEN 1500 AND 1502"), test.Names) << test.Renames;
    EXPECT_TRUE(KeptBeside().empty()) << test.Renames;
    RunOn(File, {"PRAGMA journal_mode=DELETE",
                 "UPDATE folders SET name = 'Many' WHERE id BETWEEN 1500 AND 1502"});
  }
}

// Once an undo is told, the copies earlier undos kept go, and only those: a user's files whose
// names begin alike stay, the open being another process.
TEST_F(StoreUndo, AnUndoToldRemovesOnlyTheCopiesTheStoreNamedItself) {
  const std::vector<std::string> users = {"undo.kdb.before-undo-mine.txt",
                                          "undo.kdb.before-undo-copy-i-made.kdb",
                                          "undo.kdb.before-undo-notes.untold"};
  for (const std::string& name : users) std::ofstream(FTemp / name) << "the user's own";
  const std::string earlier = "undo.kdb.before-undo-20200102-030405";
  std::ofstream(FTemp / earlier) << "an earlier undo's copy";
  TProcessesAtOnce opener(1, false, FTemp / "report", [&](int, std::ostream& report) {
    report << FailureOf([&] {
      TStorageDb db(QString::fromStdString(File));
      if (db.OpenNote().isEmpty()) report << "nothing told ";
      db.OpenNoteTold();
    }) << '\n';
  });
  EXPECT_EQ(opener.Run()[0][0], "(no failure)");
  std::vector<std::string> beside = KeptBeside();
  std::sort(beside.begin(), beside.end());
  ASSERT_EQ(beside.size(), users.size() + 1) << "the users' files and the copy of this undo";
  for (const std::string& name : users) {
    EXPECT_TRUE(std::binary_search(beside.begin(), beside.end(), name)) << name;
    std::ifstream kept(FTemp / name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's own") << name;
  }
  EXPECT_FALSE(fs::exists(FTemp / earlier));
}

}  // namespace store_undo
