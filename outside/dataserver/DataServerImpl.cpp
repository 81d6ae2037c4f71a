#include "outside/dataserver/DataServerImpl.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "common/ssCrcProcs.h"
#include "outside/datastorage/StorageItems.h"
#include "platform/registry/TRegistry.h"
#include "platform/win32/Exceptions.h"

namespace dataserver {

namespace {

constexpr char kSettingsKey[] = "\\Software\\Marlow Lab\\KsDataServer";
constexpr char kDatabaseFileName[] = "KsDataServer.kdb";
constexpr ULONG kCopyChunk = 64 * 1024;

QString DefaultDatabaseFolder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
      .filePath(QStringLiteral("KsDataServer"));
}

ComPtr<IStream> StreamOf(IUnknown* object) {
  ComPtr<IStream> stream;
  if (!object || FAILED(object->QueryInterface(IidOf<IStream>(), stream.AsOut())) || !stream)
    throw Exception("A stream is expected");
  return stream;
}

// A private folder for the files the store reads and writes; removed with everything in it.
class TWorkFolder {
 public:
  TWorkFolder() : FFolder(QDir(QDir::tempPath()).filePath(QStringLiteral("KsDataServer-XXXXXX"))) {
    if (!FFolder.isValid())
      throw Exception("Cannot make a temporary folder: " + FFolder.errorString().toStdString());
  }
  QString File() const { return FFolder.filePath(QStringLiteral("data")); }

  // The stream's bytes into File(), to its end.
  QString Receive(IStream& stream) const {
    QFile file(File());
    if (!file.open(QIODevice::WriteOnly)) throw Exception("Cannot write " + File().toStdString());
    std::vector<char> chunk(kCopyChunk);
    for (;;) {
      ULONG read = 0;
      OleCheck(stream.Read(chunk.data(), kCopyChunk, &read));
      if (read == 0) break;
      if (file.write(chunk.data(), read) != static_cast<qint64>(read))
        throw Exception("Cannot write " + File().toStdString() + ": " +
                        file.errorString().toStdString());
    }
    return File();
  }

  // A stream over File(); it keeps the bytes after the folder is gone.
  ComPtr<IStream> Stream() const {
    ComPtr<IStream> stream;
    OleCheck(SHCreateStreamOnFileA(QFile::encodeName(File()).constData(), STGM_READ, &stream));
    return stream;
  }

 private:
  QTemporaryDir FFolder;
};

ComPtr<IDispatch> ResultOf(const TWorkFolder& folder) {
  return ComPtr<IDispatch>(MakeComObject<TDataResult>(folder.Stream()));
}

}  // namespace

// --- TDatabaseSettings -----------------------------------------------------------------------

TDatabaseSettings::TDatabaseSettings(TDatabasePlace place) : FPlace(std::move(place)) {
  if (FPlace.IsRemote()) return;
  TRegistry registry(KEY_READ);
  if (registry.OpenKeyReadOnly(kSettingsKey) && registry.ValueExists("DatabaseFolder"))
    FFolder = QString::fromStdString(registry.ReadString("DatabaseFolder"));
  if (FFolder.isEmpty()) FFolder = DefaultDatabaseFolder();
}

QString TDatabaseSettings::DatabaseFile() const {
  return QDir(FFolder).filePath(QLatin1String(kDatabaseFileName));
}

HRESULT TDatabaseSettings::get_DatabaseFolder(BSTR* Value) {
  return SafeGet(Value, [&] { return ToBstr(FFolder); });
}

HRESULT TDatabaseSettings::put_DatabaseFolder(BSTR Value) {
  return SafeCall([&] {
    const QString folder = FromBstr(Value).trimmed();
    if (FPlace.IsRemote()) {
      if (folder != FFolder)
        throw Exception(
            "The database on " + FPlace.Host.toStdString() +
            " lives in the folder its PostgreSQL server chose; it cannot be moved from here");
      return;
    }
    if (folder.isEmpty()) throw Exception("No database folder is given");
    FFolder = folder;
  });
}

