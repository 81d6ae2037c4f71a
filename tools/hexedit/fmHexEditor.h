// TframeHexEditor: the hex editor frame that every binary-data window embeds. It owns the grid
// heMain, a status line of four panels, the actions and popup menus of the hex-editor commands
// and a structure-template panel with the structure viewer. A host hands in the shared binary
// clipboard, a view settings record and a settings store, and reads and writes the data through
// the operations below. Main thread only.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <array>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ssFSMemory.h"
#include "common/ssGrep.h"
#include "common/uHexEditSettingsTypes.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"
#include "tools/hexedit/uHEPlugins.h"
#include "tools/hexedit/uHESearch.h"
#include "tools/hexedit/uHexChangeMarks.h"
#include "tools/hexedit/uHexDataOps.h"
#include "tools/hexedit/uHexFrameOps.h"
#include "tools/hexedit/uHexProgress.h"
#include "tools/hexedit/ufPasteAsText.h"

class QAction;
class QComboBox;
class QFileSystemWatcher;
class QMenu;
class QSplitter;
class QTimer;
class QToolButton;
class TClipboardClient;
class TClipboardExt;
class THexEditor;
class THexStatusBar;
class TTypeDef;
class TTypeLib;
class TframeData;
class TfrmHEBitView;
struct IPrefstoreObject;

// The settings of "Copy as text": the text mode and the dump's layout.
struct THECopyAsTextData {
  BYTE Mode = 1;  // 0 text, 1 binary data
  THexEditSetupExt Setup;
};

class TframeHexEditor : public QFrame {
 public:
  // Panels of the status line, as bits of SetStatusPanels.
  static constexpr int kPanelOffset = 1, kPanelMode = 2, kPanelValues = 4, kPanelName = 8;

  explicit TframeHexEditor(QWidget* parent = nullptr);
  ~TframeHexEditor() override;

  THexEditor* heMain() const noexcept { return FGrid; }

  // --- Data ---------------------------------------------------------------------------------
  void SetDataBuffer(const void* data, std::int64_t size);
  void SetDataVariant(const OleVariant& data);
  OleVariant GetDataVariant();
  // Copies count bytes from offset (cut at the end of the data); returns the count copied.
  std::int64_t ReadData(void* buffer, std::int64_t count, std::int64_t offset);
  // The file replaces the data and marks it modified; while the size cannot change, only a file
  // of the data's size is taken (another raises and changes nothing). A file that cannot be
  // opened for reading raises why. Read-only: nothing.
  void LoadFile(const std::u16string& fileName);
  bool IsModified() const;
  void SetModified(bool value);
  bool GetNoSizeChange() const;
  void SetNoSizeChange(bool value);
  void SetReadOnly(bool value);
  bool ReadOnly() const noexcept { return FReadOnly; }
  std::int64_t GetSelStart() const;
  // The document name shown in the name panel and as the caption of the progress window; a
  // loaded file names the document.
  void SetDocumentName(const std::u16string& name);
  const std::u16string& DocumentName() const noexcept { return FDocumentName; }

  // --- Status line --------------------------------------------------------------------------
  void SetStatusPanels(int panels);
  // The widths of the status line's panels (80, 50, 320 and 200 at first); a host may add its
  // own panels after the frame's four.
  void SetStatusPanelWidths(const std::vector<int>& widths);
  // A panel's text where the frame puts none of its own.
  void SetPanelText(int panel, const QString& text);
  QString PanelText(int panel) const;
  QMenu* FrameMenu() const noexcept { return pmFrame; }
  void UpdateStatus();
  void heMainStateChanged();
  const THexStatusTexts& StatusTexts() const noexcept { return FStatus; }
  bool HexOffsets() const noexcept { return FHexOffsets; }
  bool BigEndian() const noexcept { return FBigEndian; }
  // The four texts after every status refresh: offset, mode, name, values.
  std::function<void(const std::u16string& offset, const std::u16string& mode,
                     const std::u16string& name, const std::u16string& values)>
      OnStatusText;

  // --- Host links ---------------------------------------------------------------------------
  void AttachClipboard(TClipboardExt* clipboard);
  void DetachClipboard();
  TClipboardExt* Clipboard() const noexcept { return FClipboard; }
  // Checks the record and applies it to the grid; a record with a value the grid cannot take
  // (bytes per row or column of 0, say) raises and changes nothing.
  void ApplySettings(const THexEditSettings& settings);
  const THexEditSettings& Settings() const noexcept { return FSettings; }
  const THECopyAsTextData& CopyAsText() const noexcept { return FCopyAsText; }
  // The host's settings store for the template layout, or none.
  ComPtr<IPrefstoreObject> SettingsStore;
  // The progress windows of loads and saves and of the long operations (the progress server's
  // at first); none shows nothing.
  THexProgressFactory ProgressFactory;
  THexOperationFactory OperationFactory;

