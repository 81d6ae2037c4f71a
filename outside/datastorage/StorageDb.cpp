#include "outside/datastorage/StorageDb.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <QVarLengthArray>
#include <QVariant>

#include <fcntl.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>

#include "common/DatabaseSearch.h"
#include "common/ssCrcProcs.h"
#include "outside/datastorage/StorageDbConnections.h"
#include "outside/datastorage/StorageDbRows.h"
#include "outside/datastorage/StorageDbSchema.h"
#include "outside/datastorage/StorageDbSearch.h"
#include "outside/datastorage/StorageDbValues.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/FileIo.h"

using namespace storagedb;

namespace {

// A PostgreSQL server that does not answer fails the connection after this many seconds.
constexpr int kConnectTimeoutSeconds = 10;
// A number of the calling thread that no later thread gets again (a thread id may be reused).
std::uint64_t ThreadSerial() {
  static std::atomic<std::uint64_t> counter{0};
  thread_local const std::uint64_t serial = ++counter;
  return serial;
}

// The database connections a worker thread opened: a connection belongs to its thread, so they
// are dropped on that thread when it ends. The main thread's go with their database.
class TThreadConnections {
 public:
  ~TThreadConnections() {
    const TStoreWork work;
    for (const QString& name : FNames) QSqlDatabase::removeDatabase(name);
  }
  static void Note(const QString& name) {
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread())
      Own().FNames.push_back(name);
  }

 private:
  static TThreadConnections& Own() {
    thread_local TThreadConnections connections;
    return connections;
  }
  std::vector<QString> FNames;
};

// Replaces `target` by `temporary` in one step.
void RenameOver(const QString& temporary, const QString& target) {
  if (std::rename(QFile::encodeName(temporary).constData(),
                  QFile::encodeName(target).constData()) != 0)
    Fail(QStringLiteral("Cannot write %1: %2").arg(QuoteFile(target), SystemReason(errno)));
}

constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};

void RemoveWithCompanions(const QString& file) {
  QFile::remove(file);
  for (const char* companion : kCompanions) QFile::remove(file + QLatin1String(companion));
}

// A backup or package being written: "<file>.<uuid>.tmp" beside its target, locked (flock)
// while it is written, so that a later cleaner removes only what a killed writer left. It is
// renamed over the target when whole and removed, with SQLite's journal files, otherwise.
class TTemporaryTarget {
 public:
  explicit TTemporaryTarget(const QString& file)
      : FTarget(file),
        FName(file + QStringLiteral(".%1.tmp").arg(QUuid::createUuid().toString(QUuid::Id128))) {
    TStorageDb::RemoveStaleTemporaries(QFileInfo(file).absolutePath());
    FLock = TFileDescriptor(
        ::open(QFile::encodeName(FName).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!FLock.Valid())
      Fail(QStringLiteral("Cannot write %1: %2").arg(QuoteFile(file), SystemReason(errno)));
    ::flock(FLock.Get(), LOCK_EX);
  }
  // Removed while still locked: the lock goes with the descriptor after that.
  ~TTemporaryTarget() {
    if (!FDone) RemoveWithCompanions(FName);
  }
  TTemporaryTarget(const TTemporaryTarget&) = delete;
  TTemporaryTarget& operator=(const TTemporaryTarget&) = delete;

  const QString& Name() const { return FName; }
  // Lets the disk take what is written so far while the rest is still being made, so that the
  // final fsync has less left to wait for. Only a hint: Finish reports what the disk refused.
  void StartWriteback() const { ::sync_file_range(FLock.Get(), 0, 0, SYNC_FILE_RANGE_WRITE); }
  void Finish() {
    // A disk that fills up may refuse the data only now; the target then stays as it was.
    if (::fsync(FLock.Get()) != 0)
      Fail(QStringLiteral("Cannot write %1: %2").arg(QuoteFile(FTarget), SystemReason(errno)));
    for (const char* companion : kCompanions) QFile::remove(FName + QLatin1String(companion));
    RenameOver(FName, FTarget);
    FDone = true;
  }

 private:
  QString FTarget;
  QString FName;
  TFileDescriptor FLock;
  bool FDone = false;
};

// Copies the rows of one table; `where` restricts them (with its bound values).
// `selected` reads other expressions into the same columns.
void CopyRows(const QSqlDatabase& from, const QSqlDatabase& to, const TTableColumns& table,
              const QString& where = {}, const QVariantList& bound = {},
              const char* selected = nullptr) {
  Q_ASSERT(InTransaction(to));
  const int columns = QString::fromLatin1(table.Columns).count(QLatin1Char(',')) + 1;
  TQuery source(from, QStringLiteral("SELECT %1 FROM %2 %3")
                          .arg(QLatin1String(selected ? selected : table.Columns),
                               QLatin1String(table.Table), where));
  for (const QVariant& value : bound) source.Bind(value);
  source.Run();
  QStringList marks;
  for (int i = 0; i < columns; ++i) marks << QStringLiteral("?");
  TQuery insert(to, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                        .arg(table.Table, table.Columns, marks.join(QLatin1Char(','))));
  while (source.Next()) {
    for (int i = 0; i < columns; ++i) insert.Bind(source.Value(i));
    insert.Run();
  }
}

// Runs `sql` (its "%1" the list of bound ids) for the ids, a bounded number of them per statement.
void ForIds(const QSqlDatabase& db, const QString& sql, const std::vector<std::int64_t>& ids) {
  constexpr std::size_t kPerStatement = 500;
  for (std::size_t at = 0; at < ids.size(); at += kPerStatement) {
    const std::size_t count = std::min(kPerStatement, ids.size() - at);
    QStringList marks;
    for (std::size_t i = 0; i < count; ++i) marks << QStringLiteral("?");
    TQuery query(db, sql.arg(marks.join(QLatin1Char(','))));
    for (std::size_t i = 0; i < count; ++i) query.Bind(qlonglong(ids[at + i]));
    query.Run();
  }
}

bool SameProfile(const std::vector<TProfileEntry>& a, const std::vector<TProfileEntry>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const TProfileEntry& x, const TProfileEntry& y) {
                      return x.Name == y.Name && x.Value.vt == y.Value.vt && x.Value == y.Value;
                    });
}

}  // namespace

