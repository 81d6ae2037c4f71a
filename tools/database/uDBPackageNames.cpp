#include "tools/database/uDBPackageNames.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

// The device and inode a name reaches: the file system's own comparison of names.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(const QString& file) {
  struct stat info {};
  if (::stat(QFile::encodeName(file).constData(), &info) != 0) return std::nullopt;
  return std::pair{info.st_dev, info.st_ino};
}

}  // namespace

bool TPackageNames::Taken(const QString& file) const {
  if (FNames.contains(file)) return true;
  const std::optional<TFileIdentity> identity = FileIdentity(file);
  return identity && FFiles.contains(*identity);
}

QString TPackageNames::Take(const QString& file) {
  if (!FLast.isEmpty())
    if (const std::optional<TFileIdentity> written = FileIdentity(FLast)) FFiles.insert(*written);
  const QString wanted = QDir::cleanPath(file);
  QString name = wanted;
  if (Taken(name)) {
    const QString suffix = QFileInfo(wanted).suffix();
    const QString extension = suffix.isEmpty() ? QString() : "." + suffix;
    const QString stem = wanted.chopped(extension.size());
    // The numbered name keeps the extension: "Fam.ksr" goes on as "Fam (2).ksr". Numbers
    // given before for this name are taken still.
    int& number = FLastNumber.try_emplace(wanted, 1).first->second;
    do {
      name = QStringLiteral("%1 (%2)%3").arg(stem).arg(++number).arg(extension);
    } while (Taken(name));
  }
  FNames.insert(name);
  FLast = name;
  return name;
}
