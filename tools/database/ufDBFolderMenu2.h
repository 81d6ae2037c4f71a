// TfrmDBFolderMenu2: the folder picker of the storage-generation database. Besides choosing,
// creating and renaming folders it jumps to the host drive's folder ("HDD folder...") when the
// host names one.
#pragma once

#include "tools/database/uDBFolderPickerOf.h"
#include "typelibs/KsDataStorageLib.h"

struct IDBClientClient3;

class TfrmDBFolderMenu2 : public TDBFolderPickerOf<IDatabase, IDataFolder> {
 public:
  // The client may be nil; a root id of 0 shows the whole database.
  TfrmDBFolderMenu2(IDatabase* database, IDBClientClient3* client, qint32 rootId);
  ~TfrmDBFolderMenu2() override;

  // True on OK with the chosen folder's id. An empty prompt keeps the label "Folders".
  static bool SelectFolder(IDatabase* database, IDBClientClient3* client, LONG& folderId,
                           LONG rootId, const std::u16string& prompt,
                           const std::u16string& caption);

  // Looks the host drive's folder up under the tree's root and goes to the first found.
  void HDDFolder();

  QPushButton* btHDDFolder;

 protected:
  void UpdateActions() override;
  void FillRoot(QTreeWidgetItem& root) override;
  std::vector<TChild> ChildFolders(qint32 folderId) override;
  TInfo FolderInfo(qint32 folderId) override;

 private:
  std::u16string HDDFolderName() const;

  ComPtr<IDBClientClient3> FClient;
  bool FHDDFolderKnown = false;
};
