#include "outside/datastorage/StorageDbSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

#include "common/ssCrcProcs.h"
#include "outside/datastorage/StorageDbConnections.h"
#include "outside/datastorage/StorageDbIndexes.h"
#include "outside/datastorage/StorageDbUndo.h"

namespace storagedb {

namespace {

// The schema's version, kept in the settings table; a database that holds it is opened
// without any statement that changes or locks its tables. PostgreSQL's third version indexes
// texts by their hashes (IndexStatements); SQLite's files keep the second.
int SchemaVersion(TEngine engine) { return engine == TEngine::PostgreSQL ? 3 : 2; }

// Switches an SQLite file to WAL; false where SQLite cannot. The switch needs the file alone, and
// SQLite refuses it at once, without waiting, while another session holds a write lock: it is
// tried until the busy time-out.
bool SwitchedToWal(const QSqlDatabase& db) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) return true;
    const int code = query.lastError().nativeErrorCode().toInt() & 0xFF;
    if (code != SQLITE_BUSY && code != SQLITE_LOCKED) return false;
    if (std::chrono::steady_clock::now() > until) FailSql(query.lastError(), db);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The tables of the schema; `engine` picks its spelling of ids and bytes.
QStringList TableStatements(TEngine engine) {
  const QString id = engine == TEngine::PostgreSQL
                         ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                         : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
  const QString bytes =
      engine == TEngine::PostgreSQL ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
  return {
      QStringLiteral("CREATE TABLE IF NOT EXISTS settings (name TEXT PRIMARY KEY, value TEXT)"),
      QStringLiteral(
          "CREATE TABLE IF NOT EXISTS folders (id %1, parent_id BIGINT REFERENCES folders(id),"
          " name TEXT NOT NULL, folder_key TEXT NOT NULL UNIQUE,"
          " modified DOUBLE PRECISION NOT NULL, exported DOUBLE PRECISION NOT NULL)")
          .arg(id),
      QStringLiteral("CREATE TABLE IF NOT EXISTS modules (id %1,"
                     " folder_id BIGINT NOT NULL REFERENCES folders(id), name TEXT NOT NULL,"
                     " kind INTEGER NOT NULL, module_key TEXT NOT NULL, size BIGINT NOT NULL,"
                     " crc BIGINT NOT NULL, created DOUBLE PRECISION NOT NULL,"
                     " modified DOUBLE PRECISION NOT NULL, data %2 NOT NULL)")
          .arg(id, bytes),
      QStringLiteral(
          "CREATE TABLE IF NOT EXISTS profiles (module_id BIGINT NOT NULL REFERENCES modules(id),"
          " name TEXT NOT NULL, value_type INTEGER NOT NULL, value_text TEXT,"
          " value_num DOUBLE PRECISION, PRIMARY KEY (module_id, name))"),
  };
}

// The indexes of the schema on `engine`.
QStringList IndexStatements(TEngine engine) {
  // An entry of a PostgreSQL B-tree holds at most about 2,700 bytes, so its indexes hold a hash
  // of each text (the queries compare the hash, then the text) and no ordered text: a name, key
  // or profile value of any length SQLite keeps is kept there too. The constraints whose indexes
  // would hold a whole text give way to unique indexes of its hash, in databases made before too.
  if (engine == TEngine::PostgreSQL)
    return {
        QStringLiteral("CREATE INDEX IF NOT EXISTS folders_parent ON folders (parent_id)"),
        QStringLiteral(
            "CREATE UNIQUE INDEX IF NOT EXISTS folders_key_md5 ON folders (md5(folder_key))"),
        QStringLiteral("ALTER TABLE folders DROP CONSTRAINT IF EXISTS folders_folder_key_key"),
        QStringLiteral("DROP INDEX IF EXISTS modules_folder"),
        QStringLiteral("DROP INDEX IF EXISTS modules_name"),
        QStringLiteral("DROP INDEX IF EXISTS modules_key"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS modules_in_folder ON modules (folder_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS modules_name_md5 ON modules (md5(name))"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS modules_key_md5 ON modules (md5(module_key))"),
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS profiles_entry ON profiles (module_id, "
                       "md5(name))"),
        QStringLiteral("ALTER TABLE profiles DROP CONSTRAINT IF EXISTS profiles_pkey"),
        QStringLiteral("DROP INDEX IF EXISTS profiles_text"),
        QStringLiteral("DROP INDEX IF EXISTS profiles_num"),
        QStringLiteral("DROP INDEX IF EXISTS profiles_lower_text"),
        QStringLiteral("DROP INDEX IF EXISTS profiles_lower_num"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS profiles_text_md5 ON profiles "
                       "(md5(lower(name)), md5(value_text))"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS profiles_num_md5 ON profiles "
                       "(md5(lower(name)), value_num)"),
    };
  return {
      QStringLiteral("CREATE INDEX IF NOT EXISTS folders_parent ON folders (parent_id)"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS modules_folder ON modules (folder_id, name)"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS modules_name ON modules (name)"),
      QStringLiteral("CREATE INDEX IF NOT EXISTS modules_key ON modules (module_key)"),
      // Profile searches match names without case: their indexes hold the name in lower case.
      QStringLiteral("DROP INDEX IF EXISTS profiles_text"),
      QStringLiteral("DROP INDEX IF EXISTS profiles_num"),
      QStringLiteral(
          "CREATE INDEX IF NOT EXISTS profiles_lower_text ON profiles (lower(name), value_text)"),
      QStringLiteral(
          "CREATE INDEX IF NOT EXISTS profiles_lower_num ON profiles (lower(name), value_num)"),
  };
}

void PutSetting(const QSqlDatabase& db, const char* name, const char* value) {
  Q_ASSERT(InTransaction(db));
  TQuery(db, QStringLiteral("DELETE FROM settings WHERE name = ?"))
      .Bind(QString::fromLatin1(name))
      .Run();
  TQuery(db, QStringLiteral("INSERT INTO settings (name, value) VALUES (?, ?)"))
      .Bind(QString::fromLatin1(name))
      .Bind(QString::fromLatin1(value))
      .Run();
}

// Refuses (through `refuse`, with the reason) a database whose settings name another format, or
// whose tables lack columns of this schema; reads only.
void CheckOwnTables(const QSqlDatabase& db, const char* format,
                    const std::function<void(const QString&)>& refuse) {
  if (!HasTable(db, "settings")) {
    for (const char* table : {"folders", "modules", "profiles"})
      if (HasTable(db, table)) refuse(QStringLiteral("it holds other tables"));
    return;
  }
  if (SettingOf(db, "format") != QLatin1String(format)) refuse(QStringLiteral("wrong format"));
  for (const TTableColumns& table : kTables) {
    QSqlQuery probe(db);
    if (!HasTable(db, table.Table) ||
        !probe.exec(
            QStringLiteral("SELECT %1 FROM %2 WHERE 1 = 0").arg(table.Columns, table.Table)))
      refuse(QStringLiteral("the table %1 differs").arg(QLatin1String(table.Table)));
  }
}

// The folders in an order with every parent before its children; refuses (through `refuse`, which
// raises) naming the first folder that hangs in a loop or below a missing folder. Linear in the
// number of folders.
std::vector<std::size_t> ParentsFirst(const std::vector<TFolderLink>& folders,
                                      const std::function<void(const QString&)>& refuse) {
  TByFolderId<std::size_t> index;
  index.reserve(folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i)
    if (!index.emplace(folders[i].Id, i).second)
      refuse(QStringLiteral("two folders have the id %1").arg(folders[i].Id));
  std::vector<std::vector<std::size_t>> children(folders.size());
  std::vector<std::size_t> order;
  order.reserve(folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (folders[i].Parent == TFolderLink::TParent::None) {
      order.push_back(i);
      continue;
    }
    const auto parent = index.find(folders[i].ParentId);
    if (parent == index.end())
      refuse(QStringLiteral("folder %1 hangs below the missing folder %2")
                 .arg(folders[i].Id)
                 .arg(folders[i].ParentId));
    children[parent->second].push_back(i);
  }
  for (std::size_t next = 0; next < order.size(); ++next)
    for (const std::size_t child : children[order[next]]) order.push_back(child);
  if (order.size() != folders.size()) {
    std::vector<bool> placed(folders.size());
    for (const std::size_t i : order) placed[i] = true;
    const std::size_t looped =
        static_cast<std::size_t>(std::find(placed.begin(), placed.end(), false) - placed.begin());
    refuse(QStringLiteral("its folders form a loop (folder %1)").arg(folders[looped].Id));
  }
  return order;
}

// Every check of a stored database that may refuse it, reading only: its tables, and its folder
// tree read whole, where damaged pages show. A database is checked whole before anything writes
// to it (a file on a connection that changes nothing), so that one refused is left as it was.
// Folders in a loop are no reason to refuse: the open offers their repair.
void CheckStoredDatabase(const QSqlDatabase& db,
                         const std::function<void(const QString&)>& refuse) {
  CheckOwnTables(db, kDatabaseFormat, refuse);
  if (HasTable(db, "folders")) FolderLinks(db);
}

// The same, refusing with a message that names the database as `where` does.
void CheckStoredDatabase(const QSqlDatabase& db, const QString& where) {
  CheckStoredDatabase(db, [&](const QString& why) {
    Fail(QStringLiteral("The %1 is no resource database (%2); it was left as it is")
             .arg(where, why));
  });
}

// An object of an SQLite file's schema as sqlite_master keeps it (an index SQLite makes for a
// key has no statement).
struct TSqliteObject {
  QString Type, Table, Sql;
  bool operator==(const TSqliteObject&) const = default;
};

// Indexes that databases, backups and packages of the first schema version still hold.
constexpr const char* kFormerIndexStatements[] = {
    "CREATE INDEX IF NOT EXISTS profiles_text ON profiles (name, value_text)",
    "CREATE INDEX IF NOT EXISTS profiles_num ON profiles (name, value_num)",
};

// The objects an SQLite file of this schema may hold, by name, exactly as the schema's own
// statements leave them in an empty database: its four tables, SQLite's sequence table and the
// indexes of this and the first version.
const std::map<QString, TSqliteObject>& DeclaredSqliteObjects() {
  static const std::map<QString, TSqliteObject> declared = [] {
    sqlite3* made = nullptr;
    sqlite3_open(":memory:", &made);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closing(made, sqlite3_close);
    QStringList statements = TableStatements(TEngine::SQLite) + IndexStatements(TEngine::SQLite);
    for (const char* statement : kFormerIndexStatements) statements << QLatin1String(statement);
    for (const QString& statement : statements)
      if (sqlite3_exec(made, statement.toUtf8().constData(), nullptr, nullptr, nullptr) !=
          SQLITE_OK)
        throw std::logic_error("the schema's own statements fail");
    sqlite3_stmt* rows = nullptr;
    sqlite3_prepare_v2(made, "SELECT type, name, tbl_name, COALESCE(sql, '') FROM sqlite_master",
                       -1, &rows, nullptr);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizing(rows, sqlite3_finalize);
    const auto text = [&](int column) {
      return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(rows, column)));
    };
    std::map<QString, TSqliteObject> objects;
    while (sqlite3_step(rows) == SQLITE_ROW) objects[text(1)] = {text(0), text(2), text(3)};
    return objects;
  }();
  return declared;
}

