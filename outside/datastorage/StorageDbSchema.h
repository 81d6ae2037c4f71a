// The store's schema and the checks of its files, shared by the units of TStorageDb: the tables and
// indexes both engines hold and their making, the checks that refuse a database, backup or package
// of another schema before anything writes to it, and the folder tree's links.
#pragma once

#include <QSqlDatabase>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "outside/datastorage/StorageDb.h"
#include "outside/datastorage/StorageDbFiles.h"

namespace storagedb {

constexpr const char* kDatabaseFormat = "KsDataStorage database 1";
constexpr const char* kPackageFormat = "KsDataStorage package 1";

enum class TIndexes { Now, Later };

// The tables, their settings and, unless `indexes` leaves them to CreateIndexesOn, the indexes.
void CreateSchemaOn(const QSqlDatabase& db, TEngine engine, const char* format,
                    TIndexes indexes = TIndexes::Now);

// The indexes of an SQLite file. Built once a bulk copy has filled the tables, each index is
// sorted in one pass instead of growing by a row at a time.
void CreateIndexesOn(const QSqlDatabase& db);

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

// The ids a folder of the database may have: the writers make them from 1 up, and the clients
// hold them as 32-bit integers. A folder of another id is damage, repaired as a loop is.
constexpr std::int64_t kMostFolderId = 0x7FFFFFFF;
inline bool IsFolderId(std::int64_t id) { return id > 0 && id <= kMostFolderId; }

// One folder row as the tree checks need it.
struct TFolderLink {
  // What the row's parent is: none (a top folder), a folder's id, or a value that is no id
  // (text, a fraction, bytes: only a damaged SQLite file holds one).
  enum class TParent : unsigned char { None, Id, NoId };
  std::int64_t Id;
  std::int64_t ParentId;  // where Parent is Id
  TParent Parent;
};

// The folders that keep others from hanging in the tree from the root: the lowest id of each
// loop, each folder whose parent is missing or no id, and, where a folder whose id is no folder id
// hangs from the root, the highest of its chain of such folders. What lies below each is moved
// with it, keeping its links. Linear in the number of folders.
std::vector<std::int64_t> LoopHeads(const std::vector<TFolderLink>& folders);

std::vector<TFolderLink> FolderLinks(const QSqlDatabase& db);

// A folder LoopHeads gave, as messages name it: the names above it as far as they go (to where
// its loop closes, to a parent that is missing), a few at most, and its own, each cut short,
// joined by '/'.
QString LooseFolderPath(const QSqlDatabase& db, const std::vector<TFolderLink>& links,
                        std::int64_t id);

// The folders LoopHeads gave, for the user: how many, and the first few by path.
TLoopedFolders LooseFolders(const QSqlDatabase& db, const std::vector<TFolderLink>& links,
                            const std::vector<std::int64_t>& heads);

// Why the tree cannot reach a folder LoopHeads gave, for the user.
QString LooseFolderTrouble(const QSqlDatabase& db, const std::vector<TFolderLink>& links,
                           std::int64_t id);

// Why an SQLite file cannot be opened, as the system tells it.
QString OpenReason(const QString& file);

// Whether the file starts as every SQLite file does.
bool HasSqliteHeader(const QString& file);

// Refuses, through `refuse` (which raises), an SQLite file that holds anything but the objects of
// this schema, each exactly as the schema declares it: no view, trigger, virtual or other table,
// no column computed when read, no check or index whose expressions compute while the file is
// checked or written. Reads only sqlite_master.
void CheckSqliteObjects(const QSqlDatabase& db, const std::function<void(const QString&)>& refuse);

// Refuses, through `refuse`, an SQLite file of this schema's objects whose tables lack columns
// of this schema or whose settings name another format than `format`.
void CheckTablesOf(const QSqlDatabase& db, const char* format,
                   const std::function<void(const QString&)>& refuse);

// The kinds of a module, 0 to kLastModuleKind.
constexpr std::int64_t kLastModuleKind = 7;
inline bool IsModuleKind(std::int64_t kind) { return kind >= 0 && kind <= kLastModuleKind; }
// The kinds of value a profile keeps (a variant's type).
bool IsProfileValueType(std::int64_t type);

// The rules that restore and import hold the rows of a file to, beyond the kinds of their
// columns: module kinds 0 to 7, profile values of the kinds a profile keeps, folder ids that
// the clients hold, no two rows of one key, nothing without its owner, and module data that
// matches its size and CRC.
enum class TRowRule {
  SettingValues,
  FolderValues,
  FolderKeys,
  ModuleValues,
  ModuleIds,
  ProfileValues,
  ProfileNames,
  LooseFolders,
  LooseModules,
  LooseProfiles,
  ModuleData
};

// A row that breaks a rule, and the folder or module it is (or belongs to, for a profile value).
struct TBrokenRow {
  TRowRule Rule;
  std::int64_t Id = 0;  // of the folder or module where the rule names one, else 0
  // What a file with such a row holds: "a module whose kind is not 0 to 7, ...".
  QString Trouble() const;
  // Whether Id is a module's (else a folder's, or nothing).
  bool OfModule() const;
};

// Which rows a check reads.
enum class TRowScope {
  // All of them.
  Every,
  // All but those of unique ids, keys and names, which SQLite's keys and unique indexes keep in
  // a file whose pages are sound: one SQLite has just written, or a page copy of a database
  // that passed the open's check.
  Written
};

// The first row of an SQLite file that breaks a rule other than ModuleData (which TSchemaFile
// reads); none when every row keeps them. One pass over each table, and over the keys of a table
// for the rules of owners.
std::optional<TBrokenRow> FirstBrokenRow(const QSqlDatabase& db, TRowScope scope);

// A file TSchemaFile refuses: the message names the file and its format; `Why` is the reason
// alone, and `Row` the row that breaks a rule where that is the reason.
class ERefusedFile : public EStorageError {
 public:
  ERefusedFile(const QString& file, const char* format, const QString& why,
               std::optional<TBrokenRow> row = std::nullopt);
  QString Why;
  std::optional<TBrokenRow> Row;
};

// A backup or a package, opened read-only and checked whole before anything is taken from it:
// damaged pages, objects or values this schema does not hold, another format, a module whose
// data does not match its CRC or size, an entry whose owner is missing, folders in a loop. A
// refusal names the log read with the file where one lies beside it.
class TSchemaFile {
 public:
  TSchemaFile(const QString& file, const char* format, const char* what);

  QSqlDatabase Db() const { return FConnection->Db(); }
  // Parents before their children.
  const std::vector<TFolderRow>& Folders() const { return FFolders; }

 private:
  void Check(const QString& file, const char* format, const char* what);

  std::unique_ptr<TFileConnection> FConnection;
  std::vector<TFolderRow> FFolders;
};

}  // namespace storagedb
