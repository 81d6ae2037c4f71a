// Many clients on one resource database at once, on SQLite and on the private PostgreSQL
// server: threads and processes moving folders, importing one package, saving, deleting,
// opening and reindexing for a bounded time. Afterwards every folder hangs in one tree from the
// root, the counts match what was done, and no client saw an engine's raw error. Also a server
// restart in the middle of a session, a connection cut in an import, kills during an import and
// a backup, a backup onto a full disk, exports while folders move, first opens of a fresh
// database at once, and a database whose folders form a loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness/TempFolder.h"
#include "platform/com/Com.h"
#include "platform/win32/FileIo.h"
#include "tests/outside/datastorage/StoreTestSupport.h"
#include "tests/support/FailureOf.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/ResourceDbItems.h"
#include "typelibs/ArborLib.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsDataServerLib.h"
#include "typelibs/KsDataStorageLib.h"

namespace store_concurrency {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

enum class TEngine { SQLite, PostgreSQL };

// Words of an engine's own error text that a user must never see.
bool LooksRaw(const std::string& message) {
  for (const char* word :
       {"SQL", "syntax", "violates", "deadlock detected", "ERROR:", "Catastrophic", "QPSQL",
        "QSQLITE", "constraint failed", "no such", "duplicate key", "(no failure)"})
    if (message.find(word) != std::string::npos) return true;
  return false;
}

// The top folders of a database by id, with their names.
std::map<LONG, std::string> TopFolders(IDatabase& db) {
  ComPtr<IDispatch> root, children;
  OleCheck(db.FolderById(0, &root));
  OleCheck(As<IDataFolder>(root.Get())->get_ChildFolders(&children));
  const ComPtr<IVBCollection> items = As<IVBCollection>(children.Get());
  LONG count = 0;
  OleCheck(items->get_Count(&count));
  std::map<LONG, std::string> folders;
  for (LONG i = 0; i < count; ++i) {
    OleVariant item;
    OleCheck(items->get_Items(i, item.Out()));
    folders.emplace(item.ArrayGet(0).ToInt(), item.ArrayGet(1).ToString());
  }
  return folders;
}

// Folders and modules reachable from the root of a database, each folder once.
struct TTreeCounts {
  int Folders = 0, Modules = 0;
  std::set<LONG> Reached;  // the folders' ids
};
TTreeCounts CountTree(IDatabase& db) {
  TTreeCounts counts;
  std::vector<LONG> pending{0};
  while (!pending.empty()) {
    const LONG id = pending.back();
    pending.pop_back();
    ComPtr<IDispatch> folder, children, modules;
    OleCheck(db.FolderById(id, &folder));
    OleCheck(As<IDataFolder>(folder.Get())->get_ChildFolders(&children));
    const ComPtr<IVBCollection> items = As<IVBCollection>(children.Get());
    LONG count = 0;
    OleCheck(items->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
      OleVariant item;
      OleCheck(items->get_Items(i, item.Out()));
      const LONG child = item.ArrayGet(0).ToInt();
      if (!counts.Reached.insert(child).second) {
        ADD_FAILURE() << "folder " << child << " reached twice";
        continue;
      }
      pending.push_back(child);
      ++counts.Folders;
    }
    if (id == 0) continue;
    OleCheck(As<IDataFolder>(folder.Get())->get_Modules(&modules));
    OleCheck(As<IVBCollection>(modules.Get())->get_Count(&count));
    counts.Modules += count;
  }
  return counts;
}

// What one client did.
struct TTally {
  int Saved = 0, Deleted = 0, Imports = 0, Moves = 0, Failures = 0, ReindexFailures = 0;
  std::vector<std::string> Raw;  // failures that showed an engine's own text
  void Add(const TTally& other) {
    Saved += other.Saved, Deleted += other.Deleted, Imports += other.Imports, Moves += other.Moves,
        Failures += other.Failures, ReindexFailures += other.ReindexFailures;
    Raw.insert(Raw.end(), other.Raw.begin(), other.Raw.end());
  }
};

class StoreConcurrency : public ::testing::TestWithParam<TEngine> {
 protected:
  void SetUp() override {
    Address = (FTemp / "shared.kdb");
    if (GetParam() == TEngine::PostgreSQL) {
      REQUIRE_PRIVATE_POSTGRES(StorePostgres());
      DropStoreTables();
      Address = PostgresAddress();
    }
    Db = OpenDatabase(u"Main");
    const ComPtr<IDataFolder> package = NewTopFolder<IDataFolder>(*Db, u"Package", u"PKG");
    for (int i = 0; i < 20; ++i)
      OleCheck(NewModule<IDataModule>(*package.Get(), u"dump.bin", 1,
                                      "dump number " + std::to_string(i % 10))
                   ->Save());
    OleCheck(Db->ExportFolders(OleVariant::ArrayOf({OleVariant(IdOf(*package.Get()))}),
                               Path("package.ksr").Get()));
    OleCheck(package->Delete());
    for (const char16_t* name : {u"X", u"Y", u"Z"})
      Movers.push_back(IdOf(*NewTopFolder<IDataFolder>(*Db, name, name).Get()));
    SavesId = IdOf(*NewTopFolder<IDataFolder>(*Db, u"Saves", u"SAVES").Get());
  }
  void TearDown() override {
    if (Db) Db->Close();
  }

  BStr Path(const char* name) const { return BStr(Utf8ToUtf16(FTemp / name)); }

  ComPtr<IDatabase> OpenDatabase(const std::u16string& alias) const {
    return OpenDatabaseAt(alias, Address);
  }
  // A session of its own on the database at `address`, `sink` told before it opens.
  static ComPtr<IDatabase> OpenDatabaseAt(const std::u16string& alias, const std::string& address,
                                          IDispatch* sink = nullptr) {
    ComPtr<IDatabase> db;
    OleCheck(As<IKsDataServerObject2>(CreateComObject(CLASS_KsDataServerObject).Get())
                 ->OpenDatabase(BStr(alias).Get(), &db));
    ComPtr<IDispatch> settings;
    OleCheck(db->get_Settings(&settings));
    OleCheck(
        As<IDatabaseSettings>(settings.Get())->put_DatabaseFile(BStr(Utf8ToUtf16(address)).Get()));
    if (sink) OleCheck(db->AddClient(sink));
    OleCheck(db->Open());
    return db;
  }
  // A session of the first generation's server of this computer on the database file in
  // `folder`, which is made where it is missing.
  static ComPtr<KsDataServerLib::IDatabase> OpenFirstGenerationIn(const std::string& folder) {
    fs::create_directories(folder);
    ComPtr<KsDataServerLib::IDatabase> db;
    OleCheck(KsDataServerLib::CoKsDataServerObject::Create()->get_Database(&db));
    ComPtr<IDispatch> settings;
    OleCheck(db->get_Settings(&settings));
    OleCheck(As<KsDataServerLib::IDatabaseSettings>(settings.Get())
                 ->put_DatabaseFolder(BStr(Utf8ToUtf16(folder)).Get()));
    OleCheck(db->Open());
    return db;
  }
  // Gives the database what a change cut off midway can take back, 2,000 more folders (more
  // pages than SQLite's least cache) and a module of 100,000 bytes, and closes it; gives the
  // folders it holds.
  int FillForChanges() {
    ComPtr<IDispatch> saves;
    OleCheck(Db->FolderById(SavesId, &saves));
    OleCheck(NewModule<IDataModule>(*As<IDataFolder>(saves.Get()).Get(), u"dump.bin", 1,
                                    std::string(100000, 'd'))
                 ->Save());
    TBehindTheServer(Address).Run(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
        " INSERT INTO folders (parent_id, name, folder_key, modified, exported)"
        " SELECT NULL, 'Many', 'M' || i, 0, 0 FROM n");
    const int folders = CountTree(*Db.Get()).Folders;
    OleCheck(Db->Close());
    return folders;
  }
  // Sessions of `count` processes that open the database at `address` (whose folders are all top
  // folders, as in these tests) at the same moment, each reporting what it was told ("told: "), how
  // many folders it found ("folders ") and which of them are named "changed" ("changed folder "),
  // or why its open failed ("open failed: "); `meanwhile` runs once they were let go.
  static std::vector<std::vector<std::string>> OpenersAtOnce(
      int count, const std::string& address, const std::string& reports,
      const std::function<void()>& meanwhile = {});

  // One client's work for `span`, and for a few steps at least however slow the machine is:
  // each step one of the operations, at random.
  TTally Work(int client, std::chrono::steady_clock::duration span) const {
    constexpr int kLeastSteps = 30;
    TTally tally;
    std::mt19937 random(static_cast<unsigned>(client * 7919 + 17));
    const ComPtr<IDatabase> db = OpenDatabase(u"Client" + Utf8ToUtf16(std::to_string(client)));
    std::vector<LONG> mine;
    const auto attempt = [&](const std::function<HRESULT()>& call) {
      const HRESULT result = call();
      if (SUCCEEDED(result)) return true;
      ++tally.Failures;
      const std::string message = MessageOf(result);
      if (LooksRaw(message) || result == E_UNEXPECTED) tally.Raw.push_back(message);
      return false;
    };
    const auto end = std::chrono::steady_clock::now() + span;
    for (int step = 0; step < kLeastSteps || std::chrono::steady_clock::now() < end; ++step) {
      switch (random() % 6) {
        case 0: {  // one of X, Y, Z under another, or back to the top
          ComPtr<IDispatch> folder, target;
          OleCheck(db->FolderById(Movers[random() % 3], &folder));
          OleCheck(db->FolderById(random() % 4 == 0 ? 0 : Movers[random() % 3], &target));
          if (attempt([&] { return As<IDataFolder>(folder.Get())->MoveTo(target.Get()); }))
            ++tally.Moves;
          break;
        }
        case 1:
          if (attempt([&] { return db->ImportFile(Path("package.ksr").Get()); })) ++tally.Imports;
          break;
        case 2: {
          ComPtr<IDispatch> saves;
          OleCheck(db->FolderById(SavesId, &saves));
          ComPtr<IDataModule> module = NewModule<IDataModule>(*As<IDataFolder>(saves.Get()).Get(),
                                                              u"saved", 2, "saved data");
          if (attempt([&] { return module->Save(); }))
            ++tally.Saved, mine.push_back(IdOf(*module.Get()));
          break;
        }
        case 3:
          if (!mine.empty() && attempt([&] { return db->DeleteModule(mine.back()); }))
            ++tally.Deleted, mine.pop_back();
          break;
        case 4: {
          const ComPtr<IDatabase> other =
              OpenDatabase(u"Opener" + Utf8ToUtf16(std::to_string(client)));
          attempt([&] { return other->Close(); });
          break;
        }
        default:
          if (random() % 4 == 0 && !attempt([&] { return db->Reindex(); })) ++tally.ReindexFailures;
          break;
      }
    }
    db->Close();
    return tally;
  }

