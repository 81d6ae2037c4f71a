// TDBWizardCommands2: what the database window's commands do to the resource database and to
// the host, without the window. The window asks the user and shows the results; these take
// folder and module ids and names, hand back the rows to show, and raise with the server's
// message when the server fails, so that every command can be run and tested without a window.
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <string>
#include <vector>

#include "platform/com/Variant.h"
#include "tools/database/uDBWizardTypes.h"
#include "typelibs/ArborLib.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataStorageLib.h"
#include "typelibs/KsScriptEngineIntf.h"

// A folder as the tree and the drive-folder panel show it.
struct TDBFolderRow {
  qint32 Id = 0;
  std::u16string Name;
  int Image = 0;
  std::u16string Modified{};  // the drive-folder panel's second column only
};

// A module as the module list and the found list show it. A found module that cannot be shown
// carries the failure's text as its name and no image (-1).
struct TDBModuleRow {
  qint32 Id = 0;
  std::u16string Name;
  qint64 Size = 0;
  std::u16string Created{};
  std::u16string Modified{};
  int Image = -1;
};

// What the commands show of a folder: the folder dialog's key and date, its names.
struct TDBFolderCard {
  std::u16string Key;
  std::u16string Name;
  std::u16string FullName;
  std::u16string Modified;
};

// What deleting a module asks about: its name and the folder it lies in.
struct TDBModuleCard {
  std::u16string Name;
  qint32 FolderId = 0;
};

// A command the host offers: a user action or an action on folders.
struct TDBHostCommand {
  qint32 Id = 0;
  std::u16string Name;
};

// What adding a folder to the export list does, and the item it appends.
struct TDBExportAdding {
  TExportChange Change;
  qint32 Id = 0;  // 0 for the whole database
  std::u16string FullName;
};

// One package to write: the ids of the folders it holds and its file (or proposed name).
struct TDBPackage {
  ComPtr<IVBCollection> FolderIds;
  std::u16string File;
};

// A user action's script, ready to run on a module.
struct TDBUserScript {
  ComPtr<IKsScriptEngine> Engine;
  LONG ScriptId = 0;
  void Run(qint32 moduleId) const;
};

// The progress of a long loading, line by line (a progress window's items).
class TDBLoadProgress {
 public:
  virtual ~TDBLoadProgress() = default;
  virtual void Start(int line, int range) = 0;
  virtual void Step(int line) = 0;
};

// The name pattern of a drive-folder search: mode 0 any name, 1 begins with, 2 ends with, others
// contains the text.
std::u16string DriveFolderPattern(int mode, const std::u16string& text);
// The rows of drive folders as SearchFolders and a grouped search hand them out.
std::vector<TDBFolderRow> DriveFolderRows(const std::vector<OleVariant>& folders);
// The rows of a search's results (an IVBCollection); an element that cannot be shown still
// gives its row.
std::vector<TDBModuleRow> FoundModuleRows(IDispatch* results);

class TDBWizardCommands2 {
 public:
  // `database` may be nil: the default database of a server made on first use is taken then.
  // `client2` is the host (nil only in tests), `client3` may be nil.
  TDBWizardCommands2(IDatabase* database, IDBClientClient3* client3, IDBClientClient2* client2);

  IDatabase& Database();
  IDBClientClient2* Client2() const { return FClient2.Get(); }
  IDBClientClient3* Client3() const { return FClient3.Get(); }

  // ---- the tree and the module list
  // Opens the root: the folder of the key (made with the host's utility folder name and key when
  // there is none), or the whole database for an empty key. `step` follows the text number of
  // the step under way, for the caller's failure message.
  TDBFolderRow OpenRoot(const std::u16string& key, int& step);
  const std::u16string& RootKey() const { return FRootKey; }
  qint32 RootFolderId() const { return FRootFolderId; }
  std::vector<TDBFolderRow> ChildFolderRows(qint32 folderId);
  std::vector<TDBModuleRow> ModuleRows(qint32 folderId);
  static TDBModuleRow ModuleRow(IDataModule& module);
  // The ids of the tree's nodes from below the root down to the folder; empty for the root.
  std::vector<qint32> TreePath(qint32 folderId);
  qint32 FolderOfModule(qint32 moduleId);

