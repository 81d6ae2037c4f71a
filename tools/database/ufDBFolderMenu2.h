// TfrmDBFolderMenu2: the folder picker of the storage-generation database. Besides choosing,
// creating and renaming folders it jumps to the host drive's folder ("HDD folder...") when the
// host names one.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/win32/Types.h"
#include "tools/database/uDBFolderPicker.h"

struct IDatabase;
struct IDataFolder;
struct IDBClientClient3;

class TfrmDBFolderMenu2 : public TfrmDBFolderPicker {
 public:
  // The client may be nil; a root id of 0 shows the whole database.
  TfrmDBFolderMenu2(IDatabase* database, IDBClientClient3* client, qint32 rootId);
  ~TfrmDBFolderMenu2() override;

  // True on OK with the chosen folder's id. An empty prompt keeps the label "Folders".
  static bool SelectFolder(IDatabase* database, IDBClientClient3* client, LONG& folderId, LONG rootId,
                           const std::u16string& prompt, const std::u16string& caption);

  // Looks the host drive's folder up under the tree's root and goes to the first found.
  void HDDFolder();

  QPushButton* btHDDFolder;

 protected:
  void UpdateActions() override;
  void FillRoot(QTreeWidgetItem& root) override;
  std::vector<TChild> ChildFolders(qint32 folderId) override;
  std::optional<std::vector<qint32>> FolderChain(qint32 folderId) override;
  TInfo FolderInfo(qint32 folderId) override;
  qint32 NewChildFolder(qint32 parentId, const std::u16string& name) override;
  void SetFolderName(qint32 folderId, const std::u16string& name) override;

 private:
  // The folder of the id; the database root for 0.
  ComPtr<IDataFolder> Folder(qint32 id) const;
  std::u16string HDDFolderName() const;

  ComPtr<IDatabase> FDatabase;
  ComPtr<IDBClientClient3> FClient;
  bool FHDDFolderKnown = false;
};
