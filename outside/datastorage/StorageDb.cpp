#include "outside/datastorage/StorageDb.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <utility>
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
  ForIdParts(ids, [&](const QString& marks, const QVariantList& values) {
    TQuery query(db, sql.arg(marks));
    for (const QVariant& value : before + values) query.Bind(value);
    query.Run();
  });
}

// Adds a folder of the repair below `parentId` (0: at the top); gives its id. Once a row holds an
// id beyond the folder ids (only a damaged file does), the engine would give one beyond them too,
// or none at all (SQLite's AUTOINCREMENT after the largest): the lowest unused one is taken then.
std::int64_t AddRepairFolder(const QSqlDatabase& db, std::int64_t parentId, const QVariant& name,
                             const QString& key, double modified, const QVariant& exported) {
  const bool idsLeft =
      TQuery(db, EngineOf(db) == TEngine::PostgreSQL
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

// A folder whose id is no folder id, and the folder it goes below: its parent as the links name
// it, or (none) "Recovered folders".
struct TRenumbering {
  std::int64_t Id;
  std::optional<std::int64_t> ParentId;
};

// The folders whose ids are no folder ids, in the order the repair gives them new ids: first those
// among `heads` (moved under "Recovered folders"), as `heads` lists them; then those left where
// they hang, in passes over them in the order of `links`, each pass taking every folder whose
// parent has a folder id by then, one given earlier in the same pass included. Linear in the
// folders but for the sorting of the passes.
std::vector<TRenumbering> RenumberingOrder(const std::vector<TFolderLink>& links,
                                           const std::vector<std::int64_t>& heads) {
  std::vector<TRenumbering> order;
  TByFolderId<bool> moved;
  for (const std::int64_t id : heads)
    if (!IsFolderId(id)) {
      order.push_back({id, std::nullopt});
      moved.emplace(id, true);
    }
  std::vector<const TFolderLink*> left;  // in the order of the links
  TByFolderId<std::size_t> placeOf;
  for (const TFolderLink& link : links)
    if (!IsFolderId(link.Id) && moved.count(link.Id) == 0) {
      placeOf.emplace(link.Id, left.size());
      left.push_back(&link);
    }
  // A folder whose parent has a folder id from the start comes in the first pass; one below a
  // folder left comes in its parent's pass where the parent comes before it, else in the next.
  std::vector<std::size_t> pass(left.size());
  std::vector<std::vector<std::size_t>> below(left.size());
  std::vector<std::size_t> passed;  // those whose pass is known
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (left[i]->Parent != TFolderLink::TParent::Id) continue;  // a head: moved
    if (const auto parent = placeOf.find(left[i]->ParentId); parent != placeOf.end())
      below[parent->second].push_back(i);
    else
      passed.push_back(i);
  }
  for (std::size_t next = 0; next < passed.size(); ++next)
    for (const std::size_t child : below[passed[next]]) {
      pass[child] = pass[passed[next]] + (passed[next] > child ? 1 : 0);
      passed.push_back(child);
    }
  std::sort(passed.begin(), passed.end(), [&](std::size_t a, std::size_t b) {
    return std::pair(pass[a], a) < std::pair(pass[b], b);
  });
  for (const std::size_t i : passed) order.push_back({left[i]->Id, left[i]->ParentId});
  return order;
}

// The ids of the repair's new folders as AddRepairFolder would give them, one insert after
// another: the engine's next one (SQLite's AUTOINCREMENT after the largest id it has seen,
// PostgreSQL's sequence), or the lowest unused one while a row holds an id beyond the folder ids
// (or SQLite's sequence does). Reads the folders once and draws from PostgreSQL's sequence once.
class TRepairIds {
 public:
  // For `count` new folders at most.
  TRepairIds(const QSqlDatabase& db, std::size_t count)
      : FDb(db), FEngine(EngineOf(db)), FLeft(count) {
    TQuery ids(db, QStringLiteral("SELECT id FROM folders WHERE id > 0 ORDER BY id"));
    ids.Run();
    while (ids.Next()) {
      const std::int64_t id = ids.Int(0);
      if (id >= kMostFolderId) ++FBeyond;
      if (id <= kMostFolderId) FUsed.push_back(id);
      if (id < kMostFolderId) FLargest = std::max(FLargest, id);
    }
    if (FEngine == TEngine::SQLite) {
      const std::int64_t sequence =
          TQuery(db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'folders'"))
              .Run()
              .Scalar()
              .toLongLong();
      if (sequence >= kMostFolderId) ++FBeyond;
      FLargest = std::max(FLargest, sequence);
    }
  }
  std::int64_t Next() {
    --FLeft;
    const std::int64_t id = FBeyond == 0 ? EngineNext() : LowestUnused();
    if (id >= kMostFolderId) ++FBeyond;
    FLargest = std::max(FLargest, id);
    return id;
  }
  // The row of `id` goes, after its copy was made.
  void Removed(std::int64_t id) {
    if (id >= kMostFolderId) --FBeyond;
  }

 private:
  // What the engine gives the next row, as it gives it.
  std::int64_t EngineNext() {
    std::int64_t id = 0;
    if (FEngine == TEngine::SQLite) {
      // After the largest id it has seen: no row holds one beyond the folder ids by now.
      id = FLargest + 1;
    } else {
      if (FDrawn.empty()) {
        // As many as the repair can still ask for, in one statement; those left over are gaps,
        // as a rolled-back insert leaves.
        TQuery draw(FDb, QStringLiteral("SELECT nextval(pg_get_serial_sequence('folders', 'id'))"
                                        " FROM generate_series(0, ?)"));
        draw.Bind(qlonglong(FLeft)).Run();
        while (draw.Next()) FDrawn.push_back(draw.Int(0));
        std::sort(FDrawn.begin(), FDrawn.end(), std::greater<>());
      }
      id = FDrawn.back();
      FDrawn.pop_back();
    }
    FByEngine.insert(id);
    return id;
  }
  std::int64_t LowestUnused() {
    for (;;) {
      for (; FAt < FUsed.size() && FUsed[FAt] <= FLowest; ++FAt)
        if (FUsed[FAt] == FLowest) ++FLowest;
      if (!FByEngine.contains(FLowest)) break;
      ++FLowest;
    }
    if (FLowest > kMostFolderId) Fail(QStringLiteral("No folder id is left for the repair"));
    return FLowest++;
  }

  QSqlDatabase FDb;
  TEngine FEngine;
  std::size_t FLeft;
  std::vector<std::int64_t> FUsed;  // the folder ids taken before the repair, in order
  std::size_t FAt = 0;
  std::int64_t FLowest = 1;
  // SQLite's: the largest id below kMostFolderId there is or the repair gave, or its sequence.
  std::int64_t FLargest = 0;
  std::set<std::int64_t> FByEngine;  // the ids the engine gave
  std::vector<std::int64_t> FDrawn;  // from PostgreSQL's sequence, the next last
  std::size_t FBeyond = 0;           // rows of ids from kMostFolderId on, and SQLite's sequence
};

// A folder given a new id: the ids before and after, and its new parent's.
struct TFolderCopy {
  std::int64_t From, To, ParentId;
};

// Gives folders new ids in a few statements over a table of them: copies of their rows take the
// ids, children and modules follow, the rows go, and the copies take their keys (keys are
// unique).
void CopyFolders(const QSqlDatabase& db, const std::vector<TFolderCopy>& copies, double now) {
  if (copies.empty()) return;
  Exec(db, QStringLiteral("CREATE TEMP TABLE repair_copies (from_id BIGINT PRIMARY KEY,"
                          " to_id BIGINT NOT NULL, parent_id BIGINT NOT NULL,"
                          " folder_key TEXT NOT NULL)"));
  // A bounded number of rows per statement: Qt looks each bound value's name up among all.
  constexpr std::size_t kPerStatement = 50;
  std::optional<TQuery> fill;
  for (std::size_t at = 0; at < copies.size(); at += kPerStatement) {
    const std::size_t count = std::min(kPerStatement, copies.size() - at);
    if (!fill || count < kPerStatement)
      fill.emplace(db, QStringLiteral("INSERT INTO repair_copies VALUES %1")
                           .arg(QStringList(qsizetype(count), QStringLiteral("(?, ?, ?, ?)"))
                                    .join(QStringLiteral(", "))));
    for (std::size_t i = at; i < at + count; ++i)
      fill->Bind(qlonglong(copies[i].From))
          .Bind(qlonglong(copies[i].To))
          .Bind(qlonglong(copies[i].ParentId))
          .Bind(NewFolderKey());
    fill->Run();
  }
  fill.reset();
  TQuery(db, QStringLiteral("INSERT INTO folders (id, parent_id, name, folder_key, modified,"
                            " exported) SELECT c.to_id, c.parent_id, f.name, c.folder_key,"
                            " CAST(? AS DOUBLE PRECISION), f.exported FROM repair_copies c"
                            " JOIN folders f ON f.id = c.from_id ORDER BY c.to_id"))
      .Bind(now)
      .Run();
  for (const char* step : {"UPDATE folders SET parent_id = c.to_id FROM repair_copies c"
                           " WHERE folders.parent_id = c.from_id",
                           "UPDATE modules SET folder_id = c.to_id FROM repair_copies c"
                           " WHERE modules.folder_id = c.from_id",
                           "UPDATE repair_copies SET folder_key = f.folder_key FROM folders f"
                           " WHERE f.id = repair_copies.from_id",
                           "DELETE FROM folders WHERE id IN (SELECT from_id FROM repair_copies)",
                           "UPDATE folders SET folder_key = c.folder_key FROM repair_copies c "
                           "WHERE folders.id = c.to_id",
                           "DROP TABLE repair_copies"})
    Exec(db, QLatin1String(step));
}

// Gives each folder of `order` a new id below its parent (as renumbered before it) or below
// `recovered`, the ids one insert after another would take, in a few statements.
void RenumberFolders(const QSqlDatabase& db, const std::vector<TRenumbering>& order,
                     std::int64_t recovered, double now) {
  if (order.empty()) return;
  TByFolderId<std::int64_t> renumbered;
  const auto parentOf = [&](const TRenumbering& folder) {
    if (!folder.ParentId) return recovered;
    const auto parent = renumbered.find(*folder.ParentId);
    return parent == renumbered.end() ? *folder.ParentId : parent->second;
  };
  TRepairIds ids(db, order.size());
  std::vector<TFolderCopy> copies;
  for (const TRenumbering& folder : order) {
    const std::int64_t id = ids.Next();
    copies.push_back({folder.Id, id, parentOf(folder)});
    renumbered.emplace(folder.Id, id);
    ids.Removed(folder.Id);
  }
  CopyFolders(db, copies, now);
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
               QStringLiteral("SELECT %1 FROM folders WHERE id = ?").arg(FolderColumns(FEngine)));
  if (!query.Bind(qlonglong(id)).Run().Next()) return std::nullopt;
  return FolderFrom(query);
}

std::optional<TFolderRow> TStorageDb::FolderByKey(const QString& key) {
  CheckStoredText(key, "A folder key");
  const TTextEquals byKey = TextEquals(FEngine, QStringLiteral("folder_key"),
                                       QStringLiteral("CAST(? AS TEXT)"), NotNull(key));
  TQuery query(
      Db(),
      QStringLiteral("SELECT %1 FROM folders WHERE %2").arg(FolderColumns(FEngine), byKey.Sql));
  for (const QVariant& value : byKey.Values) query.Bind(value);
  if (!query.Run().Next()) return std::nullopt;
  return FolderFrom(query);
}

std::vector<TFolderRow> TStorageDb::ChildFolders(std::int64_t parentId) {
  // The root's children are the top folders: a folder whose parent is 0 hangs below a folder of
  // that id, or below a missing one. A folder whose id the clients' 32 bits cannot hold could not
  // be opened: it stays out of the tree until the repair gives it an id.
  TQuery query(Db(),
               QStringLiteral("SELECT %1 FROM folders WHERE %2 AND id BETWEEN -2147483648 AND "
                              "2147483647 ORDER BY name, id")
                   .arg(FolderColumns(FEngine), parentId == 0 ? QStringLiteral("parent_id IS NULL")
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
                   .arg(FolderColumns(FEngine)));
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
    std::copy_if(heads.begin(), heads.end(), std::back_inserter(kept), IsFolderId);
    ForIds(db, QStringLiteral("UPDATE folders SET parent_id = ?, modified = ? WHERE id IN (%1)"),
           kept, {qlonglong(recovered), now});
    RenumberFolders(db, RenumberingOrder(links, heads), recovered, now);
    // An id beyond the folder ids left AUTOINCREMENT no more: new folders take ids after the
    // highest one again.
    if (FEngine == TEngine::SQLite)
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
                .arg(ModuleColumns(FEngine)));
  query.Bind(qlonglong(folderId)).Run();
  std::vector<TModuleRow> rows;
  while (query.Next()) rows.push_back(ModuleFrom(query));
  return rows;
}

std::optional<TModuleRow> TStorageDb::Module(std::int64_t id) {
  TQuery query(
      Db(), QStringLiteral("SELECT %1 FROM modules m WHERE m.id = ?").arg(ModuleColumns(FEngine)));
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
  if (!(FEngine == TEngine::PostgreSQL ? ReadPostgresData(Db(), id, place)
                                       : ReadSqliteData(Db(), id, place)))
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
    const TIncomingData incoming(FEngine, bytes ? *bytes : QByteArray());
    if (module.Id == 0 && incoming.Streamed()) {
      // Big data goes into the new row itself, written once.
      saved.Created = now;
      saved.Id = CopyNewPostgresModule(db, saved, *bytes);
    } else if (module.Id == 0) {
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
  const TSnapshot snapshot(db, FEngine);  // counts of one moment
  info.Folders =
      TQuery(db, QStringLiteral("SELECT COUNT(*) FROM folders")).Run().Scalar().toLongLong();
  TQuery modules(db, QStringLiteral("SELECT COUNT(*), COALESCE(SUM(size), 0) FROM modules"));
  if (modules.Run().Next()) info.Modules = modules.Int(0), info.DataSize = modules.Int(1);
  if (FEngine == TEngine::SQLite) info.FileSize = QFileInfo(FDatabaseFile).size();
  return info;
}

QString TStorageDb::DataFolder() {
  if (FEngine == TEngine::SQLite) return QFileInfo(FDatabaseFile).absolutePath();
  QSqlQuery query(Db());
  return query.exec(QStringLiteral("SHOW data_directory")) && query.next()
             ? query.value(0).toString()
             : QString();
}
