// The file names of the packages one export writes: each package gets a file of its own.
#pragma once

#include <sys/types.h>

#include <QString>

#include <map>
#include <set>
#include <utility>

// Folder and family names that differ only in characters a file name cannot hold map to one
// file name; so do names a file system takes as one (one that ignores case, a link). The second
// and later packages of such a name get the first free numbered name "name (2).ksr",
// "name (3).ksr", ... among the names this export has taken, compared as the file system
// compares them: a name is taken when it is one given before or reaches a file written under
// one. A file that was there before the export keeps its own question (`MayReplacePackage`).
class TPackageNames {
 public:
  // The file to write for a package wanted as `file`; it counts as taken from now on. The
  // package of the name taken before is written by now.
  QString Take(const QString& file);

 private:
  using TFileIdentity = std::pair<dev_t, ino_t>;
  bool Taken(const QString& file) const;

  std::set<QString> FNames;
  // The last number given to each name wanted more than once.
  std::map<QString, int> FLastNumber;
  // The files the names taken reach, each known once its package is written.
  std::set<TFileIdentity> FFiles;
  QString FLast;
};