// Makes the missing levels of a folder, each for its owner alone.
void MakePrivateFolder(const QString& folder) {
  QStringList missing;
  for (QString level = QDir::cleanPath(QDir(folder).absolutePath()); !QFileInfo::exists(level);) {
    missing.prepend(level);
    const QString up = QFileInfo(level).path();
    if (up == level) break;
    level = up;
  }
  for (const QString& level : missing)
    if (::mkdir(QFile::encodeName(level).constData(), 0700) != 0 && errno != EEXIST)
      Fail(QStringLiteral("Cannot make the folder %1 for the database: %2")
               .arg(QuoteFile(level), SystemReason(errno)));
}

// Drops what failed rebuilds of the indexes left: indexes of the store's tables (and of their
// TOAST tables) that the server marked invalid, named as REINDEX CONCURRENTLY names its new and
// old indexes. The server keeps such an index up to date on every change until it is dropped.
void DropFailedRebuilds(const QSqlDatabase& db) {
  TQuery leftovers(
      db, QStringLiteral(
              "WITH tables AS (SELECT oid, reltoastrelid FROM pg_class WHERE oid IN"
              " (to_regclass('settings'), to_regclass('folders'), to_regclass('modules'),"
              " to_regclass('profiles')))"
              " SELECT format('DROP INDEX CONCURRENTLY IF EXISTS %I.%I', n.nspname, c.relname)"
              " FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid"
              " JOIN pg_namespace n ON n.oid = c.relnamespace"
              " WHERE NOT i.indisvalid AND c.relname ~ '_cc(new|old)[0-9]*$'"
              " AND (i.indrelid IN (SELECT oid FROM tables)"
              " OR i.indrelid IN (SELECT reltoastrelid FROM tables))"));
  leftovers.Run();
  QStringList drops;
  while (leftovers.Next()) drops << leftovers.Value(0).toString();
  for (const QString& drop : drops) Exec(db, drop);
}

}  // namespace

