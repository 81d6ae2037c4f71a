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
#include <vector>

#include "outside/datastorage/StorageDb.h"
#include "outside/datastorage/StorageDbConnections.h"

namespace storagedb {

// The columns FolderFrom reads, in the engine's spelling (StoredText).
QString FolderColumns(bool postgres);
TFolderRow FolderFrom(const TQuery& query);

// The columns of the modules table `m` that ModuleFrom reads.
QString ModuleColumns(bool postgres);
TModuleRow ModuleFrom(const TQuery& query);

// An equality of texts as a condition and the values it binds: `subject` and `needle` are
// expressions, the needle's one "?" the text. PostgreSQL's indexes hold a text's hash (a B-tree
// entry holds at most about 2,700 bytes), so there the hashes are compared first, then the texts.
struct TTextEquals {
  QString Sql;
  QVariantList Values;
};
TTextEquals TextEquals(bool postgres, const QString& subject, const QString& needle,
                       const QString& text);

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
