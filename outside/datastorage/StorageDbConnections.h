// The store's connections and transactions, shared by the units of TStorageDb (StorageDb*.cpp):
// a statement whose failures raise with a message for the user, one transaction, snapshot or
// PostgreSQL session lock on a connection, a change run again when the engine asks for it, and the
// engine's failures worded for the user (never the engine's own text).
#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "outside/datastorage/StorageDb.h"

namespace storagedb {

constexpr int kBusyTimeoutMs = 30000;
// PostgreSQL advisory locks: the schema is made under the first; changes of the folder tree
// take the second alone, every other change shares it.
constexpr qlonglong kSchemaLockKey = 0x4B734473'00000001;
constexpr qlonglong kTreeLockKey = 0x4B734473'00000002;
// Rebuilds of the indexes take this lock of the session, one session at a time.
constexpr qlonglong kReindexLockKey = 0x4B734473'00000003;
// A change the engine undid for a deadlock or a conflict runs again at most this often.
constexpr int kChangeAttempts = 8;
// A session waits at most this long for a lock another session holds for its session.
constexpr int kSessionLockWaitSeconds = 600;

// The store's failures: a message for the user, raised as EStorageError.
std::string Text(const QString& text);
[[noreturn]] void Fail(const QString& message);
QString QuoteFile(const QString& file);
QString SystemReason(int error);

// Marks the calling thread as at work in the store while it lives.
class TStoreWork {
 public:
  TStoreWork();
  ~TStoreWork();
  TStoreWork(const TStoreWork&) = delete;
  TStoreWork& operator=(const TStoreWork&) = delete;
};

// The name of a backup or package being written beside its target (or of SQLite's journal of it).
inline const QRegularExpression kTemporaryName(
    QStringLiteral("\\.[0-9a-f]{32}\\.tmp(-journal|-wal|-shm)?$"));

template <class Handle>
Handle DriverHandle(const QSqlDatabase& db) {
  return *static_cast<Handle const*>(db.driver()->handle().data());
}

// The SQLite connection under a Qt one; null when it is not open.
sqlite3* SqliteHandle(const QSqlDatabase& db);

// Why SQLite could not write or read a file: the disk is full, or the system's reason for the
// failed call when SQLite kept it.
QString FileTrouble(sqlite3* db, int code);

// What went wrong in the engine, as far as a caller can act on it.
enum class TSqlTrouble { Other, Retry, Lost };

class ESqlFailure : public EStorageError {
 public:
  ESqlFailure(const QString& message, TSqlTrouble trouble)
      : EStorageError(Text(message)), Trouble(trouble) {}
  TSqlTrouble Trouble;
};

// The engine a connection speaks to, by its Qt driver.
TEngine EngineOf(const QSqlDatabase& db);

// A PostgreSQL connection that lost its server (libpq says so after a failed call, and Qt
// closes a connection whose server went away).
bool ConnectionLost(const QSqlDatabase& db);

// The database as messages name it: the file, or the PostgreSQL server and its database.
QString DatabaseLabel(const QSqlDatabase& db);

[[noreturn]] void FailSqlWith(const QString& message, TSqlTrouble trouble = TSqlTrouble::Other);

// The engine's failure as a message for the user; the engine's own text stays inside.
[[noreturn]] void FailSql(const QSqlError& error, const QSqlDatabase& db);

QString UniqueConnectionName(const char* what);

// Closes and forgets a connection of this thread.
void DropConnection(const QString& name);

// Qt binds a null text as SQL NULL; names and keys are never NULL, at most empty.
QString NotNull(const QString& text);
// Likewise a null byte array; module data is never NULL, at most empty.
QByteArray NotNull(const QByteArray& bytes);

// A text column as a statement selects it for TQuery::Text. SQLite hands Qt a text through
// UTF-16, turning U+FFFE and U+FFFF into U+FFFD on the way; read as a blob, its UTF-8 bytes are
// the text as stored.
QString StoredText(TEngine engine, const QString& column);

// A prepared statement whose failures raise with a message for the user.
class TQuery {
 public:
  TQuery(const QSqlDatabase& db, const QString& sql) : FDb(db), FQuery(db) {
    FQuery.setForwardOnly(true);
    if (!FQuery.prepare(sql)) FailSql(FQuery.lastError(), FDb);
  }
  TQuery& Bind(const QVariant& value) {
    FQuery.addBindValue(value);
    return *this;
  }
  TQuery& Run() {
    if (!FQuery.exec()) FailSql(FQuery.lastError(), FDb);
    return *this;
  }
  bool Next() {
    if (FQuery.next()) return true;
    if (FQuery.lastError().isValid()) FailSql(FQuery.lastError(), FDb);
    return false;
  }
  QVariant Value(int column) const { return FQuery.value(column); }
  // A column selected through StoredText: null for SQL NULL, else the text as stored.
  QString Text(int column) const {
    const QVariant value = FQuery.value(column);
    if (value.isNull()) return QString();
    return NotNull(value.typeId() == QMetaType::QByteArray ? QString::fromUtf8(value.toByteArray())
                                                           : value.toString());
  }
  std::int64_t Int(int column) const { return FQuery.value(column).toLongLong(); }
  // The first column of the first row (after Run), or an invalid value; ends the statement.
  QVariant Scalar() {
    const QVariant value = Next() ? Value(0) : QVariant();
    FQuery.finish();
    return value;
  }

