#include "outside/datastorage/StorageDbBackup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>

#include <fcntl.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "outside/datastorage/StorageDbConnections.h"
#include "outside/datastorage/StorageDbRows.h"

namespace storagedb {

namespace {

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

// A backup's file before its first table: large pages hold a module's data in its row instead
// of a chain of overflow pages, which cost writes, space and the final flush.
void PrepareBackupFile(const QSqlDatabase& db) {
  Exec(db, QStringLiteral("PRAGMA page_size=65536"));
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

TTemporaryTarget::TTemporaryTarget(const QString& file)
    : FTarget(file),
      FName(file + QStringLiteral(".%1.tmp").arg(QUuid::createUuid().toString(QUuid::Id128))) {
  TStorageDb::RemoveStaleTemporaries(QFileInfo(file).absolutePath());
  FLock = TFileDescriptor(
      ::open(QFile::encodeName(FName).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!FLock.Valid())
    Fail(QStringLiteral("Cannot write %1: %2").arg(QuoteFile(file), SystemReason(errno)));
  ::flock(FLock.Get(), LOCK_EX);
}

TTemporaryTarget::~TTemporaryTarget() {
  if (!FDone) RemoveWithCompanions(FName);
}

void TTemporaryTarget::Finish() {
  // A disk that fills up may refuse the data only now; the target then stays as it was.
  if (::fsync(FLock.Get()) != 0)
    Fail(QStringLiteral("Cannot write %1: %2").arg(QuoteFile(FTarget), SystemReason(errno)));
  for (const char* companion : kCompanions) QFile::remove(FName + QLatin1String(companion));
  RenameOver(FName, FTarget);
  FDone = true;
}

void PrepareScratchFile(const QSqlDatabase& db) {
  Exec(db, QStringLiteral("PRAGMA journal_mode=OFF"));
  Exec(db, QStringLiteral("PRAGMA synchronous=OFF"));
}

void CopyRows(const QSqlDatabase& from, const QSqlDatabase& to, const TTableColumns& table,
              const QString& where, const QVariantList& bound, const char* selected) {
  Q_ASSERT(InTransaction(to));
  // The columns of the tables that hold texts, read as stored (StoredText).
  static const QStringList kTextColumns = {
      QStringLiteral("name"), QStringLiteral("value"), QStringLiteral("folder_key"),
      QStringLiteral("module_key"), QStringLiteral("value_text")};
  const QStringList columns = QString::fromLatin1(table.Columns).split(QStringLiteral(", "));
  QStringList expressions =
      QString::fromLatin1(selected ? selected : table.Columns).split(QStringLiteral(", "));
  Q_ASSERT(expressions.size() == columns.size());
  std::vector<bool> texts;
  for (qsizetype i = 0; i < columns.size(); ++i) {
    texts.push_back(kTextColumns.contains(columns[i]));
    if (texts.back()) expressions[i] = StoredText(IsPostgresConnection(from), expressions[i]);
  }
  TQuery source(
      from, QStringLiteral("SELECT %1 FROM %2 %3")
                .arg(expressions.join(QStringLiteral(", ")), QLatin1String(table.Table), where));
  for (const QVariant& value : bound) source.Bind(value);
  source.Run();
  const QStringList marks(columns.size(), QStringLiteral("?"));
  TQuery insert(to, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                        .arg(table.Table, table.Columns, marks.join(QLatin1Char(','))));
  // A blob goes as its bytes, empty where Qt read SQLite's empty blob as a null byte array,
  // which it would bind as NULL.
  while (source.Next()) {
    for (int i = 0; i < columns.size(); ++i) {
      const QVariant value = source.Value(i);
      if (texts[i])
        insert.Bind(source.Text(i));
      else if (value.typeId() == QMetaType::QByteArray && !value.isNull())
        insert.Bind(NotNull(value.toByteArray()));
      else
        insert.Bind(value);
    }
    insert.Run();
  }
}

}  // namespace storagedb

using namespace storagedb;

namespace {

// The name of the snapshot of `db`'s REPEATABLE READ transaction, for other connections to
// read the same moment while that transaction lasts.
QString ExportedSnapshot(const QSqlDatabase& db) {
  const QString snapshot =
      TQuery(db, QStringLiteral("SELECT pg_export_snapshot()")).Run().Scalar().toString();
  // The server names it with hexadecimal digits and dashes; the name goes into the statement
  // that imports it, which binds no values.
  static const QRegularExpression kSnapshotName(QStringLiteral("^[0-9A-Fa-f-]+$"));
  if (!kSnapshotName.match(snapshot).hasMatch())
    Fail(QStringLiteral(
        "the PostgreSQL server named its snapshot in a form this program does not read"));
  return snapshot;
}

// A connection of the calling thread like the connection `like` (of another thread), in a
// read-only transaction that reads the exported snapshot; closed with the object.
class TSnapshotReader {
 public:
  TSnapshotReader(const QString& like, const QString& snapshot) {
    {
      const TStoreWork work;
      QSqlDatabase db = QSqlDatabase::cloneDatabase(like, FConnection.Name);
      if (!db.open()) FailSql(db.lastError(), db);
    }
    FSnapshot.emplace(Db(), true);
    Exec(Db(), QStringLiteral("SET TRANSACTION SNAPSHOT '%1'").arg(snapshot));
  }
  QSqlDatabase Db() const { return QSqlDatabase::database(FConnection.Name, false); }

 private:
  struct TConnection {
    ~TConnection() { DropConnection(Name); }
    QString Name = UniqueConnectionName("snapshot");
  };
  TConnection FConnection;
  std::optional<TSnapshot> FSnapshot;  // ended before its connection goes
};

// The profiles of a PostgreSQL backup, copied on a thread of their own into a scratch file
// beside the backup while the modules are copied, and indexed there. They are read over a
// second connection in the snapshot of the backup's own, so that they belong to the same moment.
class TProfilesAside {
 public:
  // `from` is in the backup's REPEATABLE READ transaction, which outlasts this object.
  TProfilesAside(const QSqlDatabase& from, const QString& backup)
      : FScratch(backup),
        FThread(&TProfilesAside::Copy, this, from.connectionName(), ExportedSnapshot(from)) {}
  ~TProfilesAside() {
    if (FThread.joinable()) FThread.join();
  }
  TProfilesAside(const TProfilesAside&) = delete;
  TProfilesAside& operator=(const TProfilesAside&) = delete;

  // Waits for the copy, then moves the profiles into the backup `to`, which has no transaction
  // open (SQLite attaches no file inside one) and an empty profiles table with its indexes:
  // SQLite carries the rows and index entries of a table into an empty one with the same indexes
  // as they are, without sorting them again.
  void MoveInto(const QSqlDatabase& to) {
    FThread.join();
    if (FFailure) std::rethrow_exception(FFailure);
    TQuery(to, QStringLiteral("ATTACH DATABASE ? AS aside")).Bind(FScratch.Name()).Run();
    {
      TTransaction moving(to, false);
      Exec(to, QStringLiteral("INSERT INTO profiles SELECT * FROM aside.profiles"));
      moving.Commit();
    }
    Exec(to, QStringLiteral("DETACH DATABASE aside"));
  }

 private:
  void Copy(const QString& from, const QString& snapshot) noexcept {
    try {
      const TSnapshotReader reading(from, snapshot);
      const TFileConnection scratch(FScratch.Name(), false);
      const QSqlDatabase to = scratch.Db();
      PrepareScratchFile(to);
      TTransaction writing(to, false);
      CreateSchemaOn(to, false, kDatabaseFormat, TIndexes::Later);
      CopyBinary(DriverHandle<PGconn*>(reading.Db()), DriverHandle<sqlite3*>(to),
                 "SELECT module_id::int8, name, value_type::int8, value_text, value_num::float8 "
                 "FROM profiles ORDER BY module_id, name",
                 "INSERT INTO profiles (module_id, name, value_type, value_text, value_num) "
                 "VALUES (?, ?, ?, ?, ?)",
                 "ititf");
      CreateIndexesOn(to);
      writing.Commit();
    } catch (...) {
      FFailure = std::current_exception();
    }
  }

  TTemporaryTarget FScratch;
  std::exception_ptr FFailure;
  std::thread FThread;  // last made: it works on the members above
};

}  // namespace

void TStorageDb::RefuseOwnFile(const QString& file) const {
  if (!FPostgres &&
      QFileInfo(file).absoluteFilePath() == QFileInfo(FDatabaseFile).absoluteFilePath())
    Fail(QStringLiteral("%1 is the database itself").arg(QuoteFile(file)));
}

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
      TProfilesAside profiles(from, file);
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
      CreateIndexesOn(to);
      writing.Commit();
      profiles.MoveInto(to);
      target.StartWriteback();
      Exec(to, QStringLiteral("PRAGMA journal_mode=DELETE"));
    } else {
      const QVariant handle = Db().driver()->handle();
      CopySqliteDatabase(*static_cast<sqlite3* const*>(handle.data()), target.Name());
      // The copy is a plain file, without the journal of the working database.
      TFileConnection copy(target.Name(), false);
      Exec(copy.Db(), QStringLiteral("PRAGMA journal_mode=DELETE"));
    }
    // Its rows checked against the schema a restore holds them to before it is reported
    // written: a backup that could not come back is a failed one, and the one before it stays.
    TSchemaFile(target.Name(), kDatabaseFormat, "backup",
                FPostgres ? TFileCheck::Rows : TFileCheck::PagesAndRows);
    target.Finish();
  } catch (const std::exception& error) {
    Fail(QStringLiteral("Backup into %1 failed: %2")
             .arg(QuoteFile(file), QString::fromStdString(error.what())));
  }
}

void TStorageDb::Restore(const QString& file) {
  const TSchemaFile backup(file, kDatabaseFormat, "backup");
  QSqlDatabase from = backup.Db();
  Change(TChangeOf::FolderTree, [&](const QSqlDatabase& to) {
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