HRESULT TDatabaseSettings::Apply() {
  return SafeCall([&] {
    if (FPlace.IsRemote()) return;
    TRegistry registry;
    if (!registry.OpenKey(kSettingsKey, true)) throw Exception("Cannot keep the database settings");
    registry.WriteString("DatabaseFolder", FFolder.toStdString());
  });
}

// --- TDataResult -----------------------------------------------------------------------------

HRESULT TDataResult::get_Stream(IUnknown** Value) {
  return SafeCall([&] { OutSlot(Value) = ComPtr<IUnknown>(FStream).Detach(); });
}

// --- TDatabase -------------------------------------------------------------------------------

TDatabase::TDatabase(TDatabasePlace place)
    : FPlace(std::move(place)), FSettings(MakeComObject<TDatabaseSettings>(FPlace)) {}

TStorageDb& TDatabase::Storage() {
  if (!FStorage) throw Exception("The database is not open");
  return *FStorage;
}

ComPtr<IDispatch> TDatabase::MakeFolder(const TFolderRow& row) {
  return ComPtr<IDispatch>(MakeComObject<TDataFolder>(ComPtr<TDatabase>(this), row));
}

ComPtr<IDispatch> TDatabase::MakeModule(const TModuleRow& row) {
  return ComPtr<IDispatch>(MakeComObject<TDataModule>(ComPtr<TDatabase>(this), row));
}

ComPtr<IDispatch> TDatabase::FolderOf(std::int64_t id) {
  return MakeFolder(id == 0 ? TFolderRow{} : FolderRowOf(Storage(), id));
}

ComPtr<IDispatch> TDatabase::ModuleOf(std::int64_t id) { return MakeModule(ModuleRowOf(Storage(), id)); }

void TDatabase::NotifyClients(LONG kind, const QString& text) {
  const std::vector<ComPtr<IDispatch>> clients = FClients;
  for (const ComPtr<IDispatch>& client : clients) {
    ComPtr<IDBClient> sink;
    if (SUCCEEDED(client->QueryInterface(IidOf<IDBClient>(), sink.AsOut())) && sink)
      sink->Notify(kind, ToVariant(text));
  }
}

HRESULT TDatabase::get_RootFolder(IDispatch** Value) {
  return SafeCall([&] {
    OutSlot(Value);
    Storage();  // a closed database refuses
    Hand(FolderOf(0), Value);
  });
}

HRESULT TDatabase::FolderById(LONG AId, IDispatch** Value) {
  return SafeCall([&] {
    OutSlot(Value);
    Hand(FolderOf(AId), Value);
  });
}

HRESULT TDatabase::ModuleById(LONG AId, IDispatch** Value) {
  return SafeCall([&] {
    OutSlot(Value);
    Hand(ModuleOf(AId), Value);
  });
}

HRESULT TDatabase::ModuleInfoById(LONG AId, VARIANT* Value) {
  return SafeCall([&] {
    OutSlot(Value);
    HandVariant(OleVariant(ModuleOf(AId).Get()), Value);
  });
}

HRESULT TDatabase::ExportFolders(VARIANT AFolderIds, IDispatch** Value) {
  return SafeCall([&] {
    OutSlot(Value);
    std::vector<std::int64_t> ids;
    for (const OleVariant& item : ListItems(AFolderIds)) ids.push_back(item.ToInt());
    NotifyClients(0, QStringLiteral("Export"));
    const TWorkFolder work;
    Storage().ExportFolders(ids, work.File());
    Hand(ResultOf(work), Value);
  });
}

HRESULT TDatabase::get_Settings(IDispatch** Value) {
  return SafeCall([&] { Hand(ComPtr<IDispatch>(FSettings), Value); });
}

HRESULT TDatabase::Open() {
  return SafeCall([&] {
    if (FStorage) return;
    try {
      if (FPlace.IsRemote()) {
        FStorage = std::make_unique<TStorageDb>(TPostgresServer{FPlace.Host, -1, QString()});
        FSettings->NoteServerFolder(FStorage->DataFolder());
      } else {
        const QString file = FSettings->DatabaseFile();
        if (!QDir().mkpath(QFileInfo(file).absolutePath()))
          throw Exception("Cannot make the database folder " +
                          QFileInfo(file).absolutePath().toStdString());
        FStorage = std::make_unique<TStorageDb>(file);
      }
    } catch (const std::exception& error) {
      NotifyClients(1, QString::fromStdString(error.what()));
      throw;
    }
  });
}

