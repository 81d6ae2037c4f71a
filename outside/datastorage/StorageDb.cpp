#include "outside/datastorage/StorageDb.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <memory>
#include <cstdio>
#include <set>

#include "common/ssCrcProcs.h"
#include "platform/win32/Exceptions.h"

namespace {

constexpr const char* kDatabaseFormat = "KsDataStorage database 1";
constexpr const char* kPackageFormat = "KsDataStorage package 1";
constexpr int kBusyTimeoutMs = 30000;
// A PostgreSQL server that does not answer fails the connection after this many seconds.
constexpr int kConnectTimeoutSeconds = 10;

std::string Text(const QString& text) { return text.toStdString(); }

[[noreturn]] void Fail(const QString& message) { throw Exception(Text(message)); }

QString UniqueConnectionName(const char* what) {
  static std::atomic<int> counter{0};
  return QStringLiteral("KsDataStorage-%1-%2").arg(what).arg(++counter);
}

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
    for (const QString& name : FNames) QSqlDatabase::removeDatabase(name);
  }
  static void Note(const QString& name) {
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread()) Own().FNames.push_back(name);
  }

 private:
  static TThreadConnections& Own() {
    thread_local TThreadConnections connections;
    return connections;
  }
  std::vector<QString> FNames;
};

// Qt binds a null text as SQL NULL; names and keys are never NULL, at most empty.
QString NotNull(const QString& text) { return text.isNull() ? QString(QLatin1String("")) : text; }

QString QuoteFile(const QString& file) { return QStringLiteral("\"%1\"").arg(file); }

// A prepared statement whose failures raise with the engine's message.
class TQuery {
 public:
  TQuery(const QSqlDatabase& db, const QString& sql) : FQuery(db) {
    FQuery.setForwardOnly(true);
    if (!FQuery.prepare(sql)) Fail(FQuery.lastError().text());
  }
  TQuery& Bind(const QVariant& value) {
    FQuery.addBindValue(value);
    return *this;
  }
  TQuery& Run() {
    if (!FQuery.exec()) Fail(FQuery.lastError().text());
    return *this;
  }
  bool Next() { return FQuery.next(); }
  QVariant Value(int column) const { return FQuery.value(column); }
  std::int64_t Int(int column) const { return FQuery.value(column).toLongLong(); }
  // The first column of the first row (after Run), or an invalid value; ends the statement.
  QVariant Scalar() {
    const QVariant value = Next() ? Value(0) : QVariant();
    FQuery.finish();
    return value;
  }

 private:
  QSqlQuery FQuery;
};

// A statement without bound values, run as it stands (PostgreSQL prepares no BEGIN or CREATE).
void Exec(const QSqlDatabase& db, const QString& sql) {
  QSqlQuery query(db);
  if (!query.exec(sql)) Fail(query.lastError().text());
}

// One transaction on a connection; rolled back unless committed. SQLite takes the write lock
// at the start, so two writers wait for each other instead of failing half-way.
class TTransaction {
 public:
  TTransaction(QSqlDatabase db, bool postgres) : FDb(std::move(db)) {
    Exec(FDb, postgres ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
  }
  ~TTransaction() {
    if (!FDone) QSqlQuery(FDb).exec(QStringLiteral("ROLLBACK"));
  }
  void Commit() {
    Exec(FDb, QStringLiteral("COMMIT"));
    FDone = true;
  }

 private:
  QSqlDatabase FDb;
  bool FDone = false;
};

// The statements of the schema; `postgres` picks the engine's spelling of ids and bytes.
QStringList SchemaStatements(bool postgres) {
  const QString id = postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                              : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
  const QString bytes = postgres ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
  return {
      QStringLiteral("CREATE TABLE IF NOT EXISTS settings (name TEXT PRIMARY KEY, value TEXT)"),
      QStringLiteral("CREATE TABLE IF NOT EXISTS folders (id %1, parent_id BIGINT REFERENCES folders(id),"
                     " name TEXT NOT NULL, folder_key TEXT NOT NULL UNIQUE,"
                     " modified DOUBLE PRECISION NOT NULL, exported DOUBLE PRECISION NOT NULL)")
          .arg(id),
      QStringLiteral("CREATE TABLE IF NOT EXISTS modules (id %1,"
                     " folder_id BIGINT NOT NULL REFERENCES folders(id), name TEXT NOT NULL,"
                     " kind INTEGER NOT NULL, module_key TEXT NOT NULL, size BIGINT NOT NULL,"
                     " crc BIGINT NOT NULL, created DOUBLE PRECISION NOT NULL,"
                     " modified DOUBLE PRECISION NOT NULL, data %2 NOT NULL)")
          .arg(id, bytes),
      QStringLiteral("CREATE TABLE IF NOT EXISTS profiles (module_id BIGINT NOT NULL REFERENCES modules(id),"
                     " name TEXT NOT NULL, value_type INTEGER NOT NULL, value_text TEXT,"
                     " value_num DOUBLE PRECISION, PRIMARY KEY (module_id, name))"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS folders_parent ON folders (parent_id)"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS modules_folder ON modules (folder_id, name)"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS modules_name ON modules (name)"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS modules_key ON modules (module_key)"),
      // Profile searches match names without case: their indexes hold the name in lower case.
      QStringLiteral("DROP INDEX IF EXISTS profiles_text"),
      QStringLiteral("DROP INDEX IF EXISTS profiles_num"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS profiles_lower_text ON profiles (lower(name), value_text)"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS profiles_lower_num ON profiles (lower(name), value_num)"),
  };
}

void CreateSchemaOn(const QSqlDatabase& db, bool postgres, const char* format) {
  for (const QString& statement : SchemaStatements(postgres)) Exec(db, statement);
  TQuery marker(db, QStringLiteral("SELECT value FROM settings WHERE name = 'format'"));
  if (!marker.Run().Next())
    TQuery(db, QStringLiteral("INSERT INTO settings (name, value) VALUES ('format', ?)")).Bind(format).Run();
}

// The tables and columns that backups and packages carry, in copying order.
struct TTableColumns {
  const char* Table;
  const char* Columns;
};
constexpr TTableColumns kTables[] = {
    {"settings", "name, value"},
    {"folders", "id, parent_id, name, folder_key, modified, exported"},
    {"modules", "id, folder_id, name, kind, module_key, size, crc, created, modified, data"},
    {"profiles", "module_id, name, value_type, value_text, value_num"},
};

// A connection of its own to an SQLite file (a backup or a package), closed with the object.
class TFileConnection {
 public:
  TFileConnection(const QString& file, bool readOnly) : FName(UniqueConnectionName("file")) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FName);
    db.setDatabaseName(file);
    if (readOnly) db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
      const QString message = db.lastError().text();
      db = QSqlDatabase();
      QSqlDatabase::removeDatabase(FName);
      Fail(QStringLiteral("Cannot open %1: %2").arg(QuoteFile(file), message));
    }
  }
  ~TFileConnection() {
    QSqlDatabase::database(FName, false).close();
    QSqlDatabase::removeDatabase(FName);
  }
  TFileConnection(const TFileConnection&) = delete;
  TFileConnection& operator=(const TFileConnection&) = delete;
  QSqlDatabase Db() const { return QSqlDatabase::database(FName, false); }

 private:
  QString FName;
};

