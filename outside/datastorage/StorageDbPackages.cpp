// Packages: the export of folders with everything below them into a package file, the folders a
// package carries, and its import into the database.
#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <type_traits>
#include <variant>
#include <vector>

#include "outside/datastorage/StorageDb.h"
#include "outside/datastorage/StorageDbBackup.h"
#include "outside/datastorage/StorageDbConnections.h"
#include "outside/datastorage/StorageDbIndexes.h"
#include "outside/datastorage/StorageDbRows.h"
#include "outside/datastorage/StorageDbSchema.h"
#include "outside/datastorage/StorageDbValues.h"

namespace storagedb {

namespace {

// A module of a package, and the module of the database it is matched with (0: none).
struct TIncoming {
  TModuleRow Row;
  std::int64_t Match = 0;
};

// A module already in a target folder, as the matching needs it.
struct TResident {
  std::int64_t Id;
  std::uint32_t Crc;
  std::int64_t Size;
  bool Taken = false;
};

QString Identity(const QString& name, int kind, const QString& key) {
  return name + QChar(0) + key + QChar(0) + QString::number(kind);
}

// The profiles of a package's modules, read in one pass beside its modules in id order.
class TProfileCursor {
 public:
  explicit TProfileCursor(const QSqlDatabase& db)
      : FQuery(db, QStringLiteral("SELECT module_id, %1, value_type, %2, value_num"
                                  " FROM profiles ORDER BY module_id, name")
                       .arg(StoredText(TEngine::SQLite, QStringLiteral("name")),
                            StoredText(TEngine::SQLite, QStringLiteral("value_text")))) {
    FQuery.Run();
    FHere = FQuery.Next();
  }
  // The entries of a module; each call asks for a module of a higher id than the one before.
  std::vector<TProfileEntry> Of(std::int64_t moduleId) {
    while (FHere && FQuery.Int(0) < moduleId) FHere = FQuery.Next();
    std::vector<TProfileEntry> entries;
    for (; FHere && FQuery.Int(0) == moduleId; FHere = FQuery.Next())
      entries.push_back({FQuery.Text(1), ProfileValueFrom(FQuery, 2)});
    return entries;
  }

 private:
  TQuery FQuery;
  bool FHere = false;
};

// Whether the values read back alike, compared as the clients' variants compare them: a Null
// equals nothing, and a NaN is neither less nor greater than a number.
bool ReadAlike(const TProfileValue& a, const TProfileValue& b) {
  const TReadValue x = ReadValue(a), y = ReadValue(b);
  if (x.index() != y.index()) return false;
  return std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        const T& other = std::get<T>(y);
        if constexpr (std::is_same_v<T, TNullValue>)
          return false;
        else if constexpr (std::is_same_v<T, double>)
          return !(value < other) && !(other < value);
        else if constexpr (std::is_same_v<T, TDateValue>)
          return !(value.Days < other.Days) && !(other.Days < value.Days);
        else
          return value == other;
      },
      x);
}

// Checks a package as written as an import checks it, before it is reported written. What the
// check refuses came from the database `db`: the failure names the database, the damage and what
// the user can do, never the file being written.
void CheckWrittenPackage(const QString& name, const QSqlDatabase& db, const QString& file) {
  try {
    TSchemaFile(name, kPackageFormat, "package");
  } catch (const ERefusedFile& refused) {
    if (refused.Row)
      RefuseBrokenRow(
          db, *refused.Row,
          QStringLiteral("an import would refuse such a package, so %1 was left as it was")
              .arg(QuoteFile(file)),
          QStringLiteral("export again"));
    Fail(QStringLiteral("the package of the %1 would be refused by an import (%2), so %3 was "
                        "left as it was")
             .arg(DatabaseLabel(db), refused.Why, QuoteFile(file)));
  }
}

bool SameProfile(const std::vector<TProfileEntry>& a, const std::vector<TProfileEntry>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const TProfileEntry& x, const TProfileEntry& y) {
                      return x.Name == y.Name && ReadAlike(x.Value, y.Value);
                    });
}

}  // namespace

}  // namespace storagedb

using namespace storagedb;

