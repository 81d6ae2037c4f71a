// TStorageDb: the resource database over Qt SQL, on an SQLite file or a PostgreSQL server; one
// schema, every change one transaction, every value a bound parameter. Backups and packages
// are SQLite files of the same schema whichever engine holds the data.
#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "common/DatabaseAddress.h"

namespace storagedb {
class TUndoNote;

// The engine that holds a database: each spells some statements, locks and columns its own way.
enum class TEngine { SQLite, PostgreSQL };
}  // namespace storagedb

// A refusal or failure of the store, worded for the user (never the engine's own text). The
// servers hand its message to the client as the call's failure (StoreCall).
class EStorageError : public std::runtime_error {
 public:
  explicit EStorageError(const std::string& message) : std::runtime_error(message) {}
};

// Days since 30 December 1899, local time, by the platform's wall clock (GetLocalTime), which a
// test may stand in for.
double OleNow();

// Raises when ParseDatabaseAddress refuses the address; files pass.
void CheckDatabaseAddress(const QString& databaseFile);

// Texts a client hands in (names, keys, search texts) hold neither NUL nor half a UTF-16
// surrogate pair; raises naming `what` otherwise.
void CheckStoredText(const QString& text, const char* what);

struct TFolderRow {
  std::int64_t Id = 0;
  std::int64_t ParentId = 0;  // 0: a top-level folder
  QString Name;
  QString Key;
  double Modified = 0;
  double Exported = 0;
};

struct TModuleRow {
  std::int64_t Id = 0;
  std::int64_t FolderId = 0;
  QString Name;
  QString Key;
  int Kind = 0;
  std::int64_t Size = 0;
  std::uint32_t Crc = 0;
  double Created = 0;
  double Modified = 0;
};

// The kinds of profile value, by the codes the profiles table holds: those of the automation
// types the clients hand their values over in, kept as they are in every database, backup and
// package.
enum class TProfileKind : int {
  Empty = 0,
  Null = 1,
  Int16 = 2,
  Int32 = 3,
  Single = 4,
  Double = 5,
  Currency = 6,
  Date = 7,
  Text = 8,
  Boolean = 11,
  Decimal = 14,
  Int8 = 16,
  UInt8 = 17,
  UInt16 = 18,
  UInt32 = 19,
  Int64 = 20,
  UInt64 = 21,
  Int = 22,
  UInt = 23,
};

// Whether values of the kind are kept and compared as numbers: numbers, dates and Booleans.
bool IsNumeric(TProfileKind kind);

// A profile value as the store keeps it.
struct TProfileValue {
  TProfileKind Kind = TProfileKind::Empty;
  // A text's own; of a number, date or Boolean the text the client's value reads as, which
  // comparisons with a text and "Contains" look at.
  QString Text;
  // Of a number, date or Boolean; none where SQLite kept a NaN of an earlier release as NULL.
  std::optional<double> Number;
};

// Raises for a text that is no text and for a number that is NaN, which a profile does not keep.
void CheckProfileValue(const TProfileValue& value);

// A profile value as it reads back: of the nearest of these kinds (a whole number of 32 or 64 bits
// as its kind has room for, a real for the other numbers), its number held to that range, since a
// damaged file may hold any.
struct TNullValue {};
struct TDateValue {
  double Days = 0;  // since 30 December 1899
};
using TReadValue = std::variant<std::monostate, TNullValue, QString, std::int32_t, std::int64_t,
                                double, TDateValue, bool>;
TReadValue ReadValue(const TProfileValue& value);

struct TProfileEntry {
  QString Name;
  TProfileValue Value;
};

// One profile condition: operator 0 "=", 1 "<", 2 "<=", 3 ">", 4 ">=", 5 "IN", 6 "Contains",
// 7 "Exists", 8 "Not exists". A value is a double where the profile's number is compared (a
// number, a date or a Boolean), else a QString, the profile's text; "IN" takes a QVariantList of
// such values, "Contains" a QString, the existence tests none.
struct TProfileCondition {
  QString Name;
  int Operator = 0;
  QVariant Value;
};