double OleNow() { return OleFrom(QDateTime::currentDateTime()); }

void CheckDatabaseAddress(const QString& databaseFile) { ParseDatabaseAddress(databaseFile); }

void CheckStoredText(const QString& text, const char* what) {
  if (text.contains(QChar(0)))
    Fail(QStringLiteral("%1 must not hold the character NUL").arg(QString::fromLatin1(what)));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      ++i;
    } else if (c.isSurrogate()) {
      Fail(QStringLiteral(
               "%1 holds half a UTF-16 surrogate pair (at character %2), which is no text")
               .arg(QString::fromLatin1(what))
               .arg(i + 1));
    }
  }
}

// ---------------------------------------------------------------------------------------------

// The connections of one database, one per calling thread, closed with the database (also
// when its open is refused half-way).
class TStorageDb::TConnections {
 public:
  ~TConnections() {
    const std::lock_guard lock(Lock);
    for (const auto& [thread, name] : Names) DropConnection(name);
  }
  std::mutex Lock;
  std::map<std::uint64_t, QString> Names;  // by ThreadSerial
  QString Prefix = UniqueConnectionName("db");
  int Made = 0;
};

namespace {
QString PostgresLabel(const TPostgresServer& server) {
  const QString host = server.Host.isEmpty()
                           ? qEnvironmentVariable("PGHOST", QStringLiteral("localhost"))
                           : server.Host;
  const QString database =
      server.Database.isEmpty() ? qEnvironmentVariable("PGDATABASE") : server.Database;
  return QStringLiteral("PostgreSQL server %1 (database %2)")
      .arg(QuoteFile(host), QuoteFile(database));
}
}  // namespace

TStorageDb::TStorageDb(const QString& databaseFile)
    : FDatabaseFile(databaseFile), FConnections(std::make_unique<TConnections>()) {
  if (const std::optional<TPostgresServer> server = ParseDatabaseAddress(databaseFile)) {
    FPostgres = true;
    FServer = *server;
    FDatabaseFile = PostgresLabel(FServer);
  } else {
    if (databaseFile.trimmed().isEmpty()) Fail(QStringLiteral("No database file is set"));
    OpenFile();
  }
  EnsureSchema();
}

TStorageDb::TStorageDb(const TPostgresServer& server)
    : FDatabaseFile(PostgresLabel(server)),
      FPostgres(true),
      FServer(server),
      FConnections(std::make_unique<TConnections>()) {
  EnsureSchema();
}

TStorageDb::~TStorageDb() = default;

QSqlDatabase TStorageDb::Db() {
  const TStoreWork work;
  // A connection belongs to the thread that opened it; each calling thread gets its own.
  const std::lock_guard lock(FConnections->Lock);
  const auto found = FConnections->Names.find(ThreadSerial());
  if (found != FConnections->Names.end()) {
    QSqlDatabase db = QSqlDatabase::database(found->second, false);
    if (!ConnectionLost(db)) return db;
    // The server went away (a restart, a network fault): this call connects anew.
    db = QSqlDatabase();
    DropConnection(found->second);
    FConnections->Names.erase(found);
  }
  const QString name = QStringLiteral("%1-%2").arg(FConnections->Prefix).arg(++FConnections->Made);
  QSqlDatabase db = QSqlDatabase::addDatabase(
      FPostgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
  if (FPostgres) {
    // User and password from the environment and the password file, as every PostgreSQL
    // client takes them.
    if (!FServer.Host.isEmpty()) db.setHostName(FServer.Host);
    if (FServer.Port > 0) db.setPort(FServer.Port);
    if (!FServer.Database.isEmpty()) db.setDatabaseName(FServer.Database);
    db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(kConnectTimeoutSeconds));
  } else {
    db.setDatabaseName(FDatabaseFile);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
  }
  if (!db.open()) {
    const QString reason = db.lastError().databaseText().section(QLatin1Char('\n'), 0, 0).trimmed();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    if (FPostgres)
      Fail(QStringLiteral("The %1 cannot be reached: %2")
               .arg(FDatabaseFile, reason.isEmpty() ? QStringLiteral("no answer") : reason));
    Fail(QStringLiteral("Cannot open the database %1: %2")
             .arg(QuoteFile(FDatabaseFile), OpenReason(FDatabaseFile)));
  }
  if (!FPostgres) {
    QSqlQuery pragma(db);
    if (!pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON"))) {
      const QSqlError error = pragma.lastError();
      pragma = QSqlQuery();
      db.close();
      db = QSqlDatabase();
      QSqlDatabase::removeDatabase(name);
      Fail(QStringLiteral("Cannot open the database %1: %2")
               .arg(QuoteFile(FDatabaseFile), OpenReason(FDatabaseFile)));
    }
    AddFoldFunction(db);
    AddContainsFunction(db);
  } else {
    PQsetNoticeProcessor(DriverHandle<PGconn*>(db), RouteNotice, nullptr);
  }
  FConnections->Names.emplace(ThreadSerial(), name);
  TThreadConnections::Note(name);
  return db;
}

std::optional<TFolderRow> TStorageDb::Folder(std::int64_t id) {
  TQuery query(Db(), QStringLiteral("SELECT %1 FROM folders WHERE id = ?").arg(kFolderColumns));
  if (!query.Bind(qlonglong(id)).Run().Next()) return std::nullopt;
  return FolderFrom(query);
}

std::optional<TFolderRow> TStorageDb::FolderByKey(const QString& key) {
  CheckStoredText(key, "A folder key");
  TQuery query(Db(),
               QStringLiteral("SELECT %1 FROM folders WHERE folder_key = ?").arg(kFolderColumns));
  if (!query.Bind(NotNull(key)).Run().Next()) return std::nullopt;
  return FolderFrom(query);
}

std::vector<TFolderRow> TStorageDb::ChildFolders(std::int64_t parentId) {
  TQuery query(
      Db(),
      QStringLiteral("SELECT %1 FROM folders WHERE COALESCE(parent_id, 0) = ? ORDER BY name, id")
          .arg(kFolderColumns));
  query.Bind(qlonglong(parentId)).Run();
  std::vector<TFolderRow> rows;
  while (query.Next()) rows.push_back(FolderFrom(query));
  return rows;
}

