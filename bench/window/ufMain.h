// TfrmMain: the test bench's main window, one per drive. At its first show it loads the language
// library and the options, scans the drives, picks one from the command line or by asking,
// makes sure no other instance works on it, opens it and creates the chart object. It starts and
// steers the surface test's thread (Run, Stop, Pause, Continue, Jump) and shows the drive and
// the results: the status bar, the drive passport, progress, the tabs (chart, timing map with
// its bar chart, sector view, defects editor, drive identification, S.M.A.R.T.) and the log.
// While a test thread exists it refuses to close.
#pragma once

#include <QMainWindow>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "bench/engine/TestThreads.h"
#include "bench/options/uHelpAdapter.h"
#include "bench/options/uMainSettings.h"
#include "bench/window/fmSPTIDevMenu.h"
#include "bench/window/uBenchDevices.h"
#include "bench/window/uDefects.h"
#include "bench/window/uPerfChartClient.h"
#include "bench/window/uTimingMap.h"
#include "bench/window/uWorkspace.h"
#include "platform/win32/Messages.h"
#include "typelibs/DefEditIntf.h"
#include "typelibs/KsBinaryDataIntf.h"
#include "typelibs/KsProfileIntf.h"
#include "typelibs/KsSectorViewIntf.h"
#include "typelibs/PerfChartIntf.h"
#include "typelibs/Prefstore.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QTabWidget;
class QToolButton;
class TBenchLogTask;
class TFixedMap;
class TPassportGrid;
class TTimingBarChart;
class TdmfImg;
class TframeHDDId;
class TframeLog;
class TframeSMART;

// The drive of the command line: parameter 1 the drive number, parameter 2 the device kind, both
// hexadecimal; a missing or unreadable value counts as 255 (none) and 0.
TDeviceKey CommandLineDevice(const QStringList& arguments);
// What is wrong with a drive number or kind given on the command line ("" when nothing is).
std::string CommandLineProblem(const QStringList& arguments);

// Where the settings of the test bench live in the settings server.
inline constexpr char16_t kBenchSettingsRoot[] = u"Software\\Marlow Lab\\KestrelSys";