// Refuses an SQLite file that holds anything but the objects of this schema, each exactly as
// the schema declares it, reading only sqlite_master: no view, trigger, virtual or other table,
// no column computed when read, no check or index whose expressions compute while the file is
// checked or written.
void CheckSqliteObjects(const QSqlDatabase& db, const std::function<void(const QString&)>& refuse) {
  const std::map<QString, TSqliteObject>& declared = DeclaredSqliteObjects();
  QSqlQuery objects(db);
  if (!objects.exec(
          QStringLiteral("SELECT type, name, tbl_name, COALESCE(sql, '') FROM sqlite_master")))
    refuse(QStringLiteral("its schema cannot be read"));
  while (objects.next()) {
    const QString type = objects.value(0).toString(), name = objects.value(1).toString();
    const auto own = declared.find(name);
    if (own == declared.end())
      refuse(QStringLiteral("it holds the %1 \"%2\", which this format does not hold")
                 .arg(type, name));
    if (own->second !=
        TSqliteObject{type, objects.value(2).toString(), objects.value(3).toString()})
      refuse(QStringLiteral("its %1 \"%2\" is not declared as this format declares it")
                 .arg(type, name));
  }
}

bool HasSqliteHeader(const QString& file) {
  const TOwnDescriptor in(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in.HeldBySession()) FailHeldBySession(file);
  char header[16];
  return in.Valid() && ReadFully(in.Get(), header, sizeof header, 0).done == sizeof header &&
         std::memcmp(header, "SQLite format 3", sizeof header) == 0;
}

