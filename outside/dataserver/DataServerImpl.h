// The COM face of the first-generation resource database: the server object, the database with
// its settings, and the folder, module and data-result objects it hands out, all over one
// TStorageDb per open database. On this computer the database is an SQLite file in the folder of
// its settings; placed on a named computer it is the database of the PostgreSQL server there.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "outside/datastorage/StorageDb.h"
#include "platform/com/ComObject.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsDataServerLib.h"

namespace dataserver {

// This server's interfaces, not the storage generation's of the same names.
using KsDataServerLib::IDatabase;
using KsDataServerLib::IDatabaseSettings;
using KsDataServerLib::IDataFolder;
using KsDataServerLib::IDataModule;
using KsDataServerLib::IDataResult;
using KsDataServerLib::IKsDataServerObject;
using KsDataServerLib::IKsDataServerPlacement;

// Where the database of a server object lives.
struct TDatabasePlace {
  QString Host;  // empty: this computer
  bool IsRemote() const { return !Host.isEmpty(); }
};

class TDatabase;

// The database folder. On this computer it is kept in the registry by Apply; on a named
// computer it is the PostgreSQL server's own and cannot be changed from here.
class TDatabaseSettings : public ComObject<TDatabaseSettings, IDatabaseSettings> {
 public:
  explicit TDatabaseSettings(TDatabasePlace place);

  HRESULT get_DatabaseFolder(BSTR* Value) override;
  HRESULT put_DatabaseFolder(BSTR Value) override;
  HRESULT Reserved9() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT Apply() override;

  // The SQLite file of the kept folder (this computer only).
  QString DatabaseFile() const;
  // The folder the server of a named computer reports, once its database is open.
  void NoteServerFolder(const QString& folder) { FFolder = folder; }

 private:
  TDatabasePlace FPlace;
  QString FFolder;
};

// One stream over a backup or a package the server wrote; the file is gone once the stream
// is, so nothing is left behind.
class TDataResult : public ComObject<TDataResult, IDataResult> {
 public:
  explicit TDataResult(ComPtr<IStream> stream) : FStream(std::move(stream)) {}
  HRESULT get_Stream(IUnknown** Value) override;

 private:
  ComPtr<IStream> FStream;
};

class TDatabase : public ComObject<TDatabase, IDatabase> {
 public:
  explicit TDatabase(TDatabasePlace place);

  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT get_RootFolder(IDispatch** Value) override;
  HRESULT FolderById(LONG AId, IDispatch** Value) override;
  HRESULT ModuleById(LONG AId, IDispatch** Value) override;
  HRESULT ExportFolders(VARIANT AFolderIds, IDispatch** Value) override;
  HRESULT get_Settings(IDispatch** Value) override;
  HRESULT Open() override;
  HRESULT Close() override;
  HRESULT Backup(IDispatch** Value) override;
  HRESULT Restore(IUnknown* AStream) override;
  HRESULT AddClient(IDispatch* ASink) override;
  HRESULT EndOpen() override;
  HRESULT Search(VARIANT ACriteria, IDispatch** Value) override;
  HRESULT ImportFile(IUnknown* AStream) override;
  HRESULT FindFolder(BSTR AKey, IDispatch** Value) override;
  HRESULT CreateFolder(BSTR AName, BSTR AKey, IDispatch** Value) override;
  HRESULT DeleteModule(LONG AId) override;
  HRESULT SetClientData(VARIANT AData) override;
  HRESULT get_Reserved25(VARIANT* Value) override;
  HRESULT Reserved26() override { return E_NOTIMPL; }
  HRESULT Reserved27() override { return E_NOTIMPL; }
  HRESULT ModuleInfoById(LONG AId, VARIANT* Value) override;
  HRESULT Reindex() override;

  // For the folder and module objects: the open storage, raising when closed.
  TStorageDb& Storage();
  const TDatabasePlace& Place() const { return FPlace; }
  ComPtr<IDispatch> FolderOf(std::int64_t id);
  ComPtr<IDispatch> MakeFolder(const TFolderRow& row);
  ComPtr<IDispatch> MakeModule(const TModuleRow& row);

 private:
  ComPtr<IDispatch> ModuleOf(std::int64_t id);
  void NotifyClients(LONG kind, const QString& text);

  TDatabasePlace FPlace;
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

 private:
  bool IsRoot() const noexcept { return FRow.Id == 0 && !FUnsaved; }
  void RefuseRoot(const char* what) const;
  // Raises for a new folder that Save has not stored yet.
  void RefuseUnsaved() const;

  ComPtr<TDatabase> FDatabase;
  TFolderRow FRow;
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
  HRESULT LoadFromFile(BSTR AFileName) override;
  HRESULT get_Folder(IDispatch** Value) override;
  HRESULT MoveTo(IDispatch* AFolder) override;
  HRESULT Reserved22() override { return E_NOTIMPL; }
  HRESULT get_Profile(IDispatch** Value) override;
  HRESULT get_Kind(LONG* Value) override;
  HRESULT put_Kind(LONG Value) override;

 private:
  const QByteArray& Data();
  void SetData(QByteArray data);

  ComPtr<TDatabase> FDatabase;
  TModuleRow FRow;
  std::optional<QByteArray> FData;
  bool FDataChanged = false;
  ComPtr<IVBTable> FProfile;
};

class TKsDataServerObject
    : public ComObject<TKsDataServerObject, IKsDataServerObject, IKsDataServerPlacement> {
 public:
  HRESULT get_Database(IDatabase** Value) override;
  HRESULT PlaceOnHost(BSTR AHost) override;

 private:
  TDatabasePlace FPlace;
  ComPtr<IDatabase> FDatabase;
};

}  // namespace dataserver
