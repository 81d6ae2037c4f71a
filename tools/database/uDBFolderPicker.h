// TfrmDBFolderPicker: the folder picker both database generations share: a lazily filled
// folder tree under a root (the whole database or one folder), child folder creation and folder
// renaming through the folder name dialog, and the path to the current folder opened on start.
// A descendant reaches its own server through the few operations below.
#pragma once

#include <QtGlobal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/AncCommonW.h"

class QAction;
class QHBoxLayout;
class QIcon;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The images of the folder trees: the database, a plain folder, then the folders of kinds 1 to 4.
enum TFolderImage : int { fiDatabase = 0, fiFolder = 1 };
QIcon FolderImage(int index);
// A folder kind's image: kinds 1 to 4 images 2 to 5, any other kind the plain folder.
int FolderKindImage(int kind);

class TfrmDBFolderPicker : public TAncCommonWForm {
 public:
  // A child folder as the tree shows it.
  struct TChild {
    qint32 Id;
    std::u16string Name;
    int Image;
  };
  // What the folder name dialog shows of a folder.
  struct TInfo {
    std::u16string Key, Name, LastModified;
  };

  ~TfrmDBFolderPicker() override;

  // Fills the node's children afresh from the database (also when it expands).
  void LoadChildren(QTreeWidgetItem* node);
  // Opens the path to the folder and selects it; the tree's root for the root folder, nothing
  // for a folder the database does not know or that lies outside the tree.
  void GoToFolder(qint32 folderId);
  void CreateFolder();
  void RenameFolder();
  // The selected node's folder id (0 for the database root), or nothing.
  std::optional<qint32> SelectedFolder() const;
  // A node's text, folder id (none for 0) and image.
  static void SetNode(QTreeWidgetItem& node, const std::u16string& text, qint32 data, int image);

  QLabel* lbPrompt;
  QTreeWidget* tvFolders;
  QPushButton* btOk;
  QPushButton* btCancel;
  QAction* actCreateFolder;
  QAction* actRenameFolder;

 protected:
  explicit TfrmDBFolderPicker(qint32 rootId);

  // Builds the root node and the path to the folder, then shows the picker modally; on OK the
  // chosen folder's id.
  bool Run(qint32& folderId, const std::u16string& prompt, const std::u16string& caption);
  // Enables the commands for the selection; descendants add their own.
  virtual void UpdateActions();

  // The root node's text, data and image.
  virtual void FillRoot(QTreeWidgetItem& root) = 0;
  // The child folders of a folder (0: the database root).
  virtual std::vector<TChild> ChildFolders(qint32 folderId) = 0;
  // The ids of the folders above the folder, top down, then its own; nothing when the database
  // does not know it.
  virtual std::optional<std::vector<qint32>> FolderChain(qint32 folderId) = 0;
  virtual TInfo FolderInfo(qint32 folderId) = 0;
  // A new child folder of that name, stored; its id.
  virtual qint32 NewChildFolder(qint32 parentId, const std::u16string& name) = 0;
  virtual void SetFolderName(qint32 folderId, const std::u16string& name) = 0;

  qint32 RootId() const noexcept { return FRootId; }
  // The row of the OK and Cancel buttons, for a descendant's own.
  QHBoxLayout* ButtonRow() const noexcept { return FButtonRow; }
  // Runs a command; a failure is shown and the picker stays open.
  void Guarded(const std::function<void()>& command);

 private:
  // Runs the change of the tree with the picker's own handlers quiet.
  template <class F>
  void Fill(F&& change);

  const qint32 FRootId;
  bool FFilling = false;
  QHBoxLayout* FButtonRow;
};
