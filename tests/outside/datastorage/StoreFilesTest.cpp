// The files the resource database reads from outside: packages, backups and database files,
// crafted and damaged, each read under a watchdog. A refused file changes nothing, neither the
// database nor the file; what is accepted is read in time linear in its size.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "harness/TempFolder.h"
#include "platform/com/Com.h"
#include "platform/win32/FileIo.h"
#include "tests/outside/datastorage/StoreTestSupport.h"
#include "tests/support/FailureOf.h"
#include "tests/support/FileRightsOfNobody.h"
#include "tests/support/FileSizeBound.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/StorageDatabase.h"
#include "typelibs/ArborLib.h"
#include "typelibs/KsDataStorageLib.h"

namespace store_files {

namespace fs = std::filesystem;

// Statements run on an SQLite file through a connection of the test's own; `whileOpen` runs
// after them, before the connection closes.
void RunSql(const std::string& file, const std::vector<std::string>& statements,
            const std::function<void(const QSqlDatabase&)>& whileOpen = {}) {
  static std::atomic<int> counter{0};
  const QString name = QStringLiteral("crafting-%1").arg(++counter);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(QString::fromStdString(file));
    ASSERT_TRUE(db.open());
    for (const std::string& statement : statements) {
      QSqlQuery query(db);
      ASSERT_TRUE(query.exec(QString::fromStdString(statement)))
          << statement << ": " << query.lastError().text().toStdString();
    }
    if (whileOpen) whileOpen(db);
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
}

// The first value a query of an SQLite file gives.
QVariant ValueOf(const std::string& file, const char* sql) {
  QVariant value;
  RunSql(file, {}, [&](const QSqlDatabase& db) {
    QSqlQuery query(db);
    if (query.exec(sql) && query.next()) value = query.value(0);
  });
  return value;
}

// Folders that form a loop.
const std::vector<std::string> kLoop = {
    "PRAGMA foreign_keys=OFF",
    "UPDATE folders SET parent_id = (SELECT MAX(id) FROM folders) WHERE parent_id IS NULL"};

// What tells a file's content apart: its size, when it was last written, and a hash of its
// first 16 MiB (where SQLite keeps its header and change counter).
QByteArray Digest(const std::string& file) {
  QFile in(QString::fromStdString(file));
  struct stat status {};
  if (!in.open(QIODevice::ReadOnly) || ::stat(file.c_str(), &status) != 0) return "missing";
  return QCryptographicHash::hash(in.read(16 << 20), QCryptographicHash::Sha256) +
         QByteArray::number(qint64(status.st_size)) + " " +
         QByteArray::number(qint64(status.st_mtim.tv_sec)) + "." +
         QByteArray::number(qint64(status.st_mtim.tv_nsec));
}

// The digests of an SQLite file, its log and the index of its log.
QByteArray DigestWithCompanions(const std::string& file) {
  return Digest(file) + " | " + Digest(file + "-wal") + " | " + Digest(file + "-shm");
}

// The names in a folder.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A client that keeps what the server tells the user (request kind 4 answered No, kind 5 kept).
class TToldClient : public ComObject<TToldClient, IDBClient2> {
 public:
  HRESULT Notify(LONG, VARIANT) override { return S_OK; }
  HRESULT Request(LONG AKind, VARIANT* AData, LONG* Value) override {
    *Value = -1;
    if (AKind == 5) Told.push_back(OleVariant(*AData).ToString());
    if (AKind == 5 || AKind == 4) *Value = AKind;
    return S_OK;
  }
  HRESULT get_Tag(LONG* Value) override { return *Value = 0, S_OK; }
  HRESULT put_Tag(LONG) override { return S_OK; }
  std::vector<std::string> Told;
};

// A session on the database `file` with `client` told, or the message of its failed open.
ComPtr<IDatabase> OpenTelling(const std::string& file, IDispatch* client, std::string& failure) {
  ComPtr<IDatabase> db;
  OleCheck(As<IKsDataServerObject2>(CreateComObject(CLASS_KsDataServerObject).Get())
               ->OpenDatabase(BStr(u"Told").Get(), &db));
  ComPtr<IDispatch> settings;
  OleCheck(db->get_Settings(&settings));
  OleCheck(As<IDatabaseSettings>(settings.Get())->put_DatabaseFile(BStr(Utf8ToUtf16(file)).Get()));
  OleCheck(db->AddClient(client));
  const HRESULT opened = db->Open();
  db->EndOpen();
  failure = MessageOf(opened);
  return SUCCEEDED(opened) ? db : ComPtr<IDatabase>();
}

// Statements that make each module's data a column computed when read: zeros that match the
// module's size and CRC, so that nothing but the column itself is wrong.
std::vector<std::string> ComputedModuleData() {
  constexpr int kBytes = 100000;
  const std::vector<Bytef> zeros(kBytes);
  const std::string crc = std::to_string(crc32(0, zeros.data(), kBytes));
  return {"PRAGMA foreign_keys=OFF",
          "CREATE TABLE computed (id INTEGER PRIMARY KEY AUTOINCREMENT, folder_id BIGINT NOT NULL,"
          " name TEXT NOT NULL, kind INTEGER NOT NULL, module_key TEXT NOT NULL,"
          " size BIGINT NOT NULL, crc BIGINT NOT NULL, created DOUBLE PRECISION NOT NULL,"
          " modified DOUBLE PRECISION NOT NULL, data BLOB AS (zeroblob(" +
              std::to_string(kBytes) + ")) VIRTUAL)",
          "INSERT INTO computed (id, folder_id, name, kind, module_key, size, crc, created,"
          " modified) SELECT id, folder_id, name, kind, module_key, " +
              std::to_string(kBytes) + ", " + crc + ", created, modified FROM modules",
          "DROP TABLE modules", "ALTER TABLE computed RENAME TO modules"};
}

ComPtr<IKsDataServerObject2> NewServer() {
  return As<IKsDataServerObject2>(CreateComObject(CLASS_KsDataServerObject).Get());
}

class StoreFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    Db = OpenStorageDatabase(Path("resources.kdb"));
    ComPtr<IDataFolder> utility = NewTopFolder<IDataFolder>(*Db, u"Utility", u"UTL");
    Family = NewChildFolder(*utility.Get(), u"Family");
    for (const char* data : {"first dump", "second dump"})
      OleCheck(NewModule<IDataModule>(*Family.Get(), u"dump.bin", 1, data)->Save());
    OleCheck(Db->ExportFolders(OleVariant::ArrayOf({OleVariant(IdOf(*Family.Get()))}),
                               BStr(Utf8ToUtf16(Path("family.ksr"))).Get()));
    ComPtr<IDispatch> unused;
    OleCheck(Db->Backup(BStr(Utf8ToUtf16(Path("db.gbk"))).Get(), &unused));
  }
  void TearDown() override {
    if (Db) Db->Close();
  }

  std::string Path(const char* name) const { return FTemp / name; }
  BStr File(const std::string& path) const { return BStr(Utf8ToUtf16(path)); }

  // Folders and modules as the database counts them.
  std::string Counts() {
    OleVariant info;
    OleCheck(Db->GetInfo(info.Out()));
    ComPtr<IArborData> tree = CoArborData::Create();
    OleCheck(tree->LoadFromVariant(info));
    ComPtr<IStorageNode> node;
    OleCheck(tree->NodeBy(BStr(u"Info").Get(), &node));
    OleVariant folders, modules;
    OleCheck(node->GetValue(BStr(u"FoldersCount").Get(), folders.Out()));
    OleCheck(node->GetValue(BStr(u"DataCount").Get(), modules.Out()));
    return std::to_string(folders.ToInt()) + " folders, " + std::to_string(modules.ToInt()) +
           " modules";
  }

  // A copy of `source` changed by the statements.
  std::string Crafted(const char* source, const std::string& name,
                      const std::vector<std::string>& statements) {
    const std::string file = Path(name.c_str());
    fs::copy_file(Path(source), file, fs::copy_options::overwrite_existing);
    RunSql(file, statements);
    return file;
  }

  // A copy of `source` in WAL mode whose last changes (the statements) are still in its log, as
  // a killed session leaves it: the file with its -wal and -shm.
  std::string CraftedWithLog(const char* source, const std::string& name,
                             std::vector<std::string> statements) {
    const std::string scratch = Crafted(source, "scratch-" + name, {"PRAGMA journal_mode=WAL"});
    statements.insert(statements.begin(), "PRAGMA wal_autocheckpoint=0");
    const std::string file = Path(name.c_str());
    RunSql(scratch, statements, [&](const QSqlDatabase&) {
      for (const char* companion : {"", "-wal", "-shm"})
        fs::copy_file(scratch + companion, file + companion, fs::copy_options::overwrite_existing);
    });
    return file;
  }

  // A copy of `source` with a change (the statements) cut off midway, as a killed session leaves
  // a file that keeps a rollback journal: its pages half written, and the journal that undoes
  // them.
  std::string CraftedWithJournal(const char* source, const std::string& name,
                                 std::vector<std::string> statements) {
    const std::string scratch = Crafted(source, "scratch-" + name, {"PRAGMA journal_mode=DELETE"});
    // A cache of one page writes the change into the file before it is committed.
    statements.insert(statements.begin(), {"PRAGMA cache_size=1", "BEGIN"});
    const std::string file = Path(name.c_str());
    RunSql(scratch, statements, [&](const QSqlDatabase&) {
      for (const char* companion : {"", "-journal"})
        fs::copy_file(scratch + companion, file + companion, fs::copy_options::overwrite_existing);
    });
    return file;
  }

  ComPtr<IDatabase> Db;
  ComPtr<IDataFolder> Family;

 private:
  TempFolder FTemp;
};

