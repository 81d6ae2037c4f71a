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
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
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

// SQLite's files beside a file go first: one without its file is known to be left over.
void RemoveWithCompanions(const QString& file) {
  for (const char* companion : kCompanions) QFile::remove(file + QLatin1String(companion));
  QFile::remove(file);
}

// A backup's file before its first table: large pages hold a module's data in its row instead
// of a chain of overflow pages, which cost writes, space and the final flush.
void PrepareBackupFile(const QSqlDatabase& db) {
  Exec(db, QStringLiteral("PRAGMA page_size=65536"));
}

using TSqliteHandle = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;

// SQLite's last failure on `handle`, a connection of its own to the database of `db`, as the
// store words that database's failures.
[[noreturn]] void FailOn(sqlite3* handle, const QSqlDatabase& db) {
  FailSql(QSqlError(QString(), QString(), QSqlError::StatementError,
                    QString::number(sqlite3_extended_errcode(handle))),
          db);
}

// A connection of SQLite's own to the file of `db`, which it neither makes nor changes.
TSqliteHandle OpenBeside(const QSqlDatabase& db) {
  sqlite3* handle = nullptr;
  const int opened = sqlite3_open_v2(QFile::encodeName(db.databaseName()).constData(), &handle,
                                     SQLITE_OPEN_READWRITE, nullptr);
  TSqliteHandle connection(handle, sqlite3_close);
  if (opened != SQLITE_OK) FailOn(handle, db);
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  return connection;
}

void ExecOn(sqlite3* handle, const char* sql, const QSqlDatabase& db) {
  if (sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) != SQLITE_OK) FailOn(handle, db);
}

// SQLite's count of the commits of other connections that `handle` has seen (data_version);
// read as the first statement of a transaction, it fixes the moment the transaction reads.
std::int64_t DataVersion(sqlite3* handle, const QSqlDatabase& db) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(handle, "PRAGMA data_version", -1, &statement, nullptr) != SQLITE_OK)
    FailOn(handle, db);
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizing(statement,
                                                                         sqlite3_finalize);
  if (sqlite3_step(statement) != SQLITE_ROW) FailOn(handle, db);
  return sqlite3_column_int64(statement, 0);
}

// The working SQLite database at one moment, read twice at once by a backup: over a connection
// of its own for the page copy, and over the calling thread's for the checks of its rows. The
// checks begin to read between two reads of the copy's connection, the second of which begins
// the copy's transaction; when no other connection committed in between (data_version), both
// read the same moment. Otherwise they begin again. Writers neither wait for the backup nor
// restart its copy (WAL).
class TSqliteMoment {
 public:
  explicit TSqliteMoment(const QSqlDatabase& db) : FCopySource(OpenBeside(db)) {
    sqlite3* const source = FCopySource.get();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
      const std::int64_t before = DataVersion(source, db);
      FChecks.emplace(db, TEngine::SQLite);
      TQuery(db, QStringLiteral("SELECT COUNT(*) FROM settings")).Run().Scalar();
      ExecOn(source, "BEGIN", db);
      if (DataVersion(source, db) == before) return;
      ExecOn(source, "ROLLBACK", db);
      FChecks.reset();
      if (std::chrono::steady_clock::now() > until)
        Fail(QStringLiteral("The %1 is kept busy by another program; try again later")
                 .arg(DatabaseLabel(db)));
    }
  }
  sqlite3* CopySource() const { return FCopySource.get(); }

 private:
  TSqliteHandle FCopySource;
  std::optional<TSnapshot> FChecks;
};

// SQLite's online backup of the moment `source` reads into the file `target`, on a thread of its
// own. The copy's file keeps no journal and waits for no flush: it becomes the backup only once
// it is whole and flushed (TTemporaryTarget::Finish).
class TPageCopy {
 public:
  TPageCopy(sqlite3* source, const TTemporaryTarget& target)
      : FSource(source), FTarget(target), FThread(&TPageCopy::Copy, this) {}
  // Stops after the step at work.
  ~TPageCopy() {
    FStopping = true;
    if (FThread.joinable()) FThread.join();
  }
  TPageCopy(const TPageCopy&) = delete;
  TPageCopy& operator=(const TPageCopy&) = delete;

  // Waits for the copy; raises its failure.
  void Wait() {
    FThread.join();
    if (FFailure) std::rethrow_exception(FFailure);
  }

 private:
  // Pages a step; the copy stops between two when asked.
  static constexpr int kStepPages = 16384;

