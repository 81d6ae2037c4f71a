#include "outside/datastorage/StorageDbConnections.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QUrl>

#include <libpq-fe.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace storagedb {

namespace {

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

void RouteNotice(void*, const char* message) { qCDebug(lcStoreSql, "%s", message); }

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

bool IsPostgresConnection(const QSqlDatabase& db) {
  return db.driverName() == QLatin1String("QPSQL");
}

bool ConnectionLost(const QSqlDatabase& db) {
  if (!IsPostgresConnection(db)) return false;
  if (!db.isOpen() || !db.driver()) return true;
  const QVariant handle = db.driver()->handle();
  if (!handle.isValid() || qstrcmp(handle.typeName(), "PGconn*") != 0) return false;
  PGconn* connection = *static_cast<PGconn* const*>(handle.data());
  return !connection || PQstatus(connection) == CONNECTION_BAD;
}

QString DatabaseLabel(const QSqlDatabase& db) {
  if (!IsPostgresConnection(db)) {
    // A file opened only to read is named by a URI; a backup or package being written goes by
    // the name it will have.
    const QString file = db.connectOptions().contains(QLatin1String("QSQLITE_OPEN_URI"))
                             ? QUrl(db.databaseName()).toLocalFile()
                             : db.databaseName();
    const qsizetype temporary = kTemporaryName.match(file).capturedStart();
    return temporary > 0 ? QStringLiteral("copy %1").arg(QuoteFile(file.left(temporary)))
                         : QStringLiteral("database %1").arg(QuoteFile(file));
  }
  const QString host = !db.hostName().isEmpty()
                           ? db.hostName()
                           : qEnvironmentVariable("PGHOST", QStringLiteral("localhost"));
  return QStringLiteral("PostgreSQL server %1 (database %2)")
      .arg(QuoteFile(host),
           QuoteFile(db.databaseName().isEmpty() ? qEnvironmentVariable("PGDATABASE")
                                                 : db.databaseName()));
}

[[noreturn]] void FailSqlWith(const QString& message, TSqlTrouble trouble) {
  throw ESqlFailure(message, trouble);
}

[[noreturn]] void FailSql(const QSqlError& error, const QSqlDatabase& db) {
  const QString where = DatabaseLabel(db);
  const QString code = error.nativeErrorCode();
  if (IsPostgresConnection(db)) {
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
    case SQLITE_CANTOPEN: FailSqlWith(QStringLiteral("The %1 cannot be opened").arg(where));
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

void Exec(const QSqlDatabase& db, const QString& sql) {
  const TStoreWork work;
  QSqlQuery query(db);
  if (!query.exec(sql)) FailSql(query.lastError(), db);
}

bool HasTable(const QSqlDatabase& db, const char* table) {
  TQuery query(
      db, IsPostgresConnection(db)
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
