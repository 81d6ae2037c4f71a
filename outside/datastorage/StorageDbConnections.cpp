#include "outside/datastorage/StorageDbConnections.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSqlError>
#include <QThread>
#include <QUrl>

#include <libpq-fe.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "outside/datastorage/StorageDbFiles.h"
#include "outside/datastorage/StorageDbSchema.h"
#include "outside/datastorage/StorageDbSearch.h"
#include "outside/datastorage/StorageDbUndo.h"

namespace storagedb {

namespace {

// A PostgreSQL server that does not answer fails the connection after this many seconds.
constexpr int kConnectTimeoutSeconds = 10;

// Qt's SQL classes and drivers warn on the standard error about what the store reports itself
// (a statement that cannot be freed once the server is gone, a query on a lost connection), and
// libpq prints the server's notices there. While the store works on a thread, those go to this
// category instead, shown only when its debug messages are asked for (QT_LOGGING_RULES).
Q_LOGGING_CATEGORY(lcStoreSql, "ksdatastorage.sql", QtCriticalMsg)

// Routes the messages of threads at work in the store to lcStoreSql; every other message goes to
// the handler that was there before. Put back when the library goes.
class TStoreMessages {
 public:
  static void Install() { static const TStoreMessages messages; }
  static int& Depth() {
    thread_local int depth = 0;
    return depth;
  }

 private:
  TStoreMessages() { FOther = qInstallMessageHandler(&Handle); }
  ~TStoreMessages() {
    const QtMessageHandler current = qInstallMessageHandler(FOther.load());
    if (current != &Handle) qInstallMessageHandler(current);
  }
  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QtMessageHandler other = FOther.load();
    if (Depth() > 0 && type != QtCriticalMsg && type != QtFatalMsg) {
      const QMessageLogContext routed(context.file, context.line, context.function,
                                      lcStoreSql().categoryName());
      if (other && lcStoreSql().isDebugEnabled()) other(QtDebugMsg, routed, message);
      return;
    }
    // Only while another thread installs this handler can the one before be unknown.
    if (other)
      other(type, context, message);
    else
      std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  }
  static inline std::atomic<QtMessageHandler> FOther{nullptr};
};

void RouteNotice(void*, const char* message) { qCDebug(lcStoreSql, "%s", message); }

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

}  // namespace

std::string Text(const QString& text) { return text.toStdString(); }

[[noreturn]] void Fail(const QString& message) { throw EStorageError(Text(message)); }

QString QuoteFile(const QString& file) { return QStringLiteral("\"%1\"").arg(file); }

QString SystemReason(int error) { return QString::fromLocal8Bit(strerror(error)); }

TStoreWork::TStoreWork() {
  TStoreMessages::Install();
  ++TStoreMessages::Depth();
}

TStoreWork::~TStoreWork() { --TStoreMessages::Depth(); }

sqlite3* SqliteHandle(const QSqlDatabase& db) {
  const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
  return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
             ? *static_cast<sqlite3* const*>(handle.data())
             : nullptr;
}

QString FileTrouble(sqlite3* db, int code) {
  if ((code & 0xFF) == SQLITE_FULL) return QStringLiteral("the disk is full");
  if ((code & 0xFF) != SQLITE_IOERR) return QString::fromUtf8(sqlite3_errstr(code));
  const int error = db ? sqlite3_system_errno(db) : 0;
  return error != 0 ? SystemReason(error) : QStringLiteral("input/output error");
}

TEngine EngineOf(const QSqlDatabase& db) {
  return db.driverName() == QLatin1String("QPSQL") ? TEngine::PostgreSQL : TEngine::SQLite;
}

bool ConnectionLost(const QSqlDatabase& db) {
  if (EngineOf(db) == TEngine::SQLite) return false;
  if (!db.isOpen() || !db.driver()) return true;
  const QVariant handle = db.driver()->handle();
  if (!handle.isValid() || qstrcmp(handle.typeName(), "PGconn*") != 0) return false;
  PGconn* connection = *static_cast<PGconn* const*>(handle.data());
  return !connection || PQstatus(connection) == CONNECTION_BAD;
}

namespace {

// A PostgreSQL server as messages name it: by its host (a name, an address or a socket folder),
// or, where none is known, as the local server.
QString ServerName(const QString& host) {
  return host.isEmpty() ? QStringLiteral("local PostgreSQL server")
                        : QStringLiteral("PostgreSQL server %1").arg(QuoteFile(host));
}

// The database a connection asks for: the address's, else PGDATABASE's.
QString DatabaseName(const QString& database) {
  return database.isEmpty() ? qEnvironmentVariable("PGDATABASE") : database;
}

// The same with the database named.
QString ServerLabel(const QString& host, const QString& database) {
  return QStringLiteral("%1 (database %2)")
      .arg(ServerName(host), QuoteFile(DatabaseName(database)));
}

// The host of a server's address, else PGHOST's; empty where both leave it to libpq.
QString NamedHost(const QString& host) {
  return host.isEmpty() ? qEnvironmentVariable("PGHOST") : host;
}

}  // namespace