std::vector<TFolderRow> TStorageDb::FolderChain(std::int64_t id) {
  if (id <= 0) return {};
  // One query for all the folders above; a loop ends the walk where it closes.
  TQuery query(Db(),
               QStringLiteral("WITH RECURSIVE chain(id) AS (SELECT CAST(? AS BIGINT)"
                              " UNION SELECT f.parent_id FROM folders f JOIN chain c ON f.id = c.id"
                              " WHERE f.parent_id IS NOT NULL) SELECT %1 FROM folders WHERE id IN "
                              "(SELECT id FROM chain)")
                   .arg(kFolderColumns));
  query.Bind(qlonglong(id)).Run();
  std::unordered_map<std::int64_t, TFolderRow> rows;
  while (query.Next()) {
    TFolderRow row = FolderFrom(query);
    rows.emplace(row.Id, std::move(row));
  }
  std::vector<TFolderRow> chain;
  std::set<std::int64_t> seen;
  for (auto at = rows.find(id); at != rows.end() && seen.insert(at->first).second;
       at = rows.find(at->second.ParentId))
    chain.push_back(at->second);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

std::int64_t TStorageDb::AddFolder(std::int64_t parentId, const QString& name, const QString& key) {
  CheckStoredText(name, "A folder name");
  CheckStoredText(key, "A folder key");
  return Change(true, [&](const QSqlDatabase& db) {
    if (parentId > 0 && !Folder(parentId))
      Fail(QStringLiteral("No folder has the id %1").arg(parentId));
    const QString folderKey =
        key.isEmpty() ? QUuid::createUuid().toString(QUuid::WithBraces).toUpper() : key;
    if (FolderByKey(folderKey))
      Fail(QStringLiteral("A folder with the key \"%1\" exists").arg(folderKey));
    TQuery insert(
        db, QStringLiteral("INSERT INTO folders (parent_id, name, folder_key, modified, exported)"
                           " VALUES (?, ?, ?, ?, 0) RETURNING id"));
    return static_cast<std::int64_t>(insert.Bind(NullableParent(parentId))
                                         .Bind(NotNull(name))
                                         .Bind(folderKey)
                                         .Bind(OleNow())
                                         .Run()
                                         .Scalar()
                                         .toLongLong());
  });
}

void TStorageDb::UpdateFolder(const TFolderRow& folder) {
  CheckStoredText(folder.Name, "A folder name");
  Change(false, [&](const QSqlDatabase& db) {
    TQuery(db,
           QStringLiteral("UPDATE folders SET name = ?, modified = ?, exported = ? WHERE id = ?"))
        .Bind(NotNull(folder.Name))
        .Bind(folder.Modified)
        .Bind(folder.Exported)
        .Bind(qlonglong(folder.Id))
        .Run();
  });
}

void TStorageDb::MoveFolder(std::int64_t id, std::int64_t newParentId) {
  // Checked and moved in one change that no other move of the tree can interleave with, so
  // two moves at once never make a loop.
  Change(true, [&](const QSqlDatabase& db) {
    if (!Folder(id)) Fail(QStringLiteral("No folder has the id %1").arg(id));
    if (newParentId > 0 && !Folder(newParentId))
      Fail(QStringLiteral("No folder has the id %1").arg(newParentId));
    for (const TFolderRow& above : FolderChain(newParentId))
      if (above.Id == id) Fail(QStringLiteral("A folder cannot move into itself or below itself"));
    TQuery(db, QStringLiteral("UPDATE folders SET parent_id = ?, modified = ? WHERE id = ?"))
        .Bind(NullableParent(newParentId))
        .Bind(OleNow())
        .Bind(qlonglong(id))
        .Run();
  });
}

std::vector<TFolderRow> TStorageDb::LoopedFolders() {
  std::vector<TFolderRow> rows;
  for (const std::int64_t id : LoopHeads(FolderLinks(Db())))
    if (auto row = Folder(id)) rows.push_back(std::move(*row));
  return rows;
}

std::vector<TFolderRow> TStorageDb::RecoverLoopedFolders() {
  return Change(true, [&](const QSqlDatabase& db) {
    const std::vector<std::int64_t> heads = LoopHeads(FolderLinks(db));
    std::vector<TFolderRow> moved;
    if (heads.empty()) return moved;
    const std::int64_t recovered =
        TQuery(db, QStringLiteral("INSERT INTO folders (parent_id, name, folder_key, modified,"
                                  " exported) VALUES (NULL, ?, ?, ?, 0) RETURNING id"))
            .Bind(QStringLiteral("Recovered folders"))
            .Bind(QUuid::createUuid().toString(QUuid::WithBraces).toUpper())
            .Bind(OleNow())
            .Run()
            .Scalar()
            .toLongLong();
    for (const std::int64_t id : heads) {
      moved.push_back(*Folder(id));
      TQuery(db, QStringLiteral("UPDATE folders SET parent_id = ?, modified = ? WHERE id = ?"))
          .Bind(qlonglong(recovered))
          .Bind(OleNow())
          .Bind(qlonglong(id))
          .Run();
    }
    return moved;
  });
}

void TStorageDb::DeleteFolder(std::int64_t id) {
  Change(true, [&](const QSqlDatabase& db) {
    if (!Folder(id)) Fail(QStringLiteral("No folder has the id %1").arg(id));
    const std::vector<std::int64_t> ids = SubtreeIds(db, id);
    ForIds(db,
           QStringLiteral("DELETE FROM profiles WHERE module_id IN (SELECT id FROM modules WHERE "
                          "folder_id IN (%1))"),
           ids);
    ForIds(db, QStringLiteral("DELETE FROM modules WHERE folder_id IN (%1)"), ids);
    // Unlinked first, so that no folder row points at a deleted one, whatever the order.
    ForIds(db, QStringLiteral("UPDATE folders SET parent_id = NULL WHERE id IN (%1)"), ids);
    ForIds(db, QStringLiteral("DELETE FROM folders WHERE id IN (%1)"), ids);
  });
}

std::vector<TModuleRow> TStorageDb::Modules(std::int64_t folderId) {
  TQuery query(
      Db(), QStringLiteral("SELECT %1 FROM modules m WHERE m.folder_id = ? ORDER BY m.name, m.id")
                .arg(kModuleColumns));
  query.Bind(qlonglong(folderId)).Run();
  std::vector<TModuleRow> rows;
  while (query.Next()) rows.push_back(ModuleFrom(query));
  return rows;
}

std::optional<TModuleRow> TStorageDb::Module(std::int64_t id) {
  TQuery query(Db(), QStringLiteral("SELECT %1 FROM modules m WHERE m.id = ?").arg(kModuleColumns));
  if (!query.Bind(qlonglong(id)).Run().Next()) return std::nullopt;
  return ModuleFrom(query);
}

QByteArray TStorageDb::ModuleData(std::int64_t id) {
  TQuery query(Db(), QStringLiteral("SELECT data FROM modules WHERE id = ?"));
  if (!query.Bind(qlonglong(id)).Run().Next())
    Fail(QStringLiteral("No module has the id %1").arg(id));
  return query.Value(0).toByteArray();
}

std::vector<TProfileEntry> TStorageDb::Profile(std::int64_t moduleId) {
  return ProfileOf(Db(), moduleId);
}

std::int64_t TStorageDb::SaveModule(TModuleRow& module, const QByteArray* data,
                                    const std::vector<TProfileEntry>* profile) {
  if (module.Kind < 0 || module.Kind > 7)
    Fail(QStringLiteral("Wrong Module kind (%1)").arg(module.Kind));
  CheckStoredText(module.Name, "A module name");
  CheckStoredText(module.Key, "A module key");
  module.Name = NotNull(module.Name);
  module.Key = NotNull(module.Key);
  // A module without data holds empty data.
  const std::optional<QByteArray> bytes = data ? std::optional<QByteArray>(NotNull(*data))
                                          : module.Id == 0
                                              ? std::optional<QByteArray>(QByteArray(""))
                                              : std::nullopt;
  TModuleRow saved = module;
  Change(false, [&](const QSqlDatabase& db) {
    if (!Folder(saved.FolderId))
      Fail(QStringLiteral("No folder has the id %1").arg(saved.FolderId));
    const double now = OleNow();
    if (bytes) {
      saved.Size = bytes->size();
      saved.Crc = UpdateCrc32(0, bytes->constData(), bytes->size());
    }
    saved.Modified = now;
    const TIncomingData incoming(FPostgres, bytes ? *bytes : QByteArray());
    if (module.Id == 0) {
      saved.Created = now;
      TQuery insert(db, QStringLiteral("INSERT INTO modules (folder_id, name, kind, module_key, "
                                       "size, crc, created, modified, data)"
                                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
      saved.Id = insert.Bind(qlonglong(saved.FolderId))
                     .Bind(saved.Name)
                     .Bind(saved.Kind)
                     .Bind(saved.Key)
                     .Bind(qlonglong(saved.Size))
                     .Bind(qlonglong(saved.Crc))
                     .Bind(now)
                     .Bind(now)
                     .Bind(incoming.Bound())
                     .Run()
                     .Scalar()
                     .toLongLong();
      incoming.Follow(db, saved.Id);
    } else {
      TQuery(
          db,
          QStringLiteral(
              "UPDATE modules SET folder_id = ?, name = ?, kind = ?, module_key = ?, modified = ?"
              " WHERE id = ?"))
          .Bind(qlonglong(saved.FolderId))
          .Bind(saved.Name)
          .Bind(saved.Kind)
          .Bind(saved.Key)
          .Bind(now)
          .Bind(qlonglong(saved.Id))
          .Run();
      if (bytes) {
        TQuery(db, QStringLiteral("UPDATE modules SET data = ?, size = ?, crc = ? WHERE id = ?"))
            .Bind(incoming.Bound())
            .Bind(qlonglong(saved.Size))
            .Bind(qlonglong(saved.Crc))
            .Bind(qlonglong(saved.Id))
            .Run();
        incoming.Follow(db, saved.Id);
      }
    }
    if (profile) InsertProfile(db, saved.Id, *profile);
    TQuery(db, QStringLiteral("UPDATE folders SET modified = ? WHERE id = ?"))
        .Bind(now)
        .Bind(qlonglong(saved.FolderId))
        .Run();
  });
  module = saved;
  return module.Id;
}

void TStorageDb::DeleteModule(std::int64_t id) {
  Change(false, [&](const QSqlDatabase& db) {
    const auto module = Module(id);
    if (!module) Fail(QStringLiteral("No module has the id %1").arg(id));
    TQuery(db, QStringLiteral("DELETE FROM profiles WHERE module_id = ?"))
        .Bind(qlonglong(id))
        .Run();
    TQuery(db, QStringLiteral("DELETE FROM modules WHERE id = ?")).Bind(qlonglong(id)).Run();
    TQuery(db, QStringLiteral("UPDATE folders SET modified = ? WHERE id = ?"))
        .Bind(OleNow())
        .Bind(qlonglong(module->FolderId))
        .Run();
  });
}

TStorageInfo TStorageDb::Info() {
  TStorageInfo info;
  QSqlDatabase db = Db();
  const TSnapshot snapshot(db, FPostgres);  // counts of one moment
  info.Folders =
      TQuery(db, QStringLiteral("SELECT COUNT(*) FROM folders")).Run().Scalar().toLongLong();
  TQuery modules(db, QStringLiteral("SELECT COUNT(*), COALESCE(SUM(size), 0) FROM modules"));
  if (modules.Run().Next()) info.Modules = modules.Int(0), info.DataSize = modules.Int(1);
  if (!FPostgres) info.FileSize = QFileInfo(FDatabaseFile).size();
  return info;
}

QString TStorageDb::DataFolder() {
  if (!FPostgres) return QFileInfo(FDatabaseFile).absolutePath();
  QSqlQuery query(Db());
  return query.exec(QStringLiteral("SHOW data_directory")) && query.next()
             ? query.value(0).toString()
             : QString();
}

void TStorageDb::RefuseOwnFile(const QString& file) const {
  if (!FPostgres &&
      QFileInfo(file).absoluteFilePath() == QFileInfo(FDatabaseFile).absoluteFilePath())
    Fail(QStringLiteral("%1 is the database itself").arg(QuoteFile(file)));
}

namespace {

// A backup's file before its first table: large pages hold a module's data in its row instead
// of a chain of overflow pages, which cost writes, space and the final flush.
void PrepareBackupFile(const QSqlDatabase& db) {
  Exec(db, QStringLiteral("PRAGMA page_size=65536"));
}

// An SQLite file written only to be renamed when whole: no journal, no waiting for the disk
// before the end (the rename follows a flush).
void PrepareScratchFile(const QSqlDatabase& db) {
  Exec(db, QStringLiteral("PRAGMA journal_mode=OFF"));
  Exec(db, QStringLiteral("PRAGMA synchronous=OFF"));
}

// SQLite's online backup of the whole database in one step: one read snapshot, so writers
// that go on meanwhile (the database is in WAL mode) neither restart it nor wait for it.
void CopySqliteDatabase(sqlite3* source, const QString& target) {
  sqlite3* copy = nullptr;
  int result = sqlite3_open_v2(QFile::encodeName(target).constData(), &copy,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (result == SQLITE_OK) {
    sqlite3_busy_timeout(copy, kBusyTimeoutMs);
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", source, "main");
    if (backup) {
      for (int waited = 0;
           (result = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || result == SQLITE_LOCKED;
           waited += 20) {
        if (waited >= kBusyTimeoutMs) break;
        sqlite3_sleep(20);
      }
      sqlite3_backup_finish(backup);
    }
    result = sqlite3_extended_errcode(copy);
  }
  const QString trouble =
      result != SQLITE_OK && result != SQLITE_DONE ? FileTrouble(copy, result) : QString();
  sqlite3_close(copy);
  if (!trouble.isEmpty()) Fail(QStringLiteral("the copy could not be written (%1)").arg(trouble));
}

// The rows of one PostgreSQL query as the server's binary COPY stream carries them (module data
// as its bytes, not as hex text). A row's values are read where libpq received them, without a
// result object a row, and hold until the next row is asked for.
class TPostgresRows {
 public:
  TPostgresRows(PGconn* connection, const char* select, int columns)
      : FConnection(connection), FFields(static_cast<std::size_t>(columns)) {
    const std::string copy = std::string("COPY (") + select + ") TO STDOUT (FORMAT binary)";
    const TResult started(PQexec(connection, copy.c_str()), PQclear);
    if (PQresultStatus(started.get()) != PGRES_COPY_OUT) {
      FState = TState::Done;
      Drain();
      FailWith(started.get());
    }
  }
  ~TPostgresRows() {
    if (FState != TState::Done) Drain();
    PQfreemem(FMessage);
  }
  TPostgresRows(const TPostgresRows&) = delete;
  TPostgresRows& operator=(const TPostgresRows&) = delete;

  bool Next() {
    while (FState != TState::Done) {
      if (FState == TState::Header) {
        if (TakeHeader()) continue;
      } else if (TakeRow()) {
        if (FState == TState::Rows) return true;
        if (const TResult failure = Drain()) FailWith(failure.get());
        return false;
      }
      if (!Receive()) {
        if (const TResult failure = Drain()) FailWith(failure.get());
        FailStream();
      }
    }
    return false;
  }
  bool IsNull(int column) const { return Field(column).Length < 0; }
  const char* Bytes(int column) const { return Field(column).Bytes; }
  int Length(int column) const { return Field(column).Length; }
  std::uint64_t BigEndian(int column) const {
    std::uint64_t value = 0;
    for (int i = 0; i < Length(column); ++i)
      value = value << 8 | static_cast<unsigned char>(Bytes(column)[i]);
    return value;
  }

 private:
  using TResult = std::unique_ptr<PGresult, void (*)(PGresult*)>;
  enum class TState { Header, Rows, Done };
  struct TField {
    const char* Bytes = nullptr;
    int Length = -1;
  };
  // The stream's signature, its closing zero included.
  static constexpr char kSignature[] = "PGCOPY\n\377\r\n";

  const TField& Field(int column) const { return FFields[static_cast<std::size_t>(column)]; }

  [[noreturn]] static void FailWith(const PGresult* result) {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    Fail(QStringLiteral("the PostgreSQL server failed while it was read (SQLSTATE %1)")
             .arg(QLatin1String(state ? state : "unknown")));
  }
  [[noreturn]] static void FailStream() {
    Fail(QStringLiteral("the PostgreSQL server sent rows in a form this program does not read"));
  }

  // A big-endian integer from the unread bytes at `at`, when they hold it.
  template <class Int>
  bool Take(const char*& at, Int& value) const {
    if (FEnd - at < static_cast<std::ptrdiff_t>(sizeof(Int))) return false;
    std::make_unsigned_t<Int> bits = 0;
    for (std::size_t i = 0; i < sizeof(Int); ++i)
      bits = static_cast<std::make_unsigned_t<Int>>(bits << 8 | static_cast<unsigned char>(*at++));
    value = static_cast<Int>(bits);
    return true;
  }

  // Each take is false, leaving the unread bytes as they are, while they hold only a part.
  bool TakeHeader() {
    const char* at = FAt;
    std::uint32_t flags = 0;
    std::int32_t extension = 0;
    if (FEnd - at < static_cast<std::ptrdiff_t>(sizeof kSignature)) return false;
    if (std::memcmp(at, kSignature, sizeof kSignature) != 0) FailStream();
    at += sizeof kSignature;
    if (!Take(at, flags) || !Take(at, extension)) return false;
    // The upper half of the flags marks what a reader must know; this one knows none of it.
    if (flags >> 16 != 0 || extension < 0) FailStream();
    if (FEnd - at < extension) return false;
    FAt = at + extension;
    FState = TState::Rows;
    return true;
  }
  // A row, or the trailer that ends the rows.
  bool TakeRow() {
    const char* at = FAt;
    std::int16_t count = 0;
    if (!Take(at, count)) return false;
    if (count == -1) {
      FAt = at;
      FState = TState::Done;
      return true;
    }
    if (count != static_cast<std::int16_t>(FFields.size())) FailStream();
    for (TField& field : FFields) {
      if (!Take(at, field.Length)) return false;
      if (field.Length < -1) FailStream();
      if (field.Length < 0) continue;
      if (FEnd - at < field.Length) return false;
      field.Bytes = at;
      at += field.Length;
    }
    FAt = at;
    return true;
  }

  // Adds the stream's next message to the unread bytes; false at the end of the stream. The
  // server sends a row a message: a part left unread is joined with the next message only when
  // that rule does not hold.
  bool Receive() {
    char* message = nullptr;
    const int length = PQgetCopyData(FConnection, &message, 0);
    if (length <= 0) return false;
    if (FAt == FEnd) {
      PQfreemem(FMessage);
      FMessage = message;
      FAt = message;
      FEnd = message + length;
      return true;
    }
    std::string joined(FAt, FEnd);
    joined.append(message, static_cast<std::size_t>(length));
    PQfreemem(message);
    PQfreemem(FMessage);
    FMessage = nullptr;
    FJoined = std::move(joined);
    FAt = FJoined.data();
    FEnd = FAt + FJoined.size();
    return true;
  }

  // Reads what is left of the stream and the command's results, so that the connection takes
  // other statements; gives the first failure the server reported.
  TResult Drain() {
    for (char* rest = nullptr; PQgetCopyData(FConnection, &rest, 0) > 0;) PQfreemem(rest);
    FState = TState::Done;
    TResult failure(nullptr, PQclear);
    while (PGresult* result = PQgetResult(FConnection)) {
      TResult taken(result, PQclear);
      const ExecStatusType status = PQresultStatus(result);
      // Still copying after the stream ended: the connection is gone, libpq would repeat this.
      if (status == PGRES_COPY_OUT) break;
      if (status != PGRES_COMMAND_OK && !failure) failure = std::move(taken);
    }
    return failure;
  }

  PGconn* FConnection;
  std::vector<TField> FFields;
  TState FState = TState::Header;
  char* FMessage = nullptr;  // libpq's buffer of the last message
  std::string FJoined;       // a row that spanned messages
  const char* FAt = nullptr;
  const char* FEnd = nullptr;
};

// Copies a table from PostgreSQL into an SQLite file with SQLite's own statements; `kinds` has a
// letter a column: 'i' an integer, 'f' a double, 't' text, 'b' bytes.
void CopyBinary(PGconn* from, sqlite3* to, const char* select, const char* insert,
                const char* kinds) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(to, insert, -1, &statement, nullptr) != SQLITE_OK)
    Fail(QStringLiteral("the copy could not be written (%1)")
             .arg(FileTrouble(to, sqlite3_extended_errcode(to))));
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizing(statement,
                                                                         sqlite3_finalize);
  const int columns = static_cast<int>(std::strlen(kinds));
  TPostgresRows rows(from, select, columns);
  while (rows.Next()) {
    for (int c = 0; c < columns; ++c) {
      if (rows.IsNull(c)) {
        sqlite3_bind_null(statement, c + 1);
        continue;
      }
      switch (kinds[c]) {
        case 'i': {
          const std::uint64_t bits = rows.BigEndian(c);
          const std::int64_t value =
              rows.Length(c) == 4 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(bits))
                                  : static_cast<std::int64_t>(bits);
          sqlite3_bind_int64(statement, c + 1, value);
          break;
        }
        case 'f': {
          const std::uint64_t bits = rows.BigEndian(c);
          double value = 0;
          std::memcpy(&value, &bits, sizeof value);
          sqlite3_bind_double(statement, c + 1, value);
          break;
        }
        case 't':
          sqlite3_bind_text(statement, c + 1, rows.Bytes(c), rows.Length(c), SQLITE_STATIC);
          break;
        default:
          sqlite3_bind_blob(statement, c + 1, rows.Bytes(c), rows.Length(c), SQLITE_STATIC);
          break;
      }
    }
    if (sqlite3_step(statement) != SQLITE_DONE)
      Fail(QStringLiteral("the copy could not be written (%1)")
               .arg(FileTrouble(to, sqlite3_extended_errcode(to))));
    sqlite3_reset(statement);
  }
}

}  // namespace

void TStorageDb::Backup(const QString& file) {
  RefuseOwnFile(file);
  try {
    TTemporaryTarget target(file);
    if (FPostgres) {
      TFileConnection copy(target.Name(), false);
      QSqlDatabase to = copy.Db();
      PrepareBackupFile(to);
      PrepareScratchFile(to);
      TTransaction writing(to, false);
      CreateSchemaOn(to, false, kDatabaseFormat, TIndexes::Later);
      QSqlDatabase from = Db();
      const TSnapshot reading(from, true);
      PGconn* source = DriverHandle<PGconn*>(from);
      sqlite3* written = DriverHandle<sqlite3*>(to);
      // In key order, whatever order the server keeps them in, SQLite appends each row at the
      // end of its table.
      CopyBinary(source, written,
                 "SELECT id::int8, parent_id::int8, name, folder_key, modified::float8, "
                 "exported::float8 FROM folders ORDER BY id",
                 "INSERT INTO folders (id, parent_id, name, folder_key, modified, exported) VALUES "
                 "(?, ?, ?, ?, ?, ?)",
                 "iittff");
      CopyBinary(source, written,
                 "SELECT id::int8, folder_id::int8, name, kind::int8, module_key, size::int8, "
                 "crc::int8, created::float8,"
                 " modified::float8, data FROM modules ORDER BY id",
                 "INSERT INTO modules (id, folder_id, name, kind, module_key, size, crc, created, "
                 "modified, data)"
                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 "iititiiffb");
      target.StartWriteback();
      CopyBinary(source, written,
                 "SELECT module_id::int8, name, value_type::int8, value_text, value_num::float8 "
                 "FROM profiles ORDER BY module_id, name",
                 "INSERT INTO profiles (module_id, name, value_type, value_text, value_num) VALUES "
                 "(?, ?, ?, ?, ?)",
                 "ititf");
      target.StartWriteback();
      CreateIndexesOn(to);
      writing.Commit();
      Exec(to, QStringLiteral("PRAGMA journal_mode=DELETE"));
    } else {
      const QVariant handle = Db().driver()->handle();
      CopySqliteDatabase(*static_cast<sqlite3* const*>(handle.data()), target.Name());
      // The copy is a plain file, without the journal of the working database.
      TFileConnection copy(target.Name(), false);
      Exec(copy.Db(), QStringLiteral("PRAGMA journal_mode=DELETE"));
    }
    target.Finish();
  } catch (const std::exception& error) {
    Fail(QStringLiteral("Backup into %1 failed: %2")
             .arg(QuoteFile(file), QString::fromStdString(error.what())));
  }
}

void TStorageDb::Restore(const QString& file) {
  const TSchemaFile backup(file, kDatabaseFormat, "backup");
  QSqlDatabase from = backup.Db();
  Change(true, [&](const QSqlDatabase& to) {
    for (const char* table : {"profiles", "modules"})
      Exec(to, QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    Exec(to, QStringLiteral("UPDATE folders SET parent_id = NULL"));
    Exec(to, QStringLiteral("DELETE FROM folders"));
    // The folders first without their parents, then the parents, so every reference holds.
    CopyRows(from, to, kTables[1], {}, {}, "id, NULL, name, folder_key, modified, exported");
    TQuery parents(from,
                   QStringLiteral("SELECT id, parent_id FROM folders WHERE parent_id IS NOT NULL"));
    parents.Run();
    TQuery setParent(to, QStringLiteral("UPDATE folders SET parent_id = ? WHERE id = ?"));
    while (parents.Next()) setParent.Bind(parents.Value(1)).Bind(parents.Value(0)).Run();
    CopyRows(from, to, kTables[2]);
    CopyRows(from, to, kTables[3]);
    if (FPostgres)
      for (const char* table : {"folders", "modules"})
        Exec(to, QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'id'), "
                                "COALESCE(MAX(id), 0) + 1, false) FROM %1")
                     .arg(QLatin1String(table)));
  });
}

void TStorageDb::ExportFolders(const std::vector<std::int64_t>& ids, const QString& file) {
  RefuseOwnFile(file);
  QSqlDatabase from = Db();
  // Everything is read from one snapshot: the package holds the folders as they were at one
  // moment, whatever other sessions move meanwhile.
  std::optional<TSnapshot> snapshot(std::in_place, from, FPostgres);
  // The chosen folders with everything below them, and the folders above them without their
  // modules, so an import puts them in the same place.
  std::set<std::int64_t> withModules, folders;
  for (const std::int64_t id : ids) {
    if (!Folder(id)) Fail(QStringLiteral("No folder has the id %1").arg(id));
    for (const TFolderRow& above : FolderChain(id)) folders.insert(above.Id);
    for (const std::int64_t below : SubtreeIds(from, id))
      withModules.insert(below), folders.insert(below);
  }
  try {
    TTemporaryTarget target(file);
    {
      TFileConnection package(target.Name(), false);
      QSqlDatabase to = package.Db();
      PrepareScratchFile(to);
      TTransaction writing(to, false);
      CreateSchemaOn(to, false, kPackageFormat);
      for (const std::int64_t id : folders)
        CopyRows(from, to, kTables[1], QStringLiteral("WHERE id = ?"), {qlonglong(id)});
      for (const std::int64_t id : withModules) {
        CopyRows(from, to, kTables[2], QStringLiteral("WHERE folder_id = ?"), {qlonglong(id)});
        CopyRows(from, to, kTables[3],
                 QStringLiteral("WHERE module_id IN (SELECT id FROM modules WHERE folder_id = ?)"),
                 {qlonglong(id)});
      }
      writing.Commit();
      Exec(to, QStringLiteral("PRAGMA journal_mode=DELETE"));
    }
    snapshot.reset();
    // Checked as an import checks it before it is reported written.
    TSchemaFile(target.Name(), kPackageFormat, "package");
    target.Finish();
  } catch (const std::exception& error) {
    Fail(QStringLiteral("Export into %1 failed: %2")
             .arg(QuoteFile(file), QString::fromStdString(error.what())));
  }
}

std::vector<TFolderRow> TStorageDb::PackageFolders(const QString& file) {
  return TSchemaFile(file, kPackageFormat, "package").Folders();
}

void TStorageDb::RemoveStaleTemporaries(const QString& folder) {
  const QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    const QRegularExpressionMatch match = kTemporaryName.match(name);
    if (!match.hasMatch()) continue;
    const QString path = dir.filePath(name);
    if (match.capturedLength(1) > 0) {
      // SQLite's journal of a temporary file goes when that file is gone.
      if (!QFileInfo::exists(path.chopped(match.capturedLength(1)))) QFile::remove(path);
      continue;
    }
    const TFileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // A writer that still works holds the lock; a killed one's lock went with it.
    if (file.Valid() && ::flock(file.Get(), LOCK_EX | LOCK_NB) == 0) RemoveWithCompanions(path);
  }
}