  // Every folder reachable once from the root, as many as the database counts.
  void ExpectOneTree(const TTally& done) {
    EXPECT_EQ(CountTree(*Db.Get()).Folders, 5)
        << "X, Y, Z, Saves and the imported package, nothing else";
    ComPtr<IDispatch> saves, modules;
    OleCheck(Db->FolderById(SavesId, &saves));
    OleCheck(As<IDataFolder>(saves.Get())->get_Modules(&modules));
    LONG saved = 0;
    OleCheck(As<IVBCollection>(modules.Get())->get_Count(&saved));
    EXPECT_EQ(saved, done.Saved - done.Deleted);
    ComPtr<IDispatch> package;
    OleCheck(Db->FindFolder(BStr(u"PKG").Get(), &package));
    if (done.Imports > 0) {
      ASSERT_TRUE(package);
      OleCheck(As<IDataFolder>(package.Get())->get_Modules(&modules));
      LONG imported = 0;
      OleCheck(As<IVBCollection>(modules.Get())->get_Count(&imported));
      EXPECT_EQ(imported, 20) << "concurrent imports as one after the other";
    }
    EXPECT_TRUE(done.Raw.empty()) << done.Raw.size() << " raw failures, the first: "
                                  << (done.Raw.empty() ? "" : done.Raw.front());
    EXPECT_EQ(done.ReindexFailures, 0) << "a reindex failed although it is tried again";
    if (GetParam() == TEngine::PostgreSQL) {
      // A failed rebuild leaves an invalid index that the server keeps up to date on every
      // change; the next rebuild drops it.
      OleCheck(Db->Reindex());
      EXPECT_EQ(TBehindTheServer().Run("SELECT COUNT(*) FROM pg_index WHERE NOT indisvalid"), "0");
    }
  }

  std::string Address;
  ComPtr<IDatabase> Db;
  std::vector<LONG> Movers;
  LONG SavesId = 0;

 private:
  TempFolder FTemp;
};

TEST_P(StoreConcurrency, ThreadsAndProcessesAtOnceKeepOneTree) {
  constexpr int kThreads = 4, kProcesses = 3;
  const auto span = seconds(6);
  TTally done;
  std::mutex doneLock;
  // Processes work through connections of their own, as other programs would; each writes
  // its tally for this one.
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const TTally tally = Work(100 + p, span);
      std::ofstream out(Utf16ToUtf8(Path(("tally-" + std::to_string(p)).c_str()).View()));
      out << tally.Saved << ' ' << tally.Deleted << ' ' << tally.Imports << ' ' << tally.Moves
          << ' ' << tally.ReindexFailures << ' ' << tally.Raw.size() << '\n';
      for (const std::string& raw : tally.Raw) out << raw << '\n';
      out.close();
      _exit(0);
    }
    children.push_back(child);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      CoInitialize(nullptr);
      const TTally tally = Work(t, span);
      CoUninitialize();
      const std::lock_guard lock(doneLock);
      done.Add(tally);
    });
  for (std::thread& thread : threads) thread.join();
  for (std::size_t p = 0; p < children.size(); ++p) {
    int status = 0;
    const TWatchdog watchdog("client process");
    ASSERT_EQ(waitpid(children[p], &status, 0), children[p]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "client process " << p;
    std::ifstream in(Utf16ToUtf8(Path(("tally-" + std::to_string(p)).c_str()).View()));
    TTally tally;
    std::size_t raw = 0;
    in >> tally.Saved >> tally.Deleted >> tally.Imports >> tally.Moves >> tally.ReindexFailures >>
        raw;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) tally.Raw.push_back(line);
    done.Add(tally);
  }
  EXPECT_GT(done.Moves, 0);
  EXPECT_GT(done.Saved, 0);
  ExpectOneTree(done);
}