void CheckTablesOf(const QSqlDatabase& db, const char* format,
                   const std::function<void(const QString&)>& refuse) {
  for (const TTableColumns& table : kTables) {
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT %1 FROM %2 LIMIT 0").arg(table.Columns, table.Table)))
      refuse(QStringLiteral("the table %1 is missing or differs").arg(QLatin1String(table.Table)));
  }
  QSqlQuery marker(db);
  if (!marker.exec(QStringLiteral("SELECT value FROM settings WHERE name = 'format'")) ||
      !marker.next() || marker.value(0).toString() != QLatin1String(format))
    refuse(QStringLiteral("wrong format"));
}

namespace {

constexpr std::int64_t kProfileValueTypes[] = {0,  1,  2,  3,  4,  5,  6,  7,  8, 11,
                                               14, 16, 17, 18, 19, 20, 21, 22, 23};

// How a rule reads a file: a statement that gives the folder or module of the first row that
// breaks it (or 0 where it names none), and no row when none does.
struct TRowRuleRead {
  TRowRule Rule;
  QString FirstBreak;
  const char* Trouble;
  bool OfModule;
};

const std::vector<TRowRuleRead>& RowRuleReads() {
  static const std::vector<TRowRuleRead> reads = [] {
    QStringList types;
    for (const std::int64_t type : kProfileValueTypes) types << QString::number(type);
    // Folder ids are those IsFolderId takes; 0 is the root's.
    return std::vector<TRowRuleRead>{
        {TRowRule::SettingValues,
         QStringLiteral("SELECT 0 FROM settings WHERE typeof(name) <> 'text' LIMIT 1"),
         "a setting without a text name", false},
        {TRowRule::FolderValues,
         QStringLiteral(
             "SELECT id FROM folders WHERE typeof(id) <> 'integer'"
             " OR id NOT BETWEEN 1 AND 2147483647 OR (parent_id IS NOT NULL AND"
             " (typeof(parent_id) <> 'integer' OR parent_id NOT BETWEEN 1 AND 2147483647))"
             " OR typeof(name) <> 'text' OR typeof(folder_key) <> 'text'"
             " OR typeof(modified) NOT IN ('real', 'integer')"
             " OR typeof(exported) NOT IN ('real', 'integer') LIMIT 1"),
         "a folder whose id, parent, name, key or times are not of their kind", false},
        {TRowRule::FolderKeys,
         QStringLiteral("SELECT 0 FROM (SELECT COUNT(*) - COUNT(DISTINCT id) + COUNT(*) -"
                        " COUNT(DISTINCT folder_key) AS twice FROM folders) WHERE twice <> 0"),
         "two folders of one id or key", false},
        {TRowRule::ModuleValues,
         QStringLiteral("SELECT id FROM modules WHERE typeof(id) <> 'integer'"
                        " OR typeof(folder_id) <> 'integer' OR typeof(name) <> 'text'"
                        " OR typeof(module_key) <> 'text' OR typeof(kind) <> 'integer'"
                        " OR kind NOT BETWEEN 0 AND %1 OR typeof(size) <> 'integer'"
                        " OR typeof(crc) <> 'integer' OR typeof(created) NOT IN ('real', 'integer')"
                        " OR typeof(modified) NOT IN ('real', 'integer')"
                        " OR typeof(data) NOT IN ('blob', 'text') LIMIT 1")
             .arg(kLastModuleKind),
         "a module whose kind is not 0 to 7, or whose name, key, size or data is not of its kind",
         true},
        {TRowRule::ModuleIds,
         QStringLiteral("SELECT 0 FROM (SELECT COUNT(*) - COUNT(DISTINCT id) AS twice FROM"
                        " modules) WHERE twice <> 0"),
         "two modules of one id", false},
        {TRowRule::ProfileValues,
         QStringLiteral("SELECT module_id FROM profiles WHERE typeof(module_id) <> 'integer'"
                        " OR typeof(name) <> 'text' OR typeof(value_type) <> 'integer'"
                        " OR value_type NOT IN (%1)"
                        " OR (value_text IS NOT NULL AND typeof(value_text) <> 'text')"
                        " OR (value_num IS NOT NULL AND typeof(value_num) NOT IN ('real',"
                        " 'integer')) LIMIT 1")
             .arg(types.join(QStringLiteral(", "))),
         "a profile value of a kind a profile does not keep", true},
        {TRowRule::ProfileNames,
         QStringLiteral("SELECT module_id FROM profiles GROUP BY module_id, name"
                        " HAVING COUNT(*) > 1 LIMIT 1"),
         "two profile values of one name", true},
        {TRowRule::LooseFolders,
         QStringLiteral("SELECT f.id FROM folders f WHERE f.parent_id IS NOT NULL AND"
                        " NOT EXISTS (SELECT 1 FROM folders p WHERE p.id = f.parent_id) LIMIT 1"),
         "entries without their owner (a folder below a missing folder)", false},
        {TRowRule::LooseModules,
         QStringLiteral("SELECT m.id FROM modules m WHERE NOT EXISTS"
                        " (SELECT 1 FROM folders f WHERE f.id = m.folder_id) LIMIT 1"),
         "entries without their owner (a module whose folder is missing)", true},
        // Read by TSchemaFile, which reckons each module's CRC.
        {TRowRule::ModuleData, QString(), "a module whose data does not match its size or CRC",
         true},
        // Each module once: five profile values or more a module are one lookup.
        {TRowRule::LooseProfiles,
         QStringLiteral("SELECT owner.module_id FROM (SELECT DISTINCT module_id FROM profiles)"
                        " owner WHERE NOT EXISTS (SELECT 1 FROM modules m"
                        " WHERE m.id = owner.module_id) LIMIT 1"),
         "entries without their owner (profile values of a missing module)", true},
    };
  }();
  return reads;
}

const TRowRuleRead& ReadOf(TRowRule rule) {
  const std::vector<TRowRuleRead>& reads = RowRuleReads();
  return *std::find_if(reads.begin(), reads.end(),
                       [&](const TRowRuleRead& read) { return read.Rule == rule; });
}

bool IsKeyRule(TRowRule rule) {
  return rule == TRowRule::FolderKeys || rule == TRowRule::ModuleIds ||
         rule == TRowRule::ProfileNames;
}

}  // namespace