void TStorageDb::ExportFolders(const std::vector<std::int64_t>& ids, const QString& file) {
  RefuseOwnFile(file);
  QSqlDatabase from = Db();
  // Everything is read from one snapshot: the package holds the folders as they were at one
  // moment, whatever other sessions move meanwhile.
  std::optional<TSnapshot> snapshot(std::in_place, from, FEngine);
  // The chosen folders with everything below them, and the folders above them without their
  // modules, so an import puts them in the same place.
  std::set<std::int64_t> withModules, folders;
  for (const std::int64_t id : ids) {
    if (!Folder(id)) Fail(QStringLiteral("No folder has the id %1").arg(id));
    for (const TFolderRow& above : FolderChain(id)) folders.insert(above.Id);
    for (const std::int64_t below : SubtreeIds(from, id))
      withModules.insert(below), folders.insert(below);
  }
  // A package carries folders that hang from its top: a loop or a loose folder is refused here,
  // before anything is written, as the database's own trouble.
  const std::vector<TFolderLink> links = FolderLinks(from);
  for (const std::int64_t head : LoopHeads(links))
    if (folders.count(head) != 0)
      Fail(QStringLiteral("Export into %1 failed: %2; opening the database again offers their "
                          "repair")
               .arg(QuoteFile(file), LooseFolderTrouble(from, links, head)));
  try {
    RefuseOccupiedTarget(file);
    TTemporaryTarget target(file);
    {
      TFileConnection package(target.Name(), false);
      QSqlDatabase to = package.Db();
      PrepareScratchFile(to);
      TTransaction writing(to, TEngine::SQLite);
      CreateSchemaOn(to, TEngine::SQLite, kPackageFormat);
      // Many folders a statement: the rows come one by one, whatever their number.
      const auto copy = [&](const TTableColumns& table, const char* where,
                            const std::set<std::int64_t>& ids) {
        ForIdParts({ids.begin(), ids.end()}, [&](const QString& marks, const QVariantList& values) {
          CopyRows(from, to, table, QString::fromLatin1(where).arg(marks), values);
        });
      };
      copy(kTables[1], "WHERE id IN (%1)", folders);
      copy(kTables[2], "WHERE folder_id IN (%1)", withModules);
      copy(kTables[3], "WHERE module_id IN (SELECT id FROM modules WHERE folder_id IN (%1))",
           withModules);
      writing.Commit();
      Exec(to, QStringLiteral("PRAGMA journal_mode=DELETE"));
    }
    snapshot.reset();
    CheckWrittenPackage(target.Name(), from, file);
    target.Finish();
  } catch (const std::exception& error) {
    Fail(QStringLiteral("Export into %1 failed: %2")
             .arg(QuoteFile(file), QString::fromStdString(error.what())));
  }
}

std::vector<TFolderRow> TStorageDb::PackageFolders(const QString& file) {
  return TSchemaFile(file, kPackageFormat, "package").Folders();
}