// What the format does not hold, refused by import, package information and restore alike,
// before rows are read, each within a bound.
TEST_F(StoreFiles, CraftedPackagesAndBackupsAreRefusedAndChangeNothing) {
  const struct {
    const char* what;
    std::vector<std::string> statements;
    const char* why;
  } cases[] = {
      {"module kind 99", {"UPDATE modules SET kind = 99"}, "kind is not 0 to 7"},
      {"negative module kind", {"UPDATE modules SET kind = -1"}, "kind is not 0 to 7"},
      {"module kind as text", {"UPDATE modules SET kind = 'x'"}, "kind is not 0 to 7"},
      {"folder name of bytes", {"UPDATE folders SET name = x'00ff'"}, "not of their kind"},
      // Folder ids that no writer makes: the root's, below it, beyond the clients' 32 bits.
      {"folder of id 0",
       {"PRAGMA foreign_keys=OFF",
        "UPDATE modules SET folder_id = 0 WHERE folder_id = (SELECT MIN(id) FROM folders)",
        "UPDATE folders SET parent_id = 0 WHERE parent_id = (SELECT MIN(id) FROM folders)",
        "UPDATE folders SET id = 0 WHERE id = (SELECT MIN(id) FROM folders)"},
       "not of their kind"},
      {"folders of ids below 0",
       {"PRAGMA foreign_keys=OFF", "UPDATE modules SET folder_id = -folder_id",
        "UPDATE folders SET id = -id, parent_id = -parent_id"},
       "not of their kind"},
      {"folders of ids beyond 32 bits",
       {"PRAGMA foreign_keys=OFF", "UPDATE modules SET folder_id = folder_id + 4294967296",
        "UPDATE folders SET id = id + 4294967296, parent_id = parent_id + 4294967296"},
       "not of their kind"},
      {"module key of bytes", {"UPDATE modules SET module_key = x'01'"}, "not of its kind"},
      {"folders in a loop",
       {"UPDATE folders SET parent_id = (SELECT MAX(id) FROM folders) WHERE parent_id IS NULL"},
       "loop"},
      {"endlessly recursive view",
       {"ALTER TABLE modules RENAME TO spare",
        "CREATE VIEW modules AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)"
        " SELECT i AS id, 1 AS folder_id, 'm' AS name, 0 AS kind, '' AS module_key, 0 AS size, 0 "
        "AS crc,"
        " 0.0 AS created, 0.0 AS modified, x'' AS data FROM n"},
       "which this format does not hold"},
      {"trigger",
       {"CREATE TRIGGER noisy AFTER INSERT ON folders BEGIN SELECT 1; END"},
       "the trigger \"noisy\""},
      {"another table", {"CREATE TABLE extra (x)"}, "the table \"extra\""},
      {"profile value of an unknown kind",
       {"INSERT INTO profiles (module_id, name, value_type, value_text, value_num) SELECT MIN(id), "
        "'p', 99, 'x', NULL FROM modules"},
       "kind a profile does not keep"},
      {"module without its folder",
       {"PRAGMA foreign_keys=OFF", "UPDATE modules SET folder_id = 9999"},
       "without their owner"},
      // Small files that compute large data while they are checked or read.
      {"module data computed when read", ComputedModuleData(), "is not declared as this format"},
      {"index computed while checked",
       {"CREATE INDEX heavy ON modules (length(hex(zeroblob(100000))))"},
       "the index \"heavy\""},
      {"index of the schema redefined",
       {"DROP INDEX modules_name", "CREATE INDEX modules_name ON modules (hex(zeroblob(1000)))"},
       "its index \"modules_name\" is not declared"},
      {"check computed while checked",
       {"PRAGMA writable_schema=ON",
        "UPDATE sqlite_master SET sql = replace(sql, 'value TEXT)',"
        " 'value TEXT CHECK (length(hex(zeroblob(100000))) > 0))') WHERE name = 'settings'"},
       "its table \"settings\" is not declared"},
      {"profiles without their key",
       {"CREATE TABLE keyless (module_id BIGINT NOT NULL REFERENCES modules(id),"
        " name TEXT NOT NULL, value_type INTEGER NOT NULL, value_text TEXT,"
        " value_num DOUBLE PRECISION)",
        "INSERT INTO keyless SELECT * FROM profiles", "DROP TABLE profiles",
        "ALTER TABLE keyless RENAME TO profiles"},
       "its table \"profiles\" is not declared"},
  };
  const std::string before = Counts();
  for (const auto& c : cases) {
    const std::string package =
        Crafted("family.ksr", std::string("crafted-") + c.what + ".ksr", c.statements);
    const std::string backup =
        Crafted("db.gbk", std::string("crafted-") + c.what + ".gbk", c.statements);
    const QByteArray packageDigest = Digest(package), backupDigest = Digest(backup);
    OleVariant info;
    const std::string failures[] = {
        FailureWithin(c.what, [&] { OleCheck(Db->ImportFile(File(package).Get())); }),
        FailureWithin(
            c.what,
            [&] { OleCheck(NewServer()->GetFileInfo(File(package).Get(), nullptr, info.Out())); }),
        FailureWithin(c.what, [&] { OleCheck(Db->Restore(File(backup).Get())); }),
    };
    for (const std::string& failure : failures)
      EXPECT_NE(failure.find(c.why), std::string::npos) << c.what << ": " << failure;
    EXPECT_EQ(Counts(), before) << c.what;
    EXPECT_EQ(Digest(package), packageDigest) << c.what;
    EXPECT_EQ(Digest(backup), backupDigest) << c.what;
  }
  // A profile number beyond every integer is held to the integer's range, not refused.
  const std::string huge =
      Crafted("family.ksr", "huge.ksr",
              {"INSERT INTO profiles (module_id, name, value_type, value_text, value_num)"
               " SELECT MIN(id), 'Heads', 3, '', 1e300 FROM modules"});
  OleCheck(Family->Delete());
  OleCheck(Db->ImportFile(File(huge).Get()));
}

