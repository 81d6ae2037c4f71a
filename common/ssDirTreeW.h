// TDirTreeFormW: the modal folder chooser. A drive box and a lazily filled folder tree pick a
// folder; the dialog can also create, rename and delete folders, go to a typed path or a network
// path, and open the folder in the desktop's file browser. The texts live in the module's own
// string table (ssDirTreeW.txt).
#pragma once

#include <functional>
#include <string>

#include "common/AncCommonW.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// The chooser's texts, 56000 to 56009; a failed read gives its message.
std::u16string LoadDirTreeStringW(int id);

// The folder `name` inside `parent`. Raises when name is not one plain folder name (empty, "."
// or "..", or holding a '/'), so a typed name never reaches outside the parent.
std::string ChildFolderPath(const std::string& parent, const std::string& name);
// Deletes a folder and everything in it. A symbolic link is removed itself and its target is
// left alone; a root of the file system or of a volume is refused before anything is deleted.
void DeleteFolderTree(const std::string& folder);

class TDirTreeFormW : public TAncCommonWForm {
 public:
  enum TMode { dmBrowse = 0, dmNewFolder = 1, dmRename = 2, dmGoTo = 3, dmNetwork = 4 };

  // True when the user confirmed a folder, which then comes back in dir.
  static bool Execute(const std::u16string& caption, const std::u16string& description,
                      std::string& dir, bool allowNew);

  explicit TDirTreeFormW(QWidget* owner = nullptr);

  // The tree's current folder.
  std::string Directory() const;
  // Reads the tree again and selects dir; raises when dir is not a folder.
  void SetDirectory(const std::string& dir);
  // dir, or the program's folder when dir cannot be shown.
  void SetStartDirectory(const std::string& dir);
  void SetAllowNew(bool allowNew);
  void SetDescription(const QString& description);
  int Mode() const { return FMode; }
  void SetMode(int mode);

 protected:
  void reject() override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LoadTexts();
  void FillDrives();
  void FillChildren(QTreeWidgetItem* item);
  // The drive box entry whose folder holds path (the longest that does).
  int DriveIndexOf(const std::string& path) const;
  void Confirm();
  void ConfirmEdit();
  void DeleteCurrent();
  void Explore();
  // Runs an action; a failure is shown in a message box and the dialog stays as it is.
  void Guarded(const std::function<void()>& action);

  int FMode = dmBrowse;
  bool FAllowNew = true;
  QLabel* lbDescr = nullptr;
  QToolBar* ToolBar = nullptr;
  QComboBox* DriveCB = nullptr;
  QWidget* ListPanel = nullptr;
  QLabel* DirLabel = nullptr;
  QTreeWidget* DirectoryLB = nullptr;
  QWidget* EditPanel = nullptr;
  QLabel* lbEdit = nullptr;
  QLineEdit* DirEdit = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* btCancel = nullptr;
  QAction* actNew = nullptr;
  QAction* actEdit = nullptr;
  QAction* actDel = nullptr;
  QAction* actExplore = nullptr;
  QAction* actNet = nullptr;
};