TImportCounts TStorageDb::Import(const QString& file,
                                 const std::function<bool(const QString&)>& progress) {
  const TSchemaFile package(file, kPackageFormat, "package");
  const QSqlDatabase from = package.Db();
  for (const TFolderRow& folder : package.Folders()) {
    CheckStoredText(folder.Name, "A folder name of the package");
    CheckStoredText(folder.Key, "A folder key of the package");
  }
  std::vector<TIncoming> incoming;
  {
    TQuery modules(from, QStringLiteral("SELECT %1 FROM modules m ORDER BY m.id")
                             .arg(ModuleColumns(TEngine::SQLite)));
    modules.Run();
    while (modules.Next()) {
      incoming.push_back({ModuleFrom(modules)});
      CheckStoredText(incoming.back().Row.Name, "A module name of the package");
      CheckStoredText(incoming.back().Row.Key, "A module key of the package");
    }
  }

  return Change(TChangeOf::FolderTree, [&](const QSqlDatabase& to) {
    // Package folders, parents first; each is found by its key or made under its parent.
    TByFolderId<std::int64_t> placed;  // package folder id → database folder id
    TQuery insertFolder(
        to, QStringLiteral("INSERT INTO folders (parent_id, name, folder_key, modified, exported)"
                           " VALUES (?, ?, ?, ?, 0) RETURNING id"));
    for (const TFolderRow& folder : package.Folders()) {
      if (const auto existing = FolderByKey(folder.Key)) {
        placed[folder.Id] = existing->Id;
        continue;
      }
      placed[folder.Id] =
          insertFolder.Bind(NullableParent(folder.ParentId ? placed.at(folder.ParentId) : 0))
              .Bind(folder.Name)
              .Bind(folder.Key)
              .Bind(folder.Modified)
              .Run()
              .Scalar()
              .toLongLong();
    }

    // Each package module is matched with at most one module of its folder of the same name,
    // kind and key: one holding the same data first, then any left, in id order.
    TByFolderId<TByText<std::vector<TResident>>> residents;
    const auto residentsOf = [&](const TModuleRow& row) -> std::vector<TResident>& {
      const auto [folder, made] = residents.try_emplace(placed.at(row.FolderId));
      if (made) {
        TQuery query(to, QStringLiteral("SELECT id, %1, kind, %2, crc, size FROM modules "
                                        "WHERE folder_id = ? ORDER BY id")
                             .arg(StoredText(FEngine, QStringLiteral("name")),
                                  StoredText(FEngine, QStringLiteral("module_key"))));
        query.Bind(qlonglong(folder->first)).Run();
        while (query.Next())
          folder->second[Identity(query.Text(1), query.Value(2).toInt(), query.Text(3))].push_back(
              {query.Int(0), static_cast<std::uint32_t>(query.Int(4)), query.Int(5)});
      }
      return folder->second[Identity(row.Name, row.Kind, row.Key)];
    };
    for (const bool sameDataOnly : {true, false})
      for (TIncoming& module : incoming) {
        if (module.Match) continue;
        for (TResident& resident : residentsOf(module.Row))
          if (!resident.Taken && (!sameDataOnly || (resident.Crc == module.Row.Crc &&
                                                    resident.Size == module.Row.Size))) {
            resident.Taken = true;
            module.Match = resident.Id;
            break;
          }
      }

    TImportCounts counts;
    std::set<std::int64_t> changedFolders;
    const double now = OleNow();
    TQuery data(from, QStringLiteral("SELECT data FROM modules ORDER BY id"));
    data.Run();
    TProfileCursor profiles(from);
    for (const TIncoming& module : incoming) {
      if (!data.Next())
        Fail(QStringLiteral("The package %1 changed while it was read").arg(QuoteFile(file)));
      const QByteArray bytes = NotNull(data.Value(0).toByteArray());
      if (progress && progress(module.Row.Name))
        Fail(QStringLiteral("The import of %1 was stopped").arg(QuoteFile(file)));
      const std::vector<TProfileEntry> profile = profiles.Of(module.Row.Id);
      const std::int64_t folderId = placed.at(module.Row.FolderId);
      const TIncomingData incomingData(FEngine, bytes);
      if (!module.Match) {
        TQuery insert(to, QStringLiteral("INSERT INTO modules (folder_id, name, kind, module_key, "
                                         "size, crc, created, modified, data)"
                                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
        const std::int64_t id = insert.Bind(qlonglong(folderId))
                                    .Bind(module.Row.Name)
                                    .Bind(module.Row.Kind)
                                    .Bind(module.Row.Key)
                                    .Bind(qlonglong(module.Row.Size))
                                    .Bind(qlonglong(module.Row.Crc))
                                    .Bind(module.Row.Created)
                                    .Bind(module.Row.Modified)
                                    .Bind(incomingData.Bound())
                                    .Run()
                                    .Scalar()
                                    .toLongLong();
        incomingData.Follow(to, id);
        InsertProfile(to, id, profile);
        ++counts.Added;
        changedFolders.insert(folderId);
        continue;
      }
      const std::optional<TModuleRow> resident = Module(module.Match);
      const bool sameData = resident->Crc == module.Row.Crc && resident->Size == module.Row.Size &&
                            ModuleData(module.Match) == bytes;
      if (sameData && SameProfile(ProfileOf(to, module.Match), profile)) {
        ++counts.Skipped;
        continue;
      }
      TQuery(to, QStringLiteral(
                     "UPDATE modules SET data = ?, size = ?, crc = ?, modified = ? WHERE id = ?"))
          .Bind(incomingData.Bound())
          .Bind(qlonglong(module.Row.Size))
          .Bind(qlonglong(module.Row.Crc))
          .Bind(now)
          .Bind(qlonglong(module.Match))
          .Run();
      incomingData.Follow(to, module.Match);
      InsertProfile(to, module.Match, profile);
      ++counts.Copied;
      changedFolders.insert(folderId);
    }
    for (const std::int64_t id : changedFolders)
      TQuery(to, QStringLiteral("UPDATE folders SET modified = ? WHERE id = ?"))
          .Bind(now)
          .Bind(qlonglong(id))
          .Run();
    return counts;
  });
}