  void Copy() noexcept {
    try {
      sqlite3* handle = nullptr;
      sqlite3_open_v2(QFile::encodeName(FTarget.Name()).constData(), &handle,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
      const TSqliteHandle copy(handle, sqlite3_close);
      const auto failed = [&] {
        Fail(QStringLiteral("the copy could not be written (%1)")
                 .arg(FileTrouble(handle, sqlite3_extended_errcode(handle))));
      };
      if (!handle || sqlite3_exec(handle, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF",
                                  nullptr, nullptr, nullptr) != SQLITE_OK)
        failed();
      sqlite3_backup* backup = sqlite3_backup_init(handle, "main", FSource, "main");
      if (!backup) failed();
      int result = SQLITE_OK;
      while (!FStopping && result == SQLITE_OK) result = sqlite3_backup_step(backup, kStepPages);
      sqlite3_backup_finish(backup);
      if (FStopping) return;
      // The copy of a database in WAL mode says so in its header; a backup is a plain file.
      if (result != SQLITE_DONE || sqlite3_exec(handle, "PRAGMA journal_mode=DELETE", nullptr,
                                                nullptr, nullptr) != SQLITE_OK)
        failed();
    } catch (...) {
      FFailure = std::current_exception();
    }
  }

  sqlite3* FSource;
  const TTemporaryTarget& FTarget;
  std::atomic<bool> FStopping{false};
  std::exception_ptr FFailure;
  std::thread FThread;  // last made: it works on the members above
};

// An integer column of a binary COPY row, of 4 or 8 bytes.
std::int64_t IntegerOf(const TPostgresRows& rows, int column) {
  const std::uint64_t bits = rows.BigEndian(column);
  return rows.Length(column) == 4 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(bits))
                                  : static_cast<std::int64_t>(bits);
}

// The rows of one or more binary COPY streams, each ordered by its first column, an integer, read
// as one stream in that order: a table read in parts by several connections at once, each part
// sent by a server process of its own.
class TMergedRows {
 public:
  // Each select runs on its connection, which then takes no other statement while this lives.
  TMergedRows(const std::vector<std::pair<PGconn*, std::string>>& selects, int columns,
              std::size_t aheadBytes) {
    for (const auto& [connection, select] : selects)
      FStreams.push_back(
          std::make_unique<TPostgresRows>(connection, select.c_str(), columns, aheadBytes));
  }
  TMergedRows(const TMergedRows&) = delete;
  TMergedRows& operator=(const TMergedRows&) = delete;

  // The next row, whose values hold until the next call; none after the last.
  const TPostgresRows* Next() {
    if (FHolding.empty()) {
      for (const auto& stream : FStreams) FHolding.push_back(stream->Next());
    } else if (FGiven < FStreams.size()) {
      FHolding[FGiven] = FStreams[FGiven]->Next();
    }
    FGiven = FStreams.size();
    for (std::size_t i = 0; i < FStreams.size(); ++i)
      if (FHolding[i] && (FGiven == FStreams.size() ||
                          IntegerOf(*FStreams[i], 0) < IntegerOf(*FStreams[FGiven], 0)))
        FGiven = i;
    return FGiven < FStreams.size() ? FStreams[FGiven].get() : nullptr;
  }

 private:
  std::vector<std::unique_ptr<TPostgresRows>> FStreams;
  std::vector<bool> FHolding;  // whether each stream holds a row not yet given
  std::size_t FGiven = 0;      // the stream of the row given last
};

// What a row of a table must keep on its way into a backup beyond the kinds of its columns,
// which the copy gives every value: a row that breaks a rule, or none.
using TRowCheck = std::function<std::optional<TBrokenRow>(const TPostgresRows& row)>;

// The rows of a binary COPY stream written into a table of an SQLite file with SQLite's own
// statements. `kinds` has a letter a column: 'i' an integer, 'f' a double, 't' text, 'b' bytes.
// Small rows are written several by one statement, their values kept until it runs: each
// statement costs more than a row of a few small values. A row that is no small one is written
// by a statement of its own, which binds its values where they were received.
class TRowInsert {
 public:
  // `rows`: the small rows a statement writes; 1 writes each row by a statement of its own.
  TRowInsert(sqlite3* to, const TTableColumns& table, const char* kinds, int rows)
      : FTo(to),
        FKinds(kinds),
        FColumns(static_cast<int>(std::strlen(kinds))),
        FRows(rows),
        FOne(Prepare(table, 1)),
        FMany(rows > 1 ? Prepare(table, rows) : TStatement(nullptr, sqlite3_finalize)) {
    FKept.reserve(static_cast<std::size_t>(rows * FColumns));
  }