// What the process writes to its standard error while the object lives.
class TStandardErrorCapture {
 public:
  explicit TStandardErrorCapture(std::string file)
      : FFile(std::move(file)), FSaved(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    const int capture = ::open(FFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(capture, STDERR_FILENO);
    ::close(capture);
  }
  ~TStandardErrorCapture() { Restore(); }
  TStandardErrorCapture(const TStandardErrorCapture&) = delete;
  TStandardErrorCapture& operator=(const TStandardErrorCapture&) = delete;
  // What was written, once the standard error is back.
  std::string Text() {
    Restore();
    std::ifstream in(FFile);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  void Restore() {
    if (FSaved < 0) return;
    std::fflush(stderr);
    ::dup2(FSaved, STDERR_FILENO);
    ::close(FSaved);
    FSaved = -1;
  }
  std::string FFile;
  int FSaved;
};

// A PostgreSQL server that restarts in the middle of a session: a call while it is down names
// it as unreachable; the next call after it is back works, without reopening.
TEST_P(StoreConcurrency, AServerRestartInTheMiddleOfASession) {
  if (GetParam() != TEngine::PostgreSQL) GTEST_SKIP() << "an SQLite file has no server";
  ComPtr<IDispatch> folder;
  OleCheck(Db->FolderById(SavesId, &folder));
  std::string whileDown;
  StorePostgres().Restart(
      [&] { whileDown = FailureOf([&] { OleCheck(Db->FolderById(SavesId, &folder)); }); });
  EXPECT_NE(whileDown.find("cannot be reached"), std::string::npos) << whileDown;
  EXPECT_NE(whileDown.find(qEnvironmentVariable("PGHOST").toStdString()), std::string::npos)
      << whileDown;
  EXPECT_EQ(FailureOf([&] { OleCheck(Db->FolderById(SavesId, &folder)); }), "(no failure)");
  ComPtr<IDataModule> module = NewModule<IDataModule>(*As<IDataFolder>(folder.Get()).Get(),
                                                      u"after", 1, "after the restart");
  EXPECT_EQ(MessageOf(module->Save()), MessageOf(S_OK));
}

// A PostgreSQL server whose every connection slot another process holds answers, but takes no
// more connections: an open, and a backup of a session opened before (it reads on connections of
// its own), each say so, never that the server cannot be reached.
TEST_P(StoreConcurrency, AServerWithNoConnectionFreeIsNotCalledUnreachable) {
  if (GetParam() != TEngine::PostgreSQL) GTEST_SKIP() << "an SQLite file has no server";
  TChildSteps holder({[] {
    for (int held = 0;; ++held) {
      QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", QStringLiteral("held-%1").arg(held));
      db.setDatabaseName("test");
      if (!db.open())
        return db.lastError().databaseText().contains("too many clients")
                   ? std::string("all held")
                   : db.lastError().text().toStdString();
    }
  }});
  ASSERT_EQ(holder.Next(), "all held");
  ComPtr<IDispatch> unused;
  const std::string failures[] = {FailureOf([&] { OpenDatabase(u"NoSlot"); }),
                                  MessageOf(Db->Backup(Path("no-slot.gbk").Get(), &unused))};
  for (const std::string& failure : failures) {
    EXPECT_NE(failure.find("has no connection free"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("cannot be reached"), std::string::npos) << failure;
  }
}

// A backup of another process that a server restart cuts while it reads the modules (held back
// until then by a lock another session takes on them) fails saying what ended it, not an SQLSTATE
// of no meaning, and the backup before it stays.
TEST_P(StoreConcurrency, ABackupCutByAServerRestartSaysWhatEndedIt) {
  if (GetParam() != TEngine::PostgreSQL) GTEST_SKIP() << "an SQLite file has no server";
  const BStr backup = Path("cut.gbk");
  ComPtr<IDispatch> unused;
  OleCheck(Db->Backup(backup.Get(), &unused));
  const QByteArray before = ContentOf(Utf16ToUtf8(backup.View()));
  ComPtr<IDatabase> session;
  TChildSteps backing({[&] { return FailureOf([&] { session = OpenDatabase(u"Cut"); }); },
                       [&] {
                         ComPtr<IDispatch> none;
                         return MessageOf(session->Backup(backup.Get(), &none));
                       }});
  ASSERT_EQ(backing.Next(), "(no failure)");
  std::optional<TBehindTheServer> locker(std::in_place);
  locker->Run("BEGIN");
  locker->Run("LOCK TABLE modules IN ACCESS EXCLUSIVE MODE");
  std::string failure;
  std::atomic<bool> ended{false};  // a backup that never waits ends the wait, not the test run
  std::thread waiting([&] {
    failure = backing.Next();
    ended = true;
  });
  const auto backupWaits = [&] {
    // The server's activity as it is now, not as the transaction first saw it.
    locker->Run("SELECT pg_stat_clear_snapshot()");
    return locker->Run(
               "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'"
               " AND query LIKE 'COPY (SELECT id::int8, folder_id::int8%'") != "0";
  };
  while (!ended && !backupWaits()) std::this_thread::sleep_for(milliseconds(10));
  StorePostgres().Restart([&] { locker.reset(); });
  waiting.join();
  EXPECT_NE(failure.find("restarted"), std::string::npos) << failure;
  EXPECT_EQ(failure.find("unknown"), std::string::npos) << failure;
  EXPECT_EQ(ContentOf(Utf16ToUtf8(backup.View())), before);
}

// A backup made of a PostgreSQL database (its pages of 64 KiB) beside which lies the log of
// another SQLite file: a restore in another process refuses it naming that log, and leaves the
// backup and the log as they were.
TEST_P(StoreConcurrency, ARestoreOfABackupWithAStaleLogBesideNamesTheLog) {
  if (GetParam() != TEngine::PostgreSQL) GTEST_SKIP() << "a backup of PostgreSQL is meant";
  const std::string backup = Utf16ToUtf8(Path("made.gbk").View());
  ComPtr<IDispatch> unused;
  OleCheck(Db->Backup(Path("made.gbk").Get(), &unused));
  {
    const TBehindTheServer other(Utf16ToUtf8(Path("other.kdb").View()));
    for (const char* statement : {"PRAGMA journal_mode=WAL", "PRAGMA wal_autocheckpoint=0",
                                  "CREATE TABLE t (x)", "INSERT INTO t VALUES (1)"})
      other.Run(statement);
    fs::copy_file(Utf16ToUtf8(Path("other.kdb-wal").View()), backup + "-wal");
  }
  const QByteArray before = ContentOf(backup) + ContentOf(backup + "-wal");
  TChildSteps restorer({[&] {
    return MessageOf(OpenDatabase(u"Restorer")->Restore(BStr(Utf8ToUtf16(backup)).Get()));
  }});
  const std::string refusal = restorer.Next();
  EXPECT_NE(refusal.find("\"" + backup + "-wal\""), std::string::npos) << refusal;
  EXPECT_EQ(ContentOf(backup) + ContentOf(backup + "-wal"), before);
}

// A client that, at the first progress step it hears, ends every other session of the private
// server's database, as a server's administrator or a network fault might.
class TConnectionCutter : public ComObject<TConnectionCutter, IDBClient2> {
 public:
  HRESULT Notify(LONG, VARIANT) override { return S_OK; }
  HRESULT Request(LONG AKind, VARIANT*, LONG* Value) override {
    *Value = 0;
    if (AKind != 0 || Cut) return S_OK;
    Cut = true;
    TBehindTheServer().Run(
        "SELECT pg_terminate_backend(pid, 60000) FROM pg_stat_activity"
        " WHERE datname = 'test' AND pid <> pg_backend_pid()");
    return S_OK;
  }
  HRESULT get_Tag(LONG* Value) override { return *Value = 0, S_OK; }
  HRESULT put_Tag(LONG) override { return S_OK; }
  bool Cut = false;
};

// A connection lost in the middle of an import: the import fails naming the server as
// unreachable and the database holds none of it; the driver's own complaints about statements
// it could not free do not reach the standard error.
TEST_P(StoreConcurrency, AConnectionLostInAnImportSaysOnlyThat) {
  if (GetParam() != TEngine::PostgreSQL) GTEST_SKIP() << "an SQLite file has no server";
  const ComPtr<TConnectionCutter> cutter = MakeComObject<TConnectionCutter>();
  OleCheck(Db->AddClient(cutter.Get()));
  TStandardErrorCapture standardError(Utf16ToUtf8(Path("stderr.txt").View()));
  const std::string failure = MessageOf(Db->ImportFile(Path("package.ksr").Get()));
  const std::string written = standardError.Text();
  EXPECT_TRUE(cutter->Cut);
  EXPECT_NE(failure.find("cannot be reached"), std::string::npos) << failure;
  EXPECT_EQ(written, "");
  ComPtr<IDispatch> package;
  OleCheck(Db->FindFolder(BStr(u"PKG").Get(), &package));
  EXPECT_FALSE(package);
}

// A process killed with SIGKILL in the middle of an import or a backup: the database holds all
// of the import or none of it, and after the next open no temporary file is left.
TEST_P(StoreConcurrency, AKillDuringAnImportOrABackupLeavesAllOrNothing) {
  const ComPtr<IDataFolder> big = NewTopFolder<IDataFolder>(*Db, u"Big", u"BIG");
  const std::string megabyte(1 << 20, 'b');
  for (int i = 0; i < 24; ++i)
    OleCheck(NewModule<IDataModule>(*big.Get(), u"block", 3, megabyte + std::to_string(i))->Save());
  OleCheck(Db->ExportFolders(OleVariant::ArrayOf({OleVariant(IdOf(*big.Get()))}),
                             Path("big.ksr").Get()));
  OleCheck(big->Delete());
  const std::string backups = Utf16ToUtf8(Path("backups").View());
  fs::create_directories(backups);
  for (const int delay : {30, 120, 400}) {
    for (const bool backup : {false, true}) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        const ComPtr<IDatabase> db = OpenDatabase(u"Killed");
        ComPtr<IDispatch> unused;
        if (backup)
          db->Backup(BStr(Utf8ToUtf16(backups + "/killed.gbk")).Get(), &unused);
        else
          db->ImportFile(Path("big.ksr").Get());
        pause();
        _exit(0);
      }
      std::this_thread::sleep_for(milliseconds(delay));
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    ComPtr<IDispatch> imported;
    OleCheck(Db->FindFolder(BStr(u"BIG").Get(), &imported));
    LONG count = 0;
    if (imported) {
      ComPtr<IDispatch> modules;
      OleCheck(As<IDataFolder>(imported.Get())->get_Modules(&modules));
      OleCheck(As<IVBCollection>(modules.Get())->get_Count(&count));
      OleCheck(As<IDataFolder>(imported.Get())->Delete());
    }
    EXPECT_TRUE(count == 0 || count == 24)
        << count << " modules after a kill at " << delay << " ms";
  }
  // The next open (with the backup folder set) leaves no temporary file there.
  ComPtr<IDatabase> next;
  OleCheck(As<IKsDataServerObject2>(CreateComObject(CLASS_KsDataServerObject).Get())
               ->OpenDatabase(BStr(u"Next").Get(), &next));
  ComPtr<IDispatch> settings;
  OleCheck(next->get_Settings(&settings));
  OleCheck(
      As<IDatabaseSettings>(settings.Get())->put_DatabaseFile(BStr(Utf8ToUtf16(Address)).Get()));
  OleCheck(
      As<IDatabaseSettings>(settings.Get())->put_BackupFolder(BStr(Utf8ToUtf16(backups)).Get()));
  OleCheck(next->Open());
  for (const auto& entry : fs::directory_iterator(backups))
    EXPECT_EQ(entry.path().filename().string(), "killed.gbk") << "left behind";
  if (fs::exists(backups + "/killed.gbk"))
    OleCheck(Db->Restore(BStr(Utf8ToUtf16(backups + "/killed.gbk")).Get()));
  OleCheck(next->Close());
}

// Backups while another process turns a module's kind to one a restore refuses and back, a
// commit at a time: the backup checks its rows and copies them at one moment, so each backup
// either is refused naming that module or holds it as a restore takes it; writers go on.
TEST_P(StoreConcurrency, ABackupChecksTheMomentItCopiesWhileAnotherProcessWrites) {
  const ComPtr<IDataFolder> folder = NewTopFolder<IDataFolder>(*Db, u"Toggled", u"TOGGLED");
  OleCheck(NewModule<IDataModule>(*folder.Get(), u"toggled", 1, "data")->Save());
  const std::string stop = Utf16ToUtf8(Path("stop").View());
  const std::string file = Utf16ToUtf8(Path("toggled.gbk").View());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    {
      const TBehindTheServer toggling(GetParam() == TEngine::SQLite ? Address : std::string());
      for (int kind = 9; !fs::exists(stop); kind = 10 - kind)
        toggling.Run("UPDATE modules SET kind = " + std::to_string(kind) +
                     " WHERE name = 'toggled'");
    }
    _exit(0);
  }
  for (int i = 0; i < 20; ++i) {
    ComPtr<IDispatch> unused;
    const std::string failure = MessageOf(Db->Backup(BStr(Utf8ToUtf16(file)).Get(), &unused));
    if (failure == "(no failure)") {
      const TBehindTheServer backup(file);
      EXPECT_EQ(backup.Run("SELECT COUNT(*) FROM modules WHERE kind NOT BETWEEN 0 AND 7"), "0")
          << "backup " << i << " holds a module a restore refuses";
    } else {
      EXPECT_NE(failure.find("a module whose kind is not 0 to 7"), std::string::npos) << failure;
      EXPECT_NE(failure.find("the module \"toggled\""), std::string::npos) << failure;
    }
  }
  std::ofstream{stop};
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A backup onto a disk that fills up, as a process whose files may not grow beyond a bound
// meets it: the backup fails naming its file and the system's reason, the backup made there
// before stays byte for byte, and nothing half-written is left beside it.
TEST_P(StoreConcurrency, ABackupOntoAFullDiskKeepsThePreviousOne) {
  const std::string backups = Utf16ToUtf8(Path("backups").View());
  fs::create_directories(backups);
  const std::string file = backups + "/full.gbk";
  ComPtr<IDispatch> unused;
  OleCheck(Db->Backup(BStr(Utf8ToUtf16(file)).Get(), &unused));
  const auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string previous = bytes(file);
  const ComPtr<IDataFolder> big = NewTopFolder<IDataFolder>(*Db, u"Big", u"BIG");
  const std::string block(256 << 10, 'f');
  for (int i = 0; i < 8; ++i)
    OleCheck(NewModule<IDataModule>(*big.Get(), u"block", 3, block + std::to_string(i))->Save());
  constexpr rlim_t kBound = 1 << 20;  // below the two megabytes the backup needs
  for (const bool overwrite : {true, false}) {
    if (!overwrite) fs::remove(file);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const TFileDescriptor reader(ends[0]);
    TFileDescriptor writer(ends[1]);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const ComPtr<IDatabase> db = OpenDatabase(u"FullDisk");
      // The outcome the backup notes goes to a settings hive of the child's own.
      setenv("DRIVEBENCH_REGISTRY", Utf16ToUtf8(Path("child-registry.db").View()).c_str(), 1);
      // A write beyond the bound fails (EFBIG) instead of ending the process.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit bound{kBound, kBound};
      setrlimit(RLIMIT_FSIZE, &bound);
      ComPtr<IDispatch> none;
      const std::string failure =
          FailureOf([&] { OleCheck(db->Backup(BStr(Utf8ToUtf16(file)).Get(), &none)); });
      const bool written = write(writer.Get(), failure.data(), failure.size()) ==
                           static_cast<ssize_t>(failure.size());
      _exit(written ? 0 : 1);
    }
    writer.Close();
    std::string failure;
    char chunk[512];
    for (ssize_t got; (got = read(reader.Get(), chunk, sizeof chunk)) > 0;)
      failure.append(chunk, static_cast<std::size_t>(got));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << failure;
    EXPECT_NE(failure.find(file), std::string::npos) << failure;
    EXPECT_NE(failure.find(std::strerror(EFBIG)), std::string::npos) << failure;
    EXPECT_FALSE(LooksRaw(failure)) << failure;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(backups))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, overwrite ? std::vector<std::string>{"full.gbk"} : std::vector<std::string>{});
    if (overwrite) {
      EXPECT_EQ(bytes(file), previous) << "the previous backup changed";
    }
  }
}