  // ---- folders and modules
  TDBFolderCard FolderCard(qint32 folderId);
  std::optional<qint32> ParentFolderId(qint32 folderId);
  // A new folder of that name, saved; its id.
  qint32 NewFolder(qint32 parentId, const std::u16string& name);
  void RenameFolder(qint32 folderId, const std::u16string& name);
  void DeleteFolder(qint32 folderId);
  // Every module of the folder, then each child folder in the same way, then the folder.
  void DeleteFolderTree(qint32 folderId);
  void MoveFolder(qint32 folderId, qint32 targetId);
  // A new module of the folder, not saved.
  ComPtr<IDataModule> NewModule(qint32 folderId);
  // The module with its data; data that does not match the stored CRC raises "CRC".
  ComPtr<IDataModule> ModuleToEdit(qint32 moduleId);
  TDBModuleCard ModuleCard(qint32 moduleId);
  void DeleteModule(qint32 moduleId);
  void DeleteFolderModules(qint32 folderId);
  // The folder report down to `depth` levels, written to the file beside and renamed, so that a
  // failed write leaves an older file as it was.
  void SaveFolderReport(qint32 folderId, int depth, const QString& file);

  // ---- the host's commands and storage
  // The host's user actions; none without a list.
  std::vector<TDBHostCommand> UserActions();
  // Raises "User Action %d does not exist" for an action not in the list; nothing without a host.
  std::optional<TDBUserScript> UserActionScript(qint32 actionId);
  void EditUserActions();
  bool OffersFolderActions() const { return FClient4 != nullptr; }
  // The host's actions on folders; none when it gives none.
  std::vector<TDBHostCommand> FolderActions();
  // Performs the first action of that id on the folder; nothing when there is none.
  void PerformFolderAction(qint32 actionId, qint32 folderId);
  void AskHostToClose();
  // The tree width kept in the host's tree storage.
  std::optional<int> StoredTreeWidth();
  void StoreTreeWidth(int width);

  // ---- searches and the export list
  // The drive folders below the folder by the dates and the name pattern.
  std::vector<TDBFolderRow> SearchDriveFolders(qint32 folderId, DATE from, DATE to,
                                               const std::u16string& pattern);
  // Adding the folder to the list of the folders listed, by the list's rule.
  TDBExportAdding AddingToExportList(const std::vector<qint32>& listed, qint32 folderId);
  // The folders of a list (the export list, the found drive folders) that a deletion of the
  // folder takes along (ascending indexes).
  std::vector<int> ExportEntriesWithin(const std::vector<qint32>& listed, qint32 folderId);
  // The package of the listed folders, with its proposed file name ("" for none).
  TDBPackage ExportListPackage(const std::vector<qint32>& listed);
  // One package per child folder, in the target folder under the child's safe name; the
  // export gives each its own file as it writes them (`TPackageNames`).
  std::vector<TDBPackage> ChildPackages(qint32 folderId, const QString& targetFolder);

  // ---- comparisons and result lists
  std::vector<TModulePair> FolderPairsByName(qint32 firstId, qint32 secondId);
  // The profile parameter names both folders have, in the first one's order.
  std::vector<std::u16string> SharedProfileNames(qint32 firstId, qint32 secondId);
  // Pairs by the values of the named profile parameters; `progress` (may be nil) counts the
  // modules loaded on line 0 for the first folder and line 1 for the second.
  std::vector<TModulePair> FolderPairsByProfile(qint32 firstId, qint32 secondId,
                                                const std::vector<std::u16string>& names,
                                                TDBLoadProgress* progress);
  // Entries [text, id] of the folder's modules.
  std::vector<OleVariant> FolderListEntries(qint32 folderId);
  // Entries [text, id] (and the size) of the modules.
  std::vector<OleVariant> FoundListEntries(const std::vector<qint32>& moduleIds, bool withSize);

  // ---- the database's settings
  // Opens the database the settings name now; `shownFile` is the one that was open before they
  // were changed. When a new database cannot be opened, the settings name `shownFile` again and
  // it is opened again, so that the settings keep (for the next start too) the database the
  // window shows, and the failure is raised. Otherwise the settings are kept; true when another
  // database is open now.
  bool ReopenDatabase(const std::u16string& shownFile);
  std::u16string DatabaseFile();
  std::u16string HostAlias();
  // Where a backup is proposed: the backup folder, made when missing.
  QString BackupStartFolder();
  // Where a restore starts: the backup folder, or its nearest existing parent.
  QString RestoreStartFolder();

 private:
  ComPtr<IDataFolder> Folder(qint32 id);
  // The listed folders with the folders above each.
  std::vector<TExportEntry> ExportEntries(const std::vector<qint32>& listed);
  ComPtr<IArborData> HostStorage();
  ComPtr<IUserTests> HostUserTests(bool required);
  std::vector<TCmpModule> CmpModules(qint32 folderId);
  std::u16string SettingsText(HRESULT (IDatabaseSettings::*getter)(BSTR*));

  ComPtr<IKsDataServerObject2> FServer;
  ComPtr<IDatabase> FDatabase;
  ComPtr<IDBClientClient2> FClient2;
  ComPtr<IDBClientClient3> FClient3;
  ComPtr<IDBClientClient4> FClient4;
  std::u16string FRootKey;
  qint32 FRootFolderId = 0;
};