class TfrmMain : public QMainWindow,
                 public TTesterHost,
                 public TTesterReports,
                 public TPerfChartHost,
                 public TDefectEditHost,
                 public WindowProcedure {
 public:
  // The tabs in their order.
  enum TTab : int {
    tbPerformanceChart,
    tbTimingMap,
    tbSectorEdit,
    tbDefects,
    tbDriveId,
    tbSMART,
    tbCount
  };

  // device: the drive the command line names; profile: the program's own profile;
  // commandLineProblem: what the user is told before being asked for a drive.
  TfrmMain(TDeviceKey device, ComPtr<IKsProfileItem> profile, const TdmfImg& images,
           std::string commandLineProblem = {});
  ~TfrmMain() override;

  // Start-up ran to its end with a drive open.
  bool Started() const { return FStarted; }
  // Start-up ended the window: no drive, or another instance holds it.
  bool StartupClosed() const { return FStartupClosed; }

  // The commands, as their actions run them.
  void Run();
  void Stop();
  void Continue();
  void TogglePause();
  void Jump();
  void ChooseJump(std::int32_t amount);
  void ToggleTab(TTab tab);
  void ShowOptions(int page);
  // The help the window's commands and dialogs open their pages with; start-up makes it from the
  // help server and the pages beside the program.
  void SetHelp(THelpAdapter help);

  bool Busy() const { return FBusy || FStarting; }
  QTabWidget* Tabs() const { return FTabs; }
  bool TabVisible(TTab tab) const;
  TframeLog& LogFrame() const { return *FLog; }
  TFixedMap& Map() const { return *FMap; }
  TTimingBarChart& BarChart() const { return *FBarChart; }
  TPassportGrid& Passport() const { return *FPassport; }
  TframeHDDId& DriveIdFrame() const { return *FDriveId; }
  TframeSMART& SMARTFrame() const { return *FSMART; }
  const TTimingCounters& Counters() const { return FCounters; }
  QLabel* StatusPanel(int index) const { return FStatusPanels[index]; }
  const TMainSettings& Options() const { return FOptions; }
  TTestParams& Params() { return FParams; }
  IKsPerformanceChartSet* ChartSet() const { return FChartSet.Get(); }

  // TTesterHost
  TTesterReports& Workspace() override { return *FWorkspace; }
  TCustomDevice& Device() override { return *FDevice; }
  const TDriveDescription& Drive() override { return *FDrive; }
  TTesterLBAWalkParams& WalkParams() override { return FWalk; }
  bool ExtScan() override { return FOptions.ExtScan; }
  TEvent& FinishEvent() override { return FFinishEvent; }
  TMutex& ThreadLock() override { return FThreadLock; }
  void ClearTestThread(const TTesterThread& thread) override;
  TContinuation Continuation() override { return FContinuation; }
  void SetContinuePosition(const TContinuation& continuation) override;
  void SetTestCaption(const std::string& caption) override;

  // TTesterReports: the queue's reports, on the main thread.
  void TestStarted() override;
  void TestStopped() override;
  void Log(const std::string& text) override;
  void LogError(const std::string& text) override;
  void SetProgressRange(std::int64_t total) override;
  void Progress(double percent, TDateTime elapsed, TDateTime startTime,
                std::int64_t position) override;
  void ShowMessage(const std::string& text) override;
  void ShowCounter(const std::string& text) override;
  void OpenDefects(const std::string& fileName, bool holdsItems) override;
  void OpenUnsavedDefects(ComPtr<IKsDefectList> list, const std::string& fileName) override;
  void SendTimingCells(const TTimingMapBatch& batch) override;
  void EnableJumpRequest() override;
  void DisableJumpRequest() override;
  ComPtr<IKsPerformanceChartSet> GetPerformanceChart() override;

  // TPerfChartHost and TDefectEditHost
  IPrefstoreObject* Settings() override { return FSettings.Get(); }
  ComPtr<IKsProfileItem> Profile() override { return FProfile; }
  void PostCloseChart() override;
  void RefreshCommands() override;
  // Asks first when the editor holds a changed list; the tab stays when the user cancels.
  void CloseDefectsTab() override;
  HWND AppWindow() override { return FHandle; }
  std::int64_t DriveLBACount() override {
    return FDrive ? static_cast<std::int64_t>(FDrive->LastLBA()) + 1 : 0;
  }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  QWidget* CreateInfoPanel();
  QWidget* CreateTimingMapPage();
  void CreateStatusBar();
  void SetTexts();

  // Start-up, in its order; a failure ends it.
  void FormShow();
  void Startup();
  // The help adapter over the pages beside the program; none when the help server is missing.
  void CreateHelp();
  void LoadLanguage();
  void LoadOptions();
  void ScanDevices();
  bool SelectDrive();
  // False when another instance holds the drive; that one is brought to the front.
  bool GuardInstance(DWORD number, BYTE kind);
  void OpenDrive();
  void ShowDrive();
  void CreateChart();
  // Closes the window once start-up has returned.
  void EndStartup();

  // Starts the test thread; a thread that cannot be made is raised.
  void StartThread(bool continuing);
  bool ThreadExists();
  // Waits, handling messages, for the test thread to end; false after 20 seconds.
  bool WaitForThreadEnd();
  void ResetCounters();
  void ClearProgress();
  // Above the defects editor: the sectors the interrupted test left unsearched, until Run or
  // Continue, while the editor shows another list than that test's.
  void RefreshUnsearchedNote();
  bool ConfirmWriteTargets(const class TWriteConfirmations& confirmations);
  // Before a run that saves its defects: the file can be written, and an existing one is
  // replaced only after a question; another file can be chosen. False: no test.
  bool ConfirmDefectFile(const std::string& folder);

  void ApplyOptions();
  void LoadPlacement();
  void SavePlacement();

  // Tabs.
  void ShowTab(TTab tab, bool select);
  void HideTab(TTab tab);
  void LayoutTabs();
  void EmbedChart(bool withTimingMap);
  void CloseChartTab();
  void OpenDriveId();
  void RefreshDriveId();
  void OpenSMART();
  // Opens the Sector edit tab on a new sector view; nothing when the view gives no window.
  void OpenSectorView();
  // Hides the tab and releases the view; the next opening makes a new one.
  void CloseSectorView();
  // The clipboard host's shared clipboard, the host made on the first request.
  LONG_PTR SectorClipboard();
  // Opens the Defects tab, with the editor on the file when one is named.
  void ShowDefects(const std::string& fileName);
  // True when the defects editor may let its list go: unchanged, saved or dropped by the user.
  bool DefectsMayClose();
  // Shows the list the test that just ended handed over, once it is whole: see FTabInterrupted.
  void ShowTestList();
  // Lets the editor go unasked, and its tab with it.
  void DropDefectsEditor();
  void SetEditorsLocked(bool locked);
  // The defects editor is locked while a test runs and while it shows an interrupted test's list.
  void RefreshDefectsLock();
  // The tools server's window as a borderless child filling the tab.
  void Embed(QWidget* form, TTab tab);

  // Start-up input.
  TDeviceKey FCommandLine;
  std::string FCommandLineProblem;
  ComPtr<IKsProfileItem> FProfile;
  const TdmfImg& FImages;
  HWND FHandle = nullptr;

  // Drive.
  TMainSettings FOptions;
  std::unique_ptr<TDriveDescriptionList> FDrives;
  const TBenchDriveDescription* FDrive = nullptr;
  std::unique_ptr<TBenchDevice> FDevice;
  std::unique_ptr<TInstanceManager> FInstance;
  bool FDriveIdPossible = false;
  bool FSMARTPossible = false;

  // Test thread and its queue.
  // Set while no test thread runs: a thread clears its reference and then sets it, so only
  // the event says that the thread no longer touches this window.
  TEvent FFinishEvent{"", true};
  TMutex FThreadLock{""};
  std::unique_ptr<TThreadBuffersPullSafe> FPool;
  std::unique_ptr<TWorkspace> FWorkspace;
  TMultyTests* FThread = nullptr;
  TTestParams FParams;
  TTesterLBAWalkParams FWalk{FParams};
  TContinuation FContinuation;
  bool FContinuePossible = false;
  std::int32_t FJumpAmount = 0;
  bool FJumpPending = false;
  bool FBusy = false;
  bool FStarting = false;
  std::int64_t FProgressScale = 1;
  DWORD FSectorSize = 512;
  TTimingCounters FCounters;

  // Servers and their clients.
  THelpAdapter FHelp;
  ComPtr<IPrefstoreObject> FSettings;
  std::unique_ptr<TBenchLogTask> FLogTask;
  ComPtr<IKsPerformanceChartSet> FChartSet;
  ComPtr<IPerformanceChartClient> FChartClient;
  bool FChartEmbedded = false;
  std::unique_ptr<TSMARTSysDevice> FSMARTDevice;
  ComPtr<IKsDefectsEdit> FDefectsEdit;
  // The last list the running test handed over: its saved file, or the list it did not save.
  struct TTestList {
    std::string FileName;
    bool HoldsItems = false;
    ComPtr<IKsDefectList> Unsaved;
  };
  std::optional<TTestList> FTestList;
  // The Defects tab shows the list an interrupted test left: the test's next list holds it, and
  // replaces it unasked; until then it stays locked. A test's list that was not saved is asked
  // about when its test ends; the tab keeps it through a later test's Interrupt, and the later
  // list replaces it once whole, at its own test's end.
  bool FTabInterrupted = false;
  bool FTabUnsaved = false;
  bool FDefectsLocked = false;
  // The sector view's host: the window under the names that view's client asks for.
  class TSectorViewSite;
  std::unique_ptr<TSectorViewSite> FSectorSite;
  ComPtr<IKsSectorView> FSectorView;
  ComPtr<IHEClipboardHost> FClipboardHost;
  bool FEditorsLocked = false;

  bool FStarted = false;
  bool FShownOnce = false;
  bool FStartupClosed = false;
  bool FLoadingPlacement = false;

  // Controls.
  QAction* actTestRun;
  QAction* actTestStop;
  QAction* actTestPause;
  QAction* actTestContinue;
  QAction* actJump;
  QAction* actPerformanceChart;
  QAction* actTimingMap;
  QAction* actTimingMapClose;
  QAction* actSectorEdit;
  QAction* actDefectsEdit;
  QAction* actHDDId;
  QAction* actSMART;
  QAction* actSettings;
  QAction* actVisualization;
  QAction* actRelativeValues;
  QAction* actDeviceManager;
  QAction* actDiskManager;
  QAction* miAbout;
  QAction* miHelp;
  QAction* miWhatsNew;
  QMenu* miTask;
  QMenu* miTest;
  QMenu* miTools;
  QMenu* miHelpMenu;
  QMenu* pmJump;
  QToolButton* tbJump;
  TPassportGrid* FPassport;
  QLabel* FDurationLabel;
  QLabel* FDuration;
  QLabel* FPercentLabel;
  QLabel* FPercent;
  QLabel* FDataVolumeLabel;
  QLabel* FDataVolume;
  QLabel* FErrorsLabel;
  QLabel* FCounter;
  QLabel* FStatusLabel;
  QLabel* FStatus;
  QLabel* FUnsearched;
  QProgressBar* FProgress;
  QSplitter* FSplitter;
  QTabWidget* FTabs;
  std::array<QWidget*, tbCount> FPages{};
  TFixedMap* FMap;
  bool FMapFollows = true;  // the map's view stays on its newest cells
  TTimingBarChart* FBarChart;
  TframeHDDId* FDriveId;
  TframeSMART* FSMART;
  TframeLog* FLog;
  std::array<QLabel*, 8> FStatusPanels{};
};