bool IsProfileValueType(std::int64_t type) {
  return std::find(std::begin(kProfileValueTypes), std::end(kProfileValueTypes), type) !=
         std::end(kProfileValueTypes);
}

QString TBrokenRow::Trouble() const { return QLatin1String(ReadOf(Rule).Trouble); }

bool TBrokenRow::OfModule() const { return ReadOf(Rule).OfModule; }

std::optional<TBrokenRow> FirstBrokenRow(const QSqlDatabase& db, TRowScope scope) {
  for (const TRowRuleRead& read : RowRuleReads()) {
    if (read.FirstBreak.isEmpty() || (scope == TRowScope::Written && IsKeyRule(read.Rule)))
      continue;
    QSqlQuery first(db);
    first.setForwardOnly(true);
    if (!first.exec(read.FirstBreak)) FailSql(first.lastError(), db);
    if (first.next()) return TBrokenRow{read.Rule, first.value(0).toLongLong()};
    if (first.lastError().isValid()) FailSql(first.lastError(), db);
  }
  return std::nullopt;
}

void CreateSchemaOn(const QSqlDatabase& db, TEngine engine, const char* format, TIndexes indexes) {
  for (const QString& statement : TableStatements(engine)) Exec(db, statement);
  if (indexes == TIndexes::Now)
    for (const QString& statement : IndexStatements(engine)) Exec(db, statement);
  if (SettingOf(db, "format").isEmpty()) PutSetting(db, "format", format);
  PutSetting(db, "schema", QByteArray::number(SchemaVersion(engine)).constData());
}

void CreateIndexesOn(const QSqlDatabase& db) {
  for (const QString& statement : IndexStatements(TEngine::SQLite)) Exec(db, statement);
}

std::vector<std::int64_t> LoopHeads(const std::vector<TFolderLink>& folders) {
  using TParent = TFolderLink::TParent;
  TByFolderId<std::size_t> index;
  index.reserve(folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i) index.emplace(folders[i].Id, i);
  // A folder whose link leads to nothing the tree follows.
  const auto broken = [&](const TFolderLink& folder) {
    return folder.Parent == TParent::NoId ||
           (folder.Parent == TParent::Id && index.count(folder.ParentId) == 0);
  };
  // Each walk up from a folder not yet seen ends at the root, at a folder seen before, at a
  // folder whose link is broken, or at a folder of its own walk: a loop. Each folder is then
  // known to hang from the root through its links, or not.
  enum class TSeen : unsigned char { No, OnWalk, Reached, Lost };
  std::vector<TSeen> seen(folders.size(), TSeen::No);
  std::vector<std::int64_t> heads;
  std::vector<std::size_t> walk;
  for (std::size_t start = 0; start < folders.size(); ++start) {
    walk.clear();
    std::size_t at = start;
    TSeen end = TSeen::No;
    while (seen[at] == TSeen::No) {
      seen[at] = TSeen::OnWalk;
      walk.push_back(at);
      if (broken(folders[at])) {
        heads.push_back(folders[at].Id);
        end = TSeen::Lost;
        break;
      }
      if (folders[at].Parent == TParent::None) {
        end = TSeen::Reached;
        break;
      }
      at = index.at(folders[at].ParentId);
    }
    if (end == TSeen::No && seen[at] == TSeen::OnWalk) {
      const auto first = std::find(walk.begin(), walk.end(), at);
      heads.push_back(
          folders[*std::min_element(first, walk.end(), [&](std::size_t a, std::size_t b) {
            return folders[a].Id < folders[b].Id;
          })].Id);
      end = TSeen::Lost;
    } else if (end == TSeen::No) {
      end = seen[at];
    }
    for (const std::size_t i : walk) seen[i] = end;
  }
  // A folder whose id is no folder id cannot be reached by the clients where it hangs: the
  // highest of a chain of them that hangs from the root is moved with what lies below. Those of
  // a part moved anyway move along, keeping their links.
  for (std::size_t i = 0; i < folders.size(); ++i)
    if (!IsFolderId(folders[i].Id) && seen[i] == TSeen::Reached &&
        (folders[i].Parent == TParent::None ||
         IsFolderId(folders[index.at(folders[i].ParentId)].Id)))
      heads.push_back(folders[i].Id);
  return heads;
}

