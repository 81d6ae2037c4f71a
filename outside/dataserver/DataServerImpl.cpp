#include "outside/dataserver/DataServerImpl.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include "common/ssCrcProcs.h"
#include "outside/datastorage/StorageItems.h"
#include "platform/registry/TRegistry.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/FileIo.h"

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

constexpr char kWorkFolderPrefix[] = "KsDataServer-";
constexpr char kWorkLock[] = "lock";
// What a client's stream may hand over unless the setting "MaxStreamMB" of the server's key
// names another number of MiB, and the room it leaves free on the disk.
constexpr int kDefaultMostStreamMiB = 4096;
constexpr qint64 kDiskReserve = qint64(256) << 20;
// A stream that hands over nothing this many reads running before its declared end is refused.
constexpr int kEmptyReads = 3;

qint64 MostStreamBytes() {
  int mib = kDefaultMostStreamMiB;
  try {
    TRegistry registry(KEY_READ);
    if (registry.OpenKeyReadOnly(kSettingsKey) && registry.ValueExists("MaxStreamMB"))
      mib = registry.ReadInteger("MaxStreamMB");
  } catch (const std::exception&) {
    // A setting that is no number keeps the default.
  }
  return qint64(std::max(mib, 0)) << 20;
}
// A module's data read from a file on the server's computer.
constexpr qint64 kMostModuleBytes = qint64(1) << 30;