struct TSearchCriteria {
  QString NameText;
  int NameMode = 0;  // 0 equals, 1 contains, 2 begins with, 3 ends with
  bool NameCaseSensitive = false;
  std::int64_t Folder = 0;  // 0 or less: the root
  bool Nested = true;
  bool DateFlag = false;
  int DateSearchKind = 0;  // 0 created, 1 modified
  int DateValueKind = 0;   // 0 none, 1 between, 2 last months, 3 last days
  double DateBeg = 0;
  double DateEnd = 0;
  int DateLastMonths = 0;
  int DateLastDays = 0;
  bool ContentFlag = false;
  QByteArray Content;
  std::vector<TProfileCondition> Profile;
  int ModuleKind = -1;  // 0 to 7; anything else: any kind
  QString Key;          // the quick-search key; empty: any
};

struct TImportCounts {
  int Added = 0;
  int Copied = 0;
  int Skipped = 0;
};

// The folders that keep others from hanging in the tree from the root, for the user: how many,
// and the first few by path.
struct TLoopedFolders {
  std::size_t Count = 0;
  // Of each of the first few: the names above it as far as they go (to where its loop closes, to
  // a parent that is missing), a few at most, and its own, each cut short: "…/Drive/Family".
  QStringList Paths;
};

struct TStorageInfo {
  std::int64_t Folders = 0;
  std::int64_t Modules = 0;
  std::int64_t DataSize = 0;
  std::int64_t FileSize = -1;  // -1: not a file
};

class TStorageDb {
 public:
  // An SQLite file (created with its folder and schema when missing) or
  // "postgresql://[host][:port]/dbname"; credentials come from the user's PostgreSQL environment
  // and password file. An existing file or database that is not a resource database is refused
  // unchanged.
  explicit TStorageDb(const QString& databaseFile);
  explicit TStorageDb(const TPostgresServer& server);
  ~TStorageDb();
  TStorageDb(const TStorageDb&) = delete;
  TStorageDb& operator=(const TStorageDb&) = delete;

  storagedb::TEngine Engine() const noexcept { return FEngine; }
  // What the open did that the user is to be told (a change cut off midway that it undid, or that
  // an open that ended before it told undid, and where the database as it was is kept); empty
  // when there is nothing to tell.
  const QString& OpenNote() const noexcept;
  // The user was told the open's note: the next open does not tell it again.
  void OpenNoteTold();

  std::optional<TFolderRow> Folder(std::int64_t id);
  std::optional<TFolderRow> FolderByKey(const QString& key);
  std::vector<TFolderRow> ChildFolders(std::int64_t parentId);
  // The folder and those above it, top down.
  std::vector<TFolderRow> FolderChain(std::int64_t id);
  std::int64_t AddFolder(std::int64_t parentId, const QString& name, const QString& key);
  void UpdateFolder(const TFolderRow& folder);
  void MoveFolder(std::int64_t id, std::int64_t newParentId);
  void DeleteFolder(std::int64_t id);
  // The folders that keep others from hanging in the tree from the root (an earlier release's
  // race or a damaged file): one of each loop, any whose parent is missing or no id, and any of
  // an id that no writer makes (0, below 0, beyond the clients' 32 bits). None when every folder
  // can be reached.
  TLoopedFolders LoopedFolders();
  // Moves those folders, with everything below them, under a new top folder "Recovered
  // folders", in one change; nothing is deleted. One of an id that no writer makes gets a new
  // one, its children and modules following. Gives the folders moved, named as they were.
  TLoopedFolders RecoverLoopedFolders();

  std::vector<TModuleRow> Modules(std::int64_t folderId);
  std::optional<TModuleRow> Module(std::int64_t id);
  QByteArray ModuleData(std::int64_t id);
  // Reads the module's data into the memory that `place` gives for its size, with no copy of the
  // whole between: from PostgreSQL in parts, all of one moment.
  void ReadModuleData(std::int64_t id, const std::function<char*(std::int64_t size)>& place);
  std::vector<TProfileEntry> Profile(std::int64_t moduleId);
  // Inserts (Id 0) or updates the module; data and profile are replaced when given. Size,
  // CRC and the times follow the data; returns the id.
  std::int64_t SaveModule(TModuleRow& module, const QByteArray* data,
                          const std::vector<TProfileEntry>* profile);
  void DeleteModule(std::int64_t id);