// Refuses a file that is not a whole backup or package of this schema: damaged pages,
// missing tables or columns, another format, a module whose data does not match its CRC or
// size, a folder or profile whose owner is missing.
void CheckFile(const QSqlDatabase& db, const QString& file, const char* format) {
  const auto refuse = [&](const QString& why) {
    Fail(QStringLiteral("The file %1 is damaged or is no %2: %3")
             .arg(QuoteFile(file), QString::fromLatin1(format), why));
  };
  QSqlQuery integrity(db);
  if (!integrity.exec(QStringLiteral("PRAGMA integrity_check")) || !integrity.next())
    refuse(integrity.lastError().text());
  if (integrity.value(0).toString() != QLatin1String("ok")) refuse(integrity.value(0).toString());
  integrity.finish();
  for (const TTableColumns& table : kTables) {
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT %1 FROM %2 LIMIT 0").arg(table.Columns, table.Table)))
      refuse(probe.lastError().text());
  }
  TQuery marker(db, QStringLiteral("SELECT value FROM settings WHERE name = 'format'"));
  if (marker.Run().Scalar().toString() != QLatin1String(format)) refuse(QStringLiteral("wrong format"));
  TQuery orphans(db, QStringLiteral(
                         "SELECT (SELECT COUNT(*) FROM folders f WHERE f.parent_id IS NOT NULL AND"
                         " NOT EXISTS (SELECT 1 FROM folders p WHERE p.id = f.parent_id))"
                         " + (SELECT COUNT(*) FROM modules m WHERE"
                         " NOT EXISTS (SELECT 1 FROM folders f WHERE f.id = m.folder_id))"
                         " + (SELECT COUNT(*) FROM profiles p WHERE"
                         " NOT EXISTS (SELECT 1 FROM modules m WHERE m.id = p.module_id))"));
  if (orphans.Run().Scalar().toLongLong() != 0) refuse(QStringLiteral("entries without their owner"));
  TQuery modules(db, QStringLiteral("SELECT id, size, crc, data FROM modules"));
  modules.Run();
  while (modules.Next()) {
    const QByteArray data = modules.Value(3).toByteArray();
    if (modules.Int(1) != data.size() ||
        static_cast<std::uint32_t>(modules.Int(2)) != UpdateCrc32(0, data.constData(), data.size()))
      refuse(QStringLiteral("the data of module %1 does not match its CRC").arg(modules.Int(0)));
  }
}

// Replaces `target` by `temporary` in one step; the temporary file goes on failure.
void RenameOver(const QString& temporary, const QString& target) {
  if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
    const int error = errno;
    QFile::remove(temporary);
    Fail(QStringLiteral("Cannot write %1: %2").arg(QuoteFile(target), QString::fromLocal8Bit(strerror(error))));
  }
}

QString TemporaryNameBeside(const QString& file) {
  return file + QStringLiteral(".%1.tmp").arg(QUuid::createUuid().toString(QUuid::Id128));
}

// Copies the rows of one table; `where` restricts them (with its bound values).
// `selected` reads other expressions into the same columns.
void CopyRows(const QSqlDatabase& from, const QSqlDatabase& to, const TTableColumns& table,
              const QString& where = {}, const QVariantList& bound = {}, const char* selected = nullptr) {
  const int columns = QString::fromLatin1(table.Columns).count(QLatin1Char(',')) + 1;
  TQuery source(from, QStringLiteral("SELECT %1 FROM %2 %3")
                          .arg(QLatin1String(selected ? selected : table.Columns), QLatin1String(table.Table), where));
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

TFolderRow FolderFrom(const TQuery& query) {
  TFolderRow row;
  row.Id = query.Int(0);
  row.ParentId = query.Int(1);
  row.Name = query.Value(2).toString();
  row.Key = query.Value(3).toString();
  row.Modified = query.Value(4).toDouble();
  row.Exported = query.Value(5).toDouble();
  return row;
}
const QString kFolderColumns = QStringLiteral("id, COALESCE(parent_id, 0), name, folder_key, modified, exported");

TModuleRow ModuleFrom(const TQuery& query) {
  TModuleRow row;
  row.Id = query.Int(0);
  row.FolderId = query.Int(1);
  row.Name = query.Value(2).toString();
  row.Kind = query.Value(3).toInt();
  row.Key = query.Value(4).toString();
  row.Size = query.Int(5);
  row.Crc = static_cast<std::uint32_t>(query.Int(6));
  row.Created = query.Value(7).toDouble();
  row.Modified = query.Value(8).toDouble();
  return row;
}
const QString kModuleColumns =
    QStringLiteral("m.id, m.folder_id, m.name, m.kind, m.module_key, m.size, m.crc, m.created, m.modified");

QVariant NullableParent(std::int64_t parentId) {
  return parentId > 0 ? QVariant(qlonglong(parentId)) : QVariant(QMetaType(QMetaType::LongLong));
}

// A profile value as stored: its type, its text and, for numbers, dates and Booleans, its
// number, so that comparisons follow the value's kind.
struct TStoredValue {
  int Type;
  QVariant Text;
  QVariant Number;
};

bool IsNumeric(VARTYPE type) {
  switch (type) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2: case VT_UI4:
    case VT_UI8: case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BOOL: case VT_DECIMAL:
      return true;
    default:
      return false;
  }
}

