#include "outside/datastorage/StorageDb.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "common/ssCrcProcs.h"
#include "outside/datastorage/StorageDbConnections.h"
#include "outside/datastorage/StorageDbRows.h"
#include "outside/datastorage/StorageDbSchema.h"
#include "platform/win32/Timing.h"

using namespace storagedb;

namespace {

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
