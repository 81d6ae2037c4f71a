// Feeds packages and backups to the resource store's readers: package information, import and
// restore. An input is either a file as it stands, or (the usual case) a list of byte changes
// applied to a valid package or backup made at start, so that the fuzzer reaches past SQLite's
// own checks into the store's. Each reader must refuse or load, never crash or hang; a refused
// import or restore must leave the database as it was.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "outside/datastorage/StorageDb.h"

namespace {

struct TFuzzPlace {
  QTemporaryDir Folder;
  std::unique_ptr<TStorageDb> Db;
  QByteArray Package, Backup;
};

TFuzzPlace& Place() {
  static int argc = 1;
  static char name[] = "storeFileFuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  static TFuzzPlace place = [] {
    TFuzzPlace made;
    made.Db = std::make_unique<TStorageDb>(made.Folder.filePath(QStringLiteral("fuzz.kdb")));
    const std::int64_t top =
        made.Db->AddFolder(0, QStringLiteral("Utility"), QStringLiteral("UTL"));
    const std::int64_t family = made.Db->AddFolder(top, QStringLiteral("Family"), QString());
    for (int i = 0; i < 3; ++i) {
      TModuleRow module;
      module.FolderId = family;
      module.Name = QStringLiteral("dump.bin");
      module.Kind = i;
      const QByteArray data = QByteArray("module data ") + QByteArray::number(i);
      const std::vector<TProfileEntry> profile{
          {QStringLiteral("Heads"), {TProfileKind::Int32, QString::number(i), double(i)}}};
      made.Db->SaveModule(module, &data, &profile);
    }
    const QString package = made.Folder.filePath(QStringLiteral("seed.ksr"));
    const QString backup = made.Folder.filePath(QStringLiteral("seed.gbk"));
    made.Db->ExportFolders({family}, package);
    made.Db->Backup(backup);
    QFile in(package);
    in.open(QIODevice::ReadOnly);
    made.Package = in.readAll();
    QFile inBackup(backup);
    inBackup.open(QIODevice::ReadOnly);
    made.Backup = inBackup.readAll();
    return made;
  }();
  return place;
}

std::string Contents(TStorageDb& db) {
  std::string text;
  for (const TModuleRow& row : db.Search(TSearchCriteria{}))
    text += row.Name.toStdString() + ":" + std::to_string(row.Crc) + ":" +
            std::to_string(row.FolderId) + ";";
  const TStorageInfo info = db.Info();
  return text + std::to_string(info.Folders);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzPlace& place = Place();
  if (size == 0) return 0;
  // First byte: bit 0 package or backup, bit 7 the input as the file itself; then changes of
  // four bytes each: a 24-bit offset into the seed and the byte to put there.
  QByteArray file;
  if (data[0] & 0x80) {
    file = QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  } else {
    file = (data[0] & 1) ? place.Backup : place.Package;
    for (std::size_t at = 1; at + 4 <= size; at += 4) {
      const std::size_t offset = (std::size_t(data[at]) | std::size_t(data[at + 1]) << 8 |
                                  std::size_t(data[at + 2]) << 16) %
                                 static_cast<std::size_t>(file.size());
      file[static_cast<qsizetype>(offset)] = static_cast<char>(data[at + 3]);
    }
  }
  const QString name = place.Folder.filePath(QStringLiteral("input"));
  {
    QFile out(name);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    out.write(file);
  }
  try {
    TStorageDb::PackageFolders(name);
  } catch (const std::exception&) {
  }
  const std::string before = Contents(*place.Db);
  try {
    place.Db->Import(name, nullptr);
  } catch (const std::exception&) {
    if (Contents(*place.Db) != before) std::abort();
  }
  const std::string imported = Contents(*place.Db);
  try {
    place.Db->Restore(name);
  } catch (const std::exception&) {
    if (Contents(*place.Db) != imported) std::abort();
  }
  // The next input starts from the seed database again.
  place.Db->Restore(place.Folder.filePath(QStringLiteral("seed.gbk")));
  return 0;
}