TStoredValue StoredValue(const OleVariant& value) {
  const OleVariant plain = (value.vt & VT_BYREF) ? OleVariant(value.ChangeType(value.vt & ~VT_BYREF)) : value;
  const QString text = QString::fromStdU16String(plain.ToWide());
  if (IsNumeric(plain.vt)) return {plain.vt, text, plain.ToDouble()};
  if (plain.vt == VT_BSTR || plain.vt == VT_EMPTY || plain.vt == VT_NULL)
    return {plain.vt, text, QVariant(QMetaType(QMetaType::Double))};
  Fail(QStringLiteral("A profile value of type %1 cannot be stored")
           .arg(QString::fromStdString(VarTypeAsText(plain.vt))));
}

OleVariant LoadedValue(int type, const QVariant& text, const QVariant& number) {
  switch (type) {
    case VT_EMPTY: return OleVariant();
    case VT_NULL: return OleVariant::Null();
    case VT_BSTR: return OleVariant(text.toString().toStdU16String());
    case VT_DATE: return OleVariant::Date(number.toDouble());
    case VT_BOOL: return OleVariant(number.toDouble() != 0);
    case VT_R4: case VT_R8: case VT_CY: case VT_DECIMAL: return OleVariant(number.toDouble());
    case VT_I8: case VT_UI8: case VT_UI4: return OleVariant(static_cast<LONGLONG>(number.toDouble()));
    default: return OleVariant(static_cast<LONG>(number.toDouble()));
  }
}

void InsertProfile(const QSqlDatabase& db, std::int64_t moduleId, const std::vector<TProfileEntry>& profile) {
  TQuery(db, QStringLiteral("DELETE FROM profiles WHERE module_id = ?")).Bind(qlonglong(moduleId)).Run();
  TQuery insert(db, QStringLiteral("INSERT INTO profiles (module_id, name, value_type, value_text, value_num)"
                                   " VALUES (?, ?, ?, ?, ?)"));
  for (const TProfileEntry& entry : profile) {
    const TStoredValue stored = StoredValue(entry.Value);
    insert.Bind(qlonglong(moduleId)).Bind(entry.Name).Bind(stored.Type).Bind(stored.Text).Bind(stored.Number).Run();
  }
}

// The number of characters as SQL counts them.
int CharacterCount(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

double OleFrom(const QDateTime& time) {
  static const QDate kOrigin(1899, 12, 30);
  return static_cast<double>(kOrigin.daysTo(time.date())) + time.time().msecsSinceStartOfDay() / 86400000.0;
}

}  // namespace

double OleNow() { return OleFrom(QDateTime::currentDateTime()); }

void CheckDatabaseAddress(const QString& databaseFile) {
  if (!databaseFile.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)) return;
  const QUrl url(databaseFile);
  if (!url.isValid() || url.path().size() < 2 || url.hasQuery() || url.hasFragment())
    Fail(QStringLiteral("The database address %1 is not postgresql://host[:port]/dbname").arg(QuoteFile(databaseFile)));
  // Kept settings never hold credentials: they come from the user's PostgreSQL environment.
  if (!url.userInfo().isEmpty())
    Fail(QStringLiteral("The database address %1 must not name a user or password: they come from the "
                        "PostgreSQL environment and password file").arg(QuoteFile(databaseFile)));
}

// ---------------------------------------------------------------------------------------------

TStorageDb::TStorageDb(const QString& databaseFile)
    : FDatabaseFile(databaseFile),
      FPostgres(databaseFile.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)),
      FConnectionPrefix(UniqueConnectionName("db")) {
  if (!FPostgres && databaseFile.trimmed().isEmpty()) Fail(QStringLiteral("No database file is set"));
  if (FPostgres) {
    CheckDatabaseAddress(FDatabaseFile);
    const QUrl url(FDatabaseFile);
    FServer = TPostgresServer{url.host(), url.port(), url.path().mid(1)};
  }
  CreateSchema();
}

TStorageDb::TStorageDb(const TPostgresServer& server)
    : FDatabaseFile(QStringLiteral("PostgreSQL server %1").arg(server.Host)),
      FPostgres(true),
      FServer(server),
      FConnectionPrefix(UniqueConnectionName("db")) {
  CreateSchema();
}

TStorageDb::~TStorageDb() {
  const std::lock_guard lock(FConnectionsLock);
  for (const auto& [thread, name] : FConnections) {
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
  }
}

QSqlDatabase TStorageDb::Db() {
  // A connection belongs to the thread that opened it; each calling thread gets its own.
  const std::lock_guard lock(FConnectionsLock);
  const auto found = FConnections.find(ThreadSerial());
  if (found != FConnections.end()) return QSqlDatabase::database(found->second, false);
  const QString name = QStringLiteral("%1-%2").arg(FConnectionPrefix).arg(FConnections.size());
  QSqlDatabase db = QSqlDatabase::addDatabase(FPostgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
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
    const QString message = db.lastError().text();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    Fail(QStringLiteral("Cannot open the database %1: %2").arg(QuoteFile(FDatabaseFile), message));
  }
  if (!FPostgres) {
    Exec(db, QStringLiteral("PRAGMA journal_mode=WAL"));
    Exec(db, QStringLiteral("PRAGMA foreign_keys=ON"));
  }
  FConnections.emplace(ThreadSerial(), name);
  TThreadConnections::Note(name);
  return db;
}

void TStorageDb::CreateSchema() {
  QSqlDatabase db = Db();
  TTransaction transaction(db, FPostgres);
  CreateSchemaOn(db, FPostgres, kDatabaseFormat);
  transaction.Commit();
}

std::optional<TFolderRow> TStorageDb::Folder(std::int64_t id) {
  TQuery query(Db(), QStringLiteral("SELECT %1 FROM folders WHERE id = ?").arg(kFolderColumns));
  if (!query.Bind(qlonglong(id)).Run().Next()) return std::nullopt;
  return FolderFrom(query);
}

std::optional<TFolderRow> TStorageDb::FolderByKey(const QString& key) {
  TQuery query(Db(), QStringLiteral("SELECT %1 FROM folders WHERE folder_key = ?").arg(kFolderColumns));
  if (!query.Bind(key).Run().Next()) return std::nullopt;
  return FolderFrom(query);
}