// Many folders, flat or in chains of either order, import, restore and show in time linear in
// their number. A package carries chains up to 999 deep (what package information can show):
// import and package information take the same packages and refuse the same. A backup, the
// database's own copy, restores chains of any depth.
TEST_F(StoreFiles, ManyFoldersImportInLinearTime) {
  const struct {
    const char* what;
    int count;
    std::string parent;   // of folder 1000 + i, 1 <= i <= count
    int deepest;          // its i
    const char* refusal;  // of the package; nullptr: taken
  } shapes[] = {
      {"16k flat", 16384, "NULL", 1, nullptr},
      {"16k chain, parents first", 16384, "CASE WHEN i = 1 THEN NULL ELSE 999 + i END", 16384,
       "more than 999 levels deep"},
      {"16k chain, children first", 16384, "CASE WHEN i = 16384 THEN NULL ELSE 1001 + i END", 1,
       "more than 999 levels deep"},
      {"1100 chain", 1100, "CASE WHEN i = 1 THEN NULL ELSE 999 + i END", 1100,
       "more than 999 levels deep"},
      {"999 chain", 999, "CASE WHEN i = 1 THEN NULL ELSE 999 + i END", 999, nullptr},
  };
  int shapeNumber = 0;
  for (const auto& shape : shapes) {
    const std::string prefix = "K" + std::to_string(++shapeNumber) + "-";
    const std::vector<std::string> folders = {
        "PRAGMA foreign_keys=OFF", "DELETE FROM profiles", "DELETE FROM modules",
        "DELETE FROM folders",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(shape.count) + ")" +
            " INSERT INTO folders (id, parent_id, name, folder_key, modified, exported)"
            " SELECT 1000 + i, " +
            shape.parent + ", 'F' || i, '" + prefix + "' || i, 0, 0 FROM n"};
    const std::string package = Crafted("family.ksr", prefix + ".ksr", folders);
    const std::string expected = shape.refusal ? shape.refusal : "(no failure)";
    OleVariant info;
    const std::string failures[] = {
        FailureWithin(shape.what, [&] { OleCheck(Db->ImportFile(File(package).Get())); }),
        FailureWithin(
            shape.what,
            [&] { OleCheck(NewServer()->GetFileInfo(File(package).Get(), nullptr, info.Out())); }),
    };
    for (const std::string& failure : failures)
      EXPECT_NE(failure.find(expected), std::string::npos) << shape.what << ": " << failure;
    if (shape.refusal) {
      // The same folders in a backup restore.
      const std::string backup = Crafted("db.gbk", prefix + ".gbk", folders);
      EXPECT_EQ(FailureWithin(shape.what, [&] { OleCheck(Db->Restore(File(backup).Get())); }),
                "(no failure)");
    }
    ComPtr<IDispatch> deepest;
    OleCheck(
        Db->FindFolder(BStr(Utf8ToUtf16(prefix + std::to_string(shape.deepest))).Get(), &deepest));
    ASSERT_TRUE(deepest) << shape.what;
    BStr fullName;
    EXPECT_EQ(
        FailureWithin(shape.what,
                      [&] { OleCheck(As<IDataFolder>(deepest.Get())->get_FullName(&fullName)); }),
        "(no failure)");
    EXPECT_EQ(std::count(fullName.View().begin(), fullName.View().end(), u'/'),
              shape.parent == "NULL" ? 0 : shape.count - 1)
        << shape.what;
  }
  ComPtr<IDispatch> unused;
  OleCheck(Db->Backup(File(Path("many.gbk")).Get(), &unused));
  EXPECT_EQ(FailureWithin("restore", [&] { OleCheck(Db->Restore(File(Path("many.gbk")).Get())); }),
            "(no failure)");
}

// A file that is not a resource database, or a damaged one, is refused at open and left byte
// for byte as it was, with the log and its index beside it: nothing is switched to WAL, upgraded
// or folded in before every check passed. The refusal keeps no lock on it.
TEST_F(StoreFiles, AForeignFileOpenedAsTheDatabaseIsLeftAsItWas) {
  const auto foreign = [&](const char* name, const std::vector<std::string>& statements) {
    const std::string file = Path(name);
    RunSql(file, statements);
    return file;
  };
  std::vector<std::pair<std::string, const char*>> files = {
      {foreign("columns.kdb", {"CREATE TABLE folders (id INTEGER PRIMARY KEY, title TEXT)",
                               "INSERT INTO folders VALUES (1, 'x')"}),
       "no resource database"},
      {foreign("views.kdb", {"CREATE TABLE t (x)",
                             "CREATE VIEW settings AS SELECT x AS name, x AS value FROM t"}),
       "no resource database"},
      {foreign("other.kdb", {"CREATE TABLE accounts (id INTEGER PRIMARY KEY, owner TEXT)",
                             "INSERT INTO accounts VALUES (1, 'a')"}),
       "no resource database"},
      // Resource databases (copies of a backup: a rollback journal) that are damaged.
      {Crafted("db.gbk", "computed.kdb", ComputedModuleData()), "no resource database"},
      // The same in WAL mode, without a log beside them, of the schema's first version, and with
      // the damage still in the log of a killed session.
      {Crafted("computed.kdb", "computed-wal.kdb", {"PRAGMA journal_mode=WAL"}),
       "no resource database"},
      {Crafted(
           "computed.kdb", "computed-first-version.kdb",
           {"PRAGMA journal_mode=WAL", "UPDATE settings SET value = '1' WHERE name = 'schema'"}),
       "no resource database"},
      {CraftedWithLog("db.gbk", "computed-log.kdb", ComputedModuleData()), "no resource database"},
      // The same log without its index, as a copy of the file and its log leaves it.
      {CraftedWithLog("db.gbk", "computed-log-alone.kdb", ComputedModuleData()),
       "no resource database"},
  };
  fs::remove(files.back().first + "-shm");
  const std::string damaged = Path("damaged.kdb");
  fs::copy_file(Path("db.gbk"), damaged);
  { std::ofstream(damaged, std::ios::in | std::ios::out | std::ios::binary).write("garbage!", 8); }
  files.emplace_back(damaged, "no resource database");
  // The pages of the folders and their indexes damaged, where nothing else is read.
  const std::string pages = Crafted("db.gbk", "damaged-folders.kdb", {});
  {
    const std::streamoff pageSize = ValueOf(pages, "PRAGMA page_size").toLongLong();
    const QStringList roots =
        ValueOf(pages,
                "SELECT group_concat(rootpage) FROM sqlite_master WHERE tbl_name = 'folders' AND "
                "rootpage > 0")
            .toString()
            .split(',');
    std::ofstream out(pages, std::ios::in | std::ios::out | std::ios::binary);
    for (const QString& root : roots)
      out.seekp((root.toLongLong() - 1) * pageSize).write("\xff", 1);
  }
  files.emplace_back(pages, "is damaged");
  std::ofstream(Path("text.kdb")) << "just some text, long enough to look like a file";
  files.emplace_back(Path("text.kdb"), "no resource database");
  // A sparse file of 2 GB that begins as an SQLite file.
  const std::string sparse = Path("sparse.kdb");
  fs::copy_file(Path("family.ksr"), sparse);
  fs::resize_file(sparse, std::uintmax_t(2) << 30);
  files.emplace_back(sparse, "is no");

  for (const auto& [file, why] : files) {
    const QByteArray digest = DigestWithCompanions(file);
    const std::string failure = FailureWithin(file, [&] { OpenStorageDatabase(file); });
    EXPECT_NE(failure.find(why), std::string::npos) << file << ": " << failure;
    EXPECT_EQ(DigestWithCompanions(file), digest) << file;
  }
  // The connection made for the check is gone: a good database put at that path opens at once.
  fs::copy_file(Path("db.gbk"), files.front().first, fs::copy_options::overwrite_existing);
  EXPECT_EQ(FailureWithin("reopen", [&] { OpenStorageDatabase(files.front().first)->Close(); }),
            "(no failure)");

  // A good database whose last changes are in such a log opens with them.
  const std::string logged =
      CraftedWithLog("db.gbk", "logged.kdb",
                     {"INSERT INTO folders (parent_id, name, folder_key, modified, exported)"
                      " VALUES (NULL, 'Logged', 'LOGGED', 0, 0)"});
  fs::remove(logged + "-shm");
  {
    const ComPtr<IDatabase> opened = OpenStorageDatabase(logged);
    ComPtr<IDispatch> folder;
    OleCheck(opened->FindFolder(BStr(u"LOGGED").Get(), &folder));
    EXPECT_TRUE(folder) << "the change in the log";
    OleCheck(opened->Close());
  }

  // A database whose folders form a loop (a damaged file) opens at once (its repair is asked for
  // in the concurrency tests).
  const std::string looped = Crafted("db.gbk", "looped.kdb", kLoop);
  EXPECT_EQ(FailureWithin("looped", [&] { OpenStorageDatabase(looped)->Close(); }), "(no failure)");
}

