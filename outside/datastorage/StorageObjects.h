// The COM objects both generations of the database server make alike over one TStorageDb: the
// calls of the database object that both interfaces carry, and the folder and module objects. A
// generation describes itself to them,
//
//   struct TGeneration {
//     using Database = TDatabase;   // derived from TDatabaseOf<TGeneration>
//     using Folder = TDataFolder;   // from TDataFolderOf<TGeneration>
//     using Module = TDataModule;   // from TDataModuleOf<TGeneration>
//     using IDatabase = ...;        // and its interfaces of these names
//     using IDataFolder = ...;
//     using IDataModule = ...;
//     // Whether a folder's Save marks it modified also when it was not renamed.
//     static constexpr bool kEveryFolderSaveMarksModified = ...;
//   };
//
// and its classes add the members only it has and those where the generations differ.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/ssCrcProcs.h"
#include "outside/datastorage/StorageDb.h"
#include "outside/datastorage/StorageItems.h"
#include "platform/com/ComObject.h"
#include "platform/win32/Exceptions.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/DBClientSinkIntf.h"

// The database object over one TStorageDb while it is open. Each call takes the database's lock,
// and so do its folder and module objects: one call is in at a time, whichever thread makes it (a
// client of the storage generation calls from worker threads too).
template <class G>
class TDatabaseOf : public ComObject<typename G::Database, typename G::IDatabase> {
 public:
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved26() override { return E_NOTIMPL; }
  HRESULT Reserved27() override { return E_NOTIMPL; }

  HRESULT get_RootFolder(IDispatch** Value) override {
    return StoreCall([&] {
      const std::lock_guard lock(FLock);
      OutSlot(Value);
      Storage();  // a closed database refuses
      Hand(FolderOf(0), Value);
    });
  }

  HRESULT FolderById(LONG AId, IDispatch** Value) override {
    return StoreCall([&] {
      const std::lock_guard lock(FLock);
      OutSlot(Value);
      Hand(FolderOf(AId), Value);
    });
  }

  HRESULT ModuleById(LONG AId, IDispatch** Value) override {
    return StoreCall([&] {
      const std::lock_guard lock(FLock);
      OutSlot(Value);
      Hand(ModuleOf(AId), Value);
    });
  }

  HRESULT ModuleInfoById(LONG AId, VARIANT* Value) override {
    return StoreCall([&] {
      const std::lock_guard lock(FLock);
      OutSlot(Value);
      HandVariant(OleVariant(ModuleOf(AId).Get()), Value);
    });
  }

  HRESULT FindFolder(BSTR AKey, IDispatch** Value) override {
    return StoreCall([&] {
      const std::lock_guard lock(FLock);
      OutSlot(Value) = nullptr;
      if (const auto row = Storage().FolderByKey(FromBstr(AKey))) Hand(MakeFolder(*row), Value);
    });
  }

  HRESULT CreateFolder(BSTR AName, BSTR AKey, IDispatch** Value) override {
    return StoreCall([&] {
      const std::lock_guard lock(FLock);
      OutSlot(Value);
      Hand(FolderOf(Storage().AddFolder(0, FromBstr(AName), FromBstr(AKey))), Value);
    });
  }

  HRESULT DeleteModule(LONG AId) override {
    return StoreCall([&] {
      const std::lock_guard lock(FLock);
      Storage().DeleteModule(AId);
    });
  }

  HRESULT AddClient(IDispatch* ASink) override {
    return StoreCall([&] {
      const std::lock_guard lock(FLock);
      if (!ASink) throw Exception("No client sink is given");
      FClients.emplace_back(ASink);
    });
  }

  HRESULT SetClientData(VARIANT AData) override {
    return StoreCall([&] {
      const std::lock_guard lock(FLock);
      FClientData = OleVariant(AData);
    });
  }

  HRESULT get_Reserved25(VARIANT* Value) override {
    return StoreCall([&] { HandVariant(OleVariant(), Value); });
  }

  // For the folder and module objects: the open storage, raising when closed, and the lock.
  TStorageDb& Storage() {
    if (!FStorage) throw Exception("The database is not open");
    return *FStorage;
  }
  std::recursive_mutex& Lock() { return FLock; }
  ComPtr<IDispatch> MakeFolder(const TFolderRow& row) {
    return ComPtr<IDispatch>(MakeComObject<typename G::Folder>(Self(), row));
  }
  ComPtr<IDispatch> MakeModule(const TModuleRow& row) {
    return ComPtr<IDispatch>(MakeComObject<typename G::Module>(Self(), row));
  }
  // The folder of the id; the root for 0. Raises when no folder has the id.
  ComPtr<IDispatch> FolderOf(std::int64_t id) {
    return MakeFolder(id == 0 ? TFolderRow{} : FolderRowOf(Storage(), id));
  }

 protected:
  ComPtr<IDispatch> ModuleOf(std::int64_t id) { return MakeModule(ModuleRowOf(Storage(), id)); }