// Exports of a folder while another session moves folders into it, out of it and around below
// it: each package holds the folder's subtree as it was at one moment, so each imports whole
// into a new database, every folder with its module.
TEST_P(StoreConcurrency, ExportsWhileAnotherSessionMovesFoldersImportWhole) {
  constexpr int kMoving = 12, kExports = 20;
  const LONG tree = IdOf(*NewTopFolder<IDataFolder>(*Db, u"Tree", u"TREE").Get());
  const LONG elsewhere = IdOf(*NewTopFolder<IDataFolder>(*Db, u"Elsewhere", u"ELSEWHERE").Get());
  const LONG tops[] = {tree, elsewhere};
  std::vector<LONG> moving;
  for (int i = 0; i < kMoving; ++i) {
    ComPtr<IDispatch> parent;
    OleCheck(Db->FolderById(i % 2 ? tree : elsewhere, &parent));
    const ComPtr<IDataFolder> folder = NewChildFolder(
        *As<IDataFolder>(parent.Get()).Get(), Utf8ToUtf16("Drive " + std::to_string(i)).c_str());
    OleCheck(
        NewModule<IDataModule>(*folder.Get(), u"dump.bin", 1, "dump " + std::to_string(i))->Save());
    moving.push_back(IdOf(*folder.Get()));
  }
  std::atomic<bool> exported{false};
  std::promise<void> firstMove;
  std::thread mover([&] {
    CoInitialize(nullptr);
    {
      const ComPtr<IDatabase> db = OpenDatabase(u"Mover");
      std::mt19937 random(11);
      bool moved = false;
      while (!exported) {
        // One of the moving folders under another of them or under one of the two top folders.
        ComPtr<IDispatch> folder, target;
        OleCheck(db->FolderById(moving[random() % kMoving], &folder));
        const std::size_t to = random() % (kMoving + 2);
        OleCheck(db->FolderById(to < kMoving ? moving[to] : tops[to - kMoving], &target));
        if (SUCCEEDED(As<IDataFolder>(folder.Get())->MoveTo(target.Get())) && !moved) {
          moved = true;
          firstMove.set_value();
        }
      }
      db->Close();
    }
    CoUninitialize();
  });
  {
    const TWatchdog watchdog("the first move", seconds(120));
    firstMove.get_future().wait();
  }
  std::vector<std::string> failures;
  for (int i = 0; i < kExports; ++i)
    failures.push_back(FailureOf([&] {
      OleCheck(Db->ExportFolders(OleVariant::ArrayOf({OleVariant(tree)}),
                                 Path(("tree-" + std::to_string(i) + ".ksr").c_str()).Get()));
    }));
  exported = true;
  mover.join();
  for (int i = 0; i < kExports; ++i) {
    const std::string name = "tree-" + std::to_string(i);
    EXPECT_EQ(failures[static_cast<std::size_t>(i)], "(no failure)") << name;
    const ComPtr<IDatabase> imported =
        OpenDatabaseAt(u"Imported", Utf16ToUtf8(Path((name + ".kdb").c_str()).View()));
    EXPECT_EQ(MessageOf(imported->ImportFile(Path((name + ".ksr").c_str()).Get())), MessageOf(S_OK))
        << name;
    const TTreeCounts counts = CountTree(*imported.Get());
    EXPECT_EQ(counts.Modules, counts.Folders - 1) << name << ": Tree and its folders";
    OleCheck(imported->Close());
  }
}

// Ten sessions opening a new, empty database at once, some by libpq's own address of the local
// server ("postgresql:///test"): every open succeeds, and they share one schema.
TEST_P(StoreConcurrency, TenFirstOpensOfAFreshDatabaseAllSucceed) {
  constexpr int kSessions = 10, kRounds = 3;
  const bool postgres = GetParam() == TEngine::PostgreSQL;
  OleCheck(Db->Close());
  for (int round = 0; round < kRounds; ++round) {
    std::string address =
        Utf16ToUtf8(Path(("fresh-" + std::to_string(round) + ".kdb").c_str()).View());
    if (postgres) {
      DropStoreTables();
      address = Address;
    }
    std::vector<std::string> failures(kSessions);
    std::latch start(kSessions);
    std::vector<std::thread> sessions;
    for (int i = 0; i < kSessions; ++i)
      sessions.emplace_back([&, i] {
        CoInitialize(nullptr);
        start.arrive_and_wait();
        failures[static_cast<std::size_t>(i)] = FailureOf([&] {
          const ComPtr<IDatabase> db =
              OpenDatabaseAt(u"First" + Utf8ToUtf16(std::to_string(i)),
                             postgres && i % 2 ? "postgresql:///test" : address);
          ComPtr<IDispatch> folder;
          OleCheck(db->CreateFolder(BStr(u"Mine").Get(), BStr(u"").Get(), &folder));
          OleCheck(db->Close());
        });
        CoUninitialize();
      });
    for (std::thread& session : sessions) session.join();
    for (int i = 0; i < kSessions; ++i)
      EXPECT_EQ(failures[static_cast<std::size_t>(i)], "(no failure)")
          << "round " << round << ", session " << i;
    const ComPtr<IDatabase> db = OpenDatabaseAt(u"Counter", address);
    EXPECT_EQ(CountTree(*db.Get()).Folders, kSessions) << "round " << round;
    OleCheck(db->Close());
  }
}

// Sessions of several processes open one closed database at the same moment; each saves folders
// and closes, or is killed once its saves are done. Every open succeeds, every call of a session
// that opened works, and each save reported done is found by the next open.
TEST_P(StoreConcurrency, ProcessesOpeningOneClosedDatabaseAtOnceKeepEverySave) {
  constexpr int kProcesses = 5, kSaves = 5, kRounds = 6;
  OleCheck(Db->Close());
  for (const bool killed : {false, true}) {
    for (int round = 0; round < kRounds; ++round) {
      const std::string form =
          (killed ? "killed, round " : "closed, round ") + std::to_string(round);
      TProcessesAtOnce processes(
          kProcesses, killed, Utf16ToUtf8(Path("report").View()),
          [&](int child, std::ostream& report) {
            ComPtr<IDatabase> db;
            const std::string opened = FailureOf([&] {
              db = OpenDatabaseAt(u"Saver" + Utf8ToUtf16(std::to_string(child)), Address);
            });
            if (!db) {
              report << "open failed: " << opened << '\n';
              return;
            }
            for (int save = 0; save < kSaves; ++save) {
              const std::string key = "K" + std::to_string(killed) + "-" + std::to_string(round) +
                                      "-" + std::to_string(child) + "-" + std::to_string(save);
              ComPtr<IDispatch> folder;
              const HRESULT saved = db->CreateFolder(BStr(Utf8ToUtf16(key)).Get(),
                                                     BStr(Utf8ToUtf16(key)).Get(), &folder);
              report << (SUCCEEDED(saved) ? "saved " + key : "failed: " + MessageOf(saved)) << '\n';
            }
            if (!killed) {
              const HRESULT closed = db->Close();
              if (FAILED(closed)) report << "close failed: " << MessageOf(closed) << '\n';
            }
          });
      const std::vector<std::vector<std::string>> reports = processes.Run();
      const ComPtr<IDatabase> next = OpenDatabase(u"Next");
      for (std::size_t child = 0; child < reports.size(); ++child) {
        ASSERT_FALSE(reports[child].empty())
            << form << ", process " << child << " reported nothing";
        EXPECT_EQ(reports[child].back(), "end") << form << ", process " << child;
        for (const std::string& line : reports[child]) {
          if (line == "end") continue;
          if (line.rfind("saved ", 0) != 0) {
            ADD_FAILURE() << form << ", process " << child << ": " << line;
            continue;
          }
          ComPtr<IDispatch> folder;
          OleCheck(next->FindFolder(BStr(Utf8ToUtf16(line.substr(6))).Get(), &folder));
          EXPECT_TRUE(folder) << form << ": " << line << ", reported done, is gone";
        }
      }
      OleCheck(next->Close());
    }
  }
}