  // Writes the row, or keeps it for a statement of several.
  void Add(const TPostgresRows& row) {
    std::size_t bytes = 0;
    for (int c = 0; c < FColumns; ++c)
      if (!row.IsNull(c)) bytes += static_cast<std::size_t>(row.Length(c));
    if (FRows == 1 || bytes > kSmallRowBytes) {
      Flush();
      for (int c = 0; c < FColumns; ++c) Bind(FOne.get(), c, ValueOf(row, c), nullptr);
      Run(FOne.get());
      return;
    }
    for (int c = 0; c < FColumns; ++c) {
      TValue value = ValueOf(row, c);
      if (value.Bytes) {
        value.Offset = FKeptBytes.size();
        FKeptBytes.append(value.Bytes, static_cast<std::size_t>(value.Length));
        value.Bytes = nullptr;
      }
      FKept.push_back(value);
    }
    if (static_cast<int>(FKept.size()) == FRows * FColumns) {
      for (std::size_t i = 0; i < FKept.size(); ++i)
        Bind(FMany.get(), static_cast<int>(i), FKept[i], FKeptBytes.data());
      Run(FMany.get());
      Clear();
    }
  }

  // Writes the rows kept.
  void Flush() {
    for (std::size_t i = 0; i < FKept.size(); i += static_cast<std::size_t>(FColumns)) {
      for (int c = 0; c < FColumns; ++c)
        Bind(FOne.get(), c, FKept[i + static_cast<std::size_t>(c)], FKeptBytes.data());
      Run(FOne.get());
    }
    Clear();
  }

 private:
  using TStatement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;
  // The bytes of a row that is kept for a statement of several (its texts and bytes).
  static constexpr std::size_t kSmallRowBytes = std::size_t(4) << 10;
  // A value as a statement binds it: null, an integer, a double, or text or bytes, which are
  // where they were received or, kept, at an offset of FKeptBytes.
  struct TValue {
    char Kind = 'n';
    std::int64_t Integer = 0;
    double Real = 0;
    const char* Bytes = nullptr;
    std::size_t Offset = 0;
    int Length = 0;
  };

  [[noreturn]] void Failed() const {
    Fail(QStringLiteral("the copy could not be written (%1)")
             .arg(FileTrouble(FTo, sqlite3_extended_errcode(FTo))));
  }

  TStatement Prepare(const TTableColumns& table, int rows) const {
    const QString row =
        QStringLiteral("(%1)").arg(QStringList(FColumns, QStringLiteral("?")).join(u','));
    const QByteArray sql = QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                               .arg(QLatin1String(table.Table), QLatin1String(table.Columns),
                                    QStringList(rows, row).join(u','))
                               .toUtf8();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FTo, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) Failed();
    return TStatement(statement, sqlite3_finalize);
  }

  TValue ValueOf(const TPostgresRows& row, int column) const {
    TValue value;
    if (row.IsNull(column)) return value;
    value.Kind = FKinds[column];
    switch (value.Kind) {
      case 'i': value.Integer = IntegerOf(row, column); break;
      case 'f': {
        const std::uint64_t bits = row.BigEndian(column);
        std::memcpy(&value.Real, &bits, sizeof value.Real);
        break;
      }
      default:
        value.Bytes = row.Bytes(column);
        value.Length = row.Length(column);
        break;
    }
    return value;
  }

  // Binds `value` as the parameter `at` (from 0); kept texts and bytes are at `kept`.
  static void Bind(sqlite3_stmt* statement, int at, const TValue& value, const char* kept) {
    const char* bytes = value.Bytes ? value.Bytes : kept + value.Offset;
    switch (value.Kind) {
      case 'n': sqlite3_bind_null(statement, at + 1); break;
      case 'i': sqlite3_bind_int64(statement, at + 1, value.Integer); break;
      case 'f': sqlite3_bind_double(statement, at + 1, value.Real); break;
      case 't': sqlite3_bind_text(statement, at + 1, bytes, value.Length, SQLITE_STATIC); break;
      default: sqlite3_bind_blob(statement, at + 1, bytes, value.Length, SQLITE_STATIC); break;
    }
  }

  void Run(sqlite3_stmt* statement) const {
    if (sqlite3_step(statement) != SQLITE_DONE) Failed();
    sqlite3_reset(statement);
  }

  void Clear() {
    FKept.clear();
    FKeptBytes.clear();
  }

  sqlite3* FTo;
  const char* FKinds;
  int FColumns;
  int FRows;
  TStatement FOne;
  TStatement FMany;           // none when each row has a statement of its own
  std::vector<TValue> FKept;  // the values of the rows kept, row after row
  std::string FKeptBytes;     // their texts and bytes
};