std::vector<TFolderLink> FolderLinks(const QSqlDatabase& db) {
  // SQLite keeps a value of another type than the column's as it was given.
  TQuery query(db, EngineOf(db) == TEngine::PostgreSQL
                       ? QStringLiteral("SELECT id, parent_id, 0 FROM folders")
                       : QStringLiteral("SELECT id, parent_id, typeof(parent_id) NOT IN"
                                        " ('integer', 'null') FROM folders"));
  query.Run();
  std::vector<TFolderLink> links;
  while (query.Next()) {
    const QVariant parent = query.Value(1);
    links.push_back({query.Int(0), parent.toLongLong(),
                     parent.isNull() ? TFolderLink::TParent::None
                     : query.Int(2)  ? TFolderLink::TParent::NoId
                                     : TFolderLink::TParent::Id});
  }
  return links;
}

namespace {

// The link of the folder `id`, null where none has it: a pass over the links, which costs less
// than an index of them all for the few steps up a message names.
const TFolderLink* LinkOf(const std::vector<TFolderLink>& links, std::int64_t id) {
  const auto at = std::find_if(links.begin(), links.end(),
                               [&](const TFolderLink& link) { return link.Id == id; });
  return at == links.end() ? nullptr : &*at;
}

}  // namespace

QString LooseFolderPath(const QSqlDatabase& db, const std::vector<TFolderLink>& links,
                        std::int64_t id) {
  constexpr std::size_t kLevels = 3;
  constexpr qsizetype kNameCharacters = 40;
  std::vector<std::int64_t> ids{id};
  bool above = false;  // more folders above those named
  for (const TFolderLink* at = LinkOf(links, id); at && at->Parent == TFolderLink::TParent::Id;) {
    at = LinkOf(links, at->ParentId);
    if (!at || std::find(ids.begin(), ids.end(), at->Id) != ids.end()) break;
    if (ids.size() == kLevels) {
      above = true;
      break;
    }
    ids.push_back(at->Id);
  }
  QStringList names;
  if (above) names << QStringLiteral("…");
  TQuery name(db, QStringLiteral("SELECT name FROM folders WHERE id = ?"));
  for (auto at = ids.rbegin(); at != ids.rend(); ++at) {
    QString text = name.Bind(qlonglong(*at)).Run().Scalar().toString();
    if (text.size() > kNameCharacters) {
      qsizetype kept = kNameCharacters - 1;
      if (text[kept - 1].isHighSurrogate()) --kept;
      text = text.left(kept) + QStringLiteral("…");
    }
    names << text;
  }
  return names.join(QLatin1Char('/'));
}

TLoopedFolders LooseFolders(const QSqlDatabase& db, const std::vector<TFolderLink>& links,
                            const std::vector<std::int64_t>& heads) {
  constexpr std::size_t kNamed = 3;
  TLoopedFolders folders;
  folders.Count = heads.size();
  for (std::size_t i = 0; i < heads.size() && i < kNamed; ++i)
    folders.Paths << LooseFolderPath(db, links, heads[i]);
  return folders;
}

QString LooseFolderTrouble(const QSqlDatabase& db, const std::vector<TFolderLink>& links,
                           std::int64_t id) {
  const QString path = QuoteFile(LooseFolderPath(db, links, id));
  const auto link = std::find_if(links.begin(), links.end(),
                                 [&](const TFolderLink& folder) { return folder.Id == id; });
  if (!IsFolderId(id)) return QStringLiteral("the folder %1 has a damaged id").arg(path);
  if (link == links.end() || link->Parent != TFolderLink::TParent::Id ||
      std::none_of(links.begin(), links.end(),
                   [&](const TFolderLink& folder) { return folder.Id == link->ParentId; }))
    return QStringLiteral("the folder %1 hangs below a missing folder").arg(path);
  return QStringLiteral("the folders of the database form a loop at %1").arg(path);
}