// SQLite's locks are POSIX record locks, which the close of any descriptor of a file in the
// process drops. While a session holds its database, the same process reaches the file by a road
// a user can take; then another process opens and closes the database (and would delete the log
// of a session it did not see), the session saves, and it closes while a third process has the
// database open. Every save reported done is found by the next open, and a refused road names the
// file.
TEST_P(StoreConcurrency, NoRoadOfTheSameProcessDropsTheLocksOfASession) {
  if (GetParam() != TEngine::SQLite) GTEST_SKIP() << "a PostgreSQL session keeps no file";
  const struct {
    const char* what;
    std::function<std::string(const std::string& file)> road;  // what the user is told
  } roads[] = {
      {"a refused import of the file",
       [&](const std::string& file) {
         return MessageOf(Db->ImportFile(BStr(Utf8ToUtf16(file)).Get()));
       }},
      {"a restore of another database from the file",
       [&](const std::string& file) {
         return MessageOf(Db->Restore(BStr(Utf8ToUtf16(file)).Get()));
       }},
      {"a second session through a symbolic link",
       [&](const std::string& file) {
         const std::string link = file + ".link";
         fs::create_symlink(file, link);
         return MessageOf(OpenDatabaseAt(u"Second", link)->Close());
       }},
      // The first generation's server, loaded beside this one, shares the files in use.
      {"a module's data of the first generation read from the file",
       [&](const std::string& file) {
         const ComPtr<KsDataServerLib::IDatabase> own = OpenFirstGenerationIn(file + ".first");
         const ComPtr<KsDataServerLib::IDataModule> module =
             NewModule<KsDataServerLib::IDataModule>(
                 *NewTopFolder<KsDataServerLib::IDataFolder>(*own.Get(), u"Top", u"TOP").Get(),
                 u"dump.bin", 1, "");
         const std::string read = MessageOf(module->LoadFromFile(BStr(Utf8ToUtf16(file)).Get()));
         OleCheck(own->Close());
         return read;
       }},
      {"a session of the first generation through a symbolic link",
       [&](const std::string& file) {
         const std::string folder = file + ".first";
         fs::create_directories(folder);
         fs::create_symlink(file, folder + "/KsDataServer.kdb");
         return MessageOf(OpenFirstGenerationIn(folder)->Close());
       }},
  };
  int serial = 0;
  for (const auto& road : roads) {
    const std::string file =
        Utf16ToUtf8(Path(("held-" + std::to_string(++serial) + ".kdb").c_str()).View());
    const auto opened = [&] { return FailureOf([&] { OpenDatabaseAt(u"Other", file)->Close(); }); };
    TChildSteps other({opened});
    ComPtr<IDatabase> third;
    TChildSteps reader({[&] { return FailureOf([&] { third = OpenDatabaseAt(u"Third", file); }); },
                        [&] { return MessageOf(third->Close()); }});
    const ComPtr<IDatabase> session = OpenDatabaseAt(u"Holder", file);
    ComPtr<IDispatch> folder;
    OleCheck(session->CreateFolder(BStr(u"Before").Get(), BStr(u"BEFORE").Get(), &folder));
    if (const std::string told = road.road(file); told != "(no failure)") {
      EXPECT_NE(told.find("\"" + file + "\""), std::string::npos) << road.what << ": " << told;
    }
    EXPECT_EQ(other.Next(), "(no failure)") << road.what;
    std::vector<std::u16string> saved;
    for (int i = 0; i < 3; ++i) {
      saved.push_back(u"AFTER" + Utf8ToUtf16(std::to_string(i)));
      OleCheck(session->CreateFolder(BStr(saved.back()).Get(), BStr(saved.back()).Get(), &folder));
    }
    EXPECT_EQ(reader.Next(), "(no failure)") << road.what;
    OleCheck(session->Close());
    EXPECT_EQ(reader.Next(), "(no failure)") << road.what;
    const ComPtr<IDatabase> next = OpenDatabaseAt(u"Next", file);
    for (const std::u16string& key : saved) {
      OleCheck(next->FindFolder(BStr(key).Get(), &folder));
      EXPECT_TRUE(folder) << road.what << ": " << Utf16ToUtf8(key) << ", reported done, is gone";
    }
    OleCheck(next->Close());
  }
}

// A second session of this process reaches a held database through another name of the same
// file: through a hard link it joins the first (SQLite keeps one log beside the name the first
// opened), and both sessions' saves survive another process opening and closing the file; through
// a name the file was renamed to while held, it is refused, naming both names and why.
TEST_P(StoreConcurrency, ASecondSessionThroughAnotherNameOfTheFileJoinsOrIsToldWhy) {
  if (GetParam() != TEngine::SQLite) GTEST_SKIP() << "a PostgreSQL session keeps no file";
  const std::string file = Utf16ToUtf8(Path("named.kdb").View());
  const std::string hard = file + ".hard";
  TChildSteps other({[&] { return FailureOf([&] { OpenDatabaseAt(u"Other", file)->Close(); }); }});
  const ComPtr<IDatabase> first = OpenDatabaseAt(u"First", file);
  fs::create_hard_link(file, hard);
  ComPtr<IDatabase> second;
  ASSERT_EQ(FailureOf([&] { second = OpenDatabaseAt(u"Second", hard); }), "(no failure)");
  ComPtr<IDispatch> folder;
  OleCheck(first->CreateFolder(BStr(u"First").Get(), BStr(u"FIRST").Get(), &folder));
  OleCheck(second->FindFolder(BStr(u"FIRST").Get(), &folder));
  EXPECT_TRUE(folder) << "the second session sees the first one's save";
  EXPECT_EQ(other.Next(), "(no failure)");
  const std::u16string saved[] = {u"BYFIRST", u"BYSECOND"};
  OleCheck(first->CreateFolder(BStr(saved[0]).Get(), BStr(saved[0]).Get(), &folder));
  OleCheck(second->CreateFolder(BStr(saved[1]).Get(), BStr(saved[1]).Get(), &folder));
  OleCheck(second->Close());
  OleCheck(first->Close());
  const ComPtr<IDatabase> next = OpenDatabaseAt(u"Next", file);
  for (const std::u16string& key : saved) {
    OleCheck(next->FindFolder(BStr(key).Get(), &folder));
    EXPECT_TRUE(folder) << Utf16ToUtf8(key) << ", reported done, is gone";
  }
  OleCheck(next->Close());

  const std::string renamed = file + ".renamed";
  const ComPtr<IDatabase> held = OpenDatabaseAt(u"Held", file);
  fs::rename(file, renamed);
  const std::string refusal = FailureOf([&] { OpenDatabaseAt(u"Renamed", renamed)->Close(); });
  for (const std::string& part :
       {"\"" + renamed + "\"", "\"" + file + "\"", std::string("renamed or removed")})
    EXPECT_NE(refusal.find(part), std::string::npos) << refusal;
  EXPECT_EQ(refusal.find("No such file"), std::string::npos) << refusal;
  EXPECT_FALSE(fs::exists(file)) << "nothing was made under the old name";
  OleCheck(held->Close());
}

// A client that answers the server's questions (request kind 4) and keeps what it is told
// (kind 5); `meanwhile` runs while the user would still think about the question.
class TAnswers : public ComObject<TAnswers, IDBClient2> {
 public:
  explicit TAnswers(bool yes, std::function<void()> meanwhile = {})
      : FYes(yes), FMeanwhile(std::move(meanwhile)) {}
  HRESULT Notify(LONG, VARIANT) override { return S_OK; }
  HRESULT Request(LONG AKind, VARIANT* AData, LONG* Value) override {
    *Value = -1;
    if (AKind != 4 && AKind != 5) return S_OK;
    (AKind == 4 ? Questions : Reports).push_back(OleVariant(*AData).ToString());
    if (AKind == 4) {
      if (FMeanwhile) FMeanwhile();
      VariantClear(AData);
      OleVariant(FYes).Detach(AData);
    }
    *Value = AKind;
    return S_OK;
  }
  HRESULT get_Tag(LONG* Value) override { return *Value = 0, S_OK; }
  HRESULT put_Tag(LONG) override { return S_OK; }
  std::vector<std::string> Questions, Reports;

 private:
  bool FYes;
  std::function<void()> FMeanwhile;
};

