// The COM face of the resource database: the server object, the database with its settings,
// and the folder and module objects it hands out, all over one TStorageDb per open database; what
// they share with the first generation's is in StorageObjects.h.
#pragma once

#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

#include "outside/datastorage/StorageDb.h"
#include "outside/datastorage/StorageObjects.h"
#include "platform/com/ComObject.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsDataStorageLib.h"

// The settings of one database alias, kept in the registry by Apply.
class TDatabaseSettings : public ComObject<TDatabaseSettings, IDatabaseSettings> {
 public:
  explicit TDatabaseSettings(std::u16string alias);

  HRESULT get_DatabaseFile(BSTR* Value) override;
  HRESULT put_DatabaseFile(BSTR Value) override;
  HRESULT get_BackupFolder(BSTR* Value) override;
  HRESULT put_BackupFolder(BSTR Value) override;
  HRESULT get_AutoBackup(VARIANT_BOOL* Value) override;
  HRESULT put_AutoBackup(VARIANT_BOOL Value) override;
  HRESULT get_BackupMode(LONG* Value) override;
  HRESULT put_BackupMode(LONG Value) override;
  HRESULT get_BackupCount(LONG* Value) override;
  HRESULT put_BackupCount(LONG Value) override;
  HRESULT get_BackupTime(DATE* Value) override;
  HRESULT put_BackupTime(DATE Value) override;
  HRESULT Apply() override;
  HRESULT get_LastBackup(DATE* Value) override;
  HRESULT get_LastBackupState(BSTR* Value) override;

  QString DatabaseFile() const { return FDatabaseFile; }
  QString BackupFolder() const { return FBackupFolder; }
  bool AutoBackup() const { return FAutoBackup; }
  LONG BackupMode() const { return FBackupMode; }
  LONG BackupCount() const { return FBackupCount; }
  double BackupTime() const { return FBackupTime; }
  double LastBackup() const { return FLastBackup; }
  // Notes the outcome of a backup and keeps it.
  void NoteBackup(double when, const QString& state);
  // The user asked for no more automatic backups; kept at once.
  void StopAutoBackup();

 private:
  std::string Key() const;

  std::u16string FAlias;
  QString FDatabaseFile;
  QString FBackupFolder;
  bool FAutoBackup = false;
  LONG FBackupMode = 0;
  LONG FBackupCount = 0;
  double FBackupTime = 0;
  double FLastBackup = 0;
  QString FLastBackupState;
};

class TDatabase;
class TDataFolder;
class TDataModule;

// This generation to the objects both share (StorageObjects.h).
struct TStorageGeneration {
  using Database = TDatabase;
  using Folder = TDataFolder;
  using Module = TDataModule;
  using IDatabase = ::IDatabase;
  using IDataFolder = ::IDataFolder;
  using IDataModule = ::IDataModule;
  // A folder's LastModified tells when it was renamed or its modules changed last: a Save of its
  // export time alone leaves it as it was.
  static constexpr bool kEveryFolderSaveMarksModified = false;
};

class TDatabase : public TDatabaseOf<TStorageGeneration> {
 public:
  explicit TDatabase(std::u16string alias);