namespace {

// Whether a PostgreSQL server refused a connection because every connection slot is taken
// (SQLSTATE 53300, which libpq passes on only in the server's text).
bool NoConnectionFree(const QString& reason) {
  return reason.contains(QLatin1String("too many clients")) ||
         reason.contains(QLatin1String("remaining connection slots are reserved"));
}

QString NoConnectionFreeText(const QString& server) {
  return QStringLiteral(
             "The %1 answered, but has no connection free for this program: too many "
             "clients are connected to it. Try again later, or ask its administrator "
             "to allow more connections")
      .arg(server);
}

// The file of an SQLite connection: one opened only to read names it by a URI.
QString SqliteFileOf(const QSqlDatabase& db) {
  return db.connectOptions().contains(QLatin1String("QSQLITE_OPEN_URI"))
             ? QUrl(db.databaseName()).toLocalFile()
             : db.databaseName();
}

}  // namespace

QString DatabaseLabel(const QSqlDatabase& db) {
  if (EngineOf(db) == TEngine::SQLite) {
    // A backup or package being written goes by the name it will have.
    const QString file = SqliteFileOf(db);
    const qsizetype temporary = kTemporaryName.match(file).capturedStart();
    return temporary > 0 ? QStringLiteral("copy %1").arg(QuoteFile(file.left(temporary)))
                         : QStringLiteral("database %1").arg(QuoteFile(file));
  }
  // Where the address names no host, libpq tells what it reached: one of PGHOST's hosts, or its
  // default socket folder.
  const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
  PGconn* const connection = handle.isValid() && qstrcmp(handle.typeName(), "PGconn*") == 0
                                 ? *static_cast<PGconn* const*>(handle.data())
                                 : nullptr;
  return ServerLabel(db.hostName().isEmpty() && connection
                         ? QString::fromLocal8Bit(PQhost(connection))
                         : NamedHost(db.hostName()),
                     db.databaseName());
}

[[noreturn]] void FailSqlWith(const QString& message, TSqlTrouble trouble) {
  throw ESqlFailure(message, trouble);
}