// A private folder for the files the store reads and writes; removed with everything in it.
// A lock file, held while the folder is in use, tells a later cleaner whether its owner is gone.
class TWorkFolder {
 public:
  TWorkFolder()
      : FFolder(QDir(QDir::tempPath())
                    .filePath(QLatin1String(kWorkFolderPrefix) + QStringLiteral("XXXXXX"))) {
    if (!FFolder.isValid())
      throw Exception("Cannot make a temporary folder: " + FFolder.errorString().toStdString());
    FLock = TFileDescriptor(
        ::open(QFile::encodeName(FFolder.filePath(QLatin1String(kWorkLock))).constData(),
               O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (FLock.Valid()) ::flock(FLock.Get(), LOCK_EX);
  }
  TWorkFolder(const TWorkFolder&) = delete;
  TWorkFolder& operator=(const TWorkFolder&) = delete;

  QString File() const { return FFolder.filePath(QStringLiteral("data")); }

  // The bytes a stream declares (its Stat) into File(): at most the setting's number and what
  // the disk holds beside a reserve, both refused before anything is read; only what each read
  // handed over, never beyond the declared end. A stream that ends early is refused.
  QString Receive(IStream& stream) const {
    STATSTG status{};
    if (FAILED(stream.Stat(&status, STATFLAG_NONAME)))
      throw Exception("The stream does not tell its size");
    const auto declared = static_cast<qint64>(
        std::min<ULONGLONG>(status.cbSize.QuadPart, std::numeric_limits<qint64>::max()));
    const qint64 most = MostStreamBytes();
    if (declared > most)
      throw Exception("The stream holds " + std::to_string(declared >> 20) +
                      " MiB, more than the " + std::to_string(most >> 20) +
                      " MiB a client may hand the server (setting MaxStreamMB)");
    const qint64 room = QStorageInfo(FFolder.path()).bytesAvailable() - kDiskReserve;
    if (declared > room)
      throw Exception("The stream holds " + std::to_string(declared >> 20) +
                      " MiB, more than the " + std::to_string(std::max<qint64>(room, 0) >> 20) +
                      " MiB the server's temporary folder can take");
    QFile file(File());
    if (!file.open(QIODevice::WriteOnly)) throw Exception("Cannot write " + File().toStdString());
    std::vector<char> chunk(kCopyChunk);
    for (qint64 total = 0, empty = 0; total < declared;) {
      const auto wanted = static_cast<ULONG>(std::min<qint64>(kCopyChunk, declared - total));
      ULONG read = 0;
      OleCheck(stream.Read(chunk.data(), wanted, &read));
      read = std::min(read, wanted);
      if (read == 0) {
        if (++empty == kEmptyReads)
          throw Exception("The stream ended after " + std::to_string(total) + " of the " +
                          std::to_string(declared) + " bytes it declared");
        continue;
      }
      empty = 0;
      total += read;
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

  // Removes the work folders of servers that were killed: their lock is free. A folder without
  // a lock file is an earlier version's, removed once it is an hour old.
  static void RemoveStale() {
    const QDir temp(QDir::tempPath());
    for (const QFileInfo& folder :
         temp.entryInfoList({QLatin1String(kWorkFolderPrefix) + QStringLiteral("??????")},
                            QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
      if (folder.isSymLink()) continue;
      const QString lock = QDir(folder.filePath()).filePath(QLatin1String(kWorkLock));
      const TFileDescriptor file(
          ::open(QFile::encodeName(lock).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
      const bool stale = file.Valid()
                             ? ::flock(file.Get(), LOCK_EX | LOCK_NB) == 0
                             : folder.lastModified().secsTo(QDateTime::currentDateTime()) > 3600;
      if (stale) QDir(folder.filePath()).removeRecursively();
    }
  }

 private:
  QTemporaryDir FFolder;
  TFileDescriptor FLock;
};

// A regular file of this computer read whole, at most `limit` bytes; a FIFO, a device or
// anything else that is not a regular file is refused before it is read.
QByteArray ReadRegularFile(const QString& name, qint64 limit) {
  const int file = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) throw Exception("Cannot read " + name.toStdString() + ": " + std::strerror(errno));
  const TFileDescriptor closer(file);
  struct stat status {};
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode))
    throw Exception(name.toStdString() + " is no regular file");
  if (status.st_size > limit)
    throw Exception(name.toStdString() + " is larger than the " + std::to_string(limit >> 20) +
                    " MiB a module may hold");
  QByteArray bytes(static_cast<qsizetype>(status.st_size), Qt::Uninitialized);
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t read =
        ::read(file, bytes.data() + done, static_cast<std::size_t>(bytes.size() - done));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0)
      throw Exception("Cannot read " + name.toStdString() + ": " + std::strerror(errno));
    if (read == 0) break;  // the file shrank meanwhile
    done += read;
  }
  bytes.truncate(done);
  return bytes;
}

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
  return StoreGet(Value, [&] { return ToBstr(FFolder); });
}

HRESULT TDatabaseSettings::put_DatabaseFolder(BSTR Value) {
  return StoreCall([&] {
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
  return StoreCall([&] {
    if (FPlace.IsRemote()) return;
    TRegistry registry;
    if (!registry.OpenKey(kSettingsKey, true)) throw Exception("Cannot keep the database settings");
    registry.WriteString("DatabaseFolder", FFolder.toStdString());
  });
}

// --- TDataResult -----------------------------------------------------------------------------

HRESULT TDataResult::get_Stream(IUnknown** Value) {
  return StoreCall([&] { OutSlot(Value) = ComPtr<IUnknown>(FStream).Detach(); });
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

ComPtr<IDispatch> TDatabase::ModuleOf(std::int64_t id) {
  return MakeModule(ModuleRowOf(Storage(), id));
}

void TDatabase::NotifyClients(LONG kind, const QString& text) {
  const std::vector<ComPtr<IDispatch>> clients = FClients;
  for (const ComPtr<IDispatch>& client : clients) {
    ComPtr<IDBClient> sink;
    if (SUCCEEDED(client->QueryInterface(IidOf<IDBClient>(), sink.AsOut())) && sink)
      sink->Notify(kind, ToVariant(text));
  }
}

HRESULT TDatabase::get_RootFolder(IDispatch** Value) {
  return StoreCall([&] {
    OutSlot(Value);
    Storage();  // a closed database refuses
    Hand(FolderOf(0), Value);
  });
}

HRESULT TDatabase::FolderById(LONG AId, IDispatch** Value) {
  return StoreCall([&] {
    OutSlot(Value);
    Hand(FolderOf(AId), Value);
  });
}

HRESULT TDatabase::ModuleById(LONG AId, IDispatch** Value) {
  return StoreCall([&] {
    OutSlot(Value);
    Hand(ModuleOf(AId), Value);
  });
}

HRESULT TDatabase::ModuleInfoById(LONG AId, VARIANT* Value) {
  return StoreCall([&] {
    OutSlot(Value);
    HandVariant(OleVariant(ModuleOf(AId).Get()), Value);
  });
}

HRESULT TDatabase::ExportFolders(VARIANT AFolderIds, IDispatch** Value) {
  return StoreCall([&] {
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
  return StoreCall([&] { Hand(ComPtr<IDispatch>(FSettings), Value); });
}

HRESULT TDatabase::Open() {
  return StoreCall([&] {
    if (FStorage) return;
    TWorkFolder::RemoveStale();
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
    // The client writes the lines of kind 1 into the file of database messages it shows the user.
    if (!FStorage->OpenNote().isEmpty()) NotifyClients(1, FStorage->OpenNote());
  });
}

HRESULT TDatabase::Close() {
  return StoreCall([&] { FStorage.reset(); });
}

HRESULT TDatabase::Backup(IDispatch** Value) {
  return StoreCall([&] {
    OutSlot(Value);
    NotifyClients(0, QStringLiteral("Backup"));
    const TWorkFolder work;
    Storage().Backup(work.File());
    Hand(ResultOf(work), Value);
  });
}

HRESULT TDatabase::Restore(IUnknown* AStream) {
  return StoreCall([&] {
    const ComPtr<IStream> stream = StreamOf(AStream);
    Storage();  // a closed database refuses before the stream is read
    NotifyClients(0, QStringLiteral("Restore"));
    const TWorkFolder work;
    Storage().Restore(work.Receive(*stream));
  });
}

HRESULT TDatabase::ImportFile(IUnknown* AStream) {
  return StoreCall([&] {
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
  return StoreCall([&] {
    if (!ASink) throw Exception("No client sink is given");
    FClients.emplace_back(ASink);
  });
}

HRESULT TDatabase::EndOpen() {
  return StoreCall([&] { FClients.clear(); });
}

HRESULT TDatabase::Search(VARIANT ACriteria, IDispatch** Value) {
  return StoreCall([&] {
    OutSlot(Value);
    std::vector<OleVariant> items;
    for (const TModuleRow& row : Storage().Search(CriteriaFrom(ACriteria)))
      items.push_back(ModuleItem(row));
    Hand(CollectionOf(items), Value);
  });
}

HRESULT TDatabase::FindFolder(BSTR AKey, IDispatch** Value) {
  return StoreCall([&] {
    OutSlot(Value) = nullptr;
    if (const auto row = Storage().FolderByKey(FromBstr(AKey))) Hand(MakeFolder(*row), Value);
  });
}

HRESULT TDatabase::CreateFolder(BSTR AName, BSTR AKey, IDispatch** Value) {
  return StoreCall([&] {
    OutSlot(Value);
    Hand(FolderOf(Storage().AddFolder(0, FromBstr(AName), FromBstr(AKey))), Value);
  });
}

HRESULT TDatabase::DeleteModule(LONG AId) {
  return StoreCall([&] { Storage().DeleteModule(AId); });
}

HRESULT TDatabase::SetClientData(VARIANT AData) {
  return StoreCall([&] { FClientData = OleVariant(AData); });
}

HRESULT TDatabase::get_Reserved25(VARIANT* Value) {
  return StoreCall([&] { HandVariant(OleVariant(), Value); });
}

HRESULT TDatabase::Reindex() {
  return StoreCall([&] {
    NotifyClients(0, QStringLiteral("Reindex"));
    Storage().Reindex();
  });
}

// --- TDataFolder -----------------------------------------------------------------------------

TDataFolder::TDataFolder(ComPtr<TDatabase> database, TFolderRow row)
    : FDatabase(std::move(database)), FRow(std::move(row)) {}

ComPtr<TDataFolder> TDataFolder::Unsaved(ComPtr<TDatabase> database, std::int64_t parentId) {
  TFolderRow row;
  row.ParentId = parentId;
  ComPtr<TDataFolder> folder = MakeComObject<TDataFolder>(std::move(database), std::move(row));
  folder->FUnsaved = true;
  return folder;
}

void TDataFolder::RefuseRoot(const char* what) const {
  if (IsRoot()) throw Exception(std::string("The root folder cannot ") + what);
}

void TDataFolder::RefuseUnsaved() const {
  if (FUnsaved) throw Exception("The new folder is not saved yet");
}

HRESULT TDataFolder::get_Id(LONG* Value) {
  return StoreGet(Value, [&] { return static_cast<LONG>(FRow.Id); });
}
HRESULT TDataFolder::get_Name(BSTR* Value) {
  return StoreGet(Value, [&] { return ToBstr(FRow.Name); });
}
HRESULT TDataFolder::get_FolderKey(BSTR* Value) {
  return StoreGet(Value, [&] { return ToBstr(FRow.Key); });
}

HRESULT TDataFolder::put_Name(BSTR Value) {
  return StoreCall([&] {
    RefuseRoot("be renamed");
    FRow.Name = FromBstr(Value);
  });
}

HRESULT TDataFolder::Save() {
  return StoreCall([&] {
    if (IsRoot()) return;
    TStorageDb& storage = FDatabase->Storage();
    if (FUnsaved) {
      // Stored only now, its name checked first: a refused name leaves nothing behind.
      FRow = *storage.Folder(storage.AddFolder(FRow.ParentId, FRow.Name, FRow.Key));
      FUnsaved = false;
      return;
    }
    FRow.Modified = OleNow();
    storage.UpdateFolder(FRow);
  });
}

HRESULT TDataFolder::get_ChildFolders(IDispatch** Value) {
  return StoreCall([&] {
    OutSlot(Value);
    RefuseUnsaved();
    std::vector<OleVariant> items;
    for (const TFolderRow& child : FDatabase->Storage().ChildFolders(FRow.Id))
      items.push_back(OleVariant::ArrayOf(
          {OleVariant(static_cast<LONG>(child.Id)), ToVariant(child.Name), ToVariant(child.Key)}));
    Hand(CollectionOf(items), Value);
  });
}

HRESULT TDataFolder::NewModule(IDispatch** Value) {
  return StoreCall([&] {
    OutSlot(Value);
    RefuseRoot("hold modules");
    RefuseUnsaved();
    TModuleRow row;
    row.FolderId = FRow.Id;
    Hand(FDatabase->MakeModule(row), Value);
  });
}

HRESULT TDataFolder::NewFolder(IDispatch** Value) {
  return StoreCall([&] {
    OutSlot(Value);
    RefuseUnsaved();
    FDatabase->Storage();  // raises when the database is closed
    Hand(ComPtr<IDispatch>(Unsaved(FDatabase, FRow.Id)), Value);
  });
}

HRESULT TDataFolder::get_Parent(IDispatch** Value) {
  return StoreCall([&] {
    OutSlot(Value) = nullptr;
    if (!IsRoot()) Hand(FDatabase->FolderOf(FRow.ParentId), Value);
  });
}

HRESULT TDataFolder::MoveTo(IDispatch* AFolder) {
  return StoreCall([&] {
    RefuseRoot("move");
    RefuseUnsaved();
    const LONG targetId = TargetFolderId<IDataFolder>(AFolder);
    FDatabase->Storage().MoveFolder(FRow.Id, targetId);
    FRow.ParentId = targetId;
  });
}

HRESULT TDataFolder::get_Modules(IDispatch** Value) {
  return StoreCall([&] {
    OutSlot(Value);
    RefuseUnsaved();
    std::vector<OleVariant> items;
    for (const TModuleRow& row : FDatabase->Storage().Modules(FRow.Id))
      items.push_back(ModuleItem(row));
    Hand(CollectionOf(items), Value);
  });
}

HRESULT TDataFolder::get_Path(VARIANT* Value) {
  return StoreCall([&] {
    OutSlot(Value);
    RefuseUnsaved();
    HandVariant(FolderPathIds(FDatabase->Storage(), FRow), Value);
  });
}

HRESULT TDataFolder::get_FullName(BSTR* Value) {
  return StoreGet(Value, [&] {
    RefuseUnsaved();
    return ToBstr(FolderFullName(FDatabase->Storage(), FRow));
  });
}

HRESULT TDataFolder::Delete() {
  return StoreCall([&] {
    RefuseRoot("be deleted");
    RefuseUnsaved();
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
  return StoreGet(Value, [&] { return static_cast<LONG>(FRow.Id); });
}
HRESULT TDataModule::get_Name(BSTR* Value) {
  return StoreGet(Value, [&] { return ToBstr(FRow.Name); });
}
HRESULT TDataModule::put_Name(BSTR Value) {
  return StoreCall([&] { FRow.Name = FromBstr(Value); });
}
HRESULT TDataModule::get_Created(DATE* Value) {
  return StoreGet(Value, [&] { return FRow.Created; });
}
HRESULT TDataModule::get_Modified(DATE* Value) {
  return StoreGet(Value, [&] { return FRow.Modified; });
}
HRESULT TDataModule::get_Kind(LONG* Value) {
  return StoreGet(Value, [&] { return static_cast<LONG>(FRow.Kind); });
}

HRESULT TDataModule::put_Kind(LONG Value) {
  return StoreCall([&] { FRow.Kind = CheckedModuleKind(Value); });
}

HRESULT TDataModule::get_Crc(LONG* Value) {
  return StoreGet(Value, [&] {
    const std::uint32_t crc =
        FDataChanged ? UpdateCrc32(0, Data().constData(), Data().size()) : FRow.Crc;
    return static_cast<LONG>(crc);
  });
}

HRESULT TDataModule::get_Size(LONG* Value) {
  return StoreGet(Value,
                  [&] { return static_cast<LONG>(FDataChanged ? FData->size() : FRow.Size); });
}

HRESULT TDataModule::get_Data(VARIANT* Value) {
  return StoreCall([&] {
    OutSlot(Value);
    HandVariant(ModuleDataVariant(FDatabase->Storage(), FRow.Id, FData), Value);
  });
}

HRESULT TDataModule::put_Data(VARIANT Value) {
  return StoreCall([&] { SetData(ModuleBytes(Value)); });
}

HRESULT TDataModule::LoadFromFile(BSTR AFileName) {
  return StoreCall([&] {
    // A path means a file of the server's computer; a client elsewhere hands its bytes as Data.
    if (FDatabase->Place().IsRemote())
      throw Exception(
          "The server on " + FDatabase->Place().Host.toStdString() +
          " cannot read a file of this computer; the module's data is to be set as Data");
    SetData(ReadRegularFile(FromBstr(AFileName), kMostModuleBytes));
  });
}

HRESULT TDataModule::get_Folder(IDispatch** Value) {
  return StoreCall([&] {
    OutSlot(Value);
    Hand(FDatabase->FolderOf(FRow.FolderId), Value);
  });
}

HRESULT TDataModule::MoveTo(IDispatch* AFolder) {
  return StoreCall([&] {
    const LONG targetId = TargetFolderId<IDataFolder>(AFolder);
    if (targetId == 0) throw Exception("The root folder cannot hold modules");
    FRow.FolderId = targetId;
  });
}

HRESULT TDataModule::get_Profile(IDispatch** Value) {
  return StoreCall([&] {
    OutSlot(Value);
    if (!FProfile) FProfile = ProfileTable(FDatabase->Storage(), FRow.Id);
    Hand(ComPtr<IDispatch>(FProfile), Value);
  });
}

HRESULT TDataModule::Save() {
  return StoreCall([&] {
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
  return StoreCall([&] {
    IDatabase*& slot = OutSlot(Value);
    if (!FDatabase) FDatabase = ComPtr<IDatabase>(MakeComObject<TDatabase>(FPlace));
    slot = ComPtr<IDatabase>(FDatabase).Detach();
  });
}

HRESULT TKsDataServerObject::PlaceOnHost(BSTR AHost) {
  return StoreCall([&] {
    const QString host = FromBstr(AHost).trimmed();
    if (host.isEmpty()) throw Exception("No computer is named for the database server");
    if (FDatabase) throw Exception("The database server is placed before its database is used");
    FPlace.Host = host;
  });
}

}  // namespace dataserver