// Copies rows from PostgreSQL into a table of an SQLite file (TRowInsert: `rows` small rows a
// statement). Stops at the first row that `check` finds breaking a rule, and gives that row.
std::optional<TBrokenRow> CopyBinary(TMergedRows& from, sqlite3* to, const TTableColumns& table,
                                     const char* kinds, int rows, const TRowCheck& check) {
  TRowInsert insert(to, table, kinds, rows);
  while (const TPostgresRows* row = from.Next()) {
    if (std::optional<TBrokenRow> broken = check(*row)) return broken;
    insert.Add(*row);
  }
  insert.Flush();
  return std::nullopt;
}

// Rows of folders and of profiles written by one statement.
constexpr int kSmallRowsAStatement = 256;

// Copies the rows of `select` (CopyBinary), small rows several a statement.
std::optional<TBrokenRow> CopySmallRows(PGconn* from, const char* select, sqlite3* to,
                                        const TTableColumns& table, const char* kinds,
                                        const TRowCheck& check) {
  TMergedRows rows({{from, select}}, static_cast<int>(std::strlen(kinds)),
                   TPostgresRows::kAheadBytes);
  return CopyBinary(rows, to, table, kinds, kSmallRowsAStatement, check);
}

// What the user reads when the database holds rows that a restore would refuse in a backup: the
// backup is not written, and the one before it stays.
QString KeptBackup(const QString& file) {
  return QStringLiteral("a restore would refuse such a backup, so %1 was left as it was")
      .arg(QuoteFile(file));
}

// Refuses a backup of a database whose folder tree cannot reach the folder `head` (LoopHeads).
[[noreturn]] void RefuseLooseFolders(const QSqlDatabase& db, const QString& file,
                                     const std::vector<TFolderLink>& links, std::int64_t head) {
  Fail(QStringLiteral("the %1 cannot be backed up: %2; %3. Opening the database again offers to "
                      "repair its folders")
           .arg(DatabaseLabel(db), LooseFolderTrouble(db, links, head), KeptBackup(file)));
}

// What a reader finds in an SQLite file of this schema, as a restore or import reads it (through
// whatever lies beside it): the rows of each table and the pages.
QString RowsAsRead(const QString& file) {
  const TFileConnection reading(file, true);
  QStringList counts;
  for (const TTableColumns& table : kTables)
    counts << QStringLiteral("%1 %2")
                  .arg(TQuery(reading.Db(), QStringLiteral("SELECT COUNT(*) FROM %1")
                                                .arg(QLatin1String(table.Table)))
                           .Run()
                           .Scalar()
                           .toLongLong())
                  .arg(QLatin1String(table.Table));
  counts << QStringLiteral("%1 pages")
                .arg(TQuery(reading.Db(), QStringLiteral("PRAGMA page_count"))
                         .Run()
                         .Scalar()
                         .toLongLong());
  return counts.join(QStringLiteral(", "));
}

// The backup as written, read back before it replaces the one before: an SQLite file of this
// schema's objects and tables, of the database format. Reads its schema and settings alone.
void CheckWrittenBackup(const QString& name, const QSqlDatabase& db) {
  const auto refuse = [&](const QString& why) {
    Fail(QStringLiteral("the %1 cannot be backed up: %2").arg(DatabaseLabel(db), why));
  };
  if (!HasSqliteHeader(name)) refuse(QStringLiteral("its copy is no SQLite file"));
  const TFileConnection written(name, true);
  CheckSqliteObjects(written.Db(), refuse);
  CheckTablesOf(written.Db(), kDatabaseFormat, refuse);
}

}  // namespace

TWritebackMeanwhile::TWritebackMeanwhile(int file)
    : FFile(file), FThread(&TWritebackMeanwhile::Run, this) {}

TWritebackMeanwhile::~TWritebackMeanwhile() {
  {
    const std::lock_guard lock(FLock);
    FStopping = true;
  }
  FStop.notify_all();
  FThread.join();
}

