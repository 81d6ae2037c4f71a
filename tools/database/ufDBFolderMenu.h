// TfrmDBFolderMenu: the folder picker of the first-generation database: choosing, creating and
// renaming folders; every folder has the plain folder's image.
#pragma once

#include "tools/database/uDBFolderPickerOf.h"
#include "typelibs/KsDataServerLib.h"

class TfrmDBFolderMenu
    : public TDBFolderPickerOf<KsDataServerLib::IDatabase, KsDataServerLib::IDataFolder> {
 public:
  // A root id of 0 shows the whole database.
  TfrmDBFolderMenu(KsDataServerLib::IDatabase* database, qint32 rootId);

  // True on OK with the chosen folder's id. An empty prompt keeps the label "Folders".
  static bool SelectFolder(KsDataServerLib::IDatabase* database, const std::u16string& caption,
                           LONG& folderId, LONG rootId, const std::u16string& prompt);

 protected:
  void FillRoot(QTreeWidgetItem& root) override;
  std::vector<TChild> ChildFolders(qint32 folderId) override;
  TInfo FolderInfo(qint32 folderId) override;
};