std::vector<TFolderRow> TStorageDb::ChildFolders(std::int64_t parentId) {
  TQuery query(Db(), QStringLiteral("SELECT %1 FROM folders WHERE COALESCE(parent_id, 0) = ? ORDER BY name, id")
                         .arg(kFolderColumns));
  query.Bind(qlonglong(parentId)).Run();
  std::vector<TFolderRow> rows;
  while (query.Next()) rows.push_back(FolderFrom(query));
  return rows;
}

std::vector<TFolderRow> TStorageDb::FolderChain(std::int64_t id) {
  std::vector<TFolderRow> chain;
  std::set<std::int64_t> seen;
  for (auto folder = Folder(id); folder && seen.insert(folder->Id).second; folder = Folder(folder->ParentId))
    chain.insert(chain.begin(), *folder);
  return chain;
}

std::int64_t TStorageDb::AddFolder(std::int64_t parentId, const QString& name, const QString& key) {
  QSqlDatabase db = Db();
  TTransaction transaction(db, FPostgres);
  if (parentId > 0 && !Folder(parentId)) Fail(QStringLiteral("No folder has the id %1").arg(parentId));
  const QString folderKey = key.isEmpty() ? QUuid::createUuid().toString(QUuid::WithBraces).toUpper() : key;
  if (FolderByKey(folderKey)) Fail(QStringLiteral("A folder with the key \"%1\" exists").arg(folderKey));
  TQuery insert(db, QStringLiteral("INSERT INTO folders (parent_id, name, folder_key, modified, exported)"
                                   " VALUES (?, ?, ?, ?, 0) RETURNING id"));
  const std::int64_t id = insert.Bind(NullableParent(parentId)).Bind(NotNull(name)).Bind(folderKey).Bind(OleNow()).Run().Scalar().toLongLong();
  transaction.Commit();
  return id;
}

void TStorageDb::UpdateFolder(const TFolderRow& folder) {
  QSqlDatabase db = Db();
  TTransaction transaction(db, FPostgres);
  TQuery(db, QStringLiteral("UPDATE folders SET name = ?, modified = ?, exported = ? WHERE id = ?"))
      .Bind(NotNull(folder.Name)).Bind(folder.Modified).Bind(folder.Exported).Bind(qlonglong(folder.Id)).Run();
  transaction.Commit();
}

void TStorageDb::MoveFolder(std::int64_t id, std::int64_t newParentId) {
  QSqlDatabase db = Db();
  TTransaction transaction(db, FPostgres);
  if (!Folder(id)) Fail(QStringLiteral("No folder has the id %1").arg(id));
  for (const TFolderRow& above : FolderChain(newParentId))
    if (above.Id == id) Fail(QStringLiteral("A folder cannot move into itself or below itself"));
  if (newParentId > 0 && !Folder(newParentId)) Fail(QStringLiteral("No folder has the id %1").arg(newParentId));
  TQuery(db, QStringLiteral("UPDATE folders SET parent_id = ?, modified = ? WHERE id = ?"))
      .Bind(NullableParent(newParentId)).Bind(OleNow()).Bind(qlonglong(id)).Run();
  transaction.Commit();
}

namespace {

const QString kSubtree = QStringLiteral(
    "WITH RECURSIVE subtree(id) AS (SELECT id FROM folders WHERE id = ?"
    " UNION ALL SELECT f.id FROM folders f JOIN subtree s ON f.parent_id = s.id) ");

// The texts of the first column a query over a folder's subtree (kSubtree, then `select`) gives.
QStringList SubtreeTexts(const QSqlDatabase& db, std::int64_t folderId, const QString& select) {
  TQuery query(db, kSubtree + select);
  query.Bind(qlonglong(folderId)).Run();
  QStringList texts;
  while (query.Next()) texts << query.Value(0).toString();
  return texts;
}

}  // namespace

void TStorageDb::DeleteFolder(std::int64_t id) {
  QSqlDatabase db = Db();
  TTransaction transaction(db, FPostgres);
  if (!Folder(id)) Fail(QStringLiteral("No folder has the id %1").arg(id));
  std::vector<std::int64_t> ids;
  TQuery subtree(db, kSubtree + QStringLiteral("SELECT id FROM subtree"));
  subtree.Bind(qlonglong(id)).Run();
  while (subtree.Next()) ids.push_back(subtree.Int(0));
  // Children first, so no folder row is left pointing at a deleted parent.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    const QVariant folder = qlonglong(*it);
    TQuery(db, QStringLiteral("DELETE FROM profiles WHERE module_id IN (SELECT id FROM modules WHERE folder_id = ?)")).Bind(folder).Run();
    TQuery(db, QStringLiteral("DELETE FROM modules WHERE folder_id = ?")).Bind(folder).Run();
    TQuery(db, QStringLiteral("DELETE FROM folders WHERE id = ?")).Bind(folder).Run();
  }
  transaction.Commit();
}

std::vector<TModuleRow> TStorageDb::Modules(std::int64_t folderId) {
  TQuery query(Db(), QStringLiteral("SELECT %1 FROM modules m WHERE m.folder_id = ? ORDER BY m.name, m.id").arg(kModuleColumns));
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
  if (!query.Bind(qlonglong(id)).Run().Next()) Fail(QStringLiteral("No module has the id %1").arg(id));
  return query.Value(0).toByteArray();
}

std::vector<TProfileEntry> TStorageDb::Profile(std::int64_t moduleId) {
  TQuery query(Db(), QStringLiteral("SELECT name, value_type, value_text, value_num FROM profiles"
                                    " WHERE module_id = ? ORDER BY name"));
  query.Bind(qlonglong(moduleId)).Run();
  std::vector<TProfileEntry> entries;
  while (query.Next())
    entries.push_back({query.Value(0).toString(), LoadedValue(query.Value(1).toInt(), query.Value(2), query.Value(3))});
  return entries;
}

