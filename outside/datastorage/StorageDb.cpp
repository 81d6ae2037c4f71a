#include "outside/datastorage/StorageDb.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "common/ssCrcProcs.h"
#include "outside/datastorage/StorageDbConnections.h"
#include "outside/datastorage/StorageDbIndexes.h"
#include "outside/datastorage/StorageDbRows.h"
#include "outside/datastorage/StorageDbSchema.h"
#include "platform/win32/Timing.h"

using namespace storagedb;

namespace {

// Runs `sql` (its "%1" the list of bound ids, after the values `before`) for the ids, a bounded
// number of them per statement.
void ForIds(const QSqlDatabase& db, const QString& sql, const std::vector<std::int64_t>& ids,
            const QVariantList& before = {}) {
  constexpr std::size_t kPerStatement = 500;
  for (std::size_t at = 0; at < ids.size(); at += kPerStatement) {
    const std::size_t count = std::min(kPerStatement, ids.size() - at);
    QStringList marks;
    for (std::size_t i = 0; i < count; ++i) marks << QStringLiteral("?");
    TQuery query(db, sql.arg(marks.join(QLatin1Char(','))));
    for (const QVariant& value : before) query.Bind(value);
    for (std::size_t i = 0; i < count; ++i) query.Bind(qlonglong(ids[at + i]));
    query.Run();
  }
}

// Adds a folder of the repair below `parentId` (0: at the top); gives its id. Once a row holds an
// id beyond the folder ids (only a damaged file does), the engine would give one beyond them too,
// or none at all (SQLite's AUTOINCREMENT after the largest): the lowest unused one is taken then.
std::int64_t AddRepairFolder(const QSqlDatabase& db, std::int64_t parentId, const QVariant& name,
                             const QString& key, double modified, const QVariant& exported) {
  const bool idsLeft =
      TQuery(db, IsPostgresConnection(db)
                     ? QStringLiteral("SELECT MAX(id) FROM folders")
                     : QStringLiteral("SELECT MAX(x) FROM (SELECT MAX(id) AS x FROM folders UNION"
                                      " ALL SELECT seq FROM sqlite_sequence WHERE name = "
                                      "'folders') s"))
          .Run()
          .Scalar()
          .toLongLong() < kMostFolderId;
  TQuery insert(db, QStringLiteral("INSERT INTO folders (%1parent_id, name, folder_key, modified,"
                                   " exported) VALUES (%2?, ?, ?, ?, ?) RETURNING id")
                        .arg(idsLeft ? QString() : QStringLiteral("id, "),
                             idsLeft ? QString() : QStringLiteral("?, ")));
  if (!idsLeft)
    insert.Bind(
        TQuery(db, QStringLiteral(
                       "SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM folders WHERE id = 1) THEN 1"
                       " ELSE (SELECT MIN(f.id) + 1 FROM folders f WHERE f.id > 0 AND f.id < ?"
                       " AND NOT EXISTS (SELECT 1 FROM folders g WHERE g.id = f.id + 1)) END"))
            .Bind(qlonglong(kMostFolderId))
            .Run()
            .Scalar());
  return insert.Bind(NullableParent(parentId))
      .Bind(name)
      .Bind(key)
      .Bind(modified)
      .Bind(exported)
      .Run()
      .Scalar()
      .toLongLong();
}

QString NewFolderKey() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

// Gives the folder `id`, whose id is no folder id, a new one below `parentId`: a copy of its row
// takes it, its children and modules follow, and the row goes.
void RenumberBelow(const QSqlDatabase& db, std::int64_t id, std::int64_t parentId, double now) {
  QVariant name, key, exported;
  {
    TQuery row(db, QStringLiteral("SELECT name, folder_key, exported FROM folders WHERE id = ?"));
    if (!row.Bind(qlonglong(id)).Run().Next()) return;
    name = row.Value(0), key = row.Value(1), exported = row.Value(2);
  }
  // Keys are unique: the copy takes the key once the row is gone.
  const std::int64_t copy = AddRepairFolder(db, parentId, name, NewFolderKey(), now, exported);
  for (const char* follow : {"UPDATE folders SET parent_id = ? WHERE parent_id = ?",
                             "UPDATE modules SET folder_id = ? WHERE folder_id = ?"})
    TQuery(db, QString::fromLatin1(follow)).Bind(qlonglong(copy)).Bind(qlonglong(id)).Run();
  TQuery(db, QStringLiteral("DELETE FROM folders WHERE id = ?")).Bind(qlonglong(id)).Run();
  TQuery(db, QStringLiteral("UPDATE folders SET folder_key = ? WHERE id = ?"))
      .Bind(key)
      .Bind(qlonglong(copy))
      .Run();
}

// Gives each folder whose id is no folder id, left where it hangs (below one that was moved or
// given a new id), a new id there, parents first.
void RenumberWhereTheyHang(const QSqlDatabase& db, const std::vector<TFolderLink>& links,
                           double now) {
  std::vector<std::int64_t> pending;
  for (const TFolderLink& link : links)
    if (!IsFolderId(link.Id)) pending.push_back(link.Id);
  TQuery parentOf(db, QStringLiteral("SELECT parent_id FROM folders WHERE id = ?"));
  for (bool progress = true; progress && !pending.empty();) {
    progress = false;
    for (auto at = pending.begin(); at != pending.end();) {
      const QVariant parent = parentOf.Bind(qlonglong(*at)).Run().Scalar();
      // Moved already, or below one that still waits for its id.
      if (parent.isValid() && !parent.isNull() && !IsFolderId(parent.toLongLong())) {
        ++at;
        continue;
      }
      if (parent.isValid() && !parent.isNull()) RenumberBelow(db, *at, parent.toLongLong(), now);
      at = pending.erase(at);
      progress = true;
    }
  }
}

}  // namespace

double OleNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return OleFrom(QDateTime(QDate(now.wYear, now.wMonth, now.wDay),
                           QTime(now.wHour, now.wMinute, now.wSecond, now.wMilliseconds)));
}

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

std::optional<TFolderRow> TStorageDb::Folder(std::int64_t id) {
  TQuery query(Db(),
               QStringLiteral("SELECT %1 FROM folders WHERE id = ?").arg(FolderColumns(FPostgres)));
  if (!query.Bind(qlonglong(id)).Run().Next()) return std::nullopt;
  return FolderFrom(query);
}

std::optional<TFolderRow> TStorageDb::FolderByKey(const QString& key) {
  CheckStoredText(key, "A folder key");
  const TTextEquals byKey = TextEquals(FPostgres, QStringLiteral("folder_key"),
                                       QStringLiteral("CAST(? AS TEXT)"), NotNull(key));
  TQuery query(
      Db(),
      QStringLiteral("SELECT %1 FROM folders WHERE %2").arg(FolderColumns(FPostgres), byKey.Sql));
  for (const QVariant& value : byKey.Values) query.Bind(value);
  if (!query.Run().Next()) return std::nullopt;
  return FolderFrom(query);
}

std::vector<TFolderRow> TStorageDb::ChildFolders(std::int64_t parentId) {
  // The root's children are the top folders: a folder whose parent is 0 hangs below a folder of
  // that id, or below a missing one. A folder whose id the clients' 32 bits cannot hold could not
  // be opened: it stays out of the tree until the repair gives it an id.
  TQuery query(
      Db(), QStringLiteral("SELECT %1 FROM folders WHERE %2 AND id BETWEEN -2147483648 AND "
                           "2147483647 ORDER BY name, id")
                .arg(FolderColumns(FPostgres), parentId == 0 ? QStringLiteral("parent_id IS NULL")
                                                             : QStringLiteral("parent_id = ?")));
  if (parentId != 0) query.Bind(qlonglong(parentId));
  query.Run();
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
                   .arg(FolderColumns(FPostgres)));
  query.Bind(qlonglong(id)).Run();
  TByFolderId<TFolderRow> rows;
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
  return Change(TChangeOf::FolderTree, [&](const QSqlDatabase& db) {
    if (parentId > 0 && !Folder(parentId))
      Fail(QStringLiteral("No folder has the id %1").arg(parentId));
    const QString folderKey = key.isEmpty() ? NewFolderKey() : key;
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
  Change(TChangeOf::Rows, [&](const QSqlDatabase& db) {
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
  Change(TChangeOf::FolderTree, [&](const QSqlDatabase& db) {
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

TLoopedFolders TStorageDb::LoopedFolders() {
  const QSqlDatabase db = Db();
  const std::vector<TFolderLink> links = FolderLinks(db);
  return LooseFolders(db, links, LoopHeads(links));
}

TLoopedFolders TStorageDb::RecoverLoopedFolders() {
  return Change(TChangeOf::FolderTree, [&](const QSqlDatabase& db) {
    const std::vector<TFolderLink> links = FolderLinks(db);
    const std::vector<std::int64_t> heads = LoopHeads(links);
    const TLoopedFolders moved = LooseFolders(db, links, heads);
    if (heads.empty()) return moved;
    const double now = OleNow();
    const std::int64_t recovered =
        AddRepairFolder(db, 0, QStringLiteral("Recovered folders"), NewFolderKey(), now, 0.0);
    std::vector<std::int64_t> kept;  // those whose ids stay
    for (const std::int64_t id : heads)
      if (IsFolderId(id))
        kept.push_back(id);
      else
        RenumberBelow(db, id, recovered, now);
    ForIds(db, QStringLiteral("UPDATE folders SET parent_id = ?, modified = ? WHERE id IN (%1)"),
           kept, {qlonglong(recovered), now});
    RenumberWhereTheyHang(db, links, now);
    // An id beyond the folder ids left AUTOINCREMENT no more: new folders take ids after the
    // highest one again.
    if (!FPostgres)
      TQuery(db, QStringLiteral("UPDATE sqlite_sequence SET seq = (SELECT MAX(id) FROM folders)"
                                " WHERE name = 'folders' AND seq > ?"))
          .Bind(qlonglong(kMostFolderId))
          .Run();
    return moved;
  });
}

void TStorageDb::DeleteFolder(std::int64_t id) {
  Change(TChangeOf::FolderTree, [&](const QSqlDatabase& db) {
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
                .arg(ModuleColumns(FPostgres)));
  query.Bind(qlonglong(folderId)).Run();
  std::vector<TModuleRow> rows;
  while (query.Next()) rows.push_back(ModuleFrom(query));
  return rows;
}

std::optional<TModuleRow> TStorageDb::Module(std::int64_t id) {
  TQuery query(
      Db(),
      QStringLiteral("SELECT %1 FROM modules m WHERE m.id = ?").arg(ModuleColumns(FPostgres)));
  if (!query.Bind(qlonglong(id)).Run().Next()) return std::nullopt;
  return ModuleFrom(query);
}

QByteArray TStorageDb::ModuleData(std::int64_t id) {
  QByteArray data;
  ReadModuleData(id, [&](std::int64_t size) {
    data = QByteArray(static_cast<qsizetype>(size), Qt::Uninitialized);
    return data.data();
  });
  return data;
}

void TStorageDb::ReadModuleData(std::int64_t id,
                                const std::function<char*(std::int64_t size)>& place) {
  if (!(FPostgres ? ReadPostgresData(Db(), id, place) : ReadSqliteData(Db(), id, place)))
    Fail(QStringLiteral("No module has the id %1").arg(id));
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
  Change(TChangeOf::Rows, [&](const QSqlDatabase& db) {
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
  Change(TChangeOf::Rows, [&](const QSqlDatabase& db) {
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
