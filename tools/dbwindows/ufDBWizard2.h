// TfrmDBWizard2: the resource database window: the folder tree on the left, the modules of the
// selected folder on the right, and three bottom panels (found modules, the export list, found
// drive folders) that can be shown or hidden. It browses and edits folders and modules,
// searches, exports, imports, backs up and restores, and pairs modules for comparison.
// What the commands do to the database and the host is TDBWizardCommands2's; the window asks
// the user and shows the results. TfrmDBMenuWizard2 is the same window as a modal module picker.
#pragma once

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/AncCommonW.h"
#include "platform/com/Variant.h"
#include "tools/database/uDBWizardTypes.h"
#include "tools/database/uFindData.h"
#include "tools/database/ufFolderSearch.h"
#include "tools/dbwindows/uDBWizardCommands2.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataStorageLib.h"

class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QToolBar;
class TKsDBClient2;
class TDataRoot;
class TResCmpDataSource;
class TfrmDBResCmp;
class TfrmDBResView;

class TfrmDBWizard2 : public TAncCommonWForm {
 public:
  // The embedded window; `client` is the client object that made it (may be nil), `client3`
  // may be nil, `client2` is required.
  TfrmDBWizard2(TKsDBClient2* client, QWidget* owner, IDatabase* database,
                IDBClientClient3* client3, IDBClientClient2* client2);
  // The window as an MDI child of the main window's MDI area (a window of its own without one).
  static TfrmDBWizard2* CreateMDI(TKsDBClient2* client, IDatabase* database,
                                  IDBClientClient3* client3, IDBClientClient2* client2);
  ~TfrmDBWizard2() override;

  // Rebuilds the tree from the folder of the key; an empty key shows the whole database.
  void SetRootFolder(const std::u16string& key);
  virtual void UpdateActions();
  // The database given, or the default one of a server made on first use.
  IDatabase& Database() { return FCommands.Database(); }

  QAction* Action(const char* name) const;
  QTreeWidget* Tree() const { return FTree; }
  QTreeWidget* List() const { return FList; }
  QTreeWidget* FoundList() const { return FFindList; }
  QTreeWidget* ExportList() const { return FExportList; }
  QTreeWidget* HDDList() const { return FHDDList; }
  bool Busy() const { return FBusy; }
  int DragLevel() const { return FDragLevel; }
  int ReportDepth() const { return FReportDepth; }

  // The selected folder's id, -1 without a selection.
  qint32 SelectedFolderId() const;
  // The current module's id, 0 without one.
  qint32 SelectedModuleId() const;
  // Opens the tree down to the folder (or the module's folder) and selects it.
  void GotoFolder(qint32 id);
  void GotoModule(qint32 id);
  void Refresh();
  // The commands work on the view (the tree or the module list) as if it had the focus.
  void FocusOn(QWidget* view);

  // Tree node commands, with what dragging a folder does.
  bool CanDropFolder(QTreeWidgetItem* source, QTreeWidgetItem* target) const;
  void MoveFolderNode(QTreeWidgetItem* source, QTreeWidgetItem* target);

  // The results of a search (an IVBCollection); grouped results are drive folders.
  void ShowFound(IDispatch* results, bool grouped);
  // Drive folders in the drive-folder panel.
  void ShowFoundFolders(const std::vector<TDBFolderRow>& folders);
  // Adds the folder to the export list by the list's rule.
  void AddFolderToExportList(qint32 id, int image);
  // The two folders chosen for comparison (id, -1 without one).
  qint32 CompareFolderId(int role) const { return FCmpFolders[role].Id; }
  // The module pairs of the two comparison folders by name, and by the chosen profile values.
  std::vector<TModulePair> FolderPairsByName();
  std::vector<TModulePair> FolderPairsByProfile(const std::vector<std::u16string>& names);
  // The profile parameter names the two comparison folders share, in the first one's order.
  std::vector<std::u16string> SharedProfileNames();
  // Entries [text, id] of the selected folder's modules, or of the found modules.
  std::vector<OleVariant> FolderListEntries();
  std::vector<OleVariant> FoundListEntries(bool withSize);

  // The result page's windows, nil when not shown.
  TfrmDBResView* ResultList() const;
  TfrmDBResCmp* Comparison() const;
  // Shows entries [text, id] in the result-list window, or a pair in the comparison window.
  void ShowResultList(const std::vector<OleVariant>& entries);
  void ShowComparison(LONG firstId, LONG secondId, std::unique_ptr<TResCmpDataSource> source);
  // Closes the result-list window when there is one, else the comparison window.
  void ExitResults();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The window runs a command: a failure is shown and the window stays as it was.
  void RunCommand(const std::function<void()>& body);

  QStackedWidget* FPages = nullptr;

 private:
  enum TPanel { pnFind, pnExport, pnHDD, kPanelCount };
  struct TCmpFolder {
    qint32 Id = -1;
    QTreeWidgetItem* Node = nullptr;
  };
  // Sets the busy flag for the life of the scope and clears it in every case.
  class TBusyScope;

  void BuildActions();
  void BuildLayout();
  void SetTexts();
  QAction* AddAction(const char* name, int text, const QKeySequence& shortcut,
                     void (TfrmDBWizard2::*command)());