  // Tells each client's sink (kind 0 a progress text, kind 1 an error line); whether one heard it.
  bool NotifyClients(LONG kind, const QString& text) {
    const std::vector<ComPtr<IDispatch>> clients = FClients;
    bool heard = false;
    for (const ComPtr<IDispatch>& client : clients) {
      ComPtr<IDBClient> sink;
      if (SUCCEEDED(client->QueryInterface(IidOf<IDBClient>(), sink.AsOut())) && sink &&
          SUCCEEDED(sink->Notify(kind, ToVariant(text))))
        heard = true;
    }
    return heard;
  }

  std::recursive_mutex FLock;
  std::unique_ptr<TStorageDb> FStorage;
  std::vector<ComPtr<IDispatch>> FClients;
  OleVariant FClientData;

 private:
  ComPtr<typename G::Database> Self() {
    return ComPtr<typename G::Database>(static_cast<typename G::Database*>(this));
  }
};

template <class G>
class TDataFolderOf : public ComObject<typename G::Folder, typename G::IDataFolder> {
 public:
  using Database = typename G::Database;

  // `unsaved`: a new folder, made below FRow.ParentId by Save once its name is known.
  TDataFolderOf(ComPtr<Database> database, TFolderRow row, bool unsaved = false)
      : FDatabase(std::move(database)), FRow(std::move(row)), FUnsaved(unsaved) {}

  // A folder not stored yet, to be made below `parentId` (0: at the top) by Save.
  static ComPtr<typename G::Folder> Unsaved(ComPtr<Database> database, std::int64_t parentId) {
    TFolderRow row;
    row.ParentId = parentId;
    return MakeComObject<typename G::Folder>(std::move(database), std::move(row), true);
  }

  HRESULT Reserved12() override { return E_NOTIMPL; }

  HRESULT get_Id(LONG* Value) override {
    return StoreGet(Value, [&] { return static_cast<LONG>(FRow.Id); });
  }
  HRESULT get_Name(BSTR* Value) override {
    return StoreGet(Value, [&] { return ToBstr(FRow.Name); });
  }
  HRESULT get_FolderKey(BSTR* Value) override {
    return StoreGet(Value, [&] { return ToBstr(FRow.Key); });
  }

  HRESULT put_Name(BSTR Value) override {
    return StoreCall([&] {
      RefuseRoot("be renamed");
      FRow.Name = FromBstr(Value);
      FRenamed = true;
    });
  }

  HRESULT Save() override {
    return StoreCall([&] {
      if (IsRoot()) return;
      const std::lock_guard lock(FDatabase->Lock());
      TStorageDb& storage = FDatabase->Storage();
      if (FUnsaved) {
        // Stored only now, its name checked first: a refused name leaves nothing behind.
        FRow = *storage.Folder(storage.AddFolder(FRow.ParentId, FRow.Name, FRow.Key));
        FUnsaved = FRenamed = false;
        return;
      }
      if (FRenamed || G::kEveryFolderSaveMarksModified) FRow.Modified = OleNow();
      storage.UpdateFolder(FRow);
      FRenamed = false;
    });
  }

  HRESULT NewModule(IDispatch** Value) override {
    return StoreCall([&] {
      OutSlot(Value);
      RefuseRoot("hold modules");
      RefuseUnsaved();
      TModuleRow row;
      row.FolderId = FRow.Id;
      Hand(FDatabase->MakeModule(row), Value);
    });
  }

  HRESULT NewFolder(IDispatch** Value) override {
    return StoreCall([&] {
      const std::lock_guard lock(FDatabase->Lock());
      OutSlot(Value);
      RefuseUnsaved();
      FDatabase->Storage();  // raises when the database is closed
      Hand(ComPtr<IDispatch>(Unsaved(FDatabase, FRow.Id)), Value);
    });
  }

  HRESULT MoveTo(IDispatch* AFolder) override {
    return StoreCall([&] {
      const std::lock_guard lock(FDatabase->Lock());
      RefuseRoot("move");
      RefuseUnsaved();
      const LONG targetId = TargetFolderId<typename G::IDataFolder>(AFolder);
      FDatabase->Storage().MoveFolder(FRow.Id, targetId);
      FRow.ParentId = targetId;
    });
  }

  HRESULT get_Modules(IDispatch** Value) override {
    return StoreCall([&] {
      const std::lock_guard lock(FDatabase->Lock());
      OutSlot(Value);
      RefuseUnsaved();
      std::vector<OleVariant> items;
      for (const TModuleRow& row : FDatabase->Storage().Modules(FRow.Id))
        items.push_back(ModuleItem(row));
      Hand(CollectionOf(items), Value);
    });
  }

  HRESULT get_Path(VARIANT* Value) override {
    return StoreCall([&] {
      const std::lock_guard lock(FDatabase->Lock());
      OutSlot(Value);
      RefuseUnsaved();
      HandVariant(FolderPathIds(FDatabase->Storage(), FRow), Value);
    });
  }

