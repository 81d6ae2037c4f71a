// TfrmDBWizard: the window of the first-generation resource database: the folder tree, the
// modules of the selected folder, and two bottom panels (search results, folders to export);
// folder and module editing, search, export and import of packages, backup and restore, index
// rebuilding and the host's user actions on a module. TDBClientImpl is its notification sink.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/AncCommon.h"
#include "platform/com/ComObject.h"
#include "tools/database/uDBWizardTypes.h"
#include "tools/database/uFindData.h"
#include "tools/database/uTreeDataRoot.h"
#include "typelibs/DBClientSinkIntf.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataServerLib.h"

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QStatusBar;
class QVBoxLayout;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TfrmDBWizard;

namespace ufDBWizard {

// The window's sink: progress texts go to the status bar, error lines are gathered and written
// to "DBErrors.txt" beside the program, which is then opened. (The access settings dialog has a
// sink of the same name; each sits in its unit's namespace.)
class TDBClientImpl : public ComObject<TDBClientImpl, IDBClient> {
 public:
  explicit TDBClientImpl(TfrmDBWizard* window) : FWindow(window) {}
  ~TDBClientImpl() override;

  HRESULT Notify(LONG AKind, VARIANT AData) override;
  void WriteErrorFile();
  void Detach() { FWindow = nullptr; }
  const std::vector<std::string>& Errors() const { return FErrors; }

 private:
  TfrmDBWizard* FWindow;
  std::vector<std::string> FErrors;
};

}  // namespace ufDBWizard

class TfrmDBWizard : public TAncCommonForm {
 public:
  // The database may be nil: it is then taken from a server created on this computer; a database
  // handed in lives on the computer the client names. Closing the window frees it.
  TfrmDBWizard(QWidget* owner, IDBClientClient* client, KsDataServerLib::IDatabase* database);
  ~TfrmDBWizard() override;
  // The window as an MDI child of the main window's MDI area (a window of its own without one):
  // its tool bar gets top and bottom edges and it has no Close command.
  static TfrmDBWizard* CreateMDI(IDBClientClient* client, KsDataServerLib::IDatabase* database);

  // Shows the folder of the key as the tree's root (created with the host's utility folder name
  // when missing), or the whole database for an empty key. Failures raise "Database client
  // initialization error" with the step reached.
  void SetRootFolder(const std::u16string& folderKey);
  virtual void UpdateActions();

  // Opens the tree down to the module's folder and selects the module in the list.
  void RevealModule(qint32 moduleId);
  void RevealFolder(qint32 folderId);
  // The selected tree node's folder id, or nothing.
  std::optional<qint32> SelectedFolder() const;
  // The selected module's id, or -1.
  qint32 SelectedModule() const;
  KsDataServerLib::IDatabase* Database() const { return FDatabase.Get(); }
  bool Busy() const { return FBusy; }

  // The commands.
  void ChildFolder();
  void CreateItem();
  void EditItem();
  void DeleteItem();
  void DeleteRecursive();
  void ImportFiles();
  void BackupDatabase();
  void RestoreDatabase();
  void Find();
  void GoToFound();
  void ToggleSearchPanel();
  void ToggleExportPanel();
  void AddToExportList();
  void DeleteFromExportList();
  void PerformExport();
  void PerformImport();
  void DatabaseAccess();
  void RebuildIndexes();
  void Refresh();
  void CloseWindow();
  void RunUserAction(qint32 actionId);
  // Dragging a folder node onto another node, and the selected module onto a node.
  void DropFolder(QTreeWidgetItem* source, QTreeWidgetItem* target);
  void DropModule(QTreeWidgetItem* target);

  QToolBar* tbMain;
  QTreeWidget* tvFolders;
  QTreeWidget* lvModules;
  QTreeWidget* lvSearch;
  QTreeWidget* lvExport;
  QLabel* sbStatus[3];
  QMenu* miUserActions;
  QStatusBar* sbMain;
  QAction *actCreate, *actChildFolder, *actEdit, *actDel, *actDeleteRecursive, *actImport,
      *actBackup, *actRestore, *actFind, *actGoToFound, *actSearchPanel, *actExportPanel,
      *actAddToExport, *actDeleteFromExport, *actPerformExport, *actPerformImport,
      *actDatabaseAccess, *actRebuildIndexes, *actRefresh, *actClose, *actEditUserActions;