// A change cut off midway leaves a hot rollback journal beside a database that is not yet in WAL
// mode (or that another program writes). The database opens as it was before that change, and
// the journal goes. A file that is no resource database once the change is undone is refused and
// left as it was, its journal beside it.
TEST_F(StoreFiles, AChangeCutOffMidwayIsUndoneWhenTheFileIsADatabase) {
  const std::vector<std::string> change = {
      "UPDATE modules SET name = 'changed', data = zeroblob(300000)",
      "UPDATE folders SET name = 'changed'"};
  const std::string database = CraftedWithJournal("db.gbk", "cut-off.kdb", change);
  ASSERT_NE(Digest(database), Digest(Path("db.gbk"))) << "the change is in the file";
  EXPECT_EQ(FailureWithin("cut off", [&] { OpenStorageDatabase(database)->Close(); }),
            "(no failure)");
  EXPECT_FALSE(fs::exists(database + "-journal"));
  EXPECT_EQ(ValueOf(database, "SELECT COUNT(*) FROM modules WHERE name = 'changed'").toInt(), 0);
  EXPECT_EQ(ValueOf(database, "SELECT COUNT(*) FROM folders WHERE name = 'changed'").toInt(), 0);
  EXPECT_EQ(ValueOf(database, "PRAGMA integrity_check").toString(), "ok");
  for (const auto& entry : fs::directory_iterator(Path("")))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();

  RunSql(Path("foreign.kdb"), {"CREATE TABLE accounts (id INTEGER PRIMARY KEY, owner BLOB)",
                               "INSERT INTO accounts VALUES (1, zeroblob(300000))"});
  Crafted("db.gbk", "computed.kdb", ComputedModuleData());
  const std::string refused[][2] = {
      {CraftedWithJournal("foreign.kdb", "cut-off-foreign.kdb",
                          {"UPDATE accounts SET owner = zeroblob(200000)"}),
       "no resource database"},
      // A database that is damaged once the change is undone.
      {CraftedWithJournal("computed.kdb", "cut-off-computed.kdb",
                          {"UPDATE folders SET name = 'changed'",
                           "CREATE TABLE filler AS SELECT zeroblob(300000) AS x"}),
       "no resource database"},
  };
  for (const auto& [file, why] : refused) {
    const QByteArray digest = DigestWithCompanions(file) + Digest(file + "-journal");
    const std::string failure = FailureWithin(file, [&] { OpenStorageDatabase(file); });
    EXPECT_NE(failure.find(why), std::string::npos) << file << ": " << failure;
    EXPECT_EQ(DigestWithCompanions(file) + Digest(file + "-journal"), digest) << file;
  }
}

// A hot journal beside a database is never applied unseen, whoever's journal it is: a stale one
// of the same file put back after later commits, one of another resource database, one of a file
// that is no resource database, one beside an empty file. Either the database is refused, the
// message naming the journal, and both stay as they were; or the change is undone, the user is
// told so and where and how large the database as it was is kept, byte for byte, and the
// database passes SQLite's integrity check.
TEST_F(StoreFiles, AJournalThatIsNotTheFilesOwnIsNeverAppliedUnseen) {
  const std::vector<std::string> change = {
      "UPDATE modules SET name = 'changed', data = zeroblob(300000)",
      "UPDATE folders SET name = 'changed'"};
  // Journals of changes cut off midway: of this database, of another resource database, of a
  // file that is no resource database, of one of 2,000 folders.
  const std::string own = CraftedWithJournal("db.gbk", "own.kdb", change);
  RunSql(Crafted("db.gbk", "other.kdb", {}),
         {"INSERT INTO folders (parent_id, name, folder_key, modified, exported)"
          " VALUES (NULL, 'Other', 'OTHER', 0, 0)",
          "UPDATE modules SET data = zeroblob(200000), size = 200000"});
  const std::string other = CraftedWithJournal("other.kdb", "other-cut.kdb", change);
  RunSql(Path("foreign.kdb"), {"CREATE TABLE t (id INTEGER PRIMARY KEY, x BLOB)",
                               "INSERT INTO t VALUES (1, zeroblob(300000))"});
  const std::string foreign =
      CraftedWithJournal("foreign.kdb", "foreign-cut.kdb", {"UPDATE t SET x = zeroblob(200000)"});
  RunSql(Crafted("db.gbk", "many.kdb", {}),
         {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
          " INSERT INTO folders (parent_id, name, folder_key, modified, exported)"
          " SELECT NULL, 'Many', 'M' || i, 0, 0 FROM n"});
  const std::string many =
      CraftedWithJournal("many.kdb", "many-cut.kdb", {"UPDATE folders SET name = 'changed'"});
  // Each database beside a journal that is not its own.
  const auto beside = [&](const char* name, const std::string& database,
                          const std::string& journal) {
    const std::string file = Path(name);
    fs::create_directory(file + ".folder");
    const std::string placed = file + ".folder/resources.kdb";
    fs::copy_file(database, placed);
    fs::copy_file(journal + "-journal", placed + "-journal");
    return placed;
  };
  const std::string later =
      Crafted("db.gbk", "later.kdb",
              {"INSERT INTO folders (parent_id, name, folder_key, modified, exported)"
               " VALUES (NULL, 'Later', 'LATER', 0, 0)"});
  std::ofstream(Path("empty.kdb")).close();
  const struct {
    const char* what;
    std::string database;
  } cases[] = {
      {"a stale journal put back after later commits", beside("stale", later, own)},
      {"another resource database's journal", beside("other", Path("db.gbk"), other)},
      {"a journal of a file that is no resource database",
       beside("foreign", Path("db.gbk"), foreign)},
      {"a journal of 2,000 folders beside an empty file", beside("empty", Path("empty.kdb"), many)},
  };
  for (const auto& c : cases) {
    const std::string journal = c.database + "-journal";
    const QByteArray database = ContentOf(c.database), itsJournal = ContentOf(journal);
    const std::vector<std::string> names = NamesIn(fs::path(c.database).parent_path());
    const ComPtr<TToldClient> client = MakeComObject<TToldClient>();
    std::string failure;
    ComPtr<IDatabase> db;
    FailureWithin(c.what, [&] { db = OpenTelling(c.database, client.Get(), failure); });
    if (!db) {
      EXPECT_NE(failure.find("\"" + journal + "\""), std::string::npos)
          << c.what << ": " << failure;
      EXPECT_EQ(failure.find("The file \"" + c.database + "\" is no resource database"),
                std::string::npos)
          << c.what << ": " << failure;
      EXPECT_EQ(ContentOf(c.database), database) << c.what;
      EXPECT_EQ(ContentOf(journal), itsJournal) << c.what;
      EXPECT_EQ(NamesIn(fs::path(c.database).parent_path()), names) << c.what;
      continue;
    }
    OleCheck(db->Close());
    const std::string told = client->Told.empty() ? std::string() : client->Told[0];
    const std::size_t quote = told.find("\"" + c.database + ".before-undo-");
    if (client->Told.size() != 1 || quote == std::string::npos) {
      ADD_FAILURE() << c.what << ": opened, the change undone unseen; told: " << told;
      continue;
    }
    const std::string kept = told.substr(quote + 1, told.find('"', quote + 1) - quote - 1);
    EXPECT_NE(
        told.find("\"" + kept + "\" (" + std::to_string(fs::file_size(kept) / 100000 / 10) + "."),
        std::string::npos)
        << "where and how large: " << told;
    EXPECT_EQ(ContentOf(kept), database) << c.what;
    EXPECT_FALSE(fs::exists(journal)) << c.what;
    EXPECT_EQ(ValueOf(c.database, "PRAGMA integrity_check").toString(), "ok") << c.what;
  }
}