[[noreturn]] void FailSql(const QSqlError& error, const QSqlDatabase& db) {
  const QString where = DatabaseLabel(db);
  const QString code = error.nativeErrorCode();
  if (EngineOf(db) == TEngine::PostgreSQL) {
    if (error.type() == QSqlError::ConnectionError && NoConnectionFree(error.databaseText()))
      FailSqlWith(NoConnectionFreeText(where), TSqlTrouble::Lost);
    // Every error of the server carries an SQLSTATE; one without is libpq's own: the
    // connection failed.
    if (ConnectionLost(db) || error.type() == QSqlError::ConnectionError || code.isEmpty() ||
        code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P")))
      FailSqlWith(
          QStringLiteral("The %1 cannot be reached; the call was not carried out").arg(where),
          TSqlTrouble::Lost);
    if (code == QLatin1String("40P01") || code == QLatin1String("40001") ||
        code == QLatin1String("55P03"))
      FailSqlWith(
          QStringLiteral("Another session changed the same data at the same time; try again"),
          TSqlTrouble::Retry);
    if (code.startsWith(QLatin1String("53")))
      FailSqlWith(QStringLiteral("The %1 has no room left for the change").arg(where));
    if (code.startsWith(QLatin1String("23")))
      FailSqlWith(
          QStringLiteral(
              "The %1 refused the change: it breaks a rule of the resource database (SQLSTATE %2)")
              .arg(where, code));
    if (code.startsWith(QLatin1String("22")))
      FailSqlWith(QStringLiteral("The %1 cannot hold a value of the change (SQLSTATE %2)")
                      .arg(where, code));
    if (code.startsWith(QLatin1String("42")))
      FailSqlWith(
          QStringLiteral("The %1 does not hold the tables of a resource database (SQLSTATE %2)")
              .arg(where, code));
    FailSqlWith(QStringLiteral("The %1 failed (SQLSTATE %2)")
                    .arg(where, code.isEmpty() ? QStringLiteral("unknown") : code));
  }
  switch (code.toInt() & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      FailSqlWith(
          QStringLiteral("The %1 is kept busy by another program; try again later").arg(where));
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: FailSqlWith(QStringLiteral("The %1 is damaged").arg(where));
    case SQLITE_FULL: FailSqlWith(QStringLiteral("The disk holding the %1 is full").arg(where));
    case SQLITE_IOERR:
      FailSqlWith(QStringLiteral("The %1 cannot be read or written (%2)")
                      .arg(where, FileTrouble(SqliteHandle(db), code.toInt())));
    case SQLITE_READONLY: FailSqlWith(QStringLiteral("The %1 cannot be written").arg(where));
    case SQLITE_CANTOPEN:
      FailSqlWith(
          QStringLiteral("The %1 cannot be opened: %2").arg(where, OpenReason(SqliteFileOf(db))));
    case SQLITE_CONSTRAINT:
      FailSqlWith(
          QStringLiteral("The %1 refused the change: it breaks a rule of the resource database")
              .arg(where));
    case SQLITE_TOOBIG: FailSqlWith(QStringLiteral("A value is too large for the %1").arg(where));
    case SQLITE_ERROR:
      FailSqlWith(
          QStringLiteral("The %1 does not hold the tables of a resource database").arg(where));
    default:
      FailSqlWith(QStringLiteral("The %1 failed (SQLite error %2)")
                      .arg(where, code.isEmpty() ? QStringLiteral("unknown") : code));
  }
}

QString UniqueConnectionName(const char* what) {
  static std::atomic<int> counter{0};
  return QStringLiteral("KsDataStorage-%1-%2").arg(what).arg(++counter);
}

void DropConnection(const QString& name) {
  const TStoreWork work;
  {
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (db.isValid()) db.close();
  }
  if (QSqlDatabase::contains(name)) QSqlDatabase::removeDatabase(name);
}

QString NotNull(const QString& text) { return text.isNull() ? QString(QLatin1String("")) : text; }
QByteArray NotNull(const QByteArray& bytes) { return bytes.isNull() ? QByteArray("") : bytes; }

QString StoredText(TEngine engine, const QString& column) {
  return engine == TEngine::PostgreSQL ? column : QStringLiteral("CAST(%1 AS BLOB)").arg(column);
}

void Exec(const QSqlDatabase& db, const QString& sql) {
  const TStoreWork work;
  QSqlQuery query(db);
  if (!query.exec(sql)) FailSql(query.lastError(), db);
}

bool HasTable(const QSqlDatabase& db, const char* table) {
  TQuery query(
      db, EngineOf(db) == TEngine::PostgreSQL
              ? QStringLiteral("SELECT to_regclass(?) IS NOT NULL")
              : QStringLiteral(
                    "SELECT COUNT(*) > 0 FROM sqlite_master WHERE type = 'table' AND name = ?"));
  return query.Bind(QString::fromLatin1(table)).Run().Scalar().toBool();
}

QString SettingOf(const QSqlDatabase& db, const char* name) {
  return TQuery(db, QStringLiteral("SELECT value FROM settings WHERE name = ?"))
      .Bind(QString::fromLatin1(name))
      .Run()
      .Scalar()
      .toString();
}

std::vector<QString>& OpenTransactions() {
  thread_local std::vector<QString> names;
  return names;
}

bool InTransaction(const QSqlDatabase& db) {
  const std::vector<QString>& open = OpenTransactions();
  return std::find(open.begin(), open.end(), db.connectionName()) != open.end();
}

}  // namespace storagedb

using namespace storagedb;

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
  return ServerLabel(NamedHost(server.Host), server.Database);
}

// The host libpq tried for a server it could not reach. Where neither the address nor PGHOST
// names one, libpq takes its default (its socket folder, or a service file's host), which it
// tells only of a connection: one is started and dropped at once.
QString HostTried(const TPostgresServer& server) {
  if (const QString named = NamedHost(server.Host); !named.isEmpty()) return named;
  const QByteArray database = server.Database.toUtf8();
  const QByteArray port = server.Port > 0 ? QByteArray::number(server.Port) : QByteArray();
  const char* const keys[] = {"dbname", "port", nullptr};
  const char* const values[] = {database.constData(), port.constData(), nullptr};
  PGconn* connection = PQconnectStartParams(keys, values, 0);
  const QString host = connection ? QString::fromLocal8Bit(PQhost(connection)) : QString();
  PQfinish(connection);
  return host;
}

