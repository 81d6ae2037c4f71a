// TfrmDBExport: shows the drive folders changed since their family was last exported, lets the
// user untick some, and exports each family's ticked drives into a package of its own in a
// folder per utility folder, stamping each exported family with the time of export.
#pragma once

#include <QString>

#include <string>
#include <utility>
#include <vector>

#include "common/AncCommonW.h"
#include "typelibs/ArborLib.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataStorageLib.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TRootNode;
struct THDDNode;

class TfrmDBExport : public TAncCommonWForm {
 public:
  // The export folder is remembered in the host's tree storage, when it has one.
  TfrmDBExport(IDBClientClient* client, IDatabase* database, TRootNode& tree);

  static void Execute(IDBClientClient* client, IDatabase* database, TRootNode& tree);

  // A folder name as a file name: each of " \ / : > < * ? | and each control character
  // becomes "-".
  static std::u16string FileNameOf(const std::u16string& name);

  QLineEdit* edFolder;
  QPushButton* btFolder;
  QTreeWidget* vtHDD;
  QPushButton* btExport;
  QPushButton* btCancel;

 private:
  void FillTree();
  void btExportClick();
  // Writes the packages of the ticked drives; their files, in order, and whether the user
  // stopped an export.
  struct TExported {
    std::vector<QString> Files;
    bool Stopped = false;
    bool Declined = false;  // the user kept some existing package
  };
  TExported Export();

  ComPtr<IArborData> FStorage;
  ComPtr<IDatabase> FDatabase;
  TRootNode& FTree;
  std::vector<std::pair<QTreeWidgetItem*, THDDNode*>> FDrives;
};