QString OpenReason(const QString& file) {
  // Tried as SQLite tries them, so that the reason is the one this user meets.
  const QString folder = QFileInfo(file).absolutePath();
  if (LinkStatus(file)) {
    const TOwnDescriptor opened(file, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (!opened.Valid() && !opened.HeldBySession()) return SystemReason(opened.Error());
  } else if (!QFileInfo(folder).isDir()) {
    return SystemReason(QFileInfo::exists(folder) ? ENOTDIR : ENOENT);
  }
  if (const int refused = NewFileRefusal(file))
    return QStringLiteral(
               "the folder %1 takes no new file, where SQLite keeps the database's "
               "journal and log (%2)")
        .arg(QuoteFile(folder), SystemReason(refused));
  return QStringLiteral("the file cannot be opened as a database");
}

ERefusedFile::ERefusedFile(const QString& file, const char* format, const QString& why,
                           std::optional<TBrokenRow> row)
    : EStorageError(QStringLiteral("The file %1 is damaged or is no %2: %3")
                        .arg(QuoteFile(file), QString::fromLatin1(format), why)
                        .toStdString()),
      Why(why),
      Row(row) {}

TSchemaFile::TSchemaFile(const QString& file, const char* format, const char* what) {
  try {
    Check(file, format, what);
  } catch (const ERefusedFile& refused) {
    // SQLite reads a log beside the file with it, whoever's it is.
    const QString log = SqlitePath(file) + QLatin1String("-wal");
    if (SizeOf(log) <= 0) throw;
    throw ERefusedFile(file, format,
                       QStringLiteral("%1; it was read with the log %2 beside it: if that log does "
                                      "not belong to the file, move it away")
                           .arg(refused.Why, QuoteFile(log)),
                       refused.Row);
  }
}

void TSchemaFile::Check(const QString& file, const char* format, const char* what) {
  const auto refuse = [&](const QString& why) { throw ERefusedFile(file, format, why); };
  const QFileInfo info(file);
  if (!info.exists())
    Fail(QStringLiteral("The %1 %2 does not exist").arg(QLatin1String(what), QuoteFile(file)));
  if (!info.isFile()) Fail(QStringLiteral("%1 is no file").arg(QuoteFile(file)));
  if (!HasSqliteHeader(file)) refuse(QStringLiteral("it is no SQLite file"));
  FConnection = std::make_unique<TFileConnection>(file, true);
  const QSqlDatabase db = FConnection->Db();
  CheckSqliteObjects(db, refuse);
  QSqlQuery integrity(db);
  if (!integrity.exec(QStringLiteral("PRAGMA integrity_check")) || !integrity.next())
    refuse(QStringLiteral("its pages cannot be read"));
  if (integrity.value(0).toString() != QLatin1String("ok"))
    refuse(QStringLiteral("its pages are damaged"));
  integrity.finish();
  CheckTablesOf(db, format, refuse);
  std::optional<TBrokenRow> broken;
  try {
    broken = FirstBrokenRow(db, TRowScope::Every);
  } catch (const ESqlFailure&) {
    refuse(QStringLiteral("it cannot be read"));
  }
  if (broken)
    throw ERefusedFile(file, format, QStringLiteral("it holds %1").arg(broken->Trouble()), broken);
  {
    QSqlQuery modules(db);
    modules.setForwardOnly(true);
    if (!modules.exec(QStringLiteral("SELECT id, size, crc, data FROM modules")))
      refuse(QStringLiteral("it cannot be read"));
    while (modules.next()) {
      const QByteArray data = modules.value(3).toByteArray();
      if (modules.value(1).toLongLong() != data.size() ||
          static_cast<std::uint32_t>(modules.value(2).toLongLong()) !=
              UpdateCrc32(0, data.constData(), data.size()))
        throw ERefusedFile(file, format,
                           QStringLiteral("the data of module %1 does not match its CRC")
                               .arg(modules.value(0).toLongLong()),
                           TBrokenRow{TRowRule::ModuleData, modules.value(0).toLongLong()});
    }
  }
  TQuery folders(db, QStringLiteral("SELECT id, COALESCE(parent_id, 0), %1, %2, "
                                    "modified, exported FROM folders")
                         .arg(StoredText(TEngine::SQLite, QStringLiteral("name")),
                              StoredText(TEngine::SQLite, QStringLiteral("folder_key"))));
  folders.Run();
  std::vector<TFolderRow> rows;
  while (folders.Next())
    rows.push_back({folders.Int(0), folders.Int(1), folders.Text(2), folders.Text(3),
                    folders.Value(4).toDouble(), folders.Value(5).toDouble()});
  std::vector<TFolderLink> links;
  links.reserve(rows.size());
  // Checked above: no folder of the file has the root's id 0, nor one below.
  for (const TFolderRow& row : rows)
    links.push_back({row.Id, row.ParentId,
                     row.ParentId == 0 ? TFolderLink::TParent::None : TFolderLink::TParent::Id});
  FFolders.reserve(rows.size());
  for (const std::size_t i : ParentsFirst(links, refuse)) FFolders.push_back(std::move(rows[i]));
  if (std::strcmp(format, kPackageFormat) == 0) {
    TByFolderId<int> depths{{0, 0}};
    for (const TFolderRow& folder : FFolders) {
      const int depth = depths.at(folder.ParentId) + 1;
      if (depth > TStorageDb::kMostPackageDepth)
        refuse(QStringLiteral("its folders lie more than %1 levels deep")
                   .arg(TStorageDb::kMostPackageDepth));
      depths.emplace(folder.Id, depth);
    }
  }
}

}  // namespace storagedb

using namespace storagedb;

void TStorageDb::OpenFile() {
  const QFileInfo info(FDatabaseFile);
  if (info.exists() && !info.isFile())
    Fail(QStringLiteral("%1 is no database file").arg(QuoteFile(FDatabaseFile)));
  if (!info.exists()) MakePrivateFolder(info.absolutePath());
  FFileInUse = std::make_unique<TFileInUse>(FDatabaseFile, [this] { CheckFileNoSessionHolds(); });
}

