// The rules of the database window that need no window: images of folders and modules, the
// texts it shows (dates, sizes, folder paths, proposed file names), the export list's adding
// and deleting rules, the pairing of modules for comparison and the folder report.
#pragma once

#include <QIcon>
#include <QtGlobal>

#include <functional>
#include <string>
#include <vector>

#include "platform/com/Variant.h"

class QDate;

// Image indexes of the window's image list.
enum TDBImage : int {
  imgDatabase = 0,
  imgNewFolder = 1,
  imgUtilityFolder = 9,
  imgCompareFirst = 14,
  imgCompareSecond = 15,
};

// The image of a module kind (0-7); any other kind raises "Wrong Module kind (%d)".
int WizardModuleImage(int kind);
// The image of a folder kind: 1-4 their own, others the plain folder.
int WizardFolderImage(int kind);
// The pictures of the image list: the database, plain and kind folders, module kinds, and the
// two comparison marks drawn over a folder.
// A state of imgCompareFirst or imgCompareSecond draws that mark over the image.
QIcon WizardImage(int index, int state = -1);

// An OLE date as the window shows it ("dd.MM.yyyy hh:mm:ss"); a missing date gives "".
std::u16string DateTimeText(const OleVariant& date);
// A folder's full name without its first two parts ("" when no more remain).
std::u16string FolderPathText(const std::u16string& fullName);
// Characters a file name cannot hold become "-".
std::u16string SafeFileName(std::u16string name);
// The proposed package name of the export list's folders; "" for none.
std::u16string ExportFileName(const std::vector<std::u16string>& folderNames);
// "alias_yyyy-mm-dd.gbk".
std::u16string BackupFileName(const std::u16string& alias, const QDate& date);

// One folder of the export list: its id and the ids of the folders above it.
struct TExportEntry {
  qint32 Id = 0;
  std::vector<qint32> Path;
};

// What adding a folder does to the export list: select an existing item, or remove some items
// (ascending indexes) and append the folder.
struct TExportChange {
  int Existing = -1;
  std::vector<int> Removed;
};
// The export list never holds a folder below another listed folder, and the whole database
// (a folder without parent) stands alone.
TExportChange AddToExportList(const std::vector<TExportEntry>& list, const TExportEntry& folder,
                              bool isDatabaseRoot);
// The entries (ascending indexes) that a deletion of the folder takes along: the folder itself and
// the listed folders below it.
std::vector<int> ExportEntriesWithin(const std::vector<TExportEntry>& list, qint32 folderId);

// A module of a folder as the comparison sees it.
struct TCmpModule {
  qint32 Id = 0;
  std::u16string Name;
  qint64 Size = 0;
};
// A pair of modules of two folders.
struct TModulePair {
  TCmpModule First;
  TCmpModule Second;
};
// For each module of the first list, in order, the first module of the second list that
// `equal` accepts; modules without a partner are left out.
std::vector<TModulePair> PairModules(
    const std::vector<TCmpModule>& first, const std::vector<TCmpModule>& second,
    const std::function<bool(int firstIndex, int secondIndex)>& equal);
// Keys compared value by value; a comparison that fails counts as unequal.
bool EqualKeys(const std::vector<OleVariant>& a, const std::vector<OleVariant>& b);

// A child folder as the report reads it.
struct TReportFolder {
  qint32 Id = 0;
  std::u16string Name;
};
// The folder's name, then its child folders depth first down to `depth` levels, each line the
// name after level x 3 spaces.
std::u16string FolderReportText(
    const TReportFolder& folder, int depth,
    const std::function<std::vector<TReportFolder>(qint32 id)>& children);