// A process whose files may not grow beyond a bound below the size of a database meets the files
// a killed program leaves beside it. A log left without its index is read where it lies, nothing
// copied: the database opens with the log's last change. A change cut off midway, which there is
// no room to undo, is refused naming the database and the room needed; the database, its journal
// and its folder stay as they were.
TEST_F(StoreFiles, WithoutRoomALogIsReadInPlaceAndAnUndoIsRefusedNamingTheRoom) {
  Crafted(
      "db.gbk", "big.kdb",
      {"INSERT INTO modules (folder_id, name, kind, module_key, size, crc, created, modified,"
       " data) SELECT MIN(id), 'big', 0, '', 3000000, 0, 0, 0, zeroblob(3000000) FROM folders"});
  const std::string logged =
      CraftedWithLog("big.kdb", "logged.kdb",
                     {"INSERT INTO folders (parent_id, name, folder_key, modified, exported)"
                      " VALUES (NULL, 'Logged', 'LOGGED', 0, 0)"});
  fs::remove(logged + "-shm");
  const std::string cut =
      CraftedWithJournal("big.kdb", "cut.kdb",
                         {"UPDATE modules SET name = 'changed', data = zeroblob(300000)",
                          "UPDATE folders SET name = 'changed'"});
  ComPtr<IDatabase> session;
  TChildSteps bounded({[&] {
                         static const TFileSizeBound bound(1 << 20);
                         return FailureOf([&] {
                           session = OpenStorageDatabase(logged);
                           ComPtr<IDispatch> folder;
                           OleCheck(session->FindFolder(BStr(u"LOGGED").Get(), &folder));
                           if (!folder) throw std::runtime_error("the log's change is missing");
                         });
                       },
                       [&] { return FailureOf([&] { OpenStorageDatabase(cut); }); }});
  EXPECT_EQ(bounded.Next(), "(no failure)");
  const QByteArray before = DigestWithCompanions(cut) + Digest(cut + "-journal");
  const std::vector<std::string> names = NamesIn(Path(""));
  const std::string refusal = bounded.Next();
  for (const std::string& part :
       {"\"" + cut + "\"", std::string("cut off midway"),
        " MB free in the folder \"" + fs::path(cut).parent_path().string() + "\""})
    EXPECT_NE(refusal.find(part), std::string::npos) << refusal;
  EXPECT_EQ(refusal.find(".tmp"), std::string::npos) << refusal;
  EXPECT_EQ(DigestWithCompanions(cut) + Digest(cut + "-journal"), before);
  EXPECT_EQ(NamesIn(Path("")), names);
}

// What lies beside a database, package or backup under the names of SQLite's journal, log and
// log index and is no regular file (a FIFO, a link to a device or to nothing, a folder), and a
// journal of a change cut off midway beside a package or backup: each is refused at once, the
// message naming it, and nothing is made or changed beside the file.
TEST_F(StoreFiles, WhatLiesBesideAFileUnderSqlitesNamesIsNamedWhenRefused) {
  Crafted("db.gbk", "wal.kdb", {"PRAGMA journal_mode=WAL"});
  OleVariant info;
  const struct {
    const char* what;
    const char* source;
    std::function<void(const std::string&)> read;
  } readers[] = {
      {"open", "wal.kdb", [](const std::string& file) { OpenStorageDatabase(file)->Close(); }},
      {"import", "family.ksr",
       [&](const std::string& file) { OleCheck(Db->ImportFile(File(file).Get())); }},
      {"package information", "family.ksr",
       [&](const std::string& file) {
         OleCheck(NewServer()->GetFileInfo(File(file).Get(), nullptr, info.Out()));
       }},
      {"restore", "db.gbk",
       [&](const std::string& file) { OleCheck(Db->Restore(File(file).Get())); }},
  };
  const struct {
    const char* what;
    const char* companion;
    std::function<void(const std::string&)> make;
  } besides[] = {
      {"a FIFO", "-journal", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }},
      {"a FIFO", "-wal", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }},
      {"a FIFO", "-shm", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }},
      {"a link to a device", "-journal",
       [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
      {"a link to nothing", "-journal",
       [](const std::string& path) { fs::create_symlink(path + ".missing", path); }},
      {"a folder", "-wal", [](const std::string& path) { fs::create_directory(path); }},
  };
  const std::string before = Counts();
  int serial = 0;
  for (const auto& beside : besides)
    for (const auto& reader : readers) {
      const std::string what =
          std::string(reader.what) + " beside " + beside.what + " as " + beside.companion;
      const std::string folder = Path(("beside-" + std::to_string(++serial)).c_str());
      fs::create_directory(folder);
      const std::string file = folder + "/" + reader.source;
      fs::copy_file(Path(reader.source), file);
      beside.make(file + beside.companion);
      const std::vector<std::string> names = NamesIn(folder);
      const QByteArray content = ContentOf(file);
      const std::string failure = FailureWithin(what, [&] { reader.read(file); });
      EXPECT_NE(failure.find("\"" + file + beside.companion + "\""), std::string::npos)
          << what << ": " << failure;
      EXPECT_EQ(NamesIn(folder), names) << what;
      EXPECT_EQ(ContentOf(file), content) << what;
    }
  // A package or backup never has a change undone: its journal is named.
  for (const auto& reader : readers) {
    if (std::string(reader.source) == "wal.kdb") continue;
    const std::string file =
        CraftedWithJournal(reader.source, std::string("stray-") + reader.what,
                           {"UPDATE modules SET name = 'changed', data = zeroblob(300000)"});
    const QByteArray content = ContentOf(file), journal = ContentOf(file + "-journal");
    const std::string failure = FailureWithin(reader.what, [&] { reader.read(file); });
    EXPECT_NE(failure.find("\"" + file + "-journal\""), std::string::npos)
        << reader.what << ": " << failure;
    EXPECT_EQ(ContentOf(file), content) << reader.what;
    EXPECT_EQ(ContentOf(file + "-journal"), journal) << reader.what;
  }
  EXPECT_EQ(Counts(), before);
}

