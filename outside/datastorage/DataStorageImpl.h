// The COM face of the resource database: the server object, the database with its settings,
// and the folder and module objects it hands out, all over one TStorageDb per open database.
#pragma once

#include <QTimer>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "outside/datastorage/StorageDb.h"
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

class TDatabase : public ComObject<TDatabase, IDatabase> {
 public:
  explicit TDatabase(std::u16string alias);

  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT get_RootFolder(IDispatch** Value) override;
  HRESULT FolderById(LONG AId, IDispatch** Value) override;
  HRESULT ModuleById(LONG AId, IDispatch** Value) override;
  HRESULT ExportFolders(VARIANT AFolderIds, BSTR AFile) override;
  HRESULT get_Settings(IDispatch** Value) override;
  HRESULT Open() override;
  HRESULT Close() override;
  HRESULT Backup(BSTR AFile, IDispatch** Value) override;
  HRESULT Restore(BSTR AFile) override;
  HRESULT AddClient(IDispatch* ASink) override;
  HRESULT EndOpen() override { return S_OK; }
  HRESULT Reserved19() override { return E_NOTIMPL; }
  HRESULT ImportFile(BSTR AFile) override;
  HRESULT FindFolder(BSTR AKey, IDispatch** Value) override;
  HRESULT CreateFolder(BSTR AName, BSTR AKey, IDispatch** Value) override;
  HRESULT DeleteModule(LONG AId) override;
  HRESULT SetClientData(VARIANT AData) override;
  HRESULT get_Reserved25(VARIANT* Value) override;
  HRESULT Reserved26() override { return E_NOTIMPL; }
  HRESULT Reserved27() override { return E_NOTIMPL; }
  HRESULT ModuleInfoById(LONG AId, VARIANT* Value) override;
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

  // For the folder and module objects: the open storage, raising when closed, and the lock
  // that keeps one call at a time.
  TStorageDb& Storage();
  std::recursive_mutex& Lock() { return FLock; }
  ComPtr<IDispatch> MakeFolder(const TFolderRow& row);
  ComPtr<IDispatch> MakeModule(const TModuleRow& row);

 private:
  ComPtr<IDispatch> FolderOf(std::int64_t id);
  ComPtr<IDispatch> ModuleOf(std::int64_t id);
  void NotifyClients(LONG kind, const OleVariant& data);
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

  std::recursive_mutex FLock;
  std::unique_ptr<QTimer> FBackupTimer;
  double FBackupPostponedUntil = 0;
  bool FNoBackupThisSession = false;
  bool FBackupAsking = false;
  std::u16string FAlias;
  ComPtr<TDatabaseSettings> FSettings;
  std::unique_ptr<TStorageDb> FStorage;
  std::vector<ComPtr<IDispatch>> FClients;
  OleVariant FClientData;
};

class TDataFolder : public ComObject<TDataFolder, IDataFolder> {
 public:
  TDataFolder(ComPtr<TDatabase> database, TFolderRow row);
  // A folder not stored yet, to be made below `parentId` (0: at the top) by Save.
  static ComPtr<TDataFolder> Unsaved(ComPtr<TDatabase> database, std::int64_t parentId);

  HRESULT get_Id(LONG* Value) override;
  HRESULT get_Name(BSTR* Value) override;
  HRESULT put_Name(BSTR Value) override;
  HRESULT Save() override;
  HRESULT get_ChildFolders(IDispatch** Value) override;
  HRESULT Reserved12() override { return E_NOTIMPL; }
  HRESULT NewModule(IDispatch** Value) override;
  HRESULT NewFolder(IDispatch** Value) override;
  HRESULT get_Parent(IDispatch** Value) override;
  HRESULT MoveTo(IDispatch* AFolder) override;
  HRESULT get_Modules(IDispatch** Value) override;
  HRESULT get_Path(VARIANT* Value) override;
  HRESULT get_FullName(BSTR* Value) override;
  HRESULT Delete() override;
  HRESULT get_FolderKey(BSTR* Value) override;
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

 private:
  bool IsRoot() const noexcept { return FRow.Id == 0 && !FUnsaved; }
  void RefuseRoot(const char* what) const;
  // Raises for a new folder that Save has not stored yet.
  void RefuseUnsaved() const;

  ComPtr<TDatabase> FDatabase;
  TFolderRow FRow;
  bool FRenamed = false;
  // Made by NewFolder: stored by Save, once its name is known, under FRow.ParentId.
  bool FUnsaved = false;
};

class TDataModule : public ComObject<TDataModule, IDataModule> {
 public:
  TDataModule(ComPtr<TDatabase> database, TModuleRow row);

  HRESULT get_Id(LONG* Value) override;
  HRESULT get_Name(BSTR* Value) override;
  HRESULT put_Name(BSTR Value) override;
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT get_Crc(LONG* Value) override;
  HRESULT get_Size(LONG* Value) override;
  HRESULT get_Created(DATE* Value) override;
  HRESULT get_Modified(DATE* Value) override;
  HRESULT get_Data(VARIANT* Value) override;
  HRESULT put_Data(VARIANT Value) override;
  HRESULT Reserved17() override { return E_NOTIMPL; }
  HRESULT Save() override;
  HRESULT Reserved19() override { return E_NOTIMPL; }
  HRESULT get_Folder(IDispatch** Value) override;
  HRESULT Reserved21() override { return E_NOTIMPL; }
  HRESULT Reserved22() override { return E_NOTIMPL; }
  HRESULT get_Profile(IDispatch** Value) override;
  HRESULT get_Kind(LONG* Value) override;
  HRESULT put_Kind(LONG Value) override;
  HRESULT Reserved26() override { return E_NOTIMPL; }
  HRESULT get_Key(BSTR* Value) override;
  HRESULT put_Key(BSTR Value) override;

 private:
  const QByteArray& Data();

  ComPtr<TDatabase> FDatabase;
  TModuleRow FRow;
  std::optional<QByteArray> FData;
  bool FDataChanged = false;
  ComPtr<IVBTable> FProfile;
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