  void LoadChildren(QTreeWidgetItem* node);
  QTreeWidgetItem* NewFolderNode(QTreeWidgetItem* parent, const TDBFolderRow& row);
  void FillModuleList(qint32 selectId = 0);
  QTreeWidgetItem* AddModuleItem(const TDBModuleRow& row);
  static void ShowModuleItem(QTreeWidgetItem* item, const TDBModuleRow& row);
  // The selected folder's id; raises without a selection.
  qint32 RequiredFolderId() const;
  QTreeWidgetItem* SelectedNode() const { return FTree->currentItem(); }
  bool TreeFocused() const { return FFocused == FTree; }
  void SelectNode(QTreeWidgetItem* node);
  // A tree node about to go takes the comparison marks of it and below it along; the chosen
  // folders' ids stay, so that they are marked again when the tree shows them again.
  void DetachCompareNodes(const QTreeWidgetItem* going);
  void DeleteNode(QTreeWidgetItem* node);
  // Opens the tree down to the folder and selects its node; the list is left alone.
  void OpenFolder(qint32 folderId);
  void ShowPanel(TPanel panel, bool shown);
  bool PanelShown(TPanel panel) const;
  void RestoreTreeWidth();
  void StoreTreeWidth();
  void BuildUserActions();
  void BuildFolderActions();
  // The folder dialog over the folder's key and date (the caption by its text number); true on
  // OK with the name, once `store` kept it (a failure keeps the dialog open).
  bool AskFolderName(const TDBFolderCard& shown, int caption, std::u16string& name,
                     const std::function<void(const std::u16string&)>& store);

  // ---- commands ----
  void CmdClose();
  void CmdAdd();
  void CmdAddChild();
  void CmdEdit();
  // Deletes the selected folder by `remove`, with its node and the export list's entries of it
  // and below it.
  void DeleteSelectedFolder(const std::function<void(qint32 id)>& remove);
  void CmdDelete();
  void CmdDeleteRecursive();
  void CmdRefresh();
  void CmdReport();
  void CmdUserActions();
  void CmdRunUserAction(qint32 id);
  void CmdFolderAction(qint32 id);
  void CmdViewAsList();
  void CmdFindViewAs();
  void CmdCompareSelect1();
  void CmdCompareSelect2();
  void CmdCompareFolders();
  void CmdCompareFound();
  void CmdFindGoto();
  void CmdFindPanel();
  void CmdExportAddFolder();
  void CmdExportDelFolder();
  void CmdExportPanel();
  void CmdHDDToExport();
  void CmdHDDAddAll();
  void CmdHDDGoto();
  void CmdHDDPanel();
  void CmdFind();
  void CmdHDDSearch();
  void CmdExportPerform();
  void CmdExportFolder();
  void CmdImport();
  void CmdDBConfig();
  // Empties what lists folders and modules of the database open before a switch or a restore.
  void ForgetTheFormerDatabase();
  void CmdBackup();
  void CmdRestore();
  void CmdCheckUpdates();
  void CmdCompareFoldersExt();
  // Lets the user pick one pair of the folders' modules and compares it.
  void ComparePairs(const std::vector<TModulePair>& pairs);
  void ChooseCompareFolder(int role);

  TKsDBClient2* FClient;
  TDBWizardCommands2 FCommands;
  bool FUpdating = false;
  bool FBusy = false;
  int FReportDepth = 3;
  int FDragLevel = 1;
  TCmpFolder FCmpFolders[2];
  std::unique_ptr<TDataRoot> FTreeModel;
  TFindData FFindData;
  std::u16string FSearchText;
  TFolderSearchData FFolderSearch;
  QPointer<TfrmDBResView> FResView;
  QPointer<TfrmDBResCmp> FResCmp;

  QToolBar* FToolBar = nullptr;
  QTreeWidget* FTree = nullptr;
  QTreeWidget* FList = nullptr;
  QTreeWidget* FFindList = nullptr;
  QTreeWidget* FExportList = nullptr;
  QTreeWidget* FHDDList = nullptr;
  QWidget* FPanels[kPanelCount] = {};
  QSplitter* FTreeSplitter = nullptr;
  QSplitter* FPanelSplitter = nullptr;
  QStatusBar* FStatusBar = nullptr;
  QLabel* FStatusPanels[2] = {};
  QWidget* FFocused = nullptr;
  QMenu* FFolderMenu = nullptr;
  QMenu* FToolsMenu = nullptr;
  QMenu* FSearchMenu = nullptr;
  QMenu* FViewMenu = nullptr;
  QMenu* FTreeMenu = nullptr;
  QMenu* FListMenu = nullptr;
  QMenu* FUserMenu = nullptr;
  QTimer FSelectTimer;
  QTimer FTreeWidthTimer;
};

class TfrmDBMenuWizard2 : public TfrmDBWizard2 {
 public:
  TfrmDBMenuWizard2(IDatabase* database, IDBClientClient3* client3, IDBClientClient2* client2);

  // Shows the picker at the module (or, when no module has the id, the folder) of `id`; on OK
  // the chosen module's id.
  bool SelectModule(qint32& id);
  void UpdateActions() override;

  QPushButton* OkButton() const { return FOk; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QPushButton* FOk = nullptr;
  QPushButton* FCancel = nullptr;
};