// A database whose folders form loops (an earlier release's race, a damaged file) opens. The
// client is asked whether the looped folders (named by path) may go under a new top folder
// "Recovered folders", and told which went; nothing is deleted. Answered No, or with no client
// to ask, it stays as it is, and an export of a looped folder says why it cannot be made. A
// session that agrees after another one has repaired the folders hears that they were.
TEST_P(StoreConcurrency, ALoopedDatabaseOpensAndIsRepairedWhenTheUserAgrees) {
  const ComPtr<IDataFolder> top = NewTopFolder<IDataFolder>(*Db, u"Top", u"TOP");
  const ComPtr<IDataFolder> family = NewChildFolder(*top.Get(), u"Family");
  const ComPtr<IDataFolder> drive = NewChildFolder(*family.Get(), u"Drive");
  const ComPtr<IDataFolder> below = NewChildFolder(*drive.Get(), u"Below the loop");
  const ComPtr<IDataFolder> alone = NewChildFolder(*top.Get(), u"Alone");
  OleCheck(NewModule<IDataModule>(*drive.Get(), u"dump.bin", 1, "in the loop")->Save());
  const TTreeCounts whole = CountTree(*Db.Get());
  OleCheck(Db->Close());
  const auto parentOf = [](IDataFolder& folder, IDataFolder& parent) {
    return "UPDATE folders SET parent_id = " + std::to_string(IdOf(parent)) +
           " WHERE id = " + std::to_string(IdOf(folder));
  };
  const std::string loops[] = {parentOf(*family.Get(), *drive.Get()),
                               parentOf(*alone.Get(), *alone.Get())};
  {
    // As an earlier release's race or a damaged file left it.
    const TBehindTheServer behind(GetParam() == TEngine::PostgreSQL ? "" : Address);
    for (const std::string& loop : loops) behind.Run(loop);
  }
  const TTreeCounts looped = CountTree(*OpenDatabase(u"Plain").Get());
  EXPECT_EQ(looped.Folders, whole.Folders - 4) << "Family, Drive, Below the loop, Alone";

  const ComPtr<TAnswers> no = MakeComObject<TAnswers>(false);
  const ComPtr<IDatabase> kept = OpenDatabaseAt(u"Declined", Address, no.Get());
  ASSERT_EQ(no->Questions.size(), 1u);
  for (const char* name : {"\"Drive/Family\"", "\"Alone\"", "Recovered folders"})
    EXPECT_NE(no->Questions[0].find(name), std::string::npos) << no->Questions[0];
  EXPECT_TRUE(no->Reports.empty());
  EXPECT_EQ(CountTree(*kept.Get()).Folders, looped.Folders);
  // The export of a folder in the loop is refused before anything is written, for the loop.
  const std::string refusal = MessageOf(kept->ExportFolders(
      OleVariant::ArrayOf({OleVariant(IdOf(*below.Get()))}), Path("looped.ksr").Get()));
  for (const char* part : {"looped.ksr\" failed", "\"Drive/Family\"", "form a loop",
                           "opening the database again offers their repair"})
    EXPECT_NE(refusal.find(part), std::string::npos) << refusal;
  EXPECT_EQ(refusal.find(".tmp"), std::string::npos) << refusal;
  OleCheck(kept->Close());

  // Another session repairs the folders while this one is still asked.
  const ComPtr<TAnswers> first = MakeComObject<TAnswers>(true);
  const ComPtr<TAnswers> late = MakeComObject<TAnswers>(
      true, [&] { OleCheck(OpenDatabaseAt(u"Repaired", Address, first.Get())->Close()); });
  OleCheck(OpenDatabaseAt(u"Late", Address, late.Get())->Close());
  ASSERT_EQ(late->Questions.size(), 1u);
  ASSERT_EQ(late->Reports.size(), 1u);
  EXPECT_NE(late->Reports[0].find("already recovered"), std::string::npos) << late->Reports[0];
  ASSERT_EQ(first->Questions.size(), 1u);
  ASSERT_EQ(first->Reports.size(), 1u);
  for (const char* name : {"\"Drive/Family\"", "\"Alone\"", "Recovered folders"})
    EXPECT_NE(first->Reports[0].find(name), std::string::npos) << first->Reports[0];

  const ComPtr<TAnswers> yes = MakeComObject<TAnswers>(true);
  const ComPtr<IDatabase> repaired = OpenDatabaseAt(u"Reopened", Address, yes.Get());
  EXPECT_TRUE(yes->Questions.empty());
  const TTreeCounts now = CountTree(*repaired.Get());
  EXPECT_EQ(now.Folders, whole.Folders + 1) << "every folder, and Recovered folders";
  EXPECT_EQ(now.Modules, whole.Modules);
  OleCheck(repaired->Close());
}

// Sessions of several processes open a database whose folders form a loop at the same moment,
// one of them of an id beyond the folder ids, and each user agrees to the repair: one session
// repairs, the others hear that it was done, and every session works on after its open.
TEST_P(StoreConcurrency, ProcessesAgreeingToOneLoopRepairAtOnceAllWorkOn) {
  constexpr int kProcesses = 5, kRounds = 4;
  const ComPtr<IDataFolder> top = NewTopFolder<IDataFolder>(*Db, u"Top", u"TOP");
  const ComPtr<IDataFolder> family = NewChildFolder(*top.Get(), u"Family");
  NewChildFolder(*family.Get(), u"Drive");
  const int folders = CountTree(*Db.Get()).Folders;
  OleCheck(Db->Close());
  for (int round = 0; round < kRounds; ++round) {
    {
      // As an earlier release's race and a damaged file left it; the repair of the round before
      // undone. The repair gives Drive a new id each round.
      const TBehindTheServer behind(GetParam() == TEngine::PostgreSQL ? "" : Address);
      const std::string damaged = std::to_string(3000000000 + round);
      behind.Run("UPDATE folders SET id = " + damaged + " WHERE name = 'Drive'");
      behind.Run("UPDATE folders SET parent_id = " + damaged + " WHERE name = 'Family'");
      behind.Run("DELETE FROM folders WHERE name = 'Recovered folders'");
    }
    TProcessesAtOnce processes(
        kProcesses, false, Utf16ToUtf8(Path("report").View()),
        [&](int child, std::ostream& report) {
          const ComPtr<TAnswers> yes = MakeComObject<TAnswers>(true);
          ComPtr<IDatabase> db;
          const std::string opened = FailureOf([&] {
            db = OpenDatabaseAt(u"Repairer" + Utf8ToUtf16(std::to_string(child)), Address,
                                yes.Get());
          });
          if (!db) {
            report << "open failed: " << opened << '\n';
            return;
          }
          for (const std::string& told : yes->Reports) report << "told: " << told << '\n';
          const std::string key = "R" + std::to_string(round) + "-" + std::to_string(child);
          ComPtr<IDispatch> folder;
          const HRESULT saved =
              db->CreateFolder(BStr(Utf8ToUtf16(key)).Get(), BStr(Utf8ToUtf16(key)).Get(), &folder);
          if (FAILED(saved)) report << "save failed: " << MessageOf(saved) << '\n';
          const std::string counted = FailureOf([&] { CountTree(*db.Get()); });
          if (counted != "(no failure)") report << "count failed: " << counted << '\n';
          db->Close();
        });
    int repairs = 0;
    for (const std::vector<std::string>& report : processes.Run()) {
      ASSERT_FALSE(report.empty()) << "round " << round;
      EXPECT_EQ(report.back(), "end") << "round " << round;
      for (const std::string& line : report) {
        if (line.find("moved under the new top folder") != std::string::npos)
          ++repairs;
        else if (line != "end" && line.find("already recovered") == std::string::npos)
          ADD_FAILURE() << "round " << round << ": " << line;
      }
    }
    EXPECT_EQ(repairs, 1) << "round " << round;
    const ComPtr<IDatabase> next = OpenDatabase(u"Next");
    EXPECT_EQ(CountTree(*next.Get()).Folders, folders + 1 + kProcesses * (round + 1))
        << "round " << round << ": every folder, Recovered folders and one a process saved";
    OleCheck(next->Close());
  }
}

// What lies beside the database `address` that the store keeps of it or makes for a while: copies
// kept before an undo, their markers, temporary files.
std::vector<std::string> KeptBeside(const std::string& address) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::path(address).parent_path()))
    if (const std::string name = entry.path().filename().string();
        name.rfind(fs::path(address).filename().string() + ".", 0) == 0 &&
        name.find(".scratch") == std::string::npos && name.find(".aside") == std::string::npos &&
        name.find(".pristine") == std::string::npos)
      names.push_back(name);
  return names;
}