void TWritebackMeanwhile::Run() {
  std::unique_lock lock(FLock);
  while (!FStop.wait_for(lock, std::chrono::milliseconds(20), [this] { return FStopping; })) {
    lock.unlock();
    ::sync_file_range(FFile, 0, 0, SYNC_FILE_RANGE_WRITE);
    lock.lock();
  }
}

TTemporaryTarget::TTemporaryTarget(const QString& file) : FTarget(file) {
  const QString target = QFileInfo(file).fileName();
  TStorageDb::RemoveStaleTemporaries(QFileInfo(file).absolutePath(),
                                     [&](const QString& of) { return of == target; });
  // Another process's cleaner may find the file made before it is locked, take it for a killed
  // writer's and remove it: the file is made again until the locked file still has its name.
  for (;;) {
    FName = file + QStringLiteral(".%1.tmp").arg(QUuid::createUuid().toString(QUuid::Id128));
    const QByteArray name = QFile::encodeName(FName);
    FLock = TFileDescriptor(::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!FLock.Valid()) FailToWriteBeside(file, errno);
    ::flock(FLock.Get(), LOCK_EX);
    struct stat held {
    }, named{};
    if (::fstat(FLock.Get(), &held) == 0 && ::stat(name.constData(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      return;
  }
}

TTemporaryTarget::~TTemporaryTarget() {
  FWriteback.reset();
  if (!FDone) RemoveWithCompanions(FName);
}

void TTemporaryTarget::Flush(const QString& name) {
  FWriteback.reset();
  // A disk that fills up may refuse the data only now; the target then stays as it was.
  if (::fsync(FLock.Get()) != 0)
    Fail(QStringLiteral("Cannot write %1: %2").arg(QuoteFile(name), SystemReason(errno)));
}

void TTemporaryTarget::Finish() {
  Flush(FTarget);
  for (const char* companion : kCompanions) QFile::remove(FName + QLatin1String(companion));
  const QString written = RowsAsRead(FName);
  RefuseOccupiedTarget(FTarget);
  RenameOver(FName, FTarget);
  FDone = true;
  if (const QString read = RowsAsRead(FTarget); read != written)
    Fail(QStringLiteral("%1 does not read back as it was written (%2 instead of %3): a file that "
                        "came beside it meanwhile changes what a reader finds; move it away and "
                        "write it again")
             .arg(QuoteFile(FTarget), read, written));
}

TFileDescriptor TTemporaryTarget::Keep(const QString& name) {
  Flush(name);
  RenameOver(FName, name);
  SyncFolderOf(name);
  FDone = true;
  return std::move(FLock);
}

[[noreturn]] void RefuseBrokenRow(const QSqlDatabase& db, const TBrokenRow& row,
                                  const QString& refused, const QString& again) {
  const TEngine engine = EngineOf(db);
  // Where the database window shows the row: a module or folder that hangs in the tree (the
  // folders were checked before the rows).
  bool reached = false;
  QString which;
  if (row.OfModule()) {
    TQuery module(db, QStringLiteral("SELECT %1, folder_id FROM modules WHERE id = ?")
                          .arg(StoredText(engine, QStringLiteral("name"))));
    module.Bind(qlonglong(row.Id)).Run();
    if (module.Next()) {
      const std::vector<TFolderLink> links = FolderLinks(db);
      const std::int64_t folder = module.Int(1);
      reached = std::any_of(links.begin(), links.end(),
                            [&](const TFolderLink& link) { return link.Id == folder; });
      which = QStringLiteral(": the module %1 (id %2)").arg(QuoteFile(module.Text(0))).arg(row.Id);
      if (reached)
        which +=
            QStringLiteral(" in the folder %1").arg(QuoteFile(LooseFolderPath(db, links, folder)));
    } else {
      which = QStringLiteral(": module id %1").arg(row.Id);
    }
  } else if (row.Rule == TRowRule::FolderValues) {
    reached = true;
    which = QStringLiteral(": the folder %1 (id %2)")
                .arg(QuoteFile(LooseFolderPath(db, FolderLinks(db), row.Id)))
                .arg(row.Id);
  }
  const QString remedy =
      reached
          ? QStringLiteral(
                "Delete that %1 in the database window, or have the program that "
                "wrote it mend it, and %2")
                .arg(row.OfModule() ? QStringLiteral("module") : QStringLiteral("folder"), again)
          : QStringLiteral(
                "The database window does not reach such entries: to leave them "
                "behind, export the folders into a package and import it into a "
                "new database");
  Fail(QStringLiteral("the %1 holds %2%3; %4. %5")
           .arg(DatabaseLabel(db), row.Trouble(), which, refused, remedy));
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
    if (texts.back()) expressions[i] = StoredText(EngineOf(from), expressions[i]);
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
    FSnapshot.emplace(Db(), TEngine::PostgreSQL);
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

// The modules of a PostgreSQL backup are read in this many parts at once: one server process
// alone sends them more slowly than they are written (two sent 100,000 modules of 4 KiB in 1.9 s,
// three in 1.65 s, four in 1.55 s).
constexpr int kReadParts = 3;

// A table of a backup's snapshot read in kReadParts parts at once, each on a connection and by a
// server process of its own (TMergedRows). `select` takes the number of parts as %1 and the part
// as %2 and orders each part by its first column. The first part is read over `from`, the others
// over connections like it that read the exported snapshot `snapshot`.
class TReadInParts {
 public:
  TReadInParts(const QSqlDatabase& from, const QString& snapshot, const QString& select,
               int columns) {
    std::vector<std::pair<PGconn*, std::string>> parts;
    for (int part = 0; part < kReadParts; ++part) {
      if (part > 0)
        FOthers.push_back(std::make_unique<TSnapshotReader>(from.connectionName(), snapshot));
      parts.emplace_back(DriverHandle<PGconn*>(part == 0 ? from : FOthers.back()->Db()),
                         select.arg(kReadParts).arg(part).toStdString());
    }
    FRows.emplace(parts, columns, TPostgresRows::kAheadBytes / kReadParts);
  }
  TMergedRows& Rows() { return *FRows; }

 private:
  std::vector<std::unique_ptr<TSnapshotReader>> FOthers;
  std::optional<TMergedRows> FRows;  // ended before the connections go
};

// The profiles of a PostgreSQL backup, copied on a thread of their own into a scratch file
// beside the backup while the modules are copied, and indexed there. They are read over a
// second connection in the snapshot of the backup's own, so that they belong to the same moment.
class TProfilesAside {
 public:
  // `from` is in the backup's REPEATABLE READ transaction, which outlasts this object.
  TProfilesAside(const QSqlDatabase& from, const QString& snapshot, const QString& backup)
      : FScratch(backup), FThread(&TProfilesAside::Copy, this, from.connectionName(), snapshot) {}
  ~TProfilesAside() {
    if (FThread.joinable()) FThread.join();
  }
  TProfilesAside(const TProfilesAside&) = delete;
  TProfilesAside& operator=(const TProfilesAside&) = delete;

  // Waits for the copy; gives the first of its rows that breaks a rule: one the copy met, or
  // one whose module is not among `modules` (ascending).
  std::optional<TBrokenRow> Broken(const std::vector<std::int64_t>& modules) {
    FThread.join();
    if (FFailure) std::rethrow_exception(FFailure);
    if (FBroken) return FBroken;
    for (const std::int64_t owner : FOwners)
      if (!std::binary_search(modules.begin(), modules.end(), owner))
        return TBrokenRow{TRowRule::LooseProfiles, owner};
    return std::nullopt;
  }

  // Moves the profiles into the backup `to`, which has no transaction open (SQLite attaches no
  // file inside one) and an empty profiles table with its indexes: SQLite carries the rows and
  // index entries of a table into an empty one with the same indexes as they are, without
  // sorting them again.
  void MoveInto(const QSqlDatabase& to) {
    TQuery(to, QStringLiteral("ATTACH DATABASE ? AS aside")).Bind(FScratch.Name()).Run();
    {
      TTransaction moving(to, TEngine::SQLite);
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
      TTransaction writing(to, TEngine::SQLite);
      CreateSchemaOn(to, TEngine::SQLite, kDatabaseFormat, TIndexes::Later);
      FBroken = CopySmallRows(
          DriverHandle<PGconn*>(reading.Db()),
          "SELECT module_id::int8, name, value_type::int8, value_text, value_num::float8 "
          "FROM profiles ORDER BY module_id, name COLLATE \"C\"",
          DriverHandle<sqlite3*>(to), kTables[3], "ititf",
          [this](const TPostgresRows& row) -> std::optional<TBrokenRow> {
            const std::int64_t owner = IntegerOf(row, 0);
            if (!IsProfileValueType(IntegerOf(row, 2)))
              return TBrokenRow{TRowRule::ProfileValues, owner};
            if (FOwners.empty() || FOwners.back() != owner) FOwners.push_back(owner);
            return std::nullopt;
          });
      if (FBroken) return;
      CreateIndexesOn(to);
      writing.Commit();
    } catch (...) {
      FFailure = std::current_exception();
    }
  }

  TTemporaryTarget FScratch;
  std::exception_ptr FFailure;
  std::optional<TBrokenRow> FBroken;
  std::vector<std::int64_t> FOwners;  // the modules of the profile values, ascending, each once
  std::thread FThread;                // last made: it works on the members above
};

// Refuses a backup of a database that holds a row breaking a rule (RefuseBrokenRow).
[[noreturn]] void RefuseBackup(const QSqlDatabase& db, const QString& file, const TBrokenRow& row) {
  RefuseBrokenRow(db, row, KeptBackup(file), QStringLiteral("back up again"));
}

// A backup of an SQLite database: a page copy of one moment, its rows checked meanwhile. A page
// copy of a database that passed the open's check holds sound pages, which SQLite's keys and
// unique indexes keep unique, so the rows are checked for the other rules alone, and only the
// copy's schema is read back.
void BackUpSqlite(const QSqlDatabase& db, TTemporaryTarget& target, const QString& file) {
  const TSqliteMoment moment(db);
  target.WriteBackMeanwhile();
  TPageCopy copy(moment.CopySource(), target);
  const std::vector<TFolderLink> links = FolderLinks(db);
  if (const std::vector<std::int64_t> heads = LoopHeads(links); !heads.empty())
    RefuseLooseFolders(db, file, links, heads.front());
  if (const std::optional<TBrokenRow> broken = FirstBrokenRow(db, TRowScope::Written))
    RefuseBackup(db, file, *broken);
  copy.Wait();
}

// Whether `links`, ascending by id, hold the folder `id`.
bool HasFolder(const std::vector<TFolderLink>& links, std::int64_t id) {
  const auto at = std::lower_bound(
      links.begin(), links.end(), id,
      [](const TFolderLink& link, std::int64_t wanted) { return link.Id < wanted; });
  return at != links.end() && at->Id == id;
}

// Copies the folders of the backup's snapshot on `from` into `to`; gives their links, ascending by
// id.
std::vector<TFolderLink> CopyFolders(PGconn* from, sqlite3* to) {
  std::vector<TFolderLink> links;
  CopySmallRows(
      from,
      "SELECT id::int8, parent_id::int8, name, folder_key, modified::float8, "
      "exported::float8 FROM folders ORDER BY id",
      to, kTables[1], "iittff", [&](const TPostgresRows& row) -> std::optional<TBrokenRow> {
        links.push_back({IntegerOf(row, 0), row.IsNull(1) ? 0 : IntegerOf(row, 1),
                         row.IsNull(1) ? TFolderLink::TParent::None : TFolderLink::TParent::Id});
        return std::nullopt;
      });
  return links;
}

// Copies the modules of `snapshot`, read in parts (TReadInParts) over `from` and connections like
// it, into `to`, each checked against the folders `links`. Gives the first module that breaks a
// rule, or none; `modules` gets the ids of those copied, ascending.
std::optional<TBrokenRow> CopyModules(const QSqlDatabase& from, const QString& snapshot,
                                      sqlite3* to, const std::vector<TFolderLink>& links,
                                      std::vector<std::int64_t>& modules) {
  TReadInParts rows(from, snapshot,
                    QStringLiteral("SELECT id::int8, folder_id::int8, name, kind::int8, "
                                   "module_key, size::int8, crc::int8, created::float8, "
                                   "modified::float8, data FROM modules "
                                   "WHERE (id % %1 + %1) % %1 = %2 ORDER BY id"),
                    10);
  // Each module by a statement of its own, which binds its data where it was received.
  return CopyBinary(rows.Rows(), to, kTables[2], "iititiiffb", 1,
                    [&](const TPostgresRows& row) -> std::optional<TBrokenRow> {
                      const std::int64_t id = IntegerOf(row, 0), folder = IntegerOf(row, 1);
                      if (!IsModuleKind(IntegerOf(row, 3)))
                        return TBrokenRow{TRowRule::ModuleValues, id};
                      if (!HasFolder(links, folder)) return TBrokenRow{TRowRule::LooseModules, id};
                      modules.push_back(id);
                      return std::nullopt;
                    });
}

// A backup of a PostgreSQL database, built row by row in one snapshot: the profiles on a thread
// of their own, the folders and modules here. Each row is checked as it goes by; SQLite's keys
// and unique indexes refuse a second row of one key. The file's indexes are made first and
// take each row as it comes: the modules come in faster than they are written, and an index
// made afterwards would read every module's data again.
void BackUpPostgres(const QSqlDatabase& from, TTemporaryTarget& target, const QString& file) {
  TFileConnection copy(target.Name(), false);
  QSqlDatabase to = copy.Db();
  PrepareBackupFile(to);
  PrepareScratchFile(to);
  TTransaction writing(to, TEngine::SQLite);
  CreateSchemaOn(to, TEngine::SQLite, kDatabaseFormat);
  const TSnapshot reading(from, TEngine::PostgreSQL);
  const QString snapshot = ExportedSnapshot(from);
  TProfilesAside profiles(from, snapshot, file);
  sqlite3* written = DriverHandle<sqlite3*>(to);
  // In key order, whatever order the server keeps them in, SQLite appends each row at the end of
  // its table.
  const std::vector<TFolderLink> links = CopyFolders(DriverHandle<PGconn*>(from), written);
  if (const std::vector<std::int64_t> heads = LoopHeads(links); !heads.empty())
    RefuseLooseFolders(from, file, links, heads.front());
  target.WriteBackMeanwhile();
  std::vector<std::int64_t> modules;
  if (const std::optional<TBrokenRow> broken = CopyModules(from, snapshot, written, links, modules))
    RefuseBackup(from, file, *broken);
  writing.Commit();
  if (const std::optional<TBrokenRow> profile = profiles.Broken(modules))
    RefuseBackup(from, file, *profile);
  profiles.MoveInto(to);
  Exec(to, QStringLiteral("PRAGMA journal_mode=DELETE"));
}

}  // namespace

void TStorageDb::RefuseOwnFile(const QString& file) const {
  struct stat status {};
  if (FFileInUse && ::stat(QFile::encodeName(file).constData(), &status) == 0 &&
      TFileIdentity{status.st_dev, status.st_ino} == FFileInUse->Identity())
    Fail(QStringLiteral("%1 is the database itself").arg(QuoteFile(file)));
}

void TStorageDb::Backup(const QString& file) {
  RefuseOwnFile(file);
  try {
    RefuseOccupiedTarget(file);
    TTemporaryTarget target(file);
    const QSqlDatabase db = Db();
    if (FEngine == TEngine::PostgreSQL)
      BackUpPostgres(db, target, file);
    else
      BackUpSqlite(db, target, file);
    // A backup that a restore would refuse is a failed one, and the one before it stays.
    CheckWrittenBackup(target.Name(), db);
    target.Finish();
  } catch (const std::exception& error) {
    Fail(QStringLiteral("Backup into %1 failed: %2")
             .arg(QuoteFile(file), QString::fromStdString(error.what())));
  }
}

void TStorageDb::PlaceWritten(const QString& written, const QString& file, const QString& what) {
  RefuseOwnFile(file);
  try {
    RefuseOccupiedTarget(file);
    TTemporaryTarget target(file);
    CopyFileInto(written, target.Name());
    target.Finish();
  } catch (const std::exception& error) {
    Fail(QStringLiteral("%1 into %2 failed: %3")
             .arg(what, QuoteFile(file), QString::fromStdString(error.what())));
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
    if (FEngine == TEngine::PostgreSQL)
      for (const char* table : {"folders", "modules"})
        Exec(to, QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'id'), "
                                "COALESCE(MAX(id), 0) + 1, false) FROM %1")
                     .arg(QLatin1String(table)));
  });
}

void TStorageDb::RemoveStaleTemporaries(const QString& folder,
                                        const std::function<bool(const QString& target)>& ours) {
  const QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    const QRegularExpressionMatch match = kTemporaryName.match(name);
    if (!match.hasMatch() || !ours(name.left(match.capturedStart()))) continue;
    const QString path = dir.filePath(name);
    if (match.capturedLength(1) > 0) {
      // SQLite's file beside a temporary file goes once its writer removed that file.
      if (!LinkStatus(path.chopped(match.capturedLength(1)))) QFile::remove(path);
      continue;
    }
    const TOwnDescriptor file(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // A writer that still works holds the lock; a killed one's lock went with it.
    if (file.Valid() && ::flock(file.Get(), LOCK_EX | LOCK_NB) == 0) RemoveWithCompanions(path);
  }
}