  // --- Templates ----------------------------------------------------------------------------
  // Opens a library (raising ETypeLibError and changing nothing when it cannot be read).
  void OpenTemplate(const std::string& fileName);
  void CloseTemplate();
  TTypeLib* TypeLibrary() const noexcept { return FLibrary.get(); }
  // Chooses a type of the list (-1: none) and refreshes the viewer.
  void SelectType(int index);
  TTypeDef* SelectedType() const noexcept { return FType; }
  // The viewer shows the data with the chosen type; a decode error is raised.
  void RefreshTemplate();
  void ClearTemplate();
  void ReloadTemplate();
  void LoadTemplateLayout(IPrefstoreObject* settings);
  TframeData* frameData() const noexcept { return FViewer; }
  // The template buffer holds the data up to this size; a type laid over larger data sees its
  // start.
  static constexpr std::int64_t kTemplateBytes = 16 << 20;

  // --- Commands -----------------------------------------------------------------------------
  QAction* Action(const char* name) const;
  void actSaveExecute();
  void Copy();
  void Paste();
  void PasteAsText();
  void SetMarker(int index);
  void GoMarker(int index);
  void NextChanged(bool forward);
  void GotoValue();
  void GotoBack();
  std::size_t GoBackCount() const noexcept { return FGoBack.size(); }
  bool CompareMode() const noexcept { return FCompareMode; }

  // --- Search -------------------------------------------------------------------------------
  // Find: the selection (up to kMaxSelectionPattern bytes) becomes the pattern, the search
  // dialog runs and, on OK, FindNext.
  void Find();
  // The next match selected, or "Data not found".
  void FindNext();
  // The match the search record finds from the selection; raises with the engine's message for
  // a grep expression it cannot compile.
  THexMatch FindMatch();
  THESearchData& SearchData() noexcept { return FSearch; }
  // The grep store, made on first use over GrepStoreFile.
  TGrepStore& GrepStore();
  // The grep store's file; set from the registry when the frame is made.
  std::string GrepStoreFile;
  static constexpr std::int64_t kMaxSelectionPattern = 64 << 10;
  // The frame as the search dialog embeds it: no status line, no search, marker or plug-in
  // commands, and insert mode allowed.
  void SetSampleMode();

  // --- Plug-ins -----------------------------------------------------------------------------
  // The frame's own manager until a host hands in one of its own, which it keeps owning.
  THEPluginManager& PluginManager() const noexcept { return *FPlugins; }
  void SetPluginManager(THEPluginManager* manager);
  // The host's hardware platform for the plug-in builds ("" for none).
  std::string Platform;
  // The plug-in action run last (none after the menus were rebuilt); hosts run it again.
  QAction* LastPluginAction = nullptr;
  // The category names a host collects.
  std::vector<std::string> PluginCategories;
  // Load one category, or several, and build flat menus of their plug-ins.
  void LoadCategoryPlugins(const std::string& category, const OleVariant& context);
  void SetPluginCategories(const std::vector<std::string>& names, const OleVariant& context);
  // Builds the menus from the manager's category tree by its menu mode.
  void RebuildPluginMenu();
  void ClearPluginMenus();
  void LoadPluginSelection(const std::u16string& section, IPrefstoreObject& settings);
  void SavePluginSelection(const std::u16string& section, IPrefstoreObject& settings);
  // The categories dialog, then the menus anew.
  void actSelectPluginsExecute();
  // Runs the plug-in of a plug-in action on the data.
  void RunPlugin(QAction* action);
  QMenu* PluginsPopup() const noexcept { return pmPlugins; }
  QMenu* PluginsMenu() const noexcept { return miPlugins; }
  // The largest block a plug-in can be handed: its size travels as a 32-bit count.
  static constexpr std::int64_t kMaxPluginData = INT32_MAX;

  // --- Bit view -----------------------------------------------------------------------------
  // Opens the bit view window on the selection, or shows the open one on it.
  void ShowBitView();
  TfrmHEBitView* BitView() const noexcept;