// The name of the database asked for where a server that refused a connection answers and holds
// no database of that name, else an empty text: asked on a connection to its maintenance
// database "postgres".
QString MissingDatabase(const TPostgresServer& server) {
  const QByteArray host = server.Host.toUtf8();
  const QByteArray port = server.Port > 0 ? QByteArray::number(server.Port) : QByteArray();
  const QByteArray timeout = QByteArray::number(kConnectTimeoutSeconds);
  const char* const keys[] = {"host", "port", "dbname", "connect_timeout", nullptr};
  const char* const values[] = {host.isEmpty() ? nullptr : host.constData(),
                                port.isEmpty() ? nullptr : port.constData(), "postgres",
                                timeout.constData(), nullptr};
  const std::unique_ptr<PGconn, void (*)(PGconn*)> probe(PQconnectdbParams(keys, values, 0),
                                                         PQfinish);
  if (!probe || PQstatus(probe.get()) != CONNECTION_OK) return QString();
  // Without a database named anywhere, libpq asks for the user's own.
  QByteArray name = DatabaseName(server.Database).toUtf8();
  if (name.isEmpty()) name = PQuser(probe.get());
  const char* const parameter[] = {name.constData()};
  const std::unique_ptr<PGresult, void (*)(PGresult*)> found(
      PQexecParams(probe.get(), "SELECT 1 FROM pg_database WHERE datname = $1", 1, nullptr,
                   parameter, nullptr, nullptr, 0),
      PQclear);
  return found && PQresultStatus(found.get()) == PGRES_TUPLES_OK && PQntuples(found.get()) == 0
             ? QString::fromUtf8(name)
             : QString();
}

}  // namespace

TStorageDb::TStorageDb(const QString& databaseFile)
    : FDatabaseFile(databaseFile), FConnections(std::make_unique<TConnections>()) {
  if (const std::optional<TPostgresServer> server = ParseDatabaseAddress(databaseFile)) {
    FEngine = TEngine::PostgreSQL;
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
      FEngine(TEngine::PostgreSQL),
      FServer(server),
      FConnections(std::make_unique<TConnections>()) {
  EnsureSchema();
}

TStorageDb::~TStorageDb() {
  // Closing would leave the log beside the old name where another session holds the file.
  if (!FileStillNamed()) FoldLogIntoFile();
}

void TStorageDb::FoldLogIntoFile() {
  QSqlDatabase db;
  {
    const std::lock_guard lock(FConnections->Lock);
    const auto found = FConnections->Names.find(ThreadSerial());
    if (found == FConnections->Names.end()) return;
    db = QSqlDatabase::database(found->second, false);
  }
  if (sqlite3* const file = SqliteHandle(db))
    sqlite3_wal_checkpoint_v2(file, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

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
  // A connection opened by name now would open whatever file lies there.
  if (!FileStillNamed()) FailFileNoLongerNamed();
  const QString name = QStringLiteral("%1-%2").arg(FConnections->Prefix).arg(++FConnections->Made);
  QSqlDatabase db = QSqlDatabase::addDatabase(
      FEngine == TEngine::PostgreSQL ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
  if (FEngine == TEngine::PostgreSQL) {
    // User and password from the environment and the password file, as every PostgreSQL
    // client takes them.
    if (!FServer.Host.isEmpty()) db.setHostName(FServer.Host);
    if (FServer.Port > 0) db.setPort(FServer.Port);
    if (!FServer.Database.isEmpty()) db.setDatabaseName(FServer.Database);
    db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(kConnectTimeoutSeconds));
  } else {
    // The name the process's first session of the file opened, whatever link or name this
    // session was given: SQLite keeps the log and its index beside that name.
    db.setDatabaseName(FFileInUse->SqliteName());
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
  }
  if (!db.open()) {
    const QString reason = db.lastError().databaseText().section(QLatin1Char('\n'), 0, 0).trimmed();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    if (FEngine == TEngine::PostgreSQL) {
      // A server that answered names the database in its reason; only then is it asked again,
      // so that one that does not answer costs no second wait.
      const QString asked = DatabaseName(FServer.Database);
      if (asked.isEmpty() || reason.contains(QuoteFile(asked)))
        if (const QString missing = MissingDatabase(FServer); !missing.isEmpty())
          Fail(QStringLiteral("The %1 was reached, but the database %2 does not exist on it; "
                              "create it there or name another")
                   .arg(ServerName(HostTried(FServer)), QuoteFile(missing)));
      const QString server = ServerLabel(HostTried(FServer), FServer.Database);
      if (NoConnectionFree(reason)) Fail(NoConnectionFreeText(server));
      Fail(QStringLiteral("The %1 cannot be reached: %2")
               .arg(server, reason.isEmpty() ? QStringLiteral("no answer") : reason));
    }
    Fail(QStringLiteral("Cannot open the database %1: %2")
             .arg(QuoteFile(FDatabaseFile), OpenReason(FDatabaseFile)));
  }
  if (FEngine == TEngine::SQLite) {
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
