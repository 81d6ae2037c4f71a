// The rows of folders, modules and profiles as the units of TStorageDb read and write them: their
// columns and readers, module data on its way into a row, a module's profile, a folder's subtree,
// and times as the rows keep them.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <vector>

#include "outside/datastorage/StorageDb.h"
#include "outside/datastorage/StorageDbConnections.h"

namespace storagedb {

TFolderRow FolderFrom(const TQuery& query);
inline const QString kFolderColumns =
    QStringLiteral("id, COALESCE(parent_id, 0), name, folder_key, modified, exported");

TModuleRow ModuleFrom(const TQuery& query);
inline const QString kModuleColumns = QStringLiteral(
    "m.id, m.folder_id, m.name, m.kind, m.module_key, m.size, m.crc, m.created, m.modified");

// A folder's parent as its row binds it: NULL for a top-level folder.
QVariant NullableParent(std::int64_t parentId);

// Module data beyond this size goes to PostgreSQL in parts, not bound to its statement.
constexpr qsizetype kStreamedDataBytes = qsizetype(1) << 20;

// Sends a module's data to PostgreSQL in parts: a binary COPY into a temporary table of the
// session, then into the module's row. The client never holds more than a part beside the data;
// the table is emptied by TRUNCATE, which gives its space back at once.
void StreamPostgresData(const QSqlDatabase& db, std::int64_t id, const QByteArray& data);

// Module data on its way into a row: bound with the row's statement, or, when big and bound for
// PostgreSQL, sent in parts after it (Qt's driver would send it as escaped text, holding several
// copies of the whole).
class TIncomingData {
 public:
  TIncomingData(bool postgres, const QByteArray& data)
      : FData(data), FStreamed(postgres && data.size() > kStreamedDataBytes) {}
  // What the row's statement binds.
  QByteArray Bound() const { return FStreamed ? QByteArray("") : FData; }
  // Sends the data of the row `id` when its statement did not bind it.
  void Follow(const QSqlDatabase& db, std::int64_t id) const {
    if (FStreamed) StreamPostgresData(db, id, FData);
  }

 private:
  QByteArray FData;
  bool FStreamed;
};

// Where a module's data is read to: memory for `size` bytes, which the reader fills.
using TDataPlace = std::function<char*(std::int64_t size)>;

// Reads a module's data from PostgreSQL into its place in parts of kStreamedDataBytes, each part
// a row of one statement (so all of one snapshot) in the binary form; the client holds a part
// at a time beside the place. False when no module has the id.
bool ReadPostgresData(const QSqlDatabase& db, std::int64_t id, const TDataPlace& place);

// Reads a module's data from SQLite straight into its place, through SQLite's incremental blob
// reader of one read transaction. False when no module has the id.
bool ReadSqliteData(const QSqlDatabase& db, std::int64_t id, const TDataPlace& place);

// Replaces the profile of a module, inside the change that saves it.
void InsertProfile(const QSqlDatabase& db, std::int64_t moduleId,
                   const std::vector<TProfileEntry>& profile);

// A module's profile, by name.
std::vector<TProfileEntry> ProfileOf(const QSqlDatabase& db, std::int64_t moduleId);

// A folder and the folders below it, as a statement's start: the one value it binds is the
// folder's id; the statement that follows reads the table subtree(id).
inline const QString kSubtree = QStringLiteral(
    "WITH RECURSIVE subtree(id) AS (SELECT id FROM folders WHERE id = ?"
    " UNION SELECT f.id FROM folders f JOIN subtree s ON f.parent_id = s.id) ");

std::vector<std::int64_t> SubtreeIds(const QSqlDatabase& db, std::int64_t folderId);

// A time as the rows keep it: days since 30 December 1899, local time.
double OleFrom(const QDateTime& time);

}  // namespace storagedb
