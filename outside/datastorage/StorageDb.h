// TStorageDb: the resource database over Qt SQL, on an SQLite file or a PostgreSQL server; one
// schema, every change one transaction, every value a bound parameter. Backups and packages
// are SQLite files of the same schema whichever engine holds the data.
#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/com/Variant.h"

// Days since 30 December 1899, local time.
double OleNow();
// Refuses a PostgreSQL address that is malformed or carries credentials; files pass.
void CheckDatabaseAddress(const QString& databaseFile);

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

struct TProfileEntry {
  QString Name;
  OleVariant Value;
};

// One profile condition: operator 0 "=", 1 "<", 2 "<=", 3 ">", 4 ">=", 5 "IN", 6 "Contains",
// 7 "Exists", 8 "Not exists".
struct TProfileCondition {
  QString Name;
  int Operator = 0;
  OleVariant Value;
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

struct TStorageInfo {
  std::int64_t Folders = 0;
  std::int64_t Modules = 0;
  std::int64_t DataSize = 0;
  std::int64_t FileSize = -1;  // -1: not a file
};

// A PostgreSQL server: its host (a name, an address or a socket folder), port and database;
// what is left empty comes from the user's PostgreSQL environment.
struct TPostgresServer {
  QString Host;
  int Port = -1;
  QString Database;
};

class TStorageDb {
 public:
  // An SQLite file (created with its schema when missing) or "postgresql://host[:port]/dbname";
  // credentials come from the user's PostgreSQL environment and password file.
  explicit TStorageDb(const QString& databaseFile);
  explicit TStorageDb(const TPostgresServer& server);
  ~TStorageDb();
  TStorageDb(const TStorageDb&) = delete;
  TStorageDb& operator=(const TStorageDb&) = delete;

  bool IsPostgres() const noexcept { return FPostgres; }

  std::optional<TFolderRow> Folder(std::int64_t id);
  std::optional<TFolderRow> FolderByKey(const QString& key);
  std::vector<TFolderRow> ChildFolders(std::int64_t parentId);
  // The folder and those above it, top down.
  std::vector<TFolderRow> FolderChain(std::int64_t id);
  std::int64_t AddFolder(std::int64_t parentId, const QString& name, const QString& key);
  void UpdateFolder(const TFolderRow& folder);
  void MoveFolder(std::int64_t id, std::int64_t newParentId);
  void DeleteFolder(std::int64_t id);

  std::vector<TModuleRow> Modules(std::int64_t folderId);
  std::optional<TModuleRow> Module(std::int64_t id);
  QByteArray ModuleData(std::int64_t id);
  std::vector<TProfileEntry> Profile(std::int64_t moduleId);
  // Inserts (Id 0) or updates the module; data and profile are replaced when given. Size,
  // CRC and the times follow the data; returns the id.
  std::int64_t SaveModule(TModuleRow& module, const QByteArray* data,
                          const std::vector<TProfileEntry>* profile);
  void DeleteModule(std::int64_t id);

  std::vector<TModuleRow> Search(const TSearchCriteria& criteria);
  // Folders at `depth` below the top (1: top level) under `underId`, modified within the
  // bounds, whose names match the pattern ("*" any text, "?" one character, no case).
  std::vector<TFolderRow> SearchFolders(std::int64_t underId, int depth, double from, double to,
                                        const QString& pattern);
  QStringList FolderKeys(std::int64_t folderId);
  QStringList FolderProfileNames(std::int64_t folderId);
  TStorageInfo Info();
  // The folder that holds the data on the database's computer: the SQLite file's folder, or
  // the PostgreSQL server's data directory (empty when the server does not tell it).
  QString DataFolder();
  void Reindex();

  // Written under a temporary name and renamed, so the named file is whole or untouched.
  void Backup(const QString& file);
  // Checks the backup whole before anything of the database changes.
  void Restore(const QString& file);
  void ExportFolders(const std::vector<std::int64_t>& ids, const QString& file);
  // `progress` hears each step and returns true to stop, which leaves the database as before.
  TImportCounts Import(const QString& file, const std::function<bool(const QString&)>& progress);
  // The folders a package carries, once the package is checked whole.
  static std::vector<TFolderRow> PackageFolders(const QString& file);

 private:
  QSqlDatabase Db();
  void CreateSchema();
  // A backup or package never replaces the database file itself.
  void RefuseOwnFile(const QString& file) const;

  QString FDatabaseFile;  // for a PostgreSQL server, its address as the messages name it
  bool FPostgres = false;
  TPostgresServer FServer;
  QString FConnectionPrefix;
  std::mutex FConnectionsLock;
  std::map<std::uint64_t, QString> FConnections;  // by ThreadSerial
};