void TStorageDb::CheckFileNoSessionHolds() {
  // SQLite keeps its journal, log and log index beside the file a link leads to.
  const QString file = SqlitePath(FDatabaseFile);
  const QString where = QStringLiteral("file %1").arg(QuoteFile(FDatabaseFile));
  RefuseIrregularCompanions(file, where);
  const QFileInfo info(file);
  if (!info.exists() || info.size() == 0) {
    // SQLite would take the file for a new database and delete the journal.
    const QString journal = file + QLatin1String("-journal");
    if (QFileInfo(journal).size() > 0)
      Fail(QStringLiteral("The %1 is empty, but the file %2 beside it holds a change to a "
                          "database that was cut off midway; both were left as they are. If the "
                          "journal does not belong to this file, move it away.")
               .arg(where, QuoteFile(journal)));
    return;
  }
  // What undos of this file killed while writing left beside it goes.
  RemoveStaleTemporaries(info.absolutePath(),
                         [&](const QString& target) { return target == info.fileName(); });
  // A file that is not a resource database is refused before anything writes to it.
  if (!HasSqliteHeader(file))
    Fail(QStringLiteral("The %1 is no resource database; it was left as it is").arg(where));
  // A change cut off midway (before the file's first switch to WAL, or by another program) is
  // undone first, and only once that change undone on a copy passed the checks. A writer at work
  // that ends meanwhile leaves its change cut off too.
  FUndoNote = std::make_unique<TUndoNote>();
  std::optional<TFileConnection> reading;
  while (!reading) {
    FUndoNote->Add(UndoUnfinishedChange(
        file, [](const QSqlDatabase& db, const std::function<void(const QString&)>& refuse) {
          CheckSqliteObjects(db, refuse);
          CheckStoredDatabase(db, refuse);
        }));
    try {
      // Every check runs here, on a connection that changes nothing and reads under the locks
      // every session honours; EnsureSchema writes (the schema of a new version, the switch to
      // WAL) only to a file that passed.
      reading.emplace(file, true);
    } catch (const EHotJournal&) {
    }
  }
  // The checks read one snapshot, so a schema another session makes meanwhile is seen whole.
  const TSnapshot snapshot(reading->Db(), TEngine::SQLite);
  CheckSqliteObjects(reading->Db(), [&](const QString& why) {
    Fail(QStringLiteral("The %1 is no resource database (%2); it was left as it is")
             .arg(where, why));
  });
  CheckStoredDatabase(reading->Db(), where);
}

const QString& TStorageDb::OpenNote() const noexcept {
  static const QString nothing;
  return FUndoNote ? FUndoNote->Text() : nothing;
}

void TStorageDb::OpenNoteTold() {
  if (FUndoNote) FUndoNote->Told(SqlitePath(FDatabaseFile));
}

void TStorageDb::EnsureSchema() {
  QSqlDatabase db = Db();
  const QString where = DatabaseLabel(db);
  // A file is switched to WAL once it passed; until then, closing this connection leaves a log
  // that was there as it was instead of folding it into the file.
  sqlite3* const file = SqliteHandle(db);
  if (file) sqlite3_db_config(file, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  const auto current = [&] {
    return HasTable(db, "settings") && SettingOf(db, "schema").toInt() >= SchemaVersion(FEngine);
  };
  if (current()) {
    CheckStoredDatabase(db, where);
  } else {
    // Made once, by one session at a time, decided under the lock from the version record; later
    // opens only read. On PostgreSQL the lock is the session's, taken before the transaction
    // begins: the server refreshes what a session knows of the tables when a transaction begins,
    // so one begun before the lock could still miss the tables another session has just made.
    std::optional<TSessionLock> turn;
    if (FEngine == TEngine::PostgreSQL) turn.emplace(db, kSchemaLockKey);
    TTransaction transaction(db, FEngine);
    if (!current()) {
      CheckStoredDatabase(db, where);
      CreateSchemaOn(db, FEngine, kDatabaseFormat);
    }
    transaction.Commit();
  }
  if (!file) return;
  if (!SwitchedToWal(db))
    Fail(QStringLiteral("Cannot open the database %1: %2")
             .arg(QuoteFile(FDatabaseFile), OpenReason(FDatabaseFile)));
  sqlite3_db_config(file, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
}

void TStorageDb::Reindex() {
  if (FEngine == TEngine::PostgreSQL) {
    // Built beside the old index while sessions go on saving; never inside a transaction. One
    // session at a time: two rebuilds at once wait for each other until the server ends one.
    const TSessionLock turn(Db(), kReindexLockKey);
    for (const TTableColumns& table : kTables)
      Retried([&] {
        const QSqlDatabase db = Db();
        DropFailedRebuilds(db);
        Exec(db, QStringLiteral("REINDEX TABLE CONCURRENTLY %1").arg(QLatin1String(table.Table)));
      });
    return;
  }
  // SQLite's writers wait (the busy time-out) while the indexes are rebuilt.
  Change(TChangeOf::Rows, [&](const QSqlDatabase& db) {
    for (const TTableColumns& table : kTables)
      Exec(db, QStringLiteral("REINDEX %1").arg(QLatin1String(table.Table)));
  });
}
