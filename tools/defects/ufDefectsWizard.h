// TfrmDefectsWizardNew: the defect table editor. One window shows one defect list as a table
// with a check box per row; it creates, opens, saves, extends, converts, exports and prints
// lists, adds, edits and deletes records, marks rows, packs, joins, inflates and selects close
// defects, and runs the commands its host defines. It holds the host's IDefectEditClient for
// its life and owns the list object it shows.
#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/AncCommonW.h"
#include "tools/defects/uDefEditActions.h"
#include "tools/defects/uDefEditModel.h"
#include "typelibs/DefEditIntf.h"

class QAction;
class QLabel;
class QMenu;
class QStackedWidget;
class QStatusBar;
class QToolBar;
class QToolButton;
class QTreeView;
class TDefInflateData;
class TDefJoinData;
class TElidedPanel;

class TfrmDefectsWizardNew : public TAncCommonWForm {
 public:
  // Reads the host's capabilities once; a failing client call raises.
  explicit TfrmDefectsWizardNew(IDefectEditClient* client, QWidget* parent = nullptr);
  ~TfrmDefectsWizardNew() override;

  // --- what the editor object calls
  void SetViewMode(int mode);
  // Loads a ".lba" or ".chs" file; the shown list changes only once the file was read whole.
  void LoadFile(const std::string& fileName);
  // A host's request to open a file: asks to save a changed list first; while the window is
  // locked (a test may be writing the file) the file is loaded when the lock ends.
  void OpenFile(const std::string& fileName);
  // A host's request to show a list that was never saved: a copy of it is shown as changed,
  // its first save asking for a file with `proposedName` proposed. Asks and waits as OpenFile.
  void OpenList(IKsDefectList* list, const std::string& proposedName);
  // Asks whether to save a changed list. False when the user cancelled; true when the list was
  // saved, never changed or is not to be saved: then it goes unasked until it changes again.
  bool CheckSave();
  void ShowList(IKsDefectList* list);
  void Lock();
  void Unlock();
  void BeginRun();
  void EndRun();
  void SetReadOnly(bool readOnly);
  bool ReadOnly() const { return FReadOnly; }

  // --- state, for the editor object and tests
  int ViewMode() const { return FViewMode; }
  bool Modified() const { return FModified; }
  // The file the list was last read from or written to; empty for a list never saved.
  const std::string& FileName() const { return FFileName; }
  IKsDefectList* ListObject() const { return FListObject.Get(); }
  TDefectsTableModel& TableModel() { return *FTableModel; }
  QTreeView& Table() { return *FvtvForm; }
  std::int64_t TotalSize() const { return FCount.Sectors; }

  // --- commands
  void New();
  void Open();
  // False when the user cancelled the file dialog (nothing was saved).
  bool Save();
  void SaveAs();
  void Export();
  void Print();
  void AddList();
  void ConvertToCHS();
  void Add();
  void Edit();
  void Del();
  void CloseEditor();
  void ToggleSelection();
  void SelectAll();
  void DeselectAll();
  void InvertSelection();
  void SelectHeads();
  void Select();
  void PackList();
  void JoinSelected();
  void Inflate();
  void SelectClose();
  void Break();
  // The table's lines of plain text, as export and printing write them, then the list's note of
  // unsearched sectors when it has one.
  std::vector<std::u16string> TextLines() const;
  // The list's note of sectors it holds that a test never searched (TDefectList::UnsearchedNote);
  // empty without a list.
  std::u16string UnsearchedNote() const;
  // Runs the host action with that command tag.
  void RunAction(QAction* command);

 protected:
  // The Close command: the host closes the editor.
  virtual void DoClose();
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void BuildWindow();
  // Runs a command; its failure is shown in an error box and the window stays as far as it got.
  void Guarded(const std::function<void()>& command);