// A backup or export never replaces a file that a reader would not read as written: one beside
// which a killed session left its log, one with a stale journal beside it, one that a session
// holds (of another process, of another program reading it in rollback mode, of this process).
// Each is refused naming what stands in the way, the file and what lies beside it stay as they
// were, and nothing is left beside them. Once the log is folded in, the backup is written there
// and restores whole.
TEST_F(StoreFiles, ABackupOrExportNeverReplacesAFileInUseOrWithItsCompanionsBeside) {
  const std::string killed = Path("killed.kdb"), held = Path("held.kdb"), read = Path("read.kdb"),
                    mine = Path("mine.kdb");
  const auto sessionOn = [](const std::string& file, ComPtr<IDatabase>& db) {
    return [&db, file] {
      return FailureOf([&] {
        db = OpenStorageDatabase(file);
        NewTopFolder<IDataFolder>(*db.Get(), u"Saved", u"SAVED");
      });
    };
  };
  ComPtr<IDatabase> killedSession, heldSession;
  {
    TChildSteps killing({sessionOn(killed, killedSession)});
    ASSERT_EQ(killing.Next(), "(no failure)");
  }
  TChildSteps holding({sessionOn(held, heldSession)});
  ASSERT_EQ(holding.Next(), "(no failure)");
  fs::copy_file(Path("db.gbk"), read);
  // A statement of another program's session, stopped after its first row, in rollback mode.
  std::optional<QSqlQuery> statement;
  TChildSteps reading({[&] {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "reader");
    db.setDatabaseName(QString::fromStdString(read));
    if (!db.open()) return db.lastError().text().toStdString();
    statement.emplace(db);
    return statement->exec("SELECT name FROM modules") && statement->next()
               ? std::string("reading")
               : statement->lastError().text().toStdString();
  }});
  ASSERT_EQ(reading.Next(), "reading");
  const ComPtr<IDatabase> ownSession = OpenStorageDatabase(mine);
  const std::string journal =
      CraftedWithJournal("db.gbk", "stale-journal.kdb",
                         {"UPDATE modules SET name = 'changed', data = zeroblob(300000)"});
  const struct {
    const char* what;
    std::string file;
    std::string named;
  } cases[] = {
      {"a killed session's log beside it", killed, "\"" + killed + "-wal\""},
      {"a session of another process", held, "\"" + held + "-wal\""},
      {"another program reading it", read, "\"" + read + "\" is in use as a database"},
      {"a session of this process", mine, "\"" + mine + "-wal\""},
      {"a stale journal beside it", journal, "\"" + journal + "-journal\""},
  };
  const ComPtr<IDataFolder> family = Family;
  const std::function<void(const std::string&)> writers[] = {
      [&](const std::string& file) {
        ComPtr<IDispatch> unused;
        OleCheck(Db->Backup(File(file).Get(), &unused));
      },
      [&](const std::string& file) {
        OleCheck(Db->ExportFolders(OleVariant::ArrayOf({OleVariant(IdOf(*family.Get()))}),
                                   File(file).Get()));
      },
  };
  for (const auto& c : cases)
    for (const auto& write : writers) {
      const QByteArray before = DigestWithCompanions(c.file) + Digest(c.file + "-journal");
      const std::vector<std::string> names = NamesIn(Path(""));
      const std::string failure = FailureWithin(c.what, [&] { write(c.file); });
      EXPECT_NE(failure.find(c.named), std::string::npos) << c.what << ": " << failure;
      EXPECT_EQ(DigestWithCompanions(c.file) + Digest(c.file + "-journal"), before) << c.what;
      EXPECT_EQ(NamesIn(Path("")), names) << c.what;
    }
  OpenStorageDatabase(killed)->Close();
  const std::string counts = Counts();
  writers[0](killed);
  OleCheck(Db->Restore(File(killed).Get()));
  EXPECT_EQ(Counts(), counts);
}

// An empty journal beside a backup's target holds nothing SQLite would read: the backup is
// written and restores whole. A log that a killed session left beside its database is refused
// with the way to clear it: opening that database once, after which the backup is written.
TEST_F(StoreFiles, ABackupBesideAnEmptyJournalIsWrittenAndAKilledSessionsLogSaysHowItClears) {
  const std::string emptied = Path("emptied.gbk"), killed = Path("killed.kdb");
  fs::copy_file(Path("db.gbk"), emptied);
  std::ofstream(emptied + "-journal").flush();
  {
    ComPtr<IDatabase> session;  // the child's, open when its process is killed
    TChildSteps killing({[&] {
      return FailureOf([&] {
        session = OpenStorageDatabase(killed);
        NewTopFolder<IDataFolder>(*session.Get(), u"Saved", u"SAVED");
      });
    }});
    ASSERT_EQ(killing.Next(), "(no failure)");
  }
  ASSERT_TRUE(fs::exists(killed + "-wal"));
  const auto backUp = [&](const std::string& file) {
    return FailureWithin(file.c_str(), [&] {
      ComPtr<IDispatch> unused;
      OleCheck(Db->Backup(File(file).Get(), &unused));
    });
  };
  const std::string counts = Counts();
  EXPECT_EQ(backUp(emptied), "(no failure)");
  OleCheck(Db->Restore(File(emptied).Get()));
  EXPECT_EQ(Counts(), counts);

  const std::string refusal = backUp(killed);
  EXPECT_NE(refusal.find("\"" + killed + "-wal\" lies beside it"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("Opening \"" + killed +
                         "\" once as the database in this program takes "
                         "in what it holds and clears it"),
            std::string::npos)
      << refusal;
  OpenStorageDatabase(killed)->Close();
  EXPECT_EQ(backUp(killed), "(no failure)");
  OleCheck(Db->Restore(File(killed).Get()));
  EXPECT_EQ(Counts(), counts);
}

// The names of the top folders of the database in `file`, opened by a session of this process.
std::string TopFolderNames(const std::string& file) {
  const ComPtr<IDatabase> db = OpenStorageDatabase(file);
  ComPtr<IDispatch> root, children;
  OleCheck(db->get_RootFolder(&root));
  OleCheck(As<IDataFolder>(root.Get())->get_ChildFolders(&children));
  std::string names = ItemNames(children.Get());
  OleCheck(db->Close());
  return names;
}

// A session's database file renamed by another program while open: the session's next save is
// refused naming both names, and nothing saved before is lost, whether the session's process is
// killed then or closes the file while another program holds it under its new name. Another
// process opening the new name finds every save reported done.
TEST_F(StoreFiles, ADatabaseRenamedWhileOpenRefusesItsSavesAndLosesNoneSavedBefore) {
  const struct {
    const char* what;
    bool saveAfter, killed;
  } cases[] = {{"saved after, killed", true, true},
               {"saved after, closed", true, false},
               {"closed", false, false}};
  for (const auto& c : cases) {
    const std::string file = Path(c.what) + ".kdb", renamed = file + ".renamed";
    ComPtr<IDatabase> session;
    std::vector<std::function<std::string()>> steps = {[&] {
      return FailureOf([&] {
        session = OpenStorageDatabase(file);
        NewTopFolder<IDataFolder>(*session.Get(), u"Before", u"BEFORE");
      });
    }};
    if (c.saveAfter)
      steps.push_back([&] {
        return FailureOf([&] { NewTopFolder<IDataFolder>(*session.Get(), u"After", u"AFTER"); });
      });
    if (!c.killed) steps.push_back([&] { return FailureOf([&] { OleCheck(session->Close()); }); });
    std::optional<TChildSteps> sessionProcess(std::in_place, steps);
    ASSERT_EQ(sessionProcess->Next(), "(no failure)") << c.what;
    fs::rename(file, renamed);
    // Another program's session of the file under its new name, reading.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(renamed.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN; SELECT COUNT(*) FROM folders", nullptr, nullptr, nullptr),
              SQLITE_OK);
    if (c.saveAfter) {
      const std::string refusal = sessionProcess->Next();
      EXPECT_NE(refusal.find("The database \"" + file + "\" is no longer the file"),
                std::string::npos)
          << refusal;
      EXPECT_NE(refusal.find("renamed it \"" + renamed + "\""), std::string::npos) << refusal;
      EXPECT_NE(refusal.find("This change was not saved"), std::string::npos) << refusal;
    }
    if (!c.killed) {
      EXPECT_EQ(sessionProcess->Next(), "(no failure)") << c.what << ": the close";
    }
    sessionProcess.reset();
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    TProcessesAtOnce reader(1, false, Path("report"), [&](int, std::ostream& report) {
      report << FailureOf([&] { report << TopFolderNames(renamed) << ' '; }) << '\n';
    });
    const std::vector<std::string> found = reader.Run()[0];
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0], "Before (no failure)") << c.what;
  }
}