 protected:
  // The file dialogs; a test drives them as modal dialogs named "OD" and "SD".
  QStringList ChooseFiles(const std::u16string& title, const QString& filter, bool several);
  // Hands the file's stream to the database (restore, import), then reloads the tree.
  void LoadFile(const QString& file, HRESULT (KsDataServerLib::IDatabase::*load)(IUnknown*));
  ComPtr<KsDataServerLib::IDatabaseSettings> Settings() const;
  // The database's folder on its server, as the whole database's node shows it.
  std::u16string DatabaseFolder() const;
  // Empties the lists of folders and modules of the database open before a switch or a restore.
  void ForgetTheFormerDatabase();
  QString ChooseSaveFile(const std::u16string& title, const QString& filter, const QString& suffix,
                         const QString& proposed);
  void SetStatus(const QString& text);
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

  QVBoxLayout* FLayout;

 private:
  friend class ufDBWizard::TDBClientImpl;
  class TBusy;

  void CreateCommands();
  void CreateLayout();
  void LoadChildren(QTreeWidgetItem* node);
  void FillModuleList(qint32 selectId);
  void AddModuleItem(const OleVariant& row, qint32 selectId);
  void SetModuleItem(QTreeWidgetItem& item, KsDataServerLib::IDataModule& module);
  ComPtr<KsDataServerLib::IDataFolder> FolderOf(qint32 id) const;
  ComPtr<KsDataServerLib::IDataFolder> SelectedFolderObject() const;
  std::vector<qint32> FolderPath(KsDataServerLib::IDataFolder& folder) const;
  void ShowPanel(QWidget* panel, QAction* action, bool show);
  void BuildUserActions();
  void ConnectSink();
  void DisconnectSink();
  void WriteErrorFile();
  // Runs a command; its failure is shown, and the window is usable again.
  void Guarded(const std::function<void()>& command);
  // Asks for a folder name and saves a new folder under `parent` (shown as `parentNode`).
  void NewFolder(const std::u16string& caption, KsDataServerLib::IDataFolder& parent,
                 QTreeWidgetItem* parentNode);
  // The export list's folders with the folders above each.
  std::vector<TExportEntry> ExportEntries() const;
  // Deletes the selected folder by `remove`, with its node and the export list's entries of it
  // and below it.
  void DeleteSelectedFolder(const std::function<void()>& remove);
  // After the access settings changed: opens the database they name now, the computer of its
  // server (the client's DBServerHost) and its folder, or raises with the shown one open again.
  // True when another database is open.
  bool OpenChosenDatabase(KsDataServerLib::IDatabaseSettings& shownSettings,
                          const std::u16string& shownFolder);
  // The window shows the database of the server on `host` from now on.
  void UseDatabase(ComPtr<KsDataServerLib::IKsDataServerObject> server,
                   ComPtr<KsDataServerLib::IDatabase> database, const std::u16string& host);
  void SelectNewChild(QTreeWidgetItem* parent, qint32 id);
  QTreeWidgetItem* AddFolderNode(QTreeWidgetItem* parent, qint32 id, const QString& name);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void SaveTreeSize();

  ComPtr<IDBClientClient> FClient;
  ComPtr<KsDataServerLib::IKsDataServerObject> FServer;
  ComPtr<KsDataServerLib::IDatabase> FDatabase;
  std::u16string FServerHost;  // the computer of the database's server, empty for this one
  ComPtr<ufDBWizard::TDBClientImpl> FSink;
  std::u16string FRootKey;
  qint32 FRootId = 0;
  bool FBusy = false;
  bool FSuppress = false;
  TFindData FFindData;
  TDataRoot FDataRoot;
  QSplitter* FMainSplitter;
  QSplitter* FBottomSplitter;
  QTimer* FTreeSizeTimer;
};