// Leaves beside the closed SQLite database `address` a change (the statements) whose program was
// killed once the change was in the file, before it removed the journal that undoes it: the file
// holds the whole change and is sound. (A persistent journal keeps its records once the change is
// done and only zeroes its header, which is written again: magic, records up to the end, the
// checksum nonce that the first record's checksum tells, the pages before, sectors of 512.)
void ChangeKilledBeforeItsJournalWent(const std::string& address,
                                      const std::vector<std::string>& statements) {
  const std::string scratch = address + ".scratch";
  fs::copy_file(address, scratch, fs::copy_options::overwrite_existing);
  std::uint32_t pageSize = 0;
  {
    const TBehindTheServer behind(scratch);
    pageSize = std::stoul(behind.Run("PRAGMA page_size"));
    for (const char* start : {"PRAGMA journal_mode=PERSIST", "BEGIN"}) behind.Run(start);
    for (const std::string& statement : statements) behind.Run(statement);
    behind.Run("COMMIT");
  }
  constexpr std::size_t kSector = 512;
  std::ifstream in(scratch + "-journal", std::ios::binary);
  std::string journal(std::istreambuf_iterator<char>(in), {});
  const auto bigEndian = [&](std::size_t at) {
    return std::uint32_t(std::uint8_t(journal[at])) << 24 |
           std::uint32_t(std::uint8_t(journal[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(journal[at + 2])) << 8 | std::uint8_t(journal[at + 3]);
  };
  std::uint32_t sum = 0;
  for (std::size_t b = pageSize - 200; b > 0 && b < pageSize; b -= 200)
    sum += std::uint8_t(journal[kSector + 4 + b]);
  const std::uint32_t header[] = {0xFFFFFFFF, bigEndian(kSector + 4 + pageSize) - sum,
                                  std::uint32_t(fs::file_size(address) / pageSize), kSector,
                                  pageSize};
  journal.replace(0, 8, "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
  for (std::size_t i = 0; i < std::size(header); ++i)
    for (int b = 0; b < 4; ++b) journal[8 + 4 * i + b] = char(header[i] >> (24 - 8 * b));
  std::ofstream(address + "-journal", std::ios::binary) << journal;
  fs::copy_file(scratch, address, fs::copy_options::overwrite_existing);
}

// Leaves beside the closed SQLite database `address` a change (the statements) cut off midway, as
// a program killed while writing it leaves it: its pages half written into the file (a cache of
// one page writes them before the commit), and the journal that undoes them.
void CutOffChange(const std::string& address, const std::vector<std::string>& statements) {
  const std::string scratch = address + ".scratch";
  fs::copy_file(address, scratch, fs::copy_options::overwrite_existing);
  const TBehindTheServer behind(scratch);
  for (const char* start : {"PRAGMA journal_mode=DELETE", "PRAGMA cache_size=1", "BEGIN"})
    behind.Run(start);
  for (const std::string& statement : statements) behind.Run(statement);
  for (const char* companion : {"", "-journal"})
    fs::copy_file(scratch + companion, address + companion, fs::copy_options::overwrite_existing);
}

std::vector<std::vector<std::string>> StoreConcurrency::OpenersAtOnce(
    int count, const std::string& address, const std::string& reports,
    const std::function<void()>& meanwhile) {
  TProcessesAtOnce processes(count, false, reports, [&](int child, std::ostream& report) {
    const ComPtr<TAnswers> no = MakeComObject<TAnswers>(false);
    ComPtr<IDatabase> db;
    const std::string opened = FailureOf([&] {
      db = OpenDatabaseAt(u"Opener" + Utf8ToUtf16(std::to_string(child)), address, no.Get());
    });
    if (!db) {
      report << "open failed: " << opened << '\n';
      return;
    }
    for (const std::string& told : no->Reports) report << "told: " << told << '\n';
    const std::string counted = FailureOf([&] {
      const std::map<LONG, std::string> folders = TopFolders(*db.Get());
      report << "folders " << folders.size() << '\n';
      for (const auto& [id, name] : folders)
        if (name == "changed") report << "changed folder " << id << '\n';
    });
    if (counted != "(no failure)") report << "read failed: " << counted << '\n';
    db->Close();
  });
  return processes.Run(meanwhile);
}

// Sessions of several processes open at the same moment a database beside which a killed program
// left a change cut off midway: one undoes it, once a copy with the change undone passed the
// checks, and tells its user where the file and its journal are kept as they were; every session
// opens and sees the database as it was before that change, none a file half replaced.
TEST_P(StoreConcurrency, ProcessesOpeningADatabaseWithAChangeCutOffMidwaySeeItUndone) {
  if (GetParam() != TEngine::SQLite) GTEST_SKIP() << "a PostgreSQL server keeps no journal file";
  constexpr int kProcesses = 5;
  const int folders = FillForChanges();
  CutOffChange(Address, {"UPDATE modules SET name = 'changed', data = zeroblob(300000)",
                         "UPDATE folders SET name = 'changed'"});
  int told = 0;
  for (const std::vector<std::string>& report :
       OpenersAtOnce(kProcesses, Address, Utf16ToUtf8(Path("report").View()))) {
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.back(), "end");
    for (const std::string& line : report) {
      if (line.rfind("told: ", 0) == 0 && line.find("cut off midway") != std::string::npos)
        ++told;
      else if (line != "end" && line != "folders " + std::to_string(folders))
        ADD_FAILURE() << line;
    }
  }
  EXPECT_EQ(told, 1) << "the user of the session that undid the change is told";
  EXPECT_EQ(KeptBeside(Address).size(), 1u) << "the database as it was, once";
  EXPECT_FALSE(fs::exists(Address + "-journal"));
}

// An open that undoes a change cut off midway holds the database alone; it is killed before it
// changed anything, while five other processes open the database. Each of them opens (none takes
// the database's own journal for another's) and sees the database as it was before the change;
// one undoes the change and tells where the database as it was is kept, and how large. A later
// change cut off and undone so replaces that copy: one copy stays beside the database.
TEST_P(StoreConcurrency, ProcessesOpeningWhileAnUndoIsKilledAllOpenAndOneCopyIsKept) {
  if (GetParam() != TEngine::SQLite) GTEST_SKIP() << "a PostgreSQL server keeps no journal file";
  const int folders = FillForChanges();
  for (int cycle = 0; cycle < 2; ++cycle) {
    CutOffChange(Address, {"UPDATE folders SET name = 'changed'"});
    // SQLite's lock bytes, all taken as an open that undoes a change takes them.
    std::optional<TChildSteps> undoer(std::vector<std::function<std::string()>>{[&] {
      const int file = ::open(Address.c_str(), O_RDWR | O_CLOEXEC);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 0x40000000;
      lock.l_len = 512;
      return ::fcntl(file, F_OFD_SETLK, &lock) == 0 ? std::string("alone") : std::string("not");
    }});
    ASSERT_EQ(undoer->Next(), "alone");
    int told = 0;
    for (const std::vector<std::string>& report :
         OpenersAtOnce(5, Address, Utf16ToUtf8(Path("report").View()), [&] { undoer.reset(); }))
      for (const std::string& line : report) {
        if (line.rfind("told: ", 0) == 0 && line.find("cut off midway") != std::string::npos &&
            line.find(" MB)") != std::string::npos)
          ++told;
        else if (line != "end" && line != "folders " + std::to_string(folders))
          ADD_FAILURE() << "cycle " << cycle << ": " << line;
      }
    EXPECT_EQ(told, 1) << "cycle " << cycle;
    const std::vector<std::string> kept = KeptBeside(Address);
    ASSERT_EQ(kept.size(), 1u) << "cycle " << cycle << ": the database as it was, once";
    EXPECT_EQ(kept[0].find(".untold"), std::string::npos) << kept[0];
  }
}

// A journal set aside before its change was undone, put back after later saves (a session's, or
// another program's rename): every process that opens the database refuses it, naming the
// journal, and changes nothing; the saves are there once the journal is moved away. Changes of
// many folders renamed in place and of modules that grew the file.
TEST_P(StoreConcurrency, AJournalPutBackAfterLaterSavesIsRefusedByEveryProcess) {
  if (GetParam() != TEngine::SQLite) GTEST_SKIP() << "a PostgreSQL server keeps no journal file";
  FillForChanges();
  const std::string journal = Address + "-journal", aside = Address + ".aside";
  const std::vector<std::string> changes[] = {
      {"UPDATE folders SET name = 'changed'"},
      {"UPDATE modules SET name = 'changed', data = zeroblob(300000)"}};
  int round = 0;
  const std::function<void()> laterSaves[] = {
      [&] {
        TProcessesAtOnce saver(
            1, false, Utf16ToUtf8(Path("saver").View()), [&](int, std::ostream& report) {
              report << FailureOf([&] {
                const ComPtr<IDatabase> db = OpenDatabaseAt(u"Saver", Address);
                for (int i = 0; i < 5; ++i) {
                  const BStr key(u"LATER" + Utf8ToUtf16(std::to_string(round * 10 + i)));
                  ComPtr<IDispatch> folder;
                  OleCheck(db->CreateFolder(key.Get(), key.Get(), &folder));
                }
                OleCheck(db->Close());
              }) << '\n';
            });
        EXPECT_EQ(saver.Run()[0][0], "(no failure)");
      },
      [&] {
        TProcessesAtOnce renamer(1, false, Utf16ToUtf8(Path("renamer").View()),
                                 [&](int, std::ostream&) {
                                   const TBehindTheServer other(Address);
                                   other.Run("UPDATE folders SET name = 'Renamed' WHERE id = 1");
                                 });
        renamer.Run();
      }};
  for (const auto& change : changes)
    for (const auto& later : laterSaves) {
      ++round;
      CutOffChange(Address, change);
      fs::copy_file(journal, aside, fs::copy_options::overwrite_existing);
      for (const std::vector<std::string>& report :
           OpenersAtOnce(1, Address, Utf16ToUtf8(Path("undo").View())))
        EXPECT_NE(report[0].find("told: "), std::string::npos) << report[0];
      later();
      const std::map<LONG, std::string> before = TopFolders(*OpenDatabase(u"Counter").Get());
      fs::copy_file(aside, journal);
      const QByteArray database = ContentOf(Address), itsJournal = ContentOf(journal);
      for (const std::vector<std::string>& report :
           OpenersAtOnce(3, Address, Utf16ToUtf8(Path("report").View()))) {
        ASSERT_EQ(report.size(), 2u);
        EXPECT_EQ(report[0].rfind("open failed: ", 0), 0u) << report[0];
        EXPECT_NE(report[0].find("\"" + journal + "\""), std::string::npos) << report[0];
      }
      EXPECT_EQ(ContentOf(Address), database);
      EXPECT_EQ(ContentOf(journal), itsJournal);
      fs::rename(journal, aside);
      const ComPtr<IDatabase> after = OpenDatabase(u"After");
      EXPECT_EQ(TopFolders(*after.Get()), before);
      OleCheck(after->Close());
    }
}

// A journal of the database's own change cut off midway whose header names another page size
// than the database's (one SQLite takes for none, one it reads): every process that opens the
// database refuses it, naming the journal, and none is told the change was undone.
TEST_P(StoreConcurrency, AJournalOfAnotherPageSizeIsNeverCalledUndone) {
  if (GetParam() != TEngine::SQLite) GTEST_SKIP() << "a PostgreSQL server keeps no journal file";
  FillForChanges();
  const std::string journal = Address + "-journal", pristine = Address + ".pristine";
  fs::copy_file(Address, pristine);
  for (const std::uint32_t pageSize : {3u, 65536u, 1u << 30}) {
    fs::remove(journal);
    fs::copy_file(pristine, Address, fs::copy_options::overwrite_existing);
    ChangeKilledBeforeItsJournalWent(Address, {"UPDATE folders SET name = 'changed'"});
    {
      std::fstream header(journal, std::ios::in | std::ios::out | std::ios::binary);
      const char bytes[] = {char(pageSize >> 24), char(pageSize >> 16), char(pageSize >> 8),
                            char(pageSize)};
      header.seekp(24).write(bytes, sizeof bytes);
    }
    const QByteArray database = ContentOf(Address), itsJournal = ContentOf(journal);
    for (const std::vector<std::string>& report :
         OpenersAtOnce(3, Address, Utf16ToUtf8(Path("report").View()))) {
      ASSERT_EQ(report.size(), 2u) << pageSize << ": " << report[0];
      EXPECT_EQ(report[0].rfind("open failed: ", 0), 0u) << pageSize << ": " << report[0];
      EXPECT_NE(report[0].find("\"" + journal + "\""), std::string::npos) << report[0];
    }
    EXPECT_EQ(ContentOf(Address), database) << pageSize;
    EXPECT_EQ(ContentOf(journal), itsJournal) << pageSize;
  }
}

// Folders of ids that no writer of the server makes, as a damaged file or another program leaves
// them: an id of 0 (its own parent, as the root is), ids below 0, a loop through the largest id,
// parents that are no id. Each is offered for the repair like a loop; once repaired every folder
// hangs from the root, by a name, with its children and modules, and "Recovered folders"
// exports whole.
TEST_P(StoreConcurrency, FoldersOfIdsNoWriterMakesAreOfferedForRepairAndReachedAfter) {
  const bool postgres = GetParam() == TEngine::PostgreSQL;
  // A top folder with a module and a child that holds one: its id.
  const auto family = [&](const char16_t* name) {
    const ComPtr<IDataFolder> top = NewTopFolder<IDataFolder>(*Db, name, name);
    OleCheck(NewModule<IDataModule>(*top.Get(), u"own.bin", 1, "own")->Save());
    const ComPtr<IDataFolder> child = NewChildFolder(*top.Get(), u"Child");
    OleCheck(NewModule<IDataModule>(*child.Get(), u"child.bin", 1, "child")->Save());
    return std::to_string(IdOf(*top.Get()));
  };
  // The folder `id` takes the id `to`; its children and modules follow it.
  const auto renumber = [](const std::string& id, const std::string& to) {
    return std::vector<std::string>{
        "UPDATE folders SET id = " + to + " WHERE id = " + id,
        "UPDATE folders SET parent_id = " + to + " WHERE parent_id = " + id,
        "UPDATE modules SET folder_id = " + to + " WHERE folder_id = " + id};
  };
  const std::string largest = "9223372036854775807";
  std::vector<std::string> damage = {"SET session_replication_role = replica"};
  const auto add = [&](const std::vector<std::string>& statements) {
    damage.insert(damage.end(), statements.begin(), statements.end());
  };
  add(renumber(family(u"Zero"), "0"));
  add({"UPDATE folders SET parent_id = 0 WHERE id = 0"});
  add(renumber(family(u"Minus three"), "-3"));
  add(renumber(family(u"Minus one"), "-1"));
  add(renumber(family(u"Minus two"), "-2"));
  add({"UPDATE folders SET parent_id = -2 WHERE id = -1",
       "UPDATE folders SET parent_id = -1 WHERE id = -2"});
  add(renumber(family(u"Largest"), largest));
  // Beyond the clients' 32 bits, at the top; and a chain of two ids below 0.
  add(renumber(family(u"Beyond"), "3000000000"));
  {
    const ComPtr<IDataFolder> neg = NewTopFolder<IDataFolder>(*Db, u"Neg", u"NEG");
    const ComPtr<IDataFolder> negChild = NewChildFolder(*neg.Get(), u"NegChild");
    add(renumber(std::to_string(IdOf(*negChild.Get())), "-6"));
    add(renumber(std::to_string(IdOf(*neg.Get())), "-5"));
  }
  add({"UPDATE folders SET parent_id = (SELECT MIN(id) FROM folders WHERE parent_id = " + largest +
       " AND id <> " + largest + ") WHERE id = " + largest});
  if (!postgres) {
    damage.front() = "PRAGMA foreign_keys=OFF";
    add({"UPDATE folders SET parent_id = 'abc' WHERE id = " + family(u"Text parent"),
         "UPDATE folders SET parent_id = 1.5 WHERE id = " + family(u"Fraction parent")});
  }
  OleCheck(Db->Close());
  const auto count = [&](const char* table) {
    return std::stoi(TBehindTheServer(postgres ? "" : Address)
                         .Run(std::string("SELECT COUNT(*) FROM ") + table));
  };
  {
    const TBehindTheServer behind(postgres ? "" : Address);
    for (const std::string& statement : damage) behind.Run(statement);
  }
  const int folders = count("folders"), modules = count("modules");

  const ComPtr<TAnswers> no = MakeComObject<TAnswers>(false);
  const ComPtr<IDatabase> declined = OpenDatabaseAt(u"Declined", Address, no.Get());
  EXPECT_EQ(no->Questions.size(), 1u);
  // No folder twice, and an end; each folder shown opens.
  EXPECT_EQ(FailureOf([&] { CountTree(*declined.Get()); }), "(no failure)");
  ComPtr<IDispatch> root, tops;
  OleCheck(declined->get_RootFolder(&root));
  OleCheck(As<IDataFolder>(root.Get())->get_ChildFolders(&tops));
  EXPECT_EQ(("," + ItemNames(tops.Get()) + ",").find(",Beyond,"), std::string::npos)
      << "a folder whose id the clients cannot hold, shown: " << ItemNames(tops.Get());
  OleCheck(declined->Close());

  const ComPtr<TAnswers> yes = MakeComObject<TAnswers>(true);
  const ComPtr<IDatabase> repaired = OpenDatabaseAt(u"Repaired", Address, yes.Get());
  ASSERT_EQ(yes->Questions.size(), 1u);
  ASSERT_EQ(yes->Reports.size(), 1u);
  EXPECT_NE(yes->Reports[0].find("Recovered folders"), std::string::npos) << yes->Reports[0];
  const TTreeCounts now = CountTree(*repaired.Get());
  EXPECT_EQ(now.Folders, folders + 1) << "every folder, and Recovered folders";
  EXPECT_EQ(now.Modules, modules);
  EXPECT_EQ(count("folders WHERE id <= 0"), 0);
  LONG recovered = 0;
  std::set<std::string> paths;
  for (const LONG id : now.Reached) {
    ComPtr<IDispatch> folder;
    OleCheck(repaired->FolderById(id, &folder));
    BStr fullName;
    OleCheck(As<IDataFolder>(folder.Get())->get_FullName(&fullName));
    EXPECT_FALSE(fullName.View().empty()) << id;
    if (fullName.View() == u"Recovered folders") recovered = id;
    paths.insert(Utf16ToUtf8(fullName.View()));
  }
  ASSERT_NE(recovered, 0);
  // Damaged folders keep their own sound links.
  for (const char* path : {"Recovered folders/Neg/NegChild", "Recovered folders/Beyond/Child",
                           "Recovered folders/Minus two/Minus one/Child"})
    EXPECT_EQ(paths.count(path), 1u) << path;
  EXPECT_EQ(MessageOf(repaired->ExportFolders(OleVariant::ArrayOf({OleVariant(recovered)}),
                                              Path("recovered.ksr").Get())),
            MessageOf(S_OK));
  // New folders take ids again.
  ComPtr<IDispatch> added;
  EXPECT_EQ(MessageOf(repaired->CreateFolder(BStr(u"Added").Get(), BStr(u"").Get(), &added)),
            MessageOf(S_OK));
  OleCheck(repaired->Close());
  const ComPtr<TAnswers> later = MakeComObject<TAnswers>(true);
  OleCheck(OpenDatabaseAt(u"Later", Address, later.Get())->Close());
  EXPECT_TRUE(later->Questions.empty());
}

// The repair's question and its report name a few of the folders by path, each name cut short,
// and count the rest: 50,000 loops and two names of a MiB each.
TEST_P(StoreConcurrency, TheRepairNamesAFewLoopedFoldersAndCountsTheRest) {
  const bool postgres = GetParam() == TEngine::PostgreSQL;
  const std::string mebibyteName =
      postgres ? "repeat('N', 1048576)" : "replace(hex(zeroblob(524288)), '0', 'N')";
  OleCheck(Db->Close());
  {
    const TBehindTheServer behind(postgres ? "" : Address);
    behind.Run(postgres ? "SET session_replication_role = replica" : "PRAGMA foreign_keys=OFF");
    behind.Run(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000)"
        " INSERT INTO folders (id, parent_id, name, folder_key, modified, exported)"
        " SELECT 1000000 + i, 1000000 + i, 'Looped', 'L' || i, 0, 0 FROM n");
    behind.Run(
        "INSERT INTO folders (id, parent_id, name, folder_key, modified, exported)"
        " VALUES (2000001, 2000002, 'A' || " +
        mebibyteName +
        ", 'BIG1', 0, 0),"
        " (2000002, 2000001, 'B' || " +
        mebibyteName + ", 'BIG2', 0, 0)");
  }
  const ComPtr<TAnswers> yes = MakeComObject<TAnswers>(true);
  OleCheck(OpenDatabaseAt(u"Repaired", Address, yes.Get())->Close());
  ASSERT_EQ(yes->Questions.size(), 1u);
  ASSERT_EQ(yes->Reports.size(), 1u);
  for (const std::string& told : {yes->Questions[0], yes->Reports[0]}) {
    EXPECT_LT(told.size(), 2000u) << told.substr(0, 2000);
    EXPECT_NE(told.find(" and 49998 more"), std::string::npos) << told.substr(0, 2000);
    EXPECT_NE(told.find("\"Looped\""), std::string::npos) << told.substr(0, 2000);
  }
  const ComPtr<TAnswers> later = MakeComObject<TAnswers>(true);
  OleCheck(OpenDatabaseAt(u"Later", Address, later.Get())->Close());
  EXPECT_TRUE(later->Questions.empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreConcurrency,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const ::testing::TestParamInfo<TEngine>& info) {
                           return info.param == TEngine::SQLite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace store_concurrency