  HRESULT ExportFolders(VARIANT AFolderIds, BSTR AFile) override;
  HRESULT get_Settings(IDispatch** Value) override;
  HRESULT Open() override;
  HRESULT Close() override;
  HRESULT Backup(BSTR AFile, IDispatch** Value) override;
  HRESULT Restore(BSTR AFile) override;
  HRESULT EndOpen() override { return S_OK; }
  HRESULT Reserved19() override { return E_NOTIMPL; }
  HRESULT ImportFile(BSTR AFile) override;
  HRESULT Reindex() override;
  HRESULT Search(VARIANT ACriteria, VARIANT AScope, BSTR AText, IDispatch** Value) override;
  HRESULT RemoveClient(IDispatch* ASink) override;
  HRESULT SearchFolders(LONG AFolderId, LONG AKind, DATE AFrom, DATE ATo, BSTR AName,
                        VARIANT* Value) override;
  HRESULT GetInfo(VARIANT* Value) override;
  HRESULT Reserved34() override { return E_NOTIMPL; }
  HRESULT Reserved35() override { return E_NOTIMPL; }
  HRESULT Reserved36() override { return E_NOTIMPL; }
  HRESULT ModuleEntry(LONG AId, VARIANT* Value) override;
  HRESULT FolderKeys(VARIANT AFolderId, BSTR* Value) override;
  HRESULT FolderProfileNames(VARIANT AFolderId, BSTR* Value) override;
  HRESULT Reserved40() override { return E_NOTIMPL; }
  HRESULT BeginBatch() override { return S_OK; }
  HRESULT EndBatch() override { return S_OK; }

 private:
  // Asks the clients; true when one of them asks to stop.
  bool RequestClients(LONG kind, const OleVariant& data);
  // Asks the first client that answers requests of `kind` (it gives `kind` back); its answer,
  // or nothing when none did.
  std::optional<OleVariant> AskClients(LONG kind, const OleVariant& data);
  // A database whose folders form a loop: the client is asked (request kind 4) whether they
  // may be moved under a new top folder, and told (kind 5) which were.
  void OfferLoopRepair();

  // The automatic backup: while a client is connected, a timer asks it (request kind 2) when a
  // backup is due and acts on the answer. The schedule's time is OleNow's; the backup of `now`
  // is named after its day.
  void StartBackupSchedule();
  void CheckBackupSchedule();
  void RunAutomaticBackup(double now);

  std::unique_ptr<QTimer> FBackupTimer;
  double FBackupPostponedUntil = 0;
  bool FNoBackupThisSession = false;
  bool FBackupAsking = false;
  std::u16string FAlias;
  ComPtr<TDatabaseSettings> FSettings;
};

class TDataFolder : public TDataFolderOf<TStorageGeneration> {
 public:
  using TDataFolderOf::TDataFolderOf;

  // [0] id, [1] name, [2] key, [3] last modification, [4] folder kind (its depth).
  HRESULT get_ChildFolders(IDispatch** Value) override;
  // None where the parent is gone.
  HRESULT get_Parent(IDispatch** Value) override;
  HRESULT Reserved22() override { return E_NOTIMPL; }
  HRESULT Reserved23() override { return E_NOTIMPL; }
  HRESULT Reserved24() override { return E_NOTIMPL; }
  HRESULT Reserved25() override { return E_NOTIMPL; }
  HRESULT Reserved26() override { return E_NOTIMPL; }
  HRESULT get_LastModified(DATE* Value) override;
  HRESULT Reserved28() override { return E_NOTIMPL; }
  HRESULT Reserved29() override { return E_NOTIMPL; }
  HRESULT get_LastExported(DATE* Value) override;
  HRESULT put_LastExported(DATE Value) override;
};

class TDataModule : public TDataModuleOf<TStorageGeneration> {
 public:
  using TDataModuleOf::TDataModuleOf;

  HRESULT Reserved19() override { return E_NOTIMPL; }
  // Raises where the folder is gone.
  HRESULT get_Folder(IDispatch** Value) override;
  HRESULT Reserved21() override { return E_NOTIMPL; }
  HRESULT Reserved26() override { return E_NOTIMPL; }
  HRESULT get_Key(BSTR* Value) override;
  HRESULT put_Key(BSTR Value) override;
};

class TKsDataServerObject : public ComObject<TKsDataServerObject, IKsDataServerObject2> {
 public:
  HRESULT get_DefaultDatabase(IDatabase** Value) override;
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT OpenDatabase(BSTR AAlias, IDatabase** Value) override;
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT GetFileInfo(BSTR AFile, IDispatch* ASink, VARIANT* Value) override;

 private:
  ComPtr<IDatabase> FDefault;
};