  std::vector<TModuleRow> Search(const TSearchCriteria& criteria);
  // Folders at `depth` below the top (1: top level) under `underId`, modified within the
  // bounds, whose names match the pattern ("%" or "*" any text, "?" one character, every other
  // character itself, no case).
  std::vector<TFolderRow> SearchFolders(std::int64_t underId, int depth, double from, double to,
                                        const QString& pattern);
  // Runs `hook` with each folder whose children a folder search is about to read: another
  // session's change may fall there, and a test makes one.
  void SetFolderSearchStep(std::function<void(std::int64_t folderId)> hook) {
    FFolderSearchStep = std::move(hook);
  }
  QStringList FolderKeys(std::int64_t folderId);
  QStringList FolderProfileNames(std::int64_t folderId);
  TStorageInfo Info();
  // The folder that holds the data on the database's computer: the SQLite file's folder, or
  // the PostgreSQL server's data directory (empty when the server does not tell it).
  QString DataFolder();
  // Rebuilds the indexes without stopping sessions that save meanwhile.
  void Reindex();

  // Written under a temporary name, its rows checked against the schema a restore holds them
  // to, and renamed, so the named file is whole and restorable or untouched; what a killed
  // backup or export left beside it goes first.
  void Backup(const QString& file);
  // Checks the backup whole before anything of the database changes.
  void Restore(const QString& file);
  void ExportFolders(const std::vector<std::int64_t>& ids, const QString& file);
  // Puts a backup or package that Backup or ExportFolders wrote elsewhere (`written`) in place
  // of `file` as they put their own: refused while `file` is in use or SQLite's files lie
  // beside it, and read back there. `what` names the work in messages ("Backup", "Export").
  void PlaceWritten(const QString& written, const QString& file, const QString& what);
  // `progress` hears each step and returns true to stop, which leaves the database as before.
  // Each module of the package is matched with at most one module of the database: one that
  // holds the same is skipped, one of the same name, kind and key that differs is copied over,
  // and the rest are added.
  TImportCounts Import(const QString& file, const std::function<bool(const QString&)>& progress);
  // The depth of folders a package carries, what its information can show (a tree document
  // is read back to 1000 levels, and the information nests the folders below one node); import
  // and package information refuse a deeper package alike.
  static constexpr int kMostPackageDepth = 999;
  // The folders a package carries, once the package is checked whole, parents first.
  static std::vector<TFolderRow> PackageFolders(const QString& file);
  // Removes the temporary files ("<target>.<uuid>.tmp" and SQLite's files beside them) that
  // backups, exports and undos killed while writing left in `folder`: only those of the targets
  // whose names `ours` takes, and only those no writer still holds.
  static void RemoveStaleTemporaries(const QString& folder,
                                     const std::function<bool(const QString& target)>& ours);

 private:
  class TConnections;
  class TFileInUse;
  QSqlDatabase Db();
  void OpenFile();
  void CheckFileNoSessionHolds();
  void EnsureSchema();
  // What a change touches: the folder tree (folders made, moved or deleted; restores, imports),
  // such changes running one at a time against every other change, or only rows within the tree
  // (a folder's name, modules, profiles), such changes running side by side.
  enum class TChangeOf { FolderTree, Rows };
  // Runs `body` (taking the database connection) in one transaction, again when the engine
  // asks for it (a deadlock or a conflict with a concurrent session).
  template <class Body>
  auto Change(TChangeOf what, Body&& body);
  // A backup or package never replaces the database file itself.
  void RefuseOwnFile(const QString& file) const;
  // Whether the database file's name still names the file the session holds: another program
  // may have renamed, moved or replaced it meanwhile, and SQLite would go on keeping the log
  // beside the old name, where no later session of the file finds it.
  bool FileStillNamed() const;
  // Refuses a change of a database file whose name names it no longer, naming both names.
  [[noreturn]] void FailFileNoLongerNamed() const;
  // Takes what the log of this thread's connection holds into the database file itself, so
  // that whoever opens the file under its new name finds every change saved.
  void FoldLogIntoFile();
  // Refuses a change, losing nothing saved, while the file's name names it no longer.
  void CheckFileStillNamed() {
    if (FileStillNamed()) return;
    FoldLogIntoFile();
    FailFileNoLongerNamed();
  }

  QString FDatabaseFile;  // for a PostgreSQL server, its address as the messages name it
  storagedb::TEngine FEngine = storagedb::TEngine::SQLite;
  TPostgresServer FServer;
  std::unique_ptr<TFileInUse> FFileInUse;  // given up after the connections below are closed
  std::unique_ptr<TConnections> FConnections;
  std::function<void(std::int64_t)> FFolderSearchStep;
  std::unique_ptr<storagedb::TUndoNote> FUndoNote;
};
