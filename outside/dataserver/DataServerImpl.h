// The COM face of the first-generation resource database: the server object, the database with
// its settings, and the folder, module and data-result objects it hands out, all over one
// TStorageDb per open database (what they share with the storage generation's is in
// StorageObjects.h). On this computer the database is an SQLite file in the folder of its
// settings; placed on a named computer it is the database of the PostgreSQL server there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "outside/datastorage/StorageDb.h"
#include "outside/datastorage/StorageObjects.h"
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
using KsDataServerLib::IDataResultFile;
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

// A backup or a package the server wrote: one stream over it, or the file written by the server
// where its client names it (`save`, which the store refuses as it refuses the storage
// generation's targets). The file is gone once the result and its stream are, so nothing is left
// behind.
class TDataResult : public ComObject<TDataResult, IDataResult, IDataResultFile> {
 public:
  TDataResult(ComPtr<IStream> stream, std::function<void(const QString& file)> save)
      : FStream(std::move(stream)), FSave(std::move(save)) {}
  HRESULT get_Stream(IUnknown** Value) override;
  HRESULT SaveToFile(BSTR AFileName) override;

 private:
  ComPtr<IStream> FStream;
  std::function<void(const QString& file)> FSave;
};

class TDataFolder;
class TDataModule;

// This generation to the objects both share (StorageObjects.h).
struct TFirstGeneration {
  using Database = TDatabase;
  using Folder = TDataFolder;
  using Module = TDataModule;
  using IDatabase = KsDataServerLib::IDatabase;
  using IDataFolder = KsDataServerLib::IDataFolder;
  using IDataModule = KsDataServerLib::IDataModule;
  // Its clients read no folder times; every Save of a folder marks it modified.
  static constexpr bool kEveryFolderSaveMarksModified = true;
};

class TDatabase : public TDatabaseOf<TFirstGeneration> {
 public:
  explicit TDatabase(TDatabasePlace place);

  HRESULT ExportFolders(VARIANT AFolderIds, IDispatch** Value) override;
  HRESULT get_Settings(IDispatch** Value) override;
  HRESULT Open() override;
  HRESULT Close() override;
  HRESULT Backup(IDispatch** Value) override;
  HRESULT Restore(IUnknown* AStream) override;
  HRESULT EndOpen() override;
  HRESULT Search(VARIANT ACriteria, IDispatch** Value) override;
  HRESULT ImportFile(IUnknown* AStream) override;
  HRESULT Reindex() override;

  const TDatabasePlace& Place() const { return FPlace; }

 private:
  // What puts a backup or package written into the server's work folder where the client names
  // it, as the store puts its own; `what` names the work in messages.
  std::function<void(const QString& written, const QString& file)> PlacingAs(const QString& what);

  TDatabasePlace FPlace;
  ComPtr<TDatabaseSettings> FSettings;
};

class TDataFolder : public TDataFolderOf<TFirstGeneration> {
 public:
  using TDataFolderOf::TDataFolderOf;

  // [0] id, [1] name, [2] key.
  HRESULT get_ChildFolders(IDispatch** Value) override;
  // Raises where the parent is gone.
  HRESULT get_Parent(IDispatch** Value) override;
};

class TDataModule : public TDataModuleOf<TFirstGeneration> {
 public:
  using TDataModuleOf::TDataModuleOf;

  HRESULT LoadFromFile(BSTR AFileName) override;
  // Raises where the folder is gone, naming its id.
  HRESULT get_Folder(IDispatch** Value) override;
  HRESULT MoveTo(IDispatch* AFolder) override;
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
