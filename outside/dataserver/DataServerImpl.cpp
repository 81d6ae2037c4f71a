#include "outside/dataserver/DataServerImpl.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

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
constexpr std::uint64_t kMostModuleBytes = std::uint64_t{1} << 30;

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

// The result of a backup or an export written into `folder`, which it keeps while it lives;
// `place` puts the file written where the client names it.
ComPtr<IDispatch> ResultOf(
    const std::shared_ptr<const TWorkFolder>& folder,
    const std::function<void(const QString& written, const QString& file)>& place) {
  return ComPtr<IDispatch>(MakeComObject<TDataResult>(
      folder->Stream(), [folder, place](const QString& file) { place(folder->File(), file); }));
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

HRESULT TDataResult::SaveToFile(BSTR AFileName) {
  return StoreCall([&] { FSave(FromBstr(AFileName)); });
}

// --- TDatabase -------------------------------------------------------------------------------

TDatabase::TDatabase(TDatabasePlace place)
    : FPlace(std::move(place)), FSettings(MakeComObject<TDatabaseSettings>(FPlace)) {}

HRESULT TDatabase::ExportFolders(VARIANT AFolderIds, IDispatch** Value) {
  return StoreCall([&] {
    OutSlot(Value);
    std::vector<std::int64_t> ids;
    for (const OleVariant& item : ListItems(AFolderIds)) ids.push_back(item.ToInt());
    NotifyClients(0, QStringLiteral("Export"));
    const auto work = std::make_shared<const TWorkFolder>();
    Storage().ExportFolders(ids, work->File());
    Hand(ResultOf(work, PlacingAs(QStringLiteral("Export"))), Value);
  });
}

std::function<void(const QString& written, const QString& file)> TDatabase::PlacingAs(
    const QString& what) {
  // The database lives while a result of it may still be saved.
  const ComPtr<TDatabase> self(this);
  return [self, what](const QString& written, const QString& file) {
    self->Storage().PlaceWritten(written, file, what);
  };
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
    // The client writes the lines of kind 1 into the file of database messages it shows the user;
    // a note no client heard is told by the next open.
    if (!FStorage->OpenNote().isEmpty() && NotifyClients(1, FStorage->OpenNote()))
      FStorage->OpenNoteTold();
  });
}

HRESULT TDatabase::Close() {
  return StoreCall([&] { FStorage.reset(); });
}

HRESULT TDatabase::Backup(IDispatch** Value) {
  return StoreCall([&] {
    OutSlot(Value);
    NotifyClients(0, QStringLiteral("Backup"));
    const auto work = std::make_shared<const TWorkFolder>();
    Storage().Backup(work->File());
    Hand(ResultOf(work, PlacingAs(QStringLiteral("Backup"))), Value);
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

HRESULT TDatabase::Reindex() {
  return StoreCall([&] {
    NotifyClients(0, QStringLiteral("Reindex"));
    Storage().Reindex();
  });
}

// --- TDataFolder -----------------------------------------------------------------------------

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

HRESULT TDataFolder::get_Parent(IDispatch** Value) {
  return StoreCall([&] {
    OutSlot(Value) = nullptr;
    if (!IsRoot()) Hand(FDatabase->FolderOf(FRow.ParentId), Value);
  });
}

// --- TDataModule -----------------------------------------------------------------------------

HRESULT TDataModule::LoadFromFile(BSTR AFileName) {
  return StoreCall([&] {
    // A path means a file of the server's computer; a client elsewhere hands its bytes as Data.
    if (FDatabase->Place().IsRemote())
      throw Exception(
          "The server on " + FDatabase->Place().Host.toStdString() +
          " cannot read a file of this computer; the module's data is to be set as Data");
    // Read through the process's file gate: a database that a session of this process holds is
    // read through the gate's descriptor of it, whose close drops none of the session's locks.
    const QString file = FromBstr(AFileName);
    QByteArray bytes;
    const std::size_t read = ReadRegularFileInto(QFile::encodeName(file).toStdString(),
                                                 kMostModuleBytes, [&](std::size_t size) {
                                                   bytes.resize(static_cast<qsizetype>(size));
                                                   return bytes.data();
                                                 });
    bytes.truncate(static_cast<qsizetype>(read));
    SetData(std::move(bytes));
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
