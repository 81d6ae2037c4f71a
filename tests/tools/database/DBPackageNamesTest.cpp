// The file names of one export's packages: each package gets a file of its own, named as the
// file system compares names.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tools/database/uDBPackageNames.h"

namespace {

// Writes a file as the export writes a package, so that later names are compared with it.
void Write(const QString& file) {
  QFile package(file);
  ASSERT_TRUE(package.open(QIODevice::WriteOnly)) << file.toStdString();
  package.write("package");
}

TEST(DBPackageNames, EveryPackageOfAnExportGetsAFileOfItsOwn) {
  const struct {
    const char* what;
    QStringList wanted;
    QStringList given;
  } cases[] = {
      {"distinct names", {"a/Fam.ksr", "a/Other.ksr"}, {"a/Fam.ksr", "a/Other.ksr"}},
      {"namesakes", {"a/Fam-1.ksr", "a/Fam-1.ksr"}, {"a/Fam-1.ksr", "a/Fam-1 (2).ksr"}},
      {"many of a kind",
       {"a/F.ksr", "a/F.ksr", "a/F.ksr", "a/F.ksr"},
       {"a/F.ksr", "a/F (2).ksr", "a/F (3).ksr", "a/F (4).ksr"}},
      {"a name that is a numbered name",
       {"a/F (2).ksr", "a/F.ksr", "a/F.ksr", "a/F (2).ksr"},
       {"a/F (2).ksr", "a/F.ksr", "a/F (3).ksr", "a/F (2) (2).ksr"}},
      {"one name in two folders", {"a/F.ksr", "b/F.ksr"}, {"a/F.ksr", "b/F.ksr"}},
      {"one folder reached two ways",
       {"a/F.ksr", "a/./F.ksr", "b/../a/F.ksr"},
       {"a/F.ksr", "a/F (2).ksr", "a/F (3).ksr"}},
      // This file system tells case apart: two files.
      {"names that differ in case", {"a/Fam.ksr", "a/fam.ksr"}, {"a/Fam.ksr", "a/fam.ksr"}},
      {"a dot in the name", {"a/v1.2.ksr", "a/v1.2.ksr"}, {"a/v1.2.ksr", "a/v1.2 (2).ksr"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir scratch;
    const QDir root(scratch.path());
    ASSERT_TRUE(root.mkpath("a") && root.mkpath("b"));
    TPackageNames names;
    QStringList given;
    for (const QString& wanted : c.wanted) {
      const QString file = names.Take(root.filePath(wanted));
      given << root.relativeFilePath(file);
      Write(file);
    }
    EXPECT_EQ(given, c.given);
  }
}

// A file system that ignores case takes "fam.ksr" for the "Fam.ksr" just written; a link does
// the same on any file system. A file that was there before the export keeps its name: the
// export asks before it replaces it.
TEST(DBPackageNames, ANameThatReachesAPackageWrittenIsTakenAndAnOlderFileIsNot) {
  QTemporaryDir scratch;
  const QDir root(scratch.path());
  ASSERT_TRUE(QFile::link(root.filePath("Fam.ksr"), root.filePath("fam.ksr")));
  Write(root.filePath("Older.ksr"));
  TPackageNames names;
  const QString first = names.Take(root.filePath("Fam.ksr"));
  EXPECT_EQ(first, root.filePath("Fam.ksr"));
  Write(first);
  EXPECT_EQ(names.Take(root.filePath("fam.ksr")), root.filePath("fam (2).ksr"));
  EXPECT_EQ(names.Take(root.filePath("Older.ksr")), root.filePath("Older.ksr"));
  EXPECT_EQ(names.Take(root.filePath("Older.ksr")), root.filePath("Older (2).ksr"))
      << "a package the user kept is taken too";
}

}  // namespace