namespace {

// A module of a package, and the module of the database it is matched with (0: none).
struct TIncoming {
  TModuleRow Row;
  std::int64_t Match = 0;
};

// A module already in a target folder, as the matching needs it.
struct TResident {
  std::int64_t Id;
  std::uint32_t Crc;
  std::int64_t Size;
  bool Taken = false;
};

QString Identity(const QString& name, int kind, const QString& key) {
  return name + QChar(0) + key + QChar(0) + QString::number(kind);
}

// The profiles of a package's modules, read in one pass beside its modules in id order.
class TProfileCursor {
 public:
  explicit TProfileCursor(const QSqlDatabase& db)
      : FQuery(db, QStringLiteral("SELECT module_id, name, value_type, value_text, value_num"
                                  " FROM profiles ORDER BY module_id, name")) {
    FQuery.Run();
    FHere = FQuery.Next();
  }
  // The entries of a module; each call asks for a module of a higher id than the one before.
  std::vector<TProfileEntry> Of(std::int64_t moduleId) {
    while (FHere && FQuery.Int(0) < moduleId) FHere = FQuery.Next();
    std::vector<TProfileEntry> entries;
    for (; FHere && FQuery.Int(0) == moduleId; FHere = FQuery.Next())
      entries.push_back({FQuery.Value(1).toString(),
                         LoadedValue(FQuery.Value(2).toInt(), FQuery.Value(3), FQuery.Value(4))});
    return entries;
  }

