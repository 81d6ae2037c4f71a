#include "tools/database/uDBPackageNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace {

std::filesystem::path NativePath(const QString& file) {
  return std::filesystem::path(QFile::encodeName(file).toStdString());
}

// Whether both names reach one file that is there: the file system's own comparison.
bool SameFile(const QString& first, const QString& second) {
  std::error_code error;
  return std::filesystem::equivalent(NativePath(first), NativePath(second), error) && !error;
}

}  // namespace

bool TPackageNames::Taken(const QString& file) const {
  for (const QString& taken : FTaken)
    if (taken == file || SameFile(taken, file)) return true;
  return false;
}

QString TPackageNames::Take(const QString& file) {
  const QString wanted = QDir::cleanPath(file);
  QString name = wanted;
  if (Taken(name)) {
    const QString suffix = QFileInfo(wanted).suffix();
    const QString extension = suffix.isEmpty() ? QString() : "." + suffix;
    const QString stem = wanted.chopped(extension.size());
    // The numbered name keeps the extension: "Fam.ksr" goes on as "Fam (2).ksr".
    for (int number = 2; Taken(name); ++number)
      name = QStringLiteral("%1 (%2)%3").arg(stem).arg(number).arg(extension);
  }
  FTaken.push_back(name);
  return name;
}
