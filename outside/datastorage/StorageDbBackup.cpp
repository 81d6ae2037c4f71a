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
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "outside/datastorage/StorageDbConnections.h"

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