  // --- Data operations ----------------------------------------------------------------------
  // Each runs its dialog on the frame's record for it and then works on the grid.
  void Fill();
  void AddIns();
  void IntBits();
  void CompareWithClipboard();
  // Compares the data from the selection start with the caller's bytes, without dialog or
  // message; returns the count of highlighted units.
  std::int64_t CompareWithBuffer(const THECompareData& compare, const void* data,
                                 std::int64_t size);
  void CancelCompareMode();
  void CopyAsTextCommand();
  void CopyAsGrep();
  void CopyAsNumber(bool hex);
  void PasteCustomData();
  void GotoOffset();
  THEFillData& FillData() noexcept { return FFill; }
  THEAddInsData& AddInsData() noexcept { return FAddIns; }
  THECompareData& CompareData() noexcept { return FCompare; }
  THEGotoData& GotoData() noexcept { return FGoto; }

 protected:
  // The file choices of the commands; a test replaces them. Empty: cancelled.
  virtual std::u16string ChooseOpenFile();
  virtual std::u16string ChooseSaveFile();
  virtual std::u16string ChooseTemplateFile();

 private:
  class TCopyScope;
  struct TGoItem {
    std::int64_t Offset, Length;
  };

  void CreateActions();
  void CreateMenus();
  void CreateTemplatePanel();
  void ApplyEnabling();
  void StatusPanelClicked(int panel);
  QString StatusPanelHint(int panel) const;
  void StatusCopy(int size);
  bool DecidePasteMode(BYTE& mode);
  void PasteBytes(const std::vector<BYTE>& bytes);
  bool OnGridProgress(const std::string& name, int phase, std::int64_t value);
  void FillTypeCombo();
  void TemplateFolderChanged();
  void SaveTemplateColumns();
  void SaveTemplateWidth();
  void Guarded(const std::function<void()>& command);
  void Select(std::int64_t from, std::int64_t to);
  QAction* NewPluginAction(THEPluginUnit& unit, const QString& hint);
  // The node's plug-ins into the menu, a separator where the category changes.
  void AddPluginItems(QMenu& menu, const THEPluginNode& node);
  void AddHierarchy(QMenu& menu, const THEPluginNode& node);
  void AddTwoLevel(QMenu& menu, const THEPluginNode& node);
  void ShowPluginMenus();
  // The selected bytes for a text copy; a selection too large for one raises.
  std::vector<BYTE> SelectedBytesForText();
  std::unique_ptr<THexOperationView> StartOperation(const std::u16string& caption,
                                                    const std::vector<std::u16string>& messages,
                                                    std::int64_t total, bool canBreak);

  THexEditor* FGrid;
  THexStatusBar* sbFrame;
  QSplitter* spTemplate;
  QWidget* pnTemplate;
  QComboBox* cbType;
  TframeData* FViewer;
  QMenu* pmFrame;
  QMenu* pmPlugins;
  QMenu* miPlugins;
  QMenu* pmStatus;
  QFileSystemWatcher* fmTempl;
  QTimer* tmTemplChange;
  QTimer* tmResize;
  std::map<std::string, QAction*> FActions;
  // Commands whose work is done elsewhere and not offered yet: they stay hidden.
  std::vector<QAction*> FNotOffered;

  THexEditSettings FSettings;
  THECopyAsTextData FCopyAsText;
  TPasteAsTextData FPasteAsText;
  BYTE FPasteMode = 0;
  int FStatusPanels = 0;
  bool FHexOffsets = false;
  bool FBigEndian = false;
  bool FReadOnly = false;
  bool FCompareMode = false;
  bool FReadOnlyBeforeCompare = false;
  TChangeMarks FSavedMarks;
  THEFillData FFill;
  THEAddInsData FAddIns;
  THECompareData FCompare;
  THEGotoData FGoto;
  THESearchData FSearch;
  TSGrep FGrep;
  bool FGrepChanged = true;  // the expression must be handed to the engine again
  std::unique_ptr<TGrepStore> FGrepStore;
  QPointer<TfrmHEBitView> FBitView;
  std::unique_ptr<THEPluginManager> FOwnPlugins;
  THEPluginManager* FPlugins;
  std::vector<QAction*> FPluginActions;  // the plug-in actions the menus run
  THexStatusTexts FStatus;
  std::u16string FDocumentName;
  std::vector<QString> FHostPanelTexts;
  std::vector<TGoItem> FGoBack;
  TClipboardExt* FClipboard = nullptr;
  std::unique_ptr<TClipboardClient> FClipboardClient;
  std::unique_ptr<THexProgressView> FProgress;

  std::unique_ptr<TTypeLib> FLibrary;
  std::int64_t FLibraryAge = 0;
  int FTemplateWidth = 0;  // of the template panel, once known
  TTypeDef* FType = nullptr;
  TCustomMemory FTemplateData;
  std::vector<TTypeDef*> FComboTypes;
};