// A new user's database gets its folder, for the user alone; a database that cannot be
// opened is named with the system's reason and an error result that is no "Catastrophic
// failure".
TEST_F(StoreFiles, ANewUsersDatabaseGetsAPrivateFolder) {
  const std::string file = Path("new/user/share/Resources.kdb");
  OpenStorageDatabase(file)->Close();
  struct stat status {};
  ASSERT_EQ(::stat(Path("new/user/share").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(Path("new/user").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  std::ofstream(Path("plain-file")) << "x";
  const std::string below = Path("plain-file/Resources.kdb");
  ComPtr<IDatabase> db;
  OleCheck(NewServer()->OpenDatabase(BStr(u"Unopenable").Get(), &db));
  ComPtr<IDispatch> settings;
  OleCheck(db->get_Settings(&settings));
  OleCheck(As<IDatabaseSettings>(settings.Get())->put_DatabaseFile(File(below).Get()));
  const HRESULT opened = db->Open();
  EXPECT_EQ(opened, E_FAIL);
  const std::string message = MessageOf(opened);
  EXPECT_NE(message.find(Path("plain-file")), std::string::npos) << message;
  EXPECT_NE(message.find("Not a directory"), std::string::npos) << message;
}

// A folder the user may not write, the databases in it writable (as a copy out of another user's
// folder leaves them): an open that makes the log's index beside a database, the undo of a change
// cut off midway, and a backup into that folder each fail naming the folder and the system's
// reason, and change nothing there. The user is another process's.
TEST_F(StoreFiles, AFolderTheUserMayNotWriteIsNamed) {
  const std::string locked = Path("locked"), free = Path("free");
  fs::create_directory(locked);
  fs::create_directory(free);
  const std::string logged = locked + "/logged.kdb", cut = locked + "/cut.kdb";
  const std::string wal = CraftedWithLog("db.gbk", "logged.kdb", {"UPDATE folders SET name = 'x'"});
  for (const char* companion : {"", "-wal"}) fs::rename(wal + companion, logged + companion);
  const std::string crafted = CraftedWithJournal(
      "db.gbk", "cut.kdb", {"UPDATE modules SET name = 'changed', data = zeroblob(300000)"});
  for (const char* companion : {"", "-journal"}) fs::rename(crafted + companion, cut + companion);
  for (const std::string& file : {logged, logged + "-wal", cut, cut + "-journal"})
    fs::permissions(file, fs::perms::all & ~fs::perms::others_exec & ~fs::perms::group_exec &
                              ~fs::perms::owner_exec);
  fs::permissions(locked, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(free, fs::perms::all);
  fs::permissions(Path(""), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  const std::vector<std::string> names = NamesIn(locked);
  ComPtr<IDatabase> own;
  TChildSteps user({[&] {
                      static const TFileRightsOfNobody rights;
                      return rights.Held() ? std::string("nobody") : std::string("root");
                    },
                    [&] { return FailureOf([&] { OpenStorageDatabase(logged); }); },
                    [&] { return FailureOf([&] { OpenStorageDatabase(cut); }); },
                    [&] {
                      return FailureOf([&] {
                        own = OpenStorageDatabase(free + "/own.kdb");
                        ComPtr<IDispatch> unused;
                        OleCheck(own->Backup(File(locked + "/new.gbk").Get(), &unused));
                      });
                    }});
  ASSERT_EQ(user.Next(), "nobody");
  for (const char* what : {"an open that makes the log's index", "an undo", "a backup"}) {
    const std::string failure = user.Next();
    EXPECT_NE(failure.find("folder \"" + locked + "\""), std::string::npos)
        << what << ": " << failure;
    EXPECT_NE(failure.find(std::strerror(EACCES)), std::string::npos) << what << ": " << failure;
  }
  EXPECT_EQ(NamesIn(locked), names);
}

// What the store writes for a while lies beside its target as "<target>.<uuid>.tmp" (and SQLite's
// files beside that). An open removes those a killed undo of its database or a killed backup into
// its backup folder left, and a backup those a killed backup into the same file left; no
// other file, however it is named, and none whose writer, another process, still holds it (nor
// SQLite's files beside that).
TEST_F(StoreFiles, OpensAndBackupsRemoveOnlyWhatTheStoreLeftForThatFile) {
  fs::create_directories(Path("beside/backups"));
  const std::string cut = Path("beside/cut.kdb"),
                    crafted = CraftedWithJournal(
                        "db.gbk", "cut.kdb",
                        {"UPDATE modules SET name = 'changed', data = zeroblob(300000)"});
  for (const char* companion : {"", "-journal"}) fs::rename(crafted + companion, cut + companion);
  const std::string backups = Path("beside/backups");
  const auto at = [&](const std::string& name) { return Path(("beside/" + name).c_str()); };
  const std::string hex = "0123456789abcdef0123456789abcdef",
                    other = "fedcba9876543210fedcba9876543210";
  const std::vector<std::string> theirs = {
      at("report." + hex + ".tmp"), at("photo.jpg." + other + ".tmp-journal"),
      at("cut.kdb.old." + hex + ".tmp"), backups + "/notes.txt." + hex + ".tmp",
      at("next.gbk." + hex + ".tmp")};
  const std::vector<std::string> left = {at("cut.kdb." + hex + ".tmp"),
                                         at("cut.kdb." + hex + ".tmp-journal"),
                                         at("cut.kdb.00112233445566778899aabbccddeeff.tmp-shm"),
                                         backups + "/Default_2024-01-31.gbk." + hex + ".tmp",
                                         backups + "/kept.gbk." + hex + ".tmp",
                                         Path(("next.gbk." + hex + ".tmp").c_str()),
                                         Path(("next.gbk." + hex + ".tmp-journal").c_str())};
  for (const std::string& file : theirs) std::ofstream(file) << "a file of the user's";
  for (const std::string& file : left) std::ofstream(file) << "left by a killed writer";
  const std::string working = at("cut.kdb." + other + ".tmp");
  for (const char* companion : {"", "-wal"}) std::ofstream(working + companion) << "being written";
  TChildSteps writer({[&] {
    const int file = ::open(working.c_str(), O_RDONLY | O_CLOEXEC);
    return ::flock(file, LOCK_EX) == 0 ? std::string("writing") : std::string("not");
  }});
  ASSERT_EQ(writer.Next(), "writing");
  ComPtr<IDatabase> db;
  OleCheck(NewServer()->OpenDatabase(BStr(u"Default").Get(), &db));
  ComPtr<IDispatch> settings;
  OleCheck(db->get_Settings(&settings));
  OleCheck(As<IDatabaseSettings>(settings.Get())->put_DatabaseFile(File(cut).Get()));
  OleCheck(As<IDatabaseSettings>(settings.Get())->put_BackupFolder(File(backups).Get()));
  OleCheck(db->Open());
  ComPtr<IDispatch> unused;
  OleCheck(db->Backup(File(Path("next.gbk")).Get(), &unused));
  OleCheck(db->Close());
  for (const std::string& file : theirs) EXPECT_TRUE(fs::exists(file)) << file;
  for (const char* companion : {"", "-wal"}) EXPECT_TRUE(fs::exists(working + companion));
  for (const std::string& file : left) EXPECT_FALSE(fs::exists(file)) << file;
}

// The address of a PostgreSQL database is read one way where it is kept and where it is
// opened: trimmed, either scheme, no user or password in any form, the database named; an empty
// host is libpq's local server (PGHOST or the default socket).
TEST(StoreAddress, PostgresAddressesAreReadStrictly) {
  const struct {
    const char16_t* address;
    const char* refusal;  // nullptr: kept
  } cases[] = {
      {u"postgresql://db.lab/resources", nullptr},
      {u"  postgres://db.lab:5433/resources ", nullptr},
      {u"postgresql://%2Ftmp%2Fsocket/test", nullptr},
      {u"postgresql://[::1]:5432/resources", nullptr},
      {u"postgresql://user:secret@db.lab/resources", "must not name a user or password"},
      {u"postgres://user:secret@db.lab/resources", "must not name a user or password"},
      {u" postgresql://user:secret@db.lab/resources", "must not name a user or password"},
      {u"postgresql:/user:secret@db.lab/resources", "must not name a user or password"},
      {u"postgresql:user:secret@db.lab/resources", "must not name a user or password"},
      {u"postgresql://@db.lab/resources", "must not name a user or password"},
      {u"postgresql://db.lab%40x/resources", "must not name a user or password"},
      {u"postgresql:///resources", nullptr},
      {u"postgresql://:5433/resources", nullptr},
      {u"postgresql://user@/resources", "must not name a user or password"},
      {u"postgresql://:secret@/resources", "must not name a user or password"},
      {u"postgresql://db.lab", "no database is named"},
      {u"postgresql://db.lab/", "no database is named"},
      {u"postgresql://db.lab:99999/resources", "no number from 1 to 65535"},
      {u"postgresql://db.lab/resources?sslmode=disable", "holds parameters"},
      {u"postgresql:db.lab/resources", "must follow the scheme"},
  };
  ComPtr<IDatabase> db;
  OleCheck(NewServer()->OpenDatabase(BStr(u"Addresses").Get(), &db));
  ComPtr<IDispatch> settings;
  OleCheck(db->get_Settings(&settings));
  for (const auto& c : cases) {
    const std::string failure = FailureOf([&] {
      OleCheck(As<IDatabaseSettings>(settings.Get())->put_DatabaseFile(BStr(c.address).Get()));
    });
    if (c.refusal)
      EXPECT_NE(failure.find(c.refusal), std::string::npos)
          << Utf16ToUtf8(c.address) << ": " << failure;
    else
      EXPECT_EQ(failure, "(no failure)") << Utf16ToUtf8(c.address);
  }
}

// An environment variable set (or, with nullptr, unset) while the object lives.
class TEnvironmentVariable {
 public:
  TEnvironmentVariable(const char* name, const char* value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~TEnvironmentVariable() {
    if (FOld)
      setenv(FName, FOld->c_str(), 1);
    else
      unsetenv(FName);
  }
  TEnvironmentVariable(const TEnvironmentVariable&) = delete;
  TEnvironmentVariable& operator=(const TEnvironmentVariable&) = delete;

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

// An address without a host, with PGHOST unset, leaves the host to libpq, which tries its default
// socket: a server it cannot reach there is named by that socket's folder, the one libpq's own
// reason names (a port where no server listens).
TEST(StoreAddress, AServerLeftToLibpqIsNamedByWhatItTried) {
  const TEnvironmentVariable host("PGHOST", nullptr), hostAddress("PGHOSTADDR", nullptr),
      port("PGPORT", "1");
  ComPtr<IDatabase> db;
  OleCheck(NewServer()->OpenDatabase(BStr(u"Local").Get(), &db));
  ComPtr<IDispatch> settings;
  OleCheck(db->get_Settings(&settings));
  OleCheck(As<IDatabaseSettings>(settings.Get())
               ->put_DatabaseFile(BStr(u"postgresql:///nowhere").Get()));
  const std::string message = MessageOf(db->Open());
  const std::string socket = "on socket \"";
  const std::size_t at = message.find(socket);
  ASSERT_NE(at, std::string::npos) << message;
  const std::string folder =
      message.substr(at + socket.size(), message.find("/.s.PGSQL.1", at) - at - socket.size());
  EXPECT_NE(message.find("The PostgreSQL server \"" + folder +
                         "\" (database \"nowhere\") cannot be reached"),
            std::string::npos)
      << message;
}

// A database that does not exist on a server that answers is named as such: the server was
// reached. One whose server does not answer is named as a server that cannot be reached.
TEST(StoreAddress, ADatabaseMissingOnAServerThatAnswersIsNamedSo) {
  REQUIRE_PRIVATE_POSTGRES(StorePostgres());
  const std::string socket = qEnvironmentVariable("PGHOST").toStdString();
  const std::string missing[] = {
      "postgresql:///nonexist",
      "postgresql://" + QUrl::toPercentEncoding(QString::fromStdString(socket)).toStdString() +
          "/nonexist"};
  for (const std::string& address : missing) {
    ComPtr<IDatabase> db;
    OleCheck(NewServer()->OpenDatabase(BStr(u"Missing").Get(), &db));
    ComPtr<IDispatch> settings;
    OleCheck(db->get_Settings(&settings));
    OleCheck(
        As<IDatabaseSettings>(settings.Get())->put_DatabaseFile(BStr(Utf8ToUtf16(address)).Get()));
    const std::string message = MessageOf(db->Open());
    EXPECT_NE(message.find("database \"nonexist\" does not exist"), std::string::npos)
        << address << ": " << message;
    EXPECT_NE(message.find("\"" + socket + "\" was reached"), std::string::npos)
        << address << ": " << message;
    EXPECT_EQ(message.find("cannot be reached"), std::string::npos) << address << ": " << message;
  }
}

}  // namespace store_files