HRESULT TDatabase::Close() {
  return SafeCall([&] { FStorage.reset(); });
}

HRESULT TDatabase::Backup(IDispatch** Value) {
  return SafeCall([&] {
    OutSlot(Value);
    NotifyClients(0, QStringLiteral("Backup"));
    const TWorkFolder work;
    Storage().Backup(work.File());
    Hand(ResultOf(work), Value);
  });
}

HRESULT TDatabase::Restore(IUnknown* AStream) {
  return SafeCall([&] {
    const ComPtr<IStream> stream = StreamOf(AStream);
    Storage();  // a closed database refuses before the stream is read
    NotifyClients(0, QStringLiteral("Restore"));
    const TWorkFolder work;
    Storage().Restore(work.Receive(*stream));
  });
}

HRESULT TDatabase::ImportFile(IUnknown* AStream) {
  return SafeCall([&] {
    const ComPtr<IStream> stream = StreamOf(AStream);
    Storage();  // a closed database refuses before the stream is read
    const TWorkFolder work;
    Storage().Import(work.Receive(*stream), [&](const QString& step) {
      NotifyClients(0, step);
      return false;
    });
  });
}

HRESULT TDatabase::AddClient(IDispatch* ASink) {
  return SafeCall([&] {
    if (!ASink) throw Exception("No client sink is given");
    FClients.emplace_back(ASink);
  });
}

HRESULT TDatabase::EndOpen() {
  return SafeCall([&] { FClients.clear(); });
}

HRESULT TDatabase::Search(VARIANT ACriteria, IDispatch** Value) {
  return SafeCall([&] {
    OutSlot(Value);
    std::vector<OleVariant> items;
    for (const TModuleRow& row : Storage().Search(CriteriaFrom(ACriteria)))
      items.push_back(ModuleItem(row));
    Hand(CollectionOf(items), Value);
  });
}

HRESULT TDatabase::FindFolder(BSTR AKey, IDispatch** Value) {
  return SafeCall([&] {
    OutSlot(Value) = nullptr;
    if (const auto row = Storage().FolderByKey(FromBstr(AKey))) Hand(MakeFolder(*row), Value);
  });
}

HRESULT TDatabase::CreateFolder(BSTR AName, BSTR AKey, IDispatch** Value) {
  return SafeCall([&] {
    OutSlot(Value);
    Hand(FolderOf(Storage().AddFolder(0, FromBstr(AName), FromBstr(AKey))), Value);
  });
}

HRESULT TDatabase::DeleteModule(LONG AId) {
  return SafeCall([&] { Storage().DeleteModule(AId); });
}

HRESULT TDatabase::SetClientData(VARIANT AData) {
  return SafeCall([&] { FClientData = OleVariant(AData); });
}

HRESULT TDatabase::get_Reserved25(VARIANT* Value) {
  return SafeCall([&] { HandVariant(OleVariant(), Value); });
}

HRESULT TDatabase::Reindex() {
  return SafeCall([&] {
    NotifyClients(0, QStringLiteral("Reindex"));
    Storage().Reindex();
  });
}

// --- TDataFolder -----------------------------------------------------------------------------

TDataFolder::TDataFolder(ComPtr<TDatabase> database, TFolderRow row)
    : FDatabase(std::move(database)), FRow(std::move(row)) {}

void TDataFolder::RefuseRoot(const char* what) const {
  if (IsRoot()) throw Exception(std::string("The root folder cannot ") + what);
}

HRESULT TDataFolder::get_Id(LONG* Value) {
  return SafeGet(Value, [&] { return static_cast<LONG>(FRow.Id); });
}
HRESULT TDataFolder::get_Name(BSTR* Value) {
  return SafeGet(Value, [&] { return ToBstr(FRow.Name); });
}
HRESULT TDataFolder::get_FolderKey(BSTR* Value) {
  return SafeGet(Value, [&] { return ToBstr(FRow.Key); });
}