  HRESULT get_FullName(BSTR* Value) override {
    return StoreGet(Value, [&] {
      const std::lock_guard lock(FDatabase->Lock());
      RefuseUnsaved();
      return ToBstr(FolderFullName(FDatabase->Storage(), FRow));
    });
  }

  HRESULT Delete() override {
    return StoreCall([&] {
      const std::lock_guard lock(FDatabase->Lock());
      RefuseRoot("be deleted");
      RefuseUnsaved();
      FDatabase->Storage().DeleteFolder(FRow.Id);
    });
  }

 protected:
  bool IsRoot() const noexcept { return FRow.Id == 0 && !FUnsaved; }
  void RefuseRoot(const char* what) const {
    if (IsRoot()) throw Exception(std::string("The root folder cannot ") + what);
  }
  // Raises for a new folder that Save has not stored yet.
  void RefuseUnsaved() const {
    if (FUnsaved) throw Exception("The new folder is not saved yet");
  }

  ComPtr<Database> FDatabase;
  TFolderRow FRow;

 private:
  bool FRenamed = false;
  bool FUnsaved;
};

template <class G>
class TDataModuleOf : public ComObject<typename G::Module, typename G::IDataModule> {
 public:
  using Database = typename G::Database;

  TDataModuleOf(ComPtr<Database> database, TModuleRow row)
      : FDatabase(std::move(database)), FRow(std::move(row)) {}

  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved17() override { return E_NOTIMPL; }
  HRESULT Reserved22() override { return E_NOTIMPL; }

  HRESULT get_Id(LONG* Value) override {
    return StoreGet(Value, [&] { return static_cast<LONG>(FRow.Id); });
  }
  HRESULT get_Name(BSTR* Value) override {
    return StoreGet(Value, [&] { return ToBstr(FRow.Name); });
  }
  HRESULT put_Name(BSTR Value) override {
    return StoreCall([&] { FRow.Name = FromBstr(Value); });
  }
  HRESULT get_Created(DATE* Value) override {
    return StoreGet(Value, [&] { return FRow.Created; });
  }
  HRESULT get_Modified(DATE* Value) override {
    return StoreGet(Value, [&] { return FRow.Modified; });
  }
  HRESULT get_Kind(LONG* Value) override {
    return StoreGet(Value, [&] { return static_cast<LONG>(FRow.Kind); });
  }
  HRESULT put_Kind(LONG Value) override {
    return StoreCall([&] { FRow.Kind = CheckedModuleKind(Value); });
  }

  HRESULT get_Crc(LONG* Value) override {
    return StoreGet(Value, [&] {
      const std::lock_guard lock(FDatabase->Lock());
      const std::uint32_t crc =
          FDataChanged ? UpdateCrc32(0, Data().constData(), Data().size()) : FRow.Crc;
      return static_cast<LONG>(crc);
    });
  }

  HRESULT get_Size(LONG* Value) override {
    return StoreGet(Value,
                    [&] { return static_cast<LONG>(FDataChanged ? FData->size() : FRow.Size); });
  }

  HRESULT get_Data(VARIANT* Value) override {
    return StoreCall([&] {
      const std::lock_guard lock(FDatabase->Lock());
      OutSlot(Value);
      HandVariant(ModuleDataVariant(FDatabase->Storage(), FRow.Id, FData), Value);
    });
  }

  HRESULT put_Data(VARIANT Value) override {
    return StoreCall([&] { SetData(ModuleBytes(Value)); });
  }

  HRESULT get_Profile(IDispatch** Value) override {
    return StoreCall([&] {
      const std::lock_guard lock(FDatabase->Lock());
      OutSlot(Value);
      if (!FProfile) FProfile = ProfileTable(FDatabase->Storage(), FRow.Id);
      Hand(ComPtr<IDispatch>(FProfile), Value);
    });
  }

  HRESULT Save() override {
    return StoreCall([&] {
      const std::lock_guard lock(FDatabase->Lock());
      std::optional<std::vector<TProfileEntry>> profile;
      if (FProfile) profile = ProfileEntries(*FProfile);
      const bool isNew = FRow.Id == 0;
      if (isNew) Data();  // a new module's data is stored even when it was never set
      FDatabase->Storage().SaveModule(FRow, FDataChanged || isNew ? &*FData : nullptr,
                                      profile ? &*profile : nullptr);
      FDataChanged = false;
    });
  }

 protected:
  void SetData(QByteArray data) {
    FData = std::move(data);
    FDataChanged = true;
  }

  ComPtr<Database> FDatabase;
  TModuleRow FRow;

 private:
  const QByteArray& Data() {
    if (!FData) FData = FRow.Id ? FDatabase->Storage().ModuleData(FRow.Id) : QByteArray();
    return *FData;
  }

  std::optional<QByteArray> FData;
  bool FDataChanged = false;
  ComPtr<IVBTable> FProfile;
};