std::int64_t TStorageDb::SaveModule(TModuleRow& module, const QByteArray* data,
                                    const std::vector<TProfileEntry>* profile) {
  if (module.Kind < 0 || module.Kind > 7) Fail(QStringLiteral("Wrong Module kind (%1)").arg(module.Kind));
  QSqlDatabase db = Db();
  TTransaction transaction(db, FPostgres);
  if (!Folder(module.FolderId)) Fail(QStringLiteral("No folder has the id %1").arg(module.FolderId));
  module.Name = NotNull(module.Name);
  module.Key = NotNull(module.Key);
  const double now = OleNow();
  if (data) {
    module.Size = data->size();
    module.Crc = UpdateCrc32(0, data->constData(), data->size());
  }
  module.Modified = now;
  if (module.Id == 0) {
    module.Created = now;
    const QByteArray bytes = data ? *data : QByteArray("");
    TQuery insert(db, QStringLiteral("INSERT INTO modules (folder_id, name, kind, module_key, size, crc, created, modified, data)"
                                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
    module.Id = insert.Bind(qlonglong(module.FolderId)).Bind(module.Name).Bind(module.Kind).Bind(module.Key)
                    .Bind(qlonglong(bytes.size())).Bind(qlonglong(UpdateCrc32(0, bytes.constData(), bytes.size())))
                    .Bind(now).Bind(now).Bind(bytes).Run().Scalar().toLongLong();
  } else {
    TQuery(db, QStringLiteral("UPDATE modules SET folder_id = ?, name = ?, kind = ?, module_key = ?, modified = ?"
                              " WHERE id = ?"))
        .Bind(qlonglong(module.FolderId)).Bind(module.Name).Bind(module.Kind).Bind(module.Key).Bind(now).Bind(qlonglong(module.Id)).Run();
    if (data)
      TQuery(db, QStringLiteral("UPDATE modules SET data = ?, size = ?, crc = ? WHERE id = ?"))
          .Bind(*data).Bind(qlonglong(module.Size)).Bind(qlonglong(module.Crc)).Bind(qlonglong(module.Id)).Run();
  }
  if (profile) InsertProfile(db, module.Id, *profile);
  TQuery(db, QStringLiteral("UPDATE folders SET modified = ? WHERE id = ?")).Bind(now).Bind(qlonglong(module.FolderId)).Run();
  transaction.Commit();
  return module.Id;
}

void TStorageDb::DeleteModule(std::int64_t id) {
  QSqlDatabase db = Db();
  TTransaction transaction(db, FPostgres);
  const auto module = Module(id);
  if (!module) Fail(QStringLiteral("No module has the id %1").arg(id));
  TQuery(db, QStringLiteral("DELETE FROM profiles WHERE module_id = ?")).Bind(qlonglong(id)).Run();
  TQuery(db, QStringLiteral("DELETE FROM modules WHERE id = ?")).Bind(qlonglong(id)).Run();
  TQuery(db, QStringLiteral("UPDATE folders SET modified = ? WHERE id = ?")).Bind(OleNow()).Bind(qlonglong(module->FolderId)).Run();
  transaction.Commit();
}

namespace {

// Builds the text of a search with its bound values beside it; nothing from the criteria
// ever enters the text itself.
class TSqlBuilder {
 public:
  explicit TSqlBuilder(bool postgres) : FPostgres(postgres) {}
  QString Text;
  QVariantList Values;

  TSqlBuilder& Add(const QString& text) {
    Text += text;
    return *this;
  }
  TSqlBuilder& Add(const QString& text, const QVariant& value) {
    Text += text;
    Values << value;
    return *this;
  }
  // `haystack` contains the next bound value.
  QString Contains(const QString& haystack) const {
    return FPostgres ? QStringLiteral("strpos(%1, ?) > 0").arg(haystack)
                     : QStringLiteral("instr(%1, ?) > 0").arg(haystack);
  }
  QString ContainsBytes(const QString& haystack) const {
    return FPostgres ? QStringLiteral("position(? in %1) > 0").arg(haystack)
                     : QStringLiteral("instr(%1, ?) > 0").arg(haystack);
  }

  // A text column against a text by mode (0 equals, 1 contains, 2 begins, 3 ends).
  void Match(const QString& column, const QString& text, int mode, bool caseSensitive) {
    const QString subject = caseSensitive ? column : QStringLiteral("lower(%1)").arg(column);
    const QString pattern = caseSensitive ? text : text.toLower();
    const int length = CharacterCount(text);
    switch (mode) {
      case 0: Add(QStringLiteral(" AND %1 = ?").arg(subject), pattern); break;
      case 1: Add(QStringLiteral(" AND ") + Contains(subject), pattern); break;
      case 2: Add(QStringLiteral(" AND substr(%1, 1, ?)").arg(subject), length).Add(QStringLiteral(" = ?"), pattern); break;
      case 3:
        Add(QStringLiteral(" AND length(%1) >= ?").arg(column), length)
            .Add(QStringLiteral(" AND substr(%1, length(%2) - ? + 1) = ?").arg(subject, column), length);
        Values << pattern;
        break;
      default: Fail(QStringLiteral("Unknown name search method %1").arg(mode));
    }
  }

  // One comparison of a profile value with a criterion value.
  void Compare(const char* op, const OleVariant& value) {
    const TStoredValue stored = StoredValue(value);
    if (IsNumeric(static_cast<VARTYPE>(stored.Type)))
      Add(QStringLiteral("p.value_num %1 ?").arg(QLatin1String(op)), stored.Number);
    else
      Add(QStringLiteral("p.value_text %1 ?").arg(QLatin1String(op)), stored.Text);
  }

  void Condition(const TProfileCondition& condition) {
    static const char* const kOperators[] = {"=", "<", "<=", ">", ">="};
    if (condition.Operator < 0 || condition.Operator > 8)
      Fail(QStringLiteral("Unknown profile search operator %1").arg(condition.Operator));
    const QString name = condition.Name.toLower();
    // "Exists" and "Not exists" look at each module's own entries (by the primary key); a
    // comparison first collects the modules whose entry matches, through the profile indexes.
    if (condition.Operator >= 7) {
      Add(condition.Operator == 8 ? QStringLiteral(" AND NOT EXISTS") : QStringLiteral(" AND EXISTS"));
      Add(QStringLiteral(" (SELECT 1 FROM profiles p WHERE p.module_id = m.id AND lower(p.name) = ?)"), name);
      return;
    }
    Add(QStringLiteral(" AND m.id IN (SELECT p.module_id FROM profiles p WHERE lower(p.name) = ?"), name);
    if (condition.Operator <= 4) {
      Add(QStringLiteral(" AND "));
      Compare(kOperators[condition.Operator], condition.Value);
    } else if (condition.Operator == 5) {
      Add(QStringLiteral(" AND (1 = 0"));
      if (condition.Value.IsArray())
        for (LONG i = condition.Value.ArrayLowBound(); i <= condition.Value.ArrayHighBound(); ++i) {
          Add(QStringLiteral(" OR "));
          Compare("=", condition.Value.ArrayGet(i));
        }
      else {
        Add(QStringLiteral(" OR "));
        Compare("=", condition.Value);
      }
      Add(QStringLiteral(")"));
    } else if (condition.Operator == 6) {
      Add(QStringLiteral(" AND ") + Contains(QStringLiteral("lower(p.value_text)")),
          QString::fromStdU16String(condition.Value.ToWide()).toLower());
    }
    Add(QStringLiteral(")"));
  }

 private:
  bool FPostgres;
};

}  // namespace

std::vector<TModuleRow> TStorageDb::Search(const TSearchCriteria& criteria) {
  TSqlBuilder sql(FPostgres);
  const bool inFolder = criteria.Folder > 0;
  if (inFolder && criteria.Nested) sql.Add(kSubtree, qlonglong(criteria.Folder));
  sql.Add(QStringLiteral("SELECT %1 FROM modules m WHERE 1 = 1").arg(kModuleColumns));
  if (inFolder && criteria.Nested)
    sql.Add(QStringLiteral(" AND m.folder_id IN (SELECT id FROM subtree)"));
  else if (inFolder)
    sql.Add(QStringLiteral(" AND m.folder_id = ?"), qlonglong(criteria.Folder));
  else if (!criteria.Nested)
    sql.Add(QStringLiteral(" AND 1 = 0"));  // the root itself holds no modules
  if (!criteria.NameText.isEmpty())
    sql.Match(QStringLiteral("m.name"), criteria.NameText, criteria.NameMode, criteria.NameCaseSensitive);
  if (criteria.DateFlag && criteria.DateValueKind != 0) {
    const QString column = criteria.DateSearchKind == 0 ? QStringLiteral("m.created") : QStringLiteral("m.modified");
    const QDateTime now = QDateTime::currentDateTime();
    double from = criteria.DateBeg, to = criteria.DateEnd;
    if (criteria.DateValueKind == 2) from = OleFrom(now.addMonths(-criteria.DateLastMonths)), to = OleFrom(now);
    if (criteria.DateValueKind == 3) from = OleFrom(now.addDays(-criteria.DateLastDays)), to = OleFrom(now);
    // A range picked as days ends at midnight; it means the whole of its last day.
    const bool wholeLastDay = criteria.DateValueKind == 1 && to == std::floor(to);
    sql.Add(QStringLiteral(" AND %1 >= ?").arg(column), from)
        .Add(wholeLastDay ? QStringLiteral(" AND %1 < ?").arg(column) : QStringLiteral(" AND %1 <= ?").arg(column),
             wholeLastDay ? to + 1 : to);
  }
  if (criteria.ContentFlag && !criteria.Content.isEmpty())
    sql.Add(QStringLiteral(" AND ") + sql.ContainsBytes(QStringLiteral("m.data")), criteria.Content);
  for (const TProfileCondition& condition : criteria.Profile) sql.Condition(condition);
  if (criteria.ModuleKind >= 0 && criteria.ModuleKind <= 7)
    sql.Add(QStringLiteral(" AND m.kind = ?"), criteria.ModuleKind);
  if (!criteria.Key.isEmpty()) sql.Add(QStringLiteral(" AND m.module_key = ?"), criteria.Key);
  sql.Add(QStringLiteral(" ORDER BY m.folder_id, m.name, m.id"));

  TQuery query(Db(), sql.Text);
  for (const QVariant& value : sql.Values) query.Bind(value);
  query.Run();
  std::vector<TModuleRow> rows;
  while (query.Next()) rows.push_back(ModuleFrom(query));
  return rows;
}

std::vector<TFolderRow> TStorageDb::SearchFolders(std::int64_t underId, int depth, double from, double to,
                                                  const QString& pattern) {
  // Depth below `underId` follows from the depth of `underId` itself.
  const int baseDepth = underId > 0 ? static_cast<int>(FolderChain(underId).size()) : 0;
  // Clients write "%" for any run of characters, as in SQL patterns; "*" and "?" work as well.
  QString glob = pattern.isEmpty() ? QStringLiteral("*") : pattern;
  glob.replace(QLatin1Char('%'), QLatin1Char('*'));
  const QRegularExpression wildcard(QRegularExpression::wildcardToRegularExpression(
                                        glob, QRegularExpression::UnanchoredWildcardConversion),
                                    QRegularExpression::CaseInsensitiveOption);
  const QRegularExpression anchored(QRegularExpression::anchoredPattern(wildcard.pattern()), wildcard.patternOptions());
  std::vector<TFolderRow> found;
  std::vector<std::pair<std::int64_t, int>> pending{{underId, baseDepth}};
  while (!pending.empty()) {
    const auto [id, level] = pending.back();
    pending.pop_back();
    for (const TFolderRow& child : ChildFolders(id)) {
      if (level + 1 == depth) {
        if (child.Modified >= from && child.Modified <= to && anchored.match(child.Name).hasMatch())
          found.push_back(child);
      } else if (level + 1 < depth) {
        pending.emplace_back(child.Id, level + 1);
      }
    }
  }
  return found;
}

QStringList TStorageDb::FolderKeys(std::int64_t folderId) {
  return SubtreeTexts(Db(), folderId,
                      QStringLiteral("SELECT DISTINCT m.module_key FROM modules m WHERE m.module_key <> ''"
                                     " AND m.folder_id IN (SELECT id FROM subtree) ORDER BY m.module_key"));
}

QStringList TStorageDb::FolderProfileNames(std::int64_t folderId) {
  return SubtreeTexts(Db(), folderId,
                      QStringLiteral("SELECT DISTINCT p.name FROM profiles p JOIN modules m ON m.id = p.module_id"
                                     " WHERE m.folder_id IN (SELECT id FROM subtree) ORDER BY p.name"));
}

TStorageInfo TStorageDb::Info() {
  TStorageInfo info;
  QSqlDatabase db = Db();
  info.Folders = TQuery(db, QStringLiteral("SELECT COUNT(*) FROM folders")).Run().Scalar().toLongLong();
  TQuery modules(db, QStringLiteral("SELECT COUNT(*), COALESCE(SUM(size), 0) FROM modules"));
  if (modules.Run().Next()) info.Modules = modules.Int(0), info.DataSize = modules.Int(1);
  if (!FPostgres) info.FileSize = QFileInfo(FDatabaseFile).size();
  return info;
}

QString TStorageDb::DataFolder() {
  if (!FPostgres) return QFileInfo(FDatabaseFile).absolutePath();
  QSqlQuery query(Db());
  return query.exec(QStringLiteral("SHOW data_directory")) && query.next() ? query.value(0).toString() : QString();
}

void TStorageDb::Reindex() {
  const QString statement = FPostgres ? QStringLiteral("REINDEX TABLE %1") : QStringLiteral("REINDEX %1");
  for (const TTableColumns& table : kTables) Exec(Db(), statement.arg(QLatin1String(table.Table)));
}

void TStorageDb::RefuseOwnFile(const QString& file) const {
  if (!FPostgres && QFileInfo(file).absoluteFilePath() == QFileInfo(FDatabaseFile).absoluteFilePath())
    Fail(QStringLiteral("%1 is the database itself").arg(QuoteFile(file)));
}

void TStorageDb::Backup(const QString& file) {
  RefuseOwnFile(file);
  const QString temporary = TemporaryNameBeside(file);
  try {
    if (FPostgres) {
      TFileConnection target(temporary, false);
      QSqlDatabase to = target.Db();
      TTransaction writing(to, false);
      CreateSchemaOn(to, false, kDatabaseFormat);
      QSqlDatabase from = Db();
      TTransaction reading(from, true);  // one consistent view of the data
      Exec(from, QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
      for (const TTableColumns& table : kTables)
        if (QLatin1String(table.Table) != QLatin1String("settings")) CopyRows(from, to, table);
      writing.Commit();
    } else {
      // SQLite's online backup copies a consistent snapshot while others keep working.
      const QVariant handle = Db().driver()->handle();
      sqlite3* source = *static_cast<sqlite3* const*>(handle.data());
      sqlite3* target = nullptr;
      int result = sqlite3_open(QFile::encodeName(temporary).constData(), &target);
      if (result == SQLITE_OK) {
        sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
        if (backup) {
          do {
            result = sqlite3_backup_step(backup, 256);
            if (result == SQLITE_BUSY || result == SQLITE_LOCKED) sqlite3_sleep(20);
          } while (result == SQLITE_OK || result == SQLITE_BUSY || result == SQLITE_LOCKED);
          sqlite3_backup_finish(backup);
        }
        result = sqlite3_errcode(target);
      }
      const QString message = QString::fromUtf8(sqlite3_errmsg(target));
      sqlite3_close(target);
      if (result != SQLITE_OK && result != SQLITE_DONE) Fail(message);
      // The copy is a plain file, without the journal of the working database.
      TFileConnection copy(temporary, false);
      Exec(copy.Db(), QStringLiteral("PRAGMA journal_mode=DELETE"));
    }
  } catch (const std::exception& error) {
    QFile::remove(temporary);
    Fail(QStringLiteral("Backup into %1 failed: %2").arg(QuoteFile(file), QString::fromStdString(error.what())));
  }
  RenameOver(temporary, file);
}

void TStorageDb::Restore(const QString& file) {
  if (!QFileInfo(file).isFile()) Fail(QStringLiteral("The backup %1 does not exist").arg(QuoteFile(file)));
  TFileConnection backup(file, true);
  QSqlDatabase from = backup.Db();
  CheckFile(from, file, kDatabaseFormat);
  QSqlDatabase to = Db();
  TTransaction transaction(to, FPostgres);
  for (const char* table : {"profiles", "modules"}) Exec(to, QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
  Exec(to, QStringLiteral("UPDATE folders SET parent_id = NULL"));
  Exec(to, QStringLiteral("DELETE FROM folders"));
  // The folders first without their parents, then the parents, so every reference holds.
  CopyRows(from, to, kTables[1], {}, {}, "id, NULL, name, folder_key, modified, exported");
  TQuery parents(from, QStringLiteral("SELECT id, parent_id FROM folders WHERE parent_id IS NOT NULL"));
  parents.Run();
  TQuery setParent(to, QStringLiteral("UPDATE folders SET parent_id = ? WHERE id = ?"));
  while (parents.Next()) setParent.Bind(parents.Value(1)).Bind(parents.Value(0)).Run();
  CopyRows(from, to, kTables[2]);
  CopyRows(from, to, kTables[3]);
  if (FPostgres)
    for (const char* table : {"folders", "modules"})
      Exec(to, QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'id'), COALESCE(MAX(id), 0) + 1, false) FROM %1")
                   .arg(QLatin1String(table)));
  transaction.Commit();
}

void TStorageDb::ExportFolders(const std::vector<std::int64_t>& ids, const QString& file) {
  RefuseOwnFile(file);
  QSqlDatabase from = Db();
  // The chosen folders with everything below them, and the folders above them without their
  // modules, so an import puts them in the same place.
  std::set<std::int64_t> withModules, folders;
  for (const std::int64_t id : ids) {
    if (!Folder(id)) Fail(QStringLiteral("No folder has the id %1").arg(id));
    for (const TFolderRow& above : FolderChain(id)) folders.insert(above.Id);
    TQuery subtree(from, kSubtree + QStringLiteral("SELECT id FROM subtree"));
    subtree.Bind(qlonglong(id)).Run();
    while (subtree.Next()) withModules.insert(subtree.Int(0)), folders.insert(subtree.Int(0));
  }
  const QString temporary = TemporaryNameBeside(file);
  try {
    TFileConnection package(temporary, false);
    QSqlDatabase to = package.Db();
    TTransaction writing(to, false);
    CreateSchemaOn(to, false, kPackageFormat);
    TTransaction reading(from, FPostgres);
    for (const std::int64_t id : folders)
      CopyRows(from, to, kTables[1], QStringLiteral("WHERE id = ?"), {qlonglong(id)});
    for (const std::int64_t id : withModules) {
      CopyRows(from, to, kTables[2], QStringLiteral("WHERE folder_id = ?"), {qlonglong(id)});
      CopyRows(from, to, kTables[3], QStringLiteral("WHERE module_id IN (SELECT id FROM modules WHERE folder_id = ?)"),
               {qlonglong(id)});
    }
    writing.Commit();
  } catch (const std::exception& error) {
    QFile::remove(temporary);
    Fail(QStringLiteral("Export into %1 failed: %2").arg(QuoteFile(file), QString::fromStdString(error.what())));
  }
  RenameOver(temporary, file);
}

namespace {

// Opens and checks a package; its folders go into `folders`.
std::unique_ptr<TFileConnection> OpenPackage(const QString& file, std::vector<TFolderRow>& folders) {
  if (!QFileInfo(file).isFile()) Fail(QStringLiteral("The package %1 does not exist").arg(QuoteFile(file)));
  auto package = std::make_unique<TFileConnection>(file, true);
  CheckFile(package->Db(), file, kPackageFormat);
  TQuery query(package->Db(), QStringLiteral("SELECT %1 FROM folders ORDER BY id").arg(kFolderColumns));
  query.Run();
  while (query.Next()) folders.push_back(FolderFrom(query));
  return package;
}

}  // namespace

std::vector<TFolderRow> TStorageDb::PackageFolders(const QString& file) {
  std::vector<TFolderRow> folders;
  OpenPackage(file, folders);
  return folders;
}

TImportCounts TStorageDb::Import(const QString& file, const std::function<bool(const QString&)>& progress) {
  // Package folders, parents first; each is found by its key or made under its parent.
  std::vector<TFolderRow> pending;
  const std::unique_ptr<TFileConnection> package = OpenPackage(file, pending);
  QSqlDatabase from = package->Db();

  QSqlDatabase to = Db();
  TTransaction transaction(to, FPostgres);
  std::map<std::int64_t, std::int64_t> placed;  // package folder id → database folder id
  while (!pending.empty()) {
    const auto ready = std::find_if(pending.begin(), pending.end(), [&](const TFolderRow& folder) {
      return folder.ParentId == 0 || placed.count(folder.ParentId);
    });
    if (ready == pending.end()) Fail(QStringLiteral("The package %1 is damaged: its folders form a loop").arg(QuoteFile(file)));
    if (const auto existing = FolderByKey(ready->Key)) {
      placed[ready->Id] = existing->Id;
    } else {
      TQuery insert(to, QStringLiteral("INSERT INTO folders (parent_id, name, folder_key, modified, exported)"
                                       " VALUES (?, ?, ?, ?, 0) RETURNING id"));
      placed[ready->Id] = insert.Bind(NullableParent(ready->ParentId ? placed[ready->ParentId] : 0))
                              .Bind(ready->Name).Bind(ready->Key).Bind(ready->Modified).Run().Scalar().toLongLong();
    }
    pending.erase(ready);
  }

  TImportCounts counts;
  std::set<std::int64_t> changedFolders;
  const double now = OleNow();
  TQuery modules(from, QStringLiteral("SELECT %1, m.data FROM modules m ORDER BY m.id").arg(kModuleColumns));
  modules.Run();
  while (modules.Next()) {
    TModuleRow module = ModuleFrom(modules);
    const QByteArray data = modules.Value(9).toByteArray();
    if (progress && progress(module.Name)) Fail(QStringLiteral("The import of %1 was stopped").arg(QuoteFile(file)));
    std::vector<TProfileEntry> profile;
    TQuery entries(from, QStringLiteral("SELECT name, value_type, value_text, value_num FROM profiles WHERE module_id = ? ORDER BY name"));
    entries.Bind(qlonglong(module.Id)).Run();
    while (entries.Next())
      profile.push_back({entries.Value(0).toString(), LoadedValue(entries.Value(1).toInt(), entries.Value(2), entries.Value(3))});
    const std::int64_t folderId = placed.at(module.FolderId);
    TQuery existing(to, QStringLiteral("SELECT id, crc, size FROM modules WHERE folder_id = ? AND name = ? AND kind = ? AND module_key = ?"));
    existing.Bind(qlonglong(folderId)).Bind(module.Name).Bind(module.Kind).Bind(module.Key).Run();
    if (!existing.Next()) {
      TQuery insert(to, QStringLiteral("INSERT INTO modules (folder_id, name, kind, module_key, size, crc, created, modified, data)"
                                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
      const std::int64_t id = insert.Bind(qlonglong(folderId)).Bind(module.Name).Bind(module.Kind).Bind(module.Key)
                                  .Bind(qlonglong(module.Size)).Bind(qlonglong(module.Crc)).Bind(module.Created)
                                  .Bind(module.Modified).Bind(data).Run().Scalar().toLongLong();
      InsertProfile(to, id, profile);
      ++counts.Added;
      changedFolders.insert(folderId);
      continue;
    }
    const std::int64_t id = existing.Int(0);
    const bool sameData = static_cast<std::uint32_t>(existing.Int(1)) == module.Crc && existing.Int(2) == module.Size &&
                          ModuleData(id) == data;
    const std::vector<TProfileEntry> current = Profile(id);
    const bool sameProfile = std::equal(current.begin(), current.end(), profile.begin(), profile.end(),
                                        [](const TProfileEntry& a, const TProfileEntry& b) {
                                          return a.Name == b.Name && a.Value.vt == b.Value.vt && a.Value == b.Value;
                                        });
    if (sameData && sameProfile) {
      ++counts.Skipped;
      continue;
    }
    TQuery(to, QStringLiteral("UPDATE modules SET data = ?, size = ?, crc = ?, modified = ? WHERE id = ?"))
        .Bind(data).Bind(qlonglong(module.Size)).Bind(qlonglong(module.Crc)).Bind(now).Bind(qlonglong(id)).Run();
    InsertProfile(to, id, profile);
    ++counts.Copied;
    changedFolders.insert(folderId);
  }
  for (const std::int64_t id : changedFolders)
    TQuery(to, QStringLiteral("UPDATE folders SET modified = ? WHERE id = ?")).Bind(now).Bind(qlonglong(id)).Run();
  transaction.Commit();
  return counts;
}