HRESULT TDataFolder::put_Name(BSTR Value) {
  return SafeCall([&] {
    RefuseRoot("be renamed");
    FRow.Name = FromBstr(Value);
  });
}

HRESULT TDataFolder::Save() {
  return SafeCall([&] {
    if (IsRoot()) return;
    FRow.Modified = OleNow();
    FDatabase->Storage().UpdateFolder(FRow);
  });
}

HRESULT TDataFolder::get_ChildFolders(IDispatch** Value) {
  return SafeCall([&] {
    OutSlot(Value);
    std::vector<OleVariant> items;
    for (const TFolderRow& child : FDatabase->Storage().ChildFolders(FRow.Id))
      items.push_back(OleVariant::ArrayOf(
          {OleVariant(static_cast<LONG>(child.Id)), ToVariant(child.Name), ToVariant(child.Key)}));
    Hand(CollectionOf(items), Value);
  });
}

HRESULT TDataFolder::NewModule(IDispatch** Value) {
  return SafeCall([&] {
    OutSlot(Value);
    RefuseRoot("hold modules");
    TModuleRow row;
    row.FolderId = FRow.Id;
    Hand(FDatabase->MakeModule(row), Value);
  });
}

HRESULT TDataFolder::NewFolder(IDispatch** Value) {
  return SafeCall([&] {
    OutSlot(Value);
    Hand(FDatabase->FolderOf(FDatabase->Storage().AddFolder(FRow.Id, QString(), QString())), Value);
  });
}

HRESULT TDataFolder::get_Parent(IDispatch** Value) {
  return SafeCall([&] {
    OutSlot(Value) = nullptr;
    if (!IsRoot()) Hand(FDatabase->FolderOf(FRow.ParentId), Value);
  });
}

HRESULT TDataFolder::MoveTo(IDispatch* AFolder) {
  return SafeCall([&] {
    RefuseRoot("move");
    const LONG targetId = TargetFolderId<IDataFolder>(AFolder);
    FDatabase->Storage().MoveFolder(FRow.Id, targetId);
    FRow.ParentId = targetId;
  });
}

HRESULT TDataFolder::get_Modules(IDispatch** Value) {
  return SafeCall([&] {
    OutSlot(Value);
    std::vector<OleVariant> items;
    for (const TModuleRow& row : FDatabase->Storage().Modules(FRow.Id))
      items.push_back(ModuleItem(row));
    Hand(CollectionOf(items), Value);
  });
}

HRESULT TDataFolder::get_Path(VARIANT* Value) {
  return SafeCall([&] {
    OutSlot(Value);
    HandVariant(FolderPathIds(FDatabase->Storage(), FRow), Value);
  });
}

HRESULT TDataFolder::get_FullName(BSTR* Value) {
  return SafeGet(Value, [&] {
    return ToBstr(FolderFullName(FDatabase->Storage(), FRow));
  });
}

HRESULT TDataFolder::Delete() {
  return SafeCall([&] {
    RefuseRoot("be deleted");
    FDatabase->Storage().DeleteFolder(FRow.Id);
  });
}

// --- TDataModule -----------------------------------------------------------------------------

TDataModule::TDataModule(ComPtr<TDatabase> database, TModuleRow row)
    : FDatabase(std::move(database)), FRow(std::move(row)) {}

const QByteArray& TDataModule::Data() {
  if (!FData) FData = FRow.Id ? FDatabase->Storage().ModuleData(FRow.Id) : QByteArray();
  return *FData;
}

void TDataModule::SetData(QByteArray data) {
  FData = std::move(data);
  FDataChanged = true;
}

HRESULT TDataModule::get_Id(LONG* Value) {
  return SafeGet(Value, [&] { return static_cast<LONG>(FRow.Id); });
}
HRESULT TDataModule::get_Name(BSTR* Value) {
  return SafeGet(Value, [&] { return ToBstr(FRow.Name); });
}
HRESULT TDataModule::put_Name(BSTR Value) {
  return SafeCall([&] { FRow.Name = FromBstr(Value); });
}
HRESULT TDataModule::get_Created(DATE* Value) {
  return SafeGet(Value, [&] { return FRow.Created; });
}
HRESULT TDataModule::get_Modified(DATE* Value) {
  return SafeGet(Value, [&] { return FRow.Modified; });
}
HRESULT TDataModule::get_Kind(LONG* Value) {
  return SafeGet(Value, [&] { return static_cast<LONG>(FRow.Kind); });
}

