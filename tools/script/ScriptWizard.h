// TScriptWizardForm: the folders of stored script projects on the left, the projects of the
// selected folder on the right, and the commands that create, edit, copy, run, delete, export
// and import projects and make, rename, move and delete folders. TfrmScriptWizard is the
// non-modal "Script Manager".
#pragma once

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QTreeWidget>

#include <map>

#include "common/AncCommon.h"
#include "tools/script/ScriptTypes.h"

class TScriptWizardForm : public TAncCommonForm {
 public:
  enum TFocus { fcNone, fcTree, fcList };
  TScriptWizardForm(TStorageScriptEngine& engine, QWidget* owner = nullptr);

  TStorageScriptEngine& Engine() const { return FEngine; }
  TFolder& RootFolder() const { return *FRoot; }
  QTreeWidget* Tree() const { return FTree; }
  QTreeWidget* List() const { return FList; }
  QAction* Action(const char* name) const;
  // Which of the two views commands work on (the one that has or last had the focus).
  void SetFocusOn(TFocus focus);
  TFocus Focus() const { return FFocus; }

  void Fill();
  void FillList();
  TFolder* SelectedFolder() const;
  std::int32_t SelectedProject() const;  // 0 without one
  void LocateProject(std::int32_t id);
  virtual void UpdateActions();

  // ---- commands ----
  void NewCmd();
  void EditCmd();
  void DeleteCmd();
  void NewSubFolderCmd();
  void TypeLibCmd();
  void UnitsCmd();
  void RunCmd();
  void CopyCmd();
  void ExportToFile(const std::string& fileName);
  void ImportFromFile(const std::string& fileName);
  // The project's row goes to another folder (dragging a row onto a folder node).
  void MoveProject(std::int32_t id, TFolder& target);
  // A folder goes below another (dragging a folder node); false when that is not allowed.
  bool MoveFolder(TFolder& folder, TFolder& target);
  // Runs the project's Main; the failure's text, empty when it ran.
  std::string RunProject(std::int32_t id);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  QAction* AddAction(const char* name, const char* caption, const char* hint,
                     void (TScriptWizardForm::*command)());
  // The projects of new rows, edited projects and runs go through here so a host's help and
  // objects reach them.
  QTreeWidgetItem* AddRow(std::int32_t id);
  QTreeWidgetItem* NodeOf(const TFolder* folder) const;
  void AddFolderNode(QTreeWidgetItem* parent, TFolder& folder);

  TStorageScriptEngine& FEngine;
  std::unique_ptr<TFolder> FRoot;
  bool FBusy = false;
  TFocus FFocus = fcNone;
  QMenu* FScriptsMenu;
  QMenu* FHelpMenu;
  QToolBar* FToolBar;
  QTreeWidget* FTree;
  QTreeWidget* FList;
  std::map<const QTreeWidgetItem*, TFolder*> FFolders;
};

class TfrmScriptWizard : public TScriptWizardForm {
 public:
  explicit TfrmScriptWizard(TStorageScriptEngine& engine, QWidget* owner = nullptr);
  // The object that owns the engine, held while the window is open.
  ComPtr<IUnknown> EngineOwner;
};

// The manager: the one open window is brought to the front, else a new one is shown.
TfrmScriptWizard* ShowManager(TStorageScriptEngine& engine);
