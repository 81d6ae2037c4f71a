// The file names of the packages one export writes: each package gets a file of its own.
#pragma once

#include <QString>

#include <vector>

// Folder and family names that differ only in characters a file name cannot hold map to one
// file name; so do names a file system takes as one (one that ignores case, a link). The second
// and later packages of such a name get the first free numbered name "name (2).ksr",
// "name (3).ksr", ... among the names this export has taken, compared as the file system
// compares them: a name is taken when it is one given before or names the same file on disk.
// A file that was there before the export keeps its own question (`MayReplacePackage`).
class TPackageNames {
 public:
  // The file to write for a package wanted as `file`; it counts as taken from now on.
  QString Take(const QString& file);

 private:
  bool Taken(const QString& file) const;

  std::vector<QString> FTaken;
};