HRESULT TDataModule::put_Kind(LONG Value) {
  return SafeCall([&] { FRow.Kind = CheckedModuleKind(Value); });
}

HRESULT TDataModule::get_Crc(LONG* Value) {
  return SafeGet(Value, [&] {
    const std::uint32_t crc =
        FDataChanged ? UpdateCrc32(0, Data().constData(), Data().size()) : FRow.Crc;
    return static_cast<LONG>(crc);
  });
}

HRESULT TDataModule::get_Size(LONG* Value) {
  return SafeGet(Value,
                 [&] { return static_cast<LONG>(FDataChanged ? FData->size() : FRow.Size); });
}

HRESULT TDataModule::get_Data(VARIANT* Value) {
  return SafeCall([&] {
    OutSlot(Value);
    const QByteArray& data = Data();
    HandVariant(OleVariant::FromBytes(data.constData(), static_cast<std::size_t>(data.size())),
                Value);
  });
}

HRESULT TDataModule::put_Data(VARIANT Value) {
  return SafeCall([&] { SetData(ModuleBytes(Value)); });
}

HRESULT TDataModule::LoadFromFile(BSTR AFileName) {
  return SafeCall([&] {
    // A path means a file of the server's computer; a client elsewhere hands its bytes as Data.
    if (FDatabase->Place().IsRemote())
      throw Exception(
          "The server on " + FDatabase->Place().Host.toStdString() +
          " cannot read a file of this computer; the module's data is to be set as Data");
    QFile file(FromBstr(AFileName));
    if (!file.open(QIODevice::ReadOnly))
      throw Exception("Cannot read " + file.fileName().toStdString() + ": " +
                      file.errorString().toStdString());
    SetData(file.readAll());
  });
}

HRESULT TDataModule::get_Folder(IDispatch** Value) {
  return SafeCall([&] {
    OutSlot(Value);
    Hand(FDatabase->FolderOf(FRow.FolderId), Value);
  });
}

HRESULT TDataModule::MoveTo(IDispatch* AFolder) {
  return SafeCall([&] {
    const LONG targetId = TargetFolderId<IDataFolder>(AFolder);
    if (targetId == 0) throw Exception("The root folder cannot hold modules");
    FRow.FolderId = targetId;
  });
}

HRESULT TDataModule::get_Profile(IDispatch** Value) {
  return SafeCall([&] {
    OutSlot(Value);
    if (!FProfile) FProfile = ProfileTable(FDatabase->Storage(), FRow.Id);
    Hand(ComPtr<IDispatch>(FProfile), Value);
  });
}

HRESULT TDataModule::Save() {
  return SafeCall([&] {
    std::optional<std::vector<TProfileEntry>> profile;
    if (FProfile) profile = ProfileEntries(*FProfile);
    const bool isNew = FRow.Id == 0;
    if (isNew) Data();  // a new module's data is stored even when it was never set
    FDatabase->Storage().SaveModule(FRow, FDataChanged || isNew ? &*FData : nullptr,
                                    profile ? &*profile : nullptr);
    FDataChanged = false;
  });
}

// --- TKsDataServerObject ---------------------------------------------------------------------

HRESULT TKsDataServerObject::get_Database(IDatabase** Value) {
  return SafeCall([&] {
    IDatabase*& slot = OutSlot(Value);
    if (!FDatabase) FDatabase = ComPtr<IDatabase>(MakeComObject<TDatabase>(FPlace));
    slot = ComPtr<IDatabase>(FDatabase).Detach();
  });
}

HRESULT TKsDataServerObject::PlaceOnHost(BSTR AHost) {
  return SafeCall([&] {
    const QString host = FromBstr(AHost).trimmed();
    if (host.isEmpty()) throw Exception("No computer is named for the database server");
    if (FDatabase) throw Exception("The database server is placed before its database is used");
    FPlace.Host = host;
  });
}

}  // namespace dataserver