  ComPtr<IKsProfileItem> Profile() const;
  std::string DefectsFolder(bool create) const;
  // Makes the list object current (nullptr: none) and shows it in the view mode.
  void TakeList(ComPtr<IKsDefectList> list, int viewMode);
  // Rebuilds the rows from the list as it now is, and shows its note of unsearched sectors.
  void FillTree(std::int64_t focusId);
  // Shows the list's note of unsearched sectors above the rows, or hides it when there is none.
  void ShowUnsearchedNote();
  // FillTree after a host had the list; rows of items still there keep their marks.
  void RefillKeepingMarks(std::int64_t focusId);
  void SelectRow(int row);
  void Recount();
  void UpdateActions();
  void UpdateStatus();
  std::vector<int> SelectedRows() const;
  int FirstSelectedRow() const;
  bool RowsShown() const { return FModel != nullptr && FViewMode != 0; }
  void SetModified(bool modified);
  void AddCHS();
  void DeleteRows(const std::vector<int>& rows);
  void ApplyCheckToSelection(int row, bool checked);
  void DefineActions();
  void ClearHostActionMenus();
  TDefInflateData& InflateRules();
  TDefJoinData& JoinRules();
  // The file of the save dialog, or "" when cancelled.
  std::string AskSaveName(const std::u16string& title, bool chs, const std::string& proposed);
  // Writes the list; only a list written there takes the name.
  // False when the user declined to write characters the file cannot keep: nothing is written.
  bool SaveTo(const std::string& fileName);
  // Tells a host that keeps a log that the list was written to the file, and in which form.
  void TellSaved(const std::string& fileName, TDefectFileForm form) const;
  // The saved name, else the one proposed for a list never saved.
  const std::string& ListName() const { return FFileName.empty() ? FProposedName : FFileName; }
  // Shows the list object itself (the editor owns it from now on).
  void ShowListObject(ComPtr<IKsDefectList> list, bool modified);
  // The drive's last LBA when the host knows the drive, else -1.
  std::int64_t LastLBA() const;
  // Removes the rows of an LBA list that no drive (or not the host's) can hold; returns how
  // many went. A list file's loss is reported to the user.
  int DropImpossibleRows(TDefectList& list) const;
  void ReportDroppedRows(int dropped, const std::string& fileName) const;

  ComPtr<IDefectEditClient> FClient;
  bool FUtilityDefectEdit = false;
  bool FTrackDefectsSupport = false;
  bool FCHSSupported = false;
  bool FByteFromIndexSupported = false;

  ComPtr<IKsDefectList> FListObject;
  TDefectList* FModel = nullptr;
  int FViewMode = vmNone;
  std::string FFileName;
  std::string FProposedName;
  // What a host asked to open while locked: a file, or a list never saved (FPendingFile then
  // is the name proposed for it).
  std::string FPendingFile;
  ComPtr<IKsDefectList> FPendingList;
  bool FModified = false;
  // The user answered No to saving the list as it now is.
  bool FSaveDeclined = false;
  bool FRunning = false;
  bool FLocked = false;
  bool FReadOnly = false;
  bool FHexView = false;
  TDefectCount FCount;
  QString FLoadedVersion;

  ComPtr<IVBCollection> FHostActions;
  QPointer<QAction> FLastAction;
  TActionThread* FActionThread = nullptr;
  std::unique_ptr<TDefInflateData> FInflateRules;
  std::unique_ptr<TDefJoinData> FJoinRules;
  std::int64_t FSelFromLBA = 0;
  std::int64_t FSelToLBA = 0;
  std::int32_t FSelFromCyl = 0;
  std::int32_t FSelToCyl = 0;

  TDefectsTableModel* FTableModel = nullptr;
  QToolBar* FtbForm = nullptr;
  QToolButton* FbtAction = nullptr;
  QMenu* FpmActMenu = nullptr;
  QMenu* FpmForm = nullptr;
  QStackedWidget* FpcForm = nullptr;
  QWidget* FtsNone = nullptr;
  QWidget* FtsList = nullptr;
  QLabel* FlbUnsearched = nullptr;  // above the table
  QTreeView* FvtvForm = nullptr;
  QStatusBar* FsbForm = nullptr;
  QLabel* FPanels[4] = {};
  TElidedPanel* FFilePanel = nullptr;  // panel 4: the list's file
  QObject* FalForm = nullptr;
  QObject* FalUtility = nullptr;
  QAction* FmiViewDecimal = nullptr;
  QAction* FmiViewHex = nullptr;

  QAction* actNew = nullptr;
  QAction* actOpen = nullptr;
  QAction* actSave = nullptr;
  QAction* actSaveAs = nullptr;
  QAction* actExport = nullptr;
  QAction* actPrint = nullptr;
  QAction* actAddList = nullptr;
  QAction* actConvertToCHS = nullptr;
  QAction* actAdd = nullptr;
  QAction* actEdit = nullptr;
  QAction* actDel = nullptr;
  QAction* actClose = nullptr;
  QAction* actStop = nullptr;
  QAction* actSelUnsel = nullptr;
  QAction* actSelAll = nullptr;
  QAction* actUnselAll = nullptr;
  QAction* actSelInvert = nullptr;
  QAction* actSelHeads = nullptr;
  QAction* actSelect = nullptr;
  QAction* actLBAPack = nullptr;
  QAction* actJoinSelected = nullptr;
  QAction* actInflateDefects = nullptr;
  QAction* actSelectClose = nullptr;
};