 private:
  TQuery FQuery;
  bool FHere = false;
};

}  // namespace

TImportCounts TStorageDb::Import(const QString& file,
                                 const std::function<bool(const QString&)>& progress) {
  const TSchemaFile package(file, kPackageFormat, "package");
  const QSqlDatabase from = package.Db();
  for (const TFolderRow& folder : package.Folders()) {
    CheckStoredText(folder.Name, "A folder name of the package");
    CheckStoredText(folder.Key, "A folder key of the package");
  }
  std::vector<TIncoming> incoming;
  {
    TQuery modules(from,
                   QStringLiteral("SELECT %1 FROM modules m ORDER BY m.id").arg(kModuleColumns));
    modules.Run();
    while (modules.Next()) {
      incoming.push_back({ModuleFrom(modules)});
      CheckStoredText(incoming.back().Row.Name, "A module name of the package");
      CheckStoredText(incoming.back().Row.Key, "A module key of the package");
    }
  }

  return Change(true, [&](const QSqlDatabase& to) {
    // Package folders, parents first; each is found by its key or made under its parent.
    std::unordered_map<std::int64_t, std::int64_t>
        placed;  // package folder id → database folder id
    TQuery insertFolder(
        to, QStringLiteral("INSERT INTO folders (parent_id, name, folder_key, modified, exported)"
                           " VALUES (?, ?, ?, ?, 0) RETURNING id"));
    for (const TFolderRow& folder : package.Folders()) {
      if (const auto existing = FolderByKey(folder.Key)) {
        placed[folder.Id] = existing->Id;
        continue;
      }
      placed[folder.Id] =
          insertFolder.Bind(NullableParent(folder.ParentId ? placed.at(folder.ParentId) : 0))
              .Bind(folder.Name)
              .Bind(folder.Key)
              .Bind(folder.Modified)
              .Run()
              .Scalar()
              .toLongLong();
    }

    // Each package module is matched with at most one module of its folder of the same name,
    // kind and key: one holding the same data first, then any left, in id order.
    std::unordered_map<std::int64_t, std::unordered_map<QString, std::vector<TResident>>> residents;
    const auto residentsOf = [&](const TModuleRow& row) -> std::vector<TResident>& {
      const auto [folder, made] = residents.try_emplace(placed.at(row.FolderId));
      if (made) {
        TQuery query(to, QStringLiteral("SELECT id, name, kind, module_key, crc, size FROM modules "
                                        "WHERE folder_id = ? ORDER BY id"));
        query.Bind(qlonglong(folder->first)).Run();
        while (query.Next())
          folder
              ->second[Identity(query.Value(1).toString(), query.Value(2).toInt(),
                                query.Value(3).toString())]
              .push_back({query.Int(0), static_cast<std::uint32_t>(query.Int(4)), query.Int(5)});
      }
      return folder->second[Identity(row.Name, row.Kind, row.Key)];
    };
    for (const bool sameDataOnly : {true, false})
      for (TIncoming& module : incoming) {
        if (module.Match) continue;
        for (TResident& resident : residentsOf(module.Row))
          if (!resident.Taken && (!sameDataOnly || (resident.Crc == module.Row.Crc &&
                                                    resident.Size == module.Row.Size))) {
            resident.Taken = true;
            module.Match = resident.Id;
            break;
          }
      }

    TImportCounts counts;
    std::set<std::int64_t> changedFolders;
    const double now = OleNow();
    TQuery data(from, QStringLiteral("SELECT data FROM modules ORDER BY id"));
    data.Run();
    TProfileCursor profiles(from);
    for (const TIncoming& module : incoming) {
      if (!data.Next())
        Fail(QStringLiteral("The package %1 changed while it was read").arg(QuoteFile(file)));
      const QByteArray bytes = NotNull(data.Value(0).toByteArray());
      if (progress && progress(module.Row.Name))
        Fail(QStringLiteral("The import of %1 was stopped").arg(QuoteFile(file)));
      const std::vector<TProfileEntry> profile = profiles.Of(module.Row.Id);
      const std::int64_t folderId = placed.at(module.Row.FolderId);
      const TIncomingData incoming(FPostgres, bytes);
      if (!module.Match) {
        TQuery insert(to, QStringLiteral("INSERT INTO modules (folder_id, name, kind, module_key, "
                                         "size, crc, created, modified, data)"
                                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
        const std::int64_t id = insert.Bind(qlonglong(folderId))
                                    .Bind(module.Row.Name)
                                    .Bind(module.Row.Kind)
                                    .Bind(module.Row.Key)
                                    .Bind(qlonglong(module.Row.Size))
                                    .Bind(qlonglong(module.Row.Crc))
                                    .Bind(module.Row.Created)
                                    .Bind(module.Row.Modified)
                                    .Bind(incoming.Bound())
                                    .Run()
                                    .Scalar()
                                    .toLongLong();
        incoming.Follow(to, id);
        InsertProfile(to, id, profile);
        ++counts.Added;
        changedFolders.insert(folderId);
        continue;
      }
      const std::optional<TModuleRow> resident = Module(module.Match);
      const bool sameData = resident->Crc == module.Row.Crc && resident->Size == module.Row.Size &&
                            ModuleData(module.Match) == bytes;
      if (sameData && SameProfile(ProfileOf(to, module.Match), profile)) {
        ++counts.Skipped;
        continue;
      }
      TQuery(to, QStringLiteral(
                     "UPDATE modules SET data = ?, size = ?, crc = ?, modified = ? WHERE id = ?"))
          .Bind(incoming.Bound())
          .Bind(qlonglong(module.Row.Size))
          .Bind(qlonglong(module.Row.Crc))
          .Bind(now)
          .Bind(qlonglong(module.Match))
          .Run();
      incoming.Follow(to, module.Match);
      InsertProfile(to, module.Match, profile);
      ++counts.Copied;
      changedFolders.insert(folderId);
    }
    for (const std::int64_t id : changedFolders)
      TQuery(to, QStringLiteral("UPDATE folders SET modified = ? WHERE id = ?"))
          .Bind(now)
          .Bind(qlonglong(id))
          .Run();
    return counts;
  });
}