 private:
  const TStoreWork FWork;  // first made, last gone: also while the driver frees the statement
  QSqlDatabase FDb;
  QSqlQuery FQuery;
};

// A statement without bound values, run as it stands (PostgreSQL prepares no BEGIN or CREATE).
void Exec(const QSqlDatabase& db, const QString& sql);

// Whether the database holds a table of that name; asks without failing a transaction.
bool HasTable(const QSqlDatabase& db, const char* table);

QString SettingOf(const QSqlDatabase& db, const char* name);

enum class TLock { None, Shared, Exclusive };

// The connections of this thread that have a transaction open.
std::vector<QString>& OpenTransactions();

// A change of several statements runs inside a transaction: a failure half-way would keep the
// half done.
bool InTransaction(const QSqlDatabase& db);

// One transaction on a connection; rolled back unless committed. SQLite takes the write lock
// at the start, so two writers wait for each other instead of failing half-way; PostgreSQL
// takes the advisory lock `key`, shared or alone.
class TTransaction {
 public:
  TTransaction(QSqlDatabase db, TEngine engine, TLock lock = TLock::None,
               qlonglong key = kTreeLockKey)
      : FDb(std::move(db)) {
    Q_ASSERT(!InTransaction(FDb));
    Exec(FDb, engine == TEngine::PostgreSQL ? QStringLiteral("BEGIN")
                                            : QStringLiteral("BEGIN IMMEDIATE"));
    OpenTransactions().push_back(FDb.connectionName());
    if (engine == TEngine::PostgreSQL && lock != TLock::None) {
      // A lock that is not given (the server's lock_timeout, a deadlock) ends the transaction
      // too: the connection must not stay in one that the server has failed.
      try {
        TQuery(FDb, lock == TLock::Exclusive
                        ? QStringLiteral("SELECT pg_advisory_xact_lock(?)")
                        : QStringLiteral("SELECT pg_advisory_xact_lock_shared(?)"))
            .Bind(key)
            .Run()
            .Scalar();
      } catch (...) {
        RollBack();
        throw;
      }
    }
  }
  ~TTransaction() {
    if (!FDone) RollBack();
  }
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;
  void Commit() {
    Exec(FDb, QStringLiteral("COMMIT"));
    Ended();
  }

 private:
  void RollBack() noexcept {
    QSqlQuery(FDb).exec(QStringLiteral("ROLLBACK"));
    Ended();
  }
  void Ended() noexcept {
    FDone = true;
    std::vector<QString>& open = OpenTransactions();
    open.erase(std::find(open.begin(), open.end(), FDb.connectionName()));
  }

  const TStoreWork FWork;
  QSqlDatabase FDb;
  bool FDone = false;
};

// One view of the whole database for a reader of several statements, so that what it reads
// belongs together: on PostgreSQL a read-only REPEATABLE READ transaction, on SQLite a deferred
// one whose first read fixes the snapshot (writers go on meanwhile in WAL mode).
class TSnapshot {
 public:
  TSnapshot(QSqlDatabase db, TEngine engine) : FDb(std::move(db)) {
    Exec(FDb, engine == TEngine::PostgreSQL
                  ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")
                  : QStringLiteral("BEGIN"));
  }
  ~TSnapshot() { QSqlQuery(FDb).exec(QStringLiteral("ROLLBACK")); }
  TSnapshot(const TSnapshot&) = delete;
  TSnapshot& operator=(const TSnapshot&) = delete;

 private:
  const TStoreWork FWork;
  QSqlDatabase FDb;
};

// A PostgreSQL advisory lock of the session (not of a transaction), held while the object
// lives. It is asked for again and again rather than waited for inside the server, where the
// waiting session would hold a snapshot that the holder's index rebuild waits for in turn.
class TSessionLock {
 public:
  TSessionLock(QSqlDatabase db, qlonglong key) : FDb(std::move(db)), FKey(key) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(kSessionLockWaitSeconds);
    while (!TQuery(FDb, QStringLiteral("SELECT pg_try_advisory_lock(?)"))
                .Bind(FKey)
                .Run()
                .Scalar()
                .toBool()) {
      if (std::chrono::steady_clock::now() > until)
        Fail(QStringLiteral("The %1 is kept busy by another session; try again later")
                 .arg(DatabaseLabel(FDb)));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // A lost connection took the lock with it.
  ~TSessionLock() {
    QSqlQuery(FDb).exec(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(FKey));
  }
  TSessionLock(const TSessionLock&) = delete;
  TSessionLock& operator=(const TSessionLock&) = delete;

 private:
  const TStoreWork FWork;
  QSqlDatabase FDb;
  qlonglong FKey;
};

// Runs `body` again when the engine undid it for a deadlock or a conflict with another session.
template <class Body>
auto Retried(Body&& body) {
  for (int attempt = 1;; ++attempt) {
    try {
      return body();
    } catch (const ESqlFailure& failure) {
      if (failure.Trouble != TSqlTrouble::Retry || attempt == kChangeAttempts) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
    }
  }
}

}  // namespace storagedb

// Declared in StorageDb.h; here, where every unit that changes the database sees it.
template <class Body>
auto TStorageDb::Change(TChangeOf what, Body&& body) {
  CheckFileStillNamed();
  return storagedb::Retried([&] {
    QSqlDatabase db = Db();
    storagedb::TTransaction transaction(
        db, FEngine,
        what == TChangeOf::FolderTree ? storagedb::TLock::Exclusive : storagedb::TLock::Shared);
    if constexpr (std::is_void_v<decltype(body(db))>) {
      body(db);
      transaction.Commit();
    } else {
      auto result = body(db);
      transaction.Commit();
      return result;
    }
  });
}
