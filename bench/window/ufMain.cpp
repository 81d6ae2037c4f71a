#include "bench/window/ufMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>

#include "bench/engine/ATATransports.h"
#include "bench/engine/KsLbaWalker.h"
#include "bench/options/ufSettings.h"
#include "bench/window/LogClasses.h"
#include "bench/window/ViewSupport.h"
#include "bench/window/dmImg.h"
#include "bench/window/fmHDDId.h"
#include "bench/window/fmLog.h"
#include "bench/window/fmSMART.h"
#include "bench/window/fmStop.h"
#include "bench/window/uBenchLogTask.h"
#include "bench/window/uDesktopTools.h"
#include "bench/window/uFixedMap.h"
#include "bench/window/uPassport.h"
#include "bench/window/uSectorView.h"
#include "bench/window/uTestWizard.h"
#include "bench/window/uTimingChart.h"
#include "bench/window/ufAbout.h"
#include "bench/window/ufCMD.h"
#include "bench/window/ufCMDTimingAll.h"
#include "bench/window/ufConfirm.h"
#include "common/ColorBox.h"
#include "common/ssDlgExt.h"
#include "common/ssQtText.h"
#include "common/ssStrProcs.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/ScopeExit.h"
#include "platform/win32/Shell.h"
#include "typelibs/InitLangIntf.h"

namespace {

// The first page of the help: the main window and the list of the windows.
constexpr char kContentsTopic[] = "index.htm";
constexpr UINT WM_CLOSE_CHART = WM_USER + 3;
constexpr int kLogHeight = 176;
constexpr int kLogMinHeight = 60;
constexpr DWORD kStopWaitMs = 20000;
constexpr char16_t kWindowState[] = u"WindowState";
// TWindowState of the stored placement.
enum : LONG { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

const char* const kTabTitles[TfrmMain::tbCount] = {"Performance chart", "Timing map", "Sector edit",
                                                   "Defects",           "Drive ID",   "S.M.A.R.T."};
const char* const kTabNames[TfrmMain::tbCount] = {
    "tsPerformanceChart", "tsTimingMap", "tsSectorEdit", "tsDefects", "tsHDDId", "tsSMART"};
// The Jump button's amounts in sectors.
constexpr std::int32_t kJumpAmounts[] = {250000,  500000,  1000000,  2000000,
                                         3000000, 5000000, 10000000, 50000000};

// A hexadecimal command-line value, or the default when it is missing or unreadable.
std::uint32_t HexArgument(const QStringList& arguments, int index, std::uint32_t fallback) {
  if (index >= arguments.size()) return fallback;
  bool ok = false;
  const std::uint32_t value = arguments[index].toUInt(&ok, 16);
  return ok ? value : fallback;
}

// Reads one integer of the settings object; a failure gives the default.
LONG ReadInt(IPrefstoreObject* settings, const char16_t* section, const char16_t* name,
             LONG fallback) {
  LONG value = fallback;
  if (!settings || FAILED(settings->ReadInteger(BStr(section), BStr(name), fallback, &value)))
    return fallback;
  return value;
}

void WriteInt(IPrefstoreObject* settings, const char16_t* section, const char16_t* name,
              LONG value) {
  if (settings) OleCheck(settings->WriteInteger(BStr(section), BStr(name), value));
}

// Shows a failure of a start-up step and goes on.
void ReportFailure(const std::string& what, const std::exception& error) {
  MessageDlgEx(what + JoinLines(error.what()), mtError, MsgDlgBtn(mbOK), 0);
}

}  // namespace

class TfrmMain::TSectorViewSite : public TSectorViewHost {
 public:
  explicit TSectorViewSite(TfrmMain& window) : FWindow(window) {}
  TCustomDevice& Drive() override { return *FWindow.FDevice; }
  ComPtr<IKsProfileItem> Profile() override { return FWindow.FProfile; }
  LONG_PTR Clipboard() override { return FWindow.SectorClipboard(); }
  THexEditSettings& HexEditSettings() override { return FWindow.FOptions.HexEdit; }
  // The view's own Close: the tab goes once that command has returned.
  void CloseSectorView() override {
    QMetaObject::invokeMethod(
        &FWindow, [window = &FWindow] { window->CloseSectorView(); }, Qt::QueuedConnection);
  }
  // The view writes on its own thread: the line goes through the workspace's queue.
  void Log(const std::string& line) override { FWindow.FWorkspace->Log(line); }

 private:
  TfrmMain& FWindow;
};

TDeviceKey CommandLineDevice(const QStringList& arguments) {
  TDeviceKey key;
  key.Number = HexArgument(arguments, 1, 255);
  key.Kind = static_cast<BYTE>(HexArgument(arguments, 2, 0));
  return key;
}

std::string CommandLineProblem(const QStringList& arguments) {
  const char* const what[] = {"a drive number", "a device kind"};
  for (int index = 1; index <= 2 && index < arguments.size(); ++index) {
    bool ok = false;
    arguments[index].toUInt(&ok, 16);
    if (!ok)
      return "\"" + arguments[index].toStdString() + "\" is not " + what[index - 1] +
             ": the command line takes the drive number and the device kind (0 physical drive, 1 "
             "CD-ROM "
             "device) in hexadecimal, as in \"DriveBench 0 0\".";
  }
  return "";
}

// --- construction ---

TfrmMain::TfrmMain(TDeviceKey device, ComPtr<IKsProfileItem> profile, const TdmfImg& images,
                   std::string commandLineProblem)
    : FCommandLine(device),
      FCommandLineProblem(std::move(commandLineProblem)),
      FProfile(std::move(profile)),
      FImages(images) {
  setObjectName("frmMain");
  FFinishEvent.SetEvent();  // no test thread yet
  FHandle = RegisterWindow(this, this, "TfrmMain");
  FPool = TWorkspace::CreatePool();
  FWorkspace = std::make_unique<TWorkspace>(*this, *FPool);
  FSectorSite = std::make_unique<TSectorViewSite>(*this);

  CreateActions();
  CreateMenus();
  CreateToolBar();

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 0);
  layout->addWidget(CreateInfoPanel());
  FSplitter = new QSplitter(Qt::Vertical, central);
  FSplitter->setObjectName("spLog");
  FSplitter->setChildrenCollapsible(false);
  FTabs = new QTabWidget(FSplitter);
  FTabs->setObjectName("pcMain");
  for (int tab = 0; tab < tbCount; ++tab) {
    QWidget* page = tab == tbTimingMap ? CreateTimingMapPage() : new QWidget;
    page->setObjectName(kTabNames[tab]);
    if (!page->layout()) {
      auto* pageLayout = new QVBoxLayout(page);
      pageLayout->setContentsMargins(0, 0, 0, 0);
    }
    FPages[tab] = page;
    FTabs->addTab(page, kTabTitles[tab]);
  }
  FUnsearched = new QLabel(FPages[tbDefects]);
  FUnsearched->setObjectName("lbUnsearched");
  FUnsearched->setWordWrap(true);
  FUnsearched->setMargin(4);
  FUnsearched->hide();
  FPages[tbDefects]->layout()->addWidget(FUnsearched);
  FDriveId = new TframeHDDId(FPages[tbDriveId]);
  FPages[tbDriveId]->layout()->addWidget(FDriveId);
  // The S.M.A.R.T. pages need more height than the log leaves on a small screen: they scroll.
  auto* smartArea = new QScrollArea(FPages[tbSMART]);
  smartArea->setObjectName("sbxSMART");
  smartArea->setFrameShape(QFrame::NoFrame);
  smartArea->setWidgetResizable(true);
  FSMART = new TframeSMART(smartArea);
  smartArea->setWidget(FSMART);
  FPages[tbSMART]->layout()->addWidget(smartArea);
  FLog = new TframeLog(FSplitter);
  FLog->setMinimumHeight(kLogMinHeight);
  FSplitter->setStretchFactor(0, 1);
  FSplitter->setStretchFactor(1, 0);
  layout->addWidget(FSplitter, 1);
  setCentralWidget(central);
  CreateStatusBar();

  FDriveId->OnRefresh = [this] { RefreshDriveId(); };
  FDriveId->OnClose = [this] { HideTab(tbDriveId); };
  FSMART->OnClose = [this] { HideTab(tbSMART); };
  FSMART->OnLog = [this](const std::string& line) { Log(line); };

  SetTexts();
  resize(1000, 760);
  RefreshCommands();
}

TfrmMain::~TfrmMain() {
  // A thread that has cleared its reference still sets the finish event: it goes first.
  FFinishEvent.WaitFor(kStopWaitMs);
  UnregisterWindow(FHandle);
  // The tools server's windows sit in our tabs: their servers let go of them before the tabs go.
  if (FChartSet) FChartSet->Close();
  FChartSet.Reset();
  FChartClient.Reset();
  FDefectsEdit.Reset();
  FSectorView.Reset();
  FSMART->AttachDevice(nullptr, 0);
  FSMARTDevice.reset();
  FInstance.reset();
  FDevice.reset();
  FWorkspace.reset();
  FPool.reset();
  FLog->AttachTask(nullptr);
  FLogTask.reset();
  FClipboardHost.Reset();
  FSettings.Reset();
}

void TfrmMain::CreateActions() {
  const auto action = [this](QAction*& field, const char* name, int image = -1,
                             bool checkable = false) {
    field = new QAction(this);
    field->setObjectName(name);
    if (image >= 0) field->setIcon(FImages.Icon(image));
    field->setCheckable(checkable);
  };
  action(actTestRun, "actTestRun", tiRun);
  action(actTestStop, "actTestStop", tiStop);
  action(actTestPause, "actTestPause", tiPause, true);
  action(actTestContinue, "actTestContinue", tiContinue);
  action(actJump, "actJump", tiJump);
  action(actPerformanceChart, "actPerformanceChart", tiPerformanceChart, true);
  action(actTimingMap, "actTimingMap", tiTimingMap, true);
  action(actTimingMapClose, "actTimingMapClose");
  action(actSectorEdit, "actSectorEdit", tiSectorEdit, true);
  action(actDefectsEdit, "actDefectsEdit", tiDefects, true);
  action(actHDDId, "actHDDId", tiDriveId, true);
  action(actSMART, "actSMART", tiSMART, true);
  action(actSettings, "actSettings", tiOptions);
  action(actVisualization, "actVisualization");
  action(actRelativeValues, "actRelativeValues", -1, true);
  action(actDeviceManager, "actDeviceManager");
  action(actDiskManager, "actDiskManager");
  action(miAbout, "miAbout");
  action(miHelp, "miHelp");
  action(miWhatsNew, "miWhatsNew");

  const auto run = [this](QAction* command, auto body) {
    connect(command, &QAction::triggered, this, [this, body] { RunViewCommand(this, body); });
  };
  run(actTestRun, [this] { Run(); });
  run(actTestStop, [this] { Stop(); });
  run(actTestPause, [this] { TogglePause(); });
  run(actTestContinue, [this] { Continue(); });
  run(actJump, [this] { Jump(); });
  run(actPerformanceChart, [this] { ToggleTab(tbPerformanceChart); });
  run(actTimingMap, [this] { ToggleTab(tbTimingMap); });
  run(actTimingMapClose, [this] { HideTab(tbTimingMap); });
  run(actSectorEdit, [this] { ToggleTab(tbSectorEdit); });
  run(actDefectsEdit, [this] { ToggleTab(tbDefects); });
  run(actHDDId, [this] { ToggleTab(tbDriveId); });
  run(actSMART, [this] { ToggleTab(tbSMART); });
  run(actSettings, [this] { ShowOptions(0); });
  run(actVisualization, [this] { ShowOptions(1); });
  connect(actRelativeValues, &QAction::toggled, this,
          [this](bool relative) { FBarChart->SetRelative(relative); });
  BindDesktopTool(*actDeviceManager, TDesktopTool::DeviceManager);
  BindDesktopTool(*actDiskManager, TDesktopTool::DiskManager);
  run(miAbout, [] { TfrmAbout::ShowAbout(); });
  run(miHelp, [this] { FHelp(kContentsTopic); });
}

void TfrmMain::CreateMenus() {
  miTask = menuBar()->addMenu(QString());
  miTask->setObjectName("miTask");
  miTask->addActions({actTestRun, actTestStop, actTestPause, actTestContinue, actJump});
  miTask->addSeparator();
  miTask->addAction(actSettings);
  miTest = menuBar()->addMenu(QString());
  miTest->setObjectName("miTest");
  miTools = menuBar()->addMenu(QString());
  miTools->setObjectName("miTools");
  miTools->addActions(
      {actPerformanceChart, actTimingMap, actSectorEdit, actDefectsEdit, actHDDId, actSMART});
  miTools->addSeparator();
  miTools->addActions({actVisualization, actRelativeValues});
  miTools->addSeparator();
  miTools->addActions({actDeviceManager, actDiskManager});
  // A greyed desktop tool says in its tooltip what to install.
  miTools->setToolTipsVisible(true);
  miHelpMenu = menuBar()->addMenu(QString());
  miHelpMenu->setObjectName("miHelpMenu");
  miHelpMenu->addActions({miHelp, miWhatsNew});
  miHelpMenu->addSeparator();
  miHelpMenu->addAction(miAbout);
}

void TfrmMain::CreateToolBar() {
  QToolBar* bar = addToolBar(QString());
  bar->setObjectName("tbMain");
  bar->setMovable(false);
  bar->setIconSize(QSize(TdmfImg::ImageSize, TdmfImg::ImageSize));
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  bar->addActions({actTestRun, actTestStop, actTestPause, actTestContinue});

  // The Jump button: its drop-down menu picks the amount, which the button then repeats.
  pmJump = new QMenu(this);
  pmJump->setObjectName("pmJump");
  for (const std::int32_t amount : kJumpAmounts) {
    QAction* item = pmJump->addAction(Q(IntToGroupedStr(amount)));
    item->setData(amount);
    connect(item, &QAction::triggered, this,
            [this, amount] { RunViewCommand(this, [this, amount] { ChooseJump(amount); }); });
  }
  tbJump = new QToolButton(bar);
  tbJump->setObjectName("tbJump");
  tbJump->setDefaultAction(actJump);
  tbJump->setMenu(pmJump);
  tbJump->setPopupMode(QToolButton::MenuButtonPopup);
  tbJump->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  bar->addWidget(tbJump);
  bar->addSeparator();
  // The tabs carry the titles of these; their buttons show the pictures alone, so all fit.
  for (QAction* tool : {actPerformanceChart, actTimingMap, actSectorEdit, actDefectsEdit, actHDDId,
                        actSMART, actSettings}) {
    if (tool == actSettings) bar->addSeparator();
    bar->addAction(tool);
    if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(tool)))
      button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  }
}

QWidget* TfrmMain::CreateInfoPanel() {
  auto* panel = new QWidget(this);
  panel->setObjectName("pnInfo");
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  FPassport = new TPassportGrid(panel);
  layout->addWidget(FPassport, 3, Qt::AlignTop);

  auto* progress = new QGroupBox(panel);
  progress->setObjectName("gbProgress");
  auto* grid = new QGridLayout(progress);
  const auto label = [progress](const char* name) {
    auto* l = new QLabel(progress);
    l->setObjectName(name);
    return l;
  };
  FDurationLabel = label("lbDurationCaption");
  FDuration = label("lbDuration");
  FPercentLabel = label("lbPercentCaption");
  FPercent = label("lbPercent");
  FDataVolumeLabel = label("lbDataVolumeCaption");
  FDataVolume = label("lbDataVolume");
  FErrorsLabel = label("lbErrorsCaption");
  FCounter = label("lbCounter");
  // The walk's status line: the LBA it is at, marked while a bad area is searched.
  FStatusLabel = label("lbStatusCaption");
  FStatus = label("lbStatus");
  QLabel* captions[] = {FDurationLabel, FPercentLabel, FDataVolumeLabel, FErrorsLabel,
                        FStatusLabel};
  QLabel* values[] = {FDuration, FPercent, FDataVolume, FCounter, FStatus};
  for (int row = 0; row < 5; ++row) {
    QFont bold = captions[row]->font();
    bold.setBold(true);
    captions[row]->setFont(bold);
    grid->addWidget(captions[row], row, 0, Qt::AlignRight);
    grid->addWidget(values[row], row, 1);
  }
  grid->setColumnStretch(1, 1);
  FProgress = new QProgressBar(progress);
  FProgress->setObjectName("pbTest");
  FProgress->setTextVisible(false);
  FProgress->setRange(0, 100);
  FProgress->setValue(0);
  grid->addWidget(FProgress, 5, 0, 1, 2);
  layout->addWidget(progress, 2);
  return panel;
}

QWidget* TfrmMain::CreateTimingMapPage() {
  auto* page = new QWidget;
  auto* layout = new QHBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  // The map grows with the test; it follows the newest cells unless the user scrolled back.
  auto* scroll = new QScrollArea(page);
  scroll->setObjectName("sbTiming");
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  FMap = new TFixedMap;
  scroll->setWidget(FMap);
  QScrollBar* bar = scroll->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this,
          [this, bar](int value) { FMapFollows = value == bar->maximum(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (FMapFollows) bar->setValue(maximum);
  });
  FMap->setObjectName("fmTiming");
  FMap->setAutoFillBackground(true);
  FMap->setBackgroundRole(QPalette::Button);
  FMap->setMouseTracking(true);
  FMap->SetCellSize(8, 11, [look = &FOptions.TimingMap] {
    auto item = std::make_unique<TTimingMapMapItem>();
    item->Look = look;
    return item;
  });
  FMap->setContextMenuPolicy(Qt::ActionsContextMenu);
  FMap->addAction(actVisualization);
  layout->addWidget(scroll, 1);

  auto* side = new QWidget(page);
  side->setObjectName("pnTimingChart");
  auto* sideLayout = new QVBoxLayout(side);
  sideLayout->setContentsMargins(0, 0, 0, 0);
  auto* commands = new QHBoxLayout;
  for (QAction* command : {actRelativeValues, actVisualization, actTimingMapClose}) {
    auto* button = new QToolButton(side);
    button->setDefaultAction(command);
    button->setAutoRaise(true);
    commands->addWidget(button);
    if (command == actVisualization) commands->addStretch();
  }
  actTimingMapClose->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  sideLayout->addLayout(commands);
  FBarChart = new TTimingBarChart(side);
  sideLayout->addWidget(FBarChart, 1);
  side->setFixedWidth(320);
  layout->addWidget(side);
  return page;
}

void TfrmMain::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("sbMain");
  const int widths[] = {220, 40, 70, 70, 80, 110, 110, 0};
  for (int panel = 0; panel < 8; ++panel) {
    auto* label = new QLabel(bar);
    label->setObjectName(QString("sbPanel%1").arg(panel));
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::StyledPanel);
    label->setFrameShadow(QFrame::Sunken);
    if (widths[panel]) label->setMinimumWidth(widths[panel]);
    bar->addWidget(label, panel == 7 ? 1 : 0);
    FStatusPanels[panel] = label;
  }
}

void TfrmMain::SetTexts() {
  setWindowTitle("DriveBench");
  const struct {
    QAction* action;
    const char* text;
  } captions[] = {{actTestRun, "Run"},
                  {actTestStop, "Interrupt"},
                  {actTestPause, "Pause"},
                  {actTestContinue, "Continue"},
                  {actJump, "Jump"},
                  {actRelativeValues, "Relative values"},
                  {actVisualization, "Visualization parameters"},
                  {actPerformanceChart, "Performance chart"},
                  {actTimingMap, "Timing map"},
                  {actTimingMapClose, "Close"},
                  {actSectorEdit, "Sector edit"},
                  {actSettings, "Options"},
                  {actDefectsEdit, "Defect list edit"},
                  {actHDDId, "Drive ID"},
                  {actSMART, "View S.M.A.R.T."},
                  {actDeviceManager, "Display device manager"},
                  {actDiskManager, "Display disk manager"},
                  {miAbout, "About"},
                  {miHelp, "DriveBench help"},
                  {miWhatsNew, "What is new"}};
  // An action's tooltip is its caption unless it says more: the desktop tools' tooltips say which
  // program they open, or what is missing; only those show in the Tools menu.
  for (const auto& caption : captions) caption.action->setText(caption.text);
  miTask->setTitle("Task");
  miTest->setTitle("Test");
  miTools->setTitle("Tools");
  miHelpMenu->setTitle("Help");
  FDurationLabel->setText("Duration");
  FPercentLabel->setText("Percent");
  FDataVolumeLabel->setText("Data volume");
  FErrorsLabel->setText("Errors");
  FStatusLabel->setText("LBA");
  for (int tab = 0; tab < tbCount; ++tab) FTabs->setTabText(tab, kTabTitles[tab]);
  // The help pages lie beside the program; "What is new" has none.
  miHelp->setVisible(FHelp.Has(kContentsTopic));
  miWhatsNew->setVisible(false);
}

// --- start-up ---

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (FShownOnce) return;
  FShownOnce = true;
  // Start-up runs its dialogs once the window is on the screen.
  QTimer::singleShot(0, this, [this] { FormShow(); });
}

void TfrmMain::FormShow() {
  try {
    Startup();
  } catch (const std::exception& error) {
    ReportFailure("DriveBench cannot start: ", error);
    EndStartup();
  }
}

void TfrmMain::CreateHelp() {
  // Without the help server the program runs on, its help commands hidden.
  try {
    ComPtr<IHelpBridgeObject> help = CoHelpBridgeObject::Create();
    const std::filesystem::path file = ProgramHelpFile();
    OleCheck(help->Init(reinterpret_cast<LONG_PTR>(WindowHandle(this)),
                        BStr::FromUtf8(file.string()).Get()));
    SetHelp(MakeHelpAdapter(help, file));
  } catch (const std::exception&) {
    SetHelp({});
  }
}

void TfrmMain::SetHelp(THelpAdapter help) {
  FHelp = std::move(help);
  miHelp->setVisible(FHelp.Has(kContentsTopic));
}

void TfrmMain::Startup() {
  CreateHelp();
  miTest->menuAction()->setVisible(false);
  FLog->SetImages(FImages);
  LoadLanguage();
  for (int tab = 0; tab < tbCount; ++tab) FTabs->setTabVisible(tab, false);
  FTabs->setCurrentIndex(tbPerformanceChart);
  LayoutTabs();
  ClearProgress();
  FParams.ScanPercent = 3;
  FParams.AreaCount = 10;
  FParams.VerifyTiming = {5, 20};
  FParams.ReadTiming = {10, 30};
  FParams.WriteTiming = {10, 30};
  LoadOptions();

  // A drive named on the command line that another instance holds is left alone, unscanned.
  if (FCommandLine.Number != 255 && !GuardInstance(FCommandLine.Number, FCommandLine.Kind))
    return EndStartup();
  ScanDevices();
  if (!SelectDrive()) return EndStartup();
  if ((FDrive->Number() != FCommandLine.Number || FDrive->Kind() != FCommandLine.Kind) &&
      !GuardInstance(FDrive->Number(), FDrive->Kind()))
    return EndStartup();
  try {
    OpenDrive();
  } catch (const std::exception& error) {
    ReportFailure("The drive cannot be opened: ", error);
    return EndStartup();
  }
  ShowDrive();
  CreateChart();

  // The test defaults.
  FParams.WritePattern = 0x5555;
  FWalk.JumpOnErrors = true;
  FWalk.JumpSize = 256;
  FWalk.SearchPasses = 1;
  // A list of its own for each drive and day, so that a run does not replace another's.
  BStr defects;
  if (SUCCEEDED(FProfile->get_DirDefects(&defects)))
    FParams.DefectFileName =
        DefaultDefectFileName(defects.Utf8(), DriveModelText(*FDrive), FDrive->SerialNumber(),
                              QDate::currentDate().toString(Qt::ISODate).toStdString());
  LoadPlacement();
  FStarted = true;
  RefreshCommands();
}

void TfrmMain::EndStartup() {
  FStartupClosed = true;
  QTimer::singleShot(0, this, [this] { close(); });
}

void TfrmMain::LoadLanguage() {
  try {
    const ComPtr<ILanguageInit> language = CoLanguageInit::Create();
    OleCheck(language->SetLanguageDLL(reinterpret_cast<LONG_PTR>(GetCommonLangHandle())));
  } catch (const std::exception& error) {
    FLog->AddError("The language library was not handed to the tools server: " +
                   JoinLines(error.what()));
  }
}

void TfrmMain::LoadOptions() {
  try {
    FSettings = CoPrefstoreObject::Create();
    OleCheck(FSettings->SetRoot(BStr(kBenchSettingsRoot)));
  } catch (const std::exception& error) {
    FSettings.Reset();
    ReportFailure("The settings cannot be read: ", error);
  }
  if (FSettings) {
    FLogTask = std::make_unique<TBenchLogTask>(*FProfile.Get(), *FSettings.Get());
    FLog->AttachTask(FLogTask.get());
    try {
      LoadMainSettings(FSettings.Get(), FOptions);
      LoadTiming(FSettings.Get(), u"Timing\\Verify", FParams.VerifyTiming);
      LoadTiming(FSettings.Get(), u"Timing\\Read", FParams.ReadTiming);
      LoadTiming(FSettings.Get(), u"Timing\\Write", FParams.WriteTiming);
    } catch (const std::exception& error) {
      ReportFailure("The stored options cannot be read, the defaults are used: ", error);
    }
  }
  ApplyOptions();
}

void TfrmMain::ScanDevices() {
  FDrives = std::make_unique<TDriveDescriptionList>(BenchDriveDescriptionFactory(FOptions));
  TDevScanThread scan(*FDrives, DeviceKindBit(DEVICE_KIND_DISK) | DeviceKindBit(DEVICE_KIND_CDROM));
  try {
    RunThreadWithStopDialog("Wait", "Enum devices...", TFormPosition::ScreenCenter, scan);
  } catch (const std::exception& error) {
    ReportFailure("The drives could not all be listed: ", error);
  }
}

bool TfrmMain::SelectDrive() {
  TDriveDescription* chosen = nullptr;
  try {
    if (FCommandLine.Number != 255)
      chosen = FDrives->FindDevice(FCommandLine.Kind, FCommandLine.Number);
  } catch (const std::exception&) {
    chosen = nullptr;
  }
  if (!chosen) {
    std::string problem = FCommandLineProblem;
    if (problem.empty() && FCommandLine.Number != 255) {
      // In decimal, as the device's own name has it; the note tells why that is not what was typed.
      const std::string path = DevicePath(FCommandLine.Kind, FCommandLine.Number);
      problem = "The command line names " +
                (path.empty() ? "drive " + std::to_string(FCommandLine.Number) + " of kind " +
                                    std::to_string(FCommandLine.Kind)
                              : path) +
                " (its numbers are read as hexadecimal), which is not among the drives found.";
    }
    if (!problem.empty()) MessageDlgEx(problem, mtWarning, MsgDlgBtn(mbOK), mbOK);
    if (!SelectDevice("Select device to work with", *FDrives, TFormPosition::ScreenCenter, FHelp,
                      chosen))
      return false;
  }
  FDrive = dynamic_cast<const TBenchDriveDescription*>(chosen);
  return FDrive != nullptr;
}

bool TfrmMain::GuardInstance(DWORD number, BYTE kind) {
  FInstance = std::make_unique<TInstanceManager>(DeviceInstanceName(number, kind), "_mutex");
  HWND first = nullptr;
  if (!FInstance->FindFirstInstance(FHandle, first)) return true;
  FInstance->ActivateInstance(first);
  FInstance.reset();
  return false;
}

void TfrmMain::OpenDrive() {
  FDevice = std::make_unique<TBenchDevice>(FOptions, static_cast<BYTE>(FDrive->Number()),
                                           FDrive->Use16(), FDrive->Kind());
  FDevice->Open();
  FDevice->ReadCapacity();
  constexpr BYTE kBusATA = 3;
  if (FDrive->BusType() != kBusATA || FDrive->IdentifyMatched())
    FDevice->DetectAccess();
  else
    FDevice->DisableATAFeatures();
}

void TfrmMain::ShowDrive() {
  char number[8];
  std::snprintf(number, sizeof number, "%02X", static_cast<unsigned>(FDrive->Number()));
  FStatusPanels[1]->setText(number);
  FStatusPanels[2]->setText(Q(DeviceKindName(FDrive->Kind())));
  FStatusPanels[3]->setText(Q(BusTypeName(FDrive->BusType())));
  const BYTE access = FDevice->ATAAccess();
  const std::pair<int, BYTE> roads[] = {{4, aaSMARTIoctl}, {5, aaIdePassThrough}, {6, aaSAT}};
  const char* const roadTexts[] = {"S.M.A.R.T.", "PASS THROUGH", "SCSI IDE(ATA)"};
  for (int i = 0; i < 3; ++i) {
    QLabel* panel = FStatusPanels[roads[i].first];
    panel->setText(roadTexts[i]);
    panel->setEnabled(access & roads[i].second);  // drawn grey without that road
  }
  FStatusPanels[7]->setText(Q(AccessModeName(FDevice->SATMode())));

  FPassport->SetRows(PassportRows(*FDrive));
  const std::uint64_t last = FDevice->LastLBA();
  FProgressScale = last >= (std::uint64_t{1} << 31) ? 100 : 1;
  FSectorSize = FDrive->SectorSize() ? FDrive->SectorSize() : 512;
  FDriveIdPossible = FSMARTPossible = access != aaNone;
  FParams.EndLBA = static_cast<std::int64_t>(last);
  setWindowTitle("DriveBench - " + Q(FPassport->Rows().front().Value));
}

void TfrmMain::CreateChart() {
  try {
    FChartSet = CoKsPerformanceChartSet::Create();
    FChartClient = MakeComObject<TPerfChartClientImpl>(*this);
    OleCheck(FChartSet->Init(reinterpret_cast<LONG_PTR>(FHandle), FChartClient.Get()));
  } catch (const std::exception& error) {
    FChartSet.Reset();
    FLog->AddError("The performance chart is not available: " + JoinLines(error.what()));
  }
}

// --- options and placement ---

void TfrmMain::ApplyOptions() {
  FLog->SetMessageColor(FOptions.MsgColor);
  FLog->SetErrorColor(FOptions.ErrColor);
  FLog->View().SetColor(ColorFromTColor(FOptions.WndColor));
  QFont font = FLog->View().font();
  font.setFamily(Q(FOptions.FontName.Get()));
  if (FOptions.FontSize > 0) font.setPointSize(FOptions.FontSize);
  FLog->View().setFont(font);
  FMap->SetBorderColor(ColorFromTColor(FOptions.TimingMap.BrdColor));
  FMap->SetBorderWidth(FOptions.TimingMap.BrdWidth);
  FBarChart->SetLook(FOptions.TimingMap);
  FMap->update();
  if (FSectorView)
    OleCheck(FSectorView->ApplySettings(reinterpret_cast<LONG_PTR>(&FOptions.HexEdit)));
}

void TfrmMain::ShowOptions(int page) {
  if (!ShowSettingsDialog(page, FHelp, FOptions)) return;
  if (FSettings) SaveMainSettings(FSettings.Get(), FOptions);
  ApplyOptions();
}

void TfrmMain::LoadPlacement() {
  FLoadingPlacement = true;
  IPrefstoreObject* settings = FSettings.Get();
  const LONG current = isMaximized() ? wsMaximized : isMinimized() ? wsMinimized : wsNormal;
  const LONG state = ReadInt(settings, kWindowState, u"State", current);
  if (state == wsNormal) {
    const QRect frame = geometry();
    QRect placed(ReadInt(settings, kWindowState, u"Left", frame.left()),
                 ReadInt(settings, kWindowState, u"Top", frame.top()),
                 ReadInt(settings, kWindowState, u"Width", frame.width()),
                 ReadInt(settings, kWindowState, u"Height", frame.height()));
    // A placement from another screen must not lose the window.
    if (const QScreen* screen = QApplication::primaryScreen();
        screen && !screen->availableGeometry().intersects(placed))
      placed.moveTopLeft(screen->availableGeometry().topLeft());
    setGeometry(placed);
  } else if (state == wsMaximized) {
    showMaximized();
  }
  FLoadingPlacement = false;
}

void TfrmMain::SavePlacement() {
  if (FLoadingPlacement || !FStarted || !FSettings) return;
  try {
    const LONG state = isMaximized() ? wsMaximized : isMinimized() ? wsMinimized : wsNormal;
    WriteInt(FSettings.Get(), kWindowState, u"State", state);
    const QRect frame = geometry();
    WriteInt(FSettings.Get(), kWindowState, u"Left", frame.left());
    WriteInt(FSettings.Get(), kWindowState, u"Top", frame.top());
    WriteInt(FSettings.Get(), kWindowState, u"Width", frame.width());
    WriteInt(FSettings.Get(), kWindowState, u"Height", frame.height());
  } catch (const std::exception&) {
    // The placement is a convenience; a settings store that refuses it loses nothing else.
  }
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  SavePlacement();
}

// --- closing ---

void TfrmMain::closeEvent(QCloseEvent* event) {
  // A running test holds the drive and writes the defect list: the window says so and offers
  // to interrupt it, and closes once it has ended.
  if ((ThreadExists() || FStarting) &&
      MessageDlgEx("A test is running: the window stays open until it ends.\nInterrupt the test?",
                   mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), 0) == mrYes)
    Stop();
  if (ThreadExists() || FStarting || !DefectsMayClose()) {
    event->ignore();
    return;
  }
  if (FChartSet) FChartSet->Close();
  FChartEmbedded = false;
  SavePlacement();
  event->accept();
}

// --- test commands ---

bool TfrmMain::ThreadExists() {
  TMutexLock lock(FThreadLock);
  return FThread != nullptr;
}

void TfrmMain::ClearTestThread(const TTesterThread& thread) {
  if (FThread == &thread) FThread = nullptr;
}

bool TfrmMain::ConfirmWriteTargets(const TWriteConfirmations& confirmations) {
  const auto runs = [this](BYTE kind) {
    const auto end = FParams.Kinds.begin() + std::clamp(FParams.KindCount, 0, 4);
    return std::find(FParams.Kinds.begin(), end, kind) != end;
  };
  std::vector<const TDriveDescription*> targets;
  if (runs(wkWrite) || runs(wkCacheTest)) targets.push_back(FDrive);
  if (runs(wkRead) && FParams.CopyToDisk && FParams.CopyTarget)
    targets.push_back(FParams.CopyTarget);
  for (const TDriveDescription* target : targets)
    if (!confirmations.Confirmed(*target) && !ConfirmWrite(this, *target)) return false;
  return true;
}

void TfrmMain::Run() {
  if (Busy()) return;
  FParams.CopyToDisk = false;
  FParams.CopyTarget = nullptr;
  TTestDialogHost host;
  host.Drive = FDrive;
  host.Devices = FDrives.get();
  host.Options = &FOptions;
  host.Settings = FSettings.Get();
  BStr defects;
  if (SUCCEEDED(FProfile->get_DirDefects(&defects))) host.DefectsFolder = defects.Utf8();
  host.Help = FHelp;
  {
    // Whichever dialog set the run up, no drive is written unconfirmed.
    TWriteConfirmations confirmations;
    const bool accepted = FOptions.UseWaizard
                              ? RunTestWizard(host, FParams, FWalk, this)
                              : TfrmCMD::ExecuteTestDialog(host, FParams, FWalk, this);
    if (!accepted || !ConfirmWriteTargets(confirmations) || !ConfirmDefectFile(host.DefectsFolder))
      return;
  }
  // The interrupted test ends here, without its Continue: the list it left, not saved, is asked
  // about now; Cancel keeps it, and the test waits.
  if (FTabInterrupted && FTabUnsaved && !DefectsMayClose()) return;
  if (FOptions.ExtScan)
    FWalk.CurrentLBA = FWalk.Direction == WalkForward ? FParams.StartLBA : FParams.EndLBA;
  FContinuePossible = false;
  FContinuation = TContinuation{};  // nothing to continue, and no list kept for it
  // The list the interrupted test left is now one of an earlier test.
  FTabInterrupted = false;
  RefreshUnsearchedNote();
  actTestRun->setEnabled(false);
  ResetCounters();
  StartThread(false);
}

bool TfrmMain::ConfirmDefectFile(const std::string& folder) {
  if (!FParams.SaveDefects) return true;
  std::string file = FParams.DefectFileName;
  bool chosen = false;  // in the save dialog, which asks itself before replacing a file
  const auto chooseAnother = [&] {
    TSaveDialogRequest request{"Defect list", "Defect list (*.LBA)|*.LBA", "LBA", folder, file};
    if (!ExecuteSaveDialog(request)) return false;
    file = request.FileName.substr(0, kMaxDefectFileName);
    chosen = true;
    return true;
  };
  for (;;) {
    // A list the run did not write is replaced only when the user says so; No picks another.
    if (!chosen && !file.empty() && std::filesystem::exists(file)) {
      const int answer =
          MessageDlgEx("The defect list file \"" + file + "\" exists. Replace it?", mtConfirmation,
                       MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo) | MsgDlgBtn(mbCancel), 0);
      if (answer == mrCancel) return false;
      if (answer == mrNo) {
        if (!chooseAnother()) return false;
        continue;
      }
    }
    const std::string problem = DefectFileProblem(file);
    if (problem.empty()) break;
    if (MessageDlgEx("The defect list cannot be saved to \"" + file + "\": " + problem +
                         ".\nChoose another file?",
                     mtError, MsgDlgBtn(mbOK) | MsgDlgBtn(mbCancel), 0) != mrOk ||
        !chooseAnother())
      return false;
  }
  FParams.DefectFileName = file;
  return true;
}

void TfrmMain::Continue() {
  if (Busy()) return;
  // Taken up: a run that is interrupted again keeps its own position, one that ends has none.
  // The map and its bar chart go on with the blocks of the interrupted part: they show the
  // whole test.
  FContinuePossible = false;
  RefreshUnsearchedNote();
  actTestContinue->setEnabled(false);
  StartThread(true);
}

bool TfrmMain::WaitForThreadEnd() {
  return TEventThread::WaitEventProcessingMessages(FFinishEvent, kStopWaitMs, 10);
}

void TfrmMain::StartThread(bool continuing) {
  // A thread that has reported its end may still be finishing: it goes first, so that two
  // tests never share the drive and the finish event the new one sets is its own.
  if (!WaitForThreadEnd()) throw Exception("The previous test has not ended yet");
  FFinishEvent.ResetEvent();
  FStarting = true;
  FJumpPending = false;
  const auto setThread = [this](TMultyTests* thread) {
    TMutexLock lock(FThreadLock);
    FThread = thread;
  };
  TMultyTests* thread = nullptr;
  try {
    thread = TMultyTests::Create(*this, continuing);
    setThread(thread);
    thread->Start();
  } catch (...) {
    // A thread that never ran does not free itself.
    setThread(nullptr);
    delete thread;
    FStarting = false;
    RefreshCommands();
    throw;
  }
  RefreshCommands();
}

void TfrmMain::Stop() {
  actTestStop->setEnabled(false);
  {
    TMutexLock lock(FThreadLock);
    if (FThread) {
      FThread->ReleasePause();
      FThread->Terminate();
    }
  }
  // The reports the thread posted before it ended, its stopped report among them; after the
  // time-out the window stays busy until that report comes.
  if (WaitForThreadEnd()) ProcessMessages();
  RefreshCommands();
}

void TfrmMain::TogglePause() {
  const bool paused = actTestPause->isChecked();
  {
    TMutexLock lock(FThreadLock);
    if (FThread) paused ? FThread->Pause() : FThread->ReleasePause();
  }
  RefreshCommands();
}

void TfrmMain::ChooseJump(std::int32_t amount) {
  for (QAction* item : pmJump->actions()) {
    QFont font = item->font();
    font.setBold(item->data().toInt() == amount);
    item->setFont(font);
    if (item->data().toInt() == amount) pmJump->setDefaultAction(item);
  }
  FJumpAmount = amount;
  actJump->setToolTip("Jump " + Q(IntToGroupedStr(amount)));
  Jump();
}

void TfrmMain::Jump() {
  if (FJumpAmount == 0) {
    tbJump->showMenu();
    return;
  }
  FJumpPending = true;
  RefreshCommands();
  TMutexLock lock(FThreadLock);
  if (FThread) FThread->RequestJump(FJumpAmount);
}

void TfrmMain::SetContinuePosition(const TContinuation& continuation) {
  FContinuation = continuation;
  FContinuePossible = true;
  RefreshUnsearchedNote();
  RefreshCommands();
}

void TfrmMain::RefreshUnsearchedNote() {
  // The defects editor notes what the list it shows left unsearched; this note stands in for it
  // while the tab shows another list than the interrupted test's (one of an earlier test).
  const TLbaSpan& unsearched = FContinuation.Unsearched;
  const bool shown = FContinuePossible && !unsearched.Empty() && !FTabInterrupted;
  FUnsearched->setText(shown ? Q(UnsearchedText(unsearched)) : QString());
  FUnsearched->setVisible(shown);
}

void TfrmMain::SetTestCaption(const std::string& caption) { FStatusPanels[0]->setText(Q(caption)); }

void TfrmMain::RefreshCommands() {
  const bool busy = Busy();
  const bool idle = FStarted && !busy;
  actTestRun->setEnabled(idle);
  actTestStop->setEnabled(busy);
  actTestPause->setEnabled(busy);
  actJump->setEnabled(busy && !actTestPause->isChecked() && FParams.Operation != 3 &&
                      FParams.AreaMode == 0 && !FJumpPending);
  tbJump->setEnabled(actJump->isEnabled());
  actTestContinue->setEnabled(idle && FParams.Operation != 3 && FContinuePossible);
  actHDDId->setEnabled(idle && FDriveIdPossible);
  actSMART->setEnabled(idle && FSMARTPossible);
  for (QAction* command :
       {actSectorEdit, actPerformanceChart, actTimingMap, actTimingMapClose, actDefectsEdit})
    command->setEnabled(idle);
  actSettings->setEnabled(FStarted);
  FDriveId->setEnabled(!busy);
  SetEditorsLocked(busy);
  if (!busy) FStatusPanels[0]->clear();
}

void TfrmMain::SetEditorsLocked(bool locked) {
  RefreshDefectsLock();
  if (locked == FEditorsLocked) return;
  FEditorsLocked = locked;
  FSMART->SetLocked(locked);
  if (FSectorView) OleCheck(locked ? FSectorView->Lock() : FSectorView->Unlock());
}

void TfrmMain::RefreshDefectsLock() {
  const bool locked = Busy() || FTabInterrupted;
  if (locked == FDefectsLocked) return;
  FDefectsLocked = locked;
  if (FDefectsEdit) OleCheck(locked ? FDefectsEdit->Lock() : FDefectsEdit->Unlock());
}

// --- the queue's reports ---

void TfrmMain::TestStarted() {
  FBusy = true;
  FStarting = false;
  RefreshCommands();
}

void TfrmMain::TestStopped() {
  FBusy = false;
  FStarting = false;
  FJumpPending = false;
  actTestPause->setChecked(false);
  // The test has ended before its list's question comes: Interrupt, Pause and Jump are off.
  RefreshCommands();
  ShowTestList();
  RefreshCommands();
}

void TfrmMain::Log(const std::string& text) {
  try {
    FLog->AddMessage(text);
  } catch (const std::exception& error) {
    // The line is in the log; only its automatic save failed, which is now off.
    FLog->AddError(JoinLines(error.what()));
  }
}

void TfrmMain::LogError(const std::string& text) {
  try {
    FLog->AddError(text);
  } catch (const std::exception& error) {
    FLog->AddError(JoinLines(error.what()));
  }
}

void TfrmMain::SetProgressRange(std::int64_t total) {
  FProgress->setRange(
      0, static_cast<int>(std::clamp<std::int64_t>(total / FProgressScale, 1, INT_MAX)));
}

void TfrmMain::ClearProgress() {
  for (QLabel* label : {FStatus, FDuration, FPercent, FDataVolume, FCounter}) label->clear();
  FProgress->setValue(0);
}

void TfrmMain::Progress(double percent, TDateTime elapsed, TDateTime, std::int64_t position) {
  if (position == -1) return ClearProgress();
  FProgress->setValue(static_cast<int>(
      std::clamp<std::int64_t>(position / FProgressScale, 0, FProgress->maximum())));
  FDuration->setText(Q(TimeToHMSText(elapsed)));
  FPercent->setText(QString::number(percent, 'f', 1) + "%");
  FDataVolume->setText(Q(
      CapacityText(FSectorSize, static_cast<std::uint64_t>(std::max<std::int64_t>(position, 0)))));
}

void TfrmMain::ShowMessage(const std::string& text) { FStatus->setText(Q(text)); }

void TfrmMain::ShowCounter(const std::string& text) {
  FCounter->setVisible(true);
  FCounter->setText(Q(text));
}

void TfrmMain::OpenDefects(const std::string& fileName, bool holdsItems) {
  FTestList = TTestList{fileName, holdsItems, nullptr};
}

void TfrmMain::OpenUnsavedDefects(ComPtr<IKsDefectList> list, const std::string& fileName) {
  const bool holdsItems = CountOf(list.Get()) > 0;
  FTestList = TTestList{fileName, holdsItems, std::move(list)};
}

void TfrmMain::ShowTestList() {
  const std::optional<TTestList> list = std::exchange(FTestList, std::nullopt);
  const bool interrupted = FContinuePossible;
  if (!list || (interrupted && FTabUnsaved && !FTabInterrupted)) return;
  try {
    const bool shown = TabVisible(tbDefects);
    const bool replaces = FTabInterrupted;
    if (replaces) DropDefectsEditor();
    RefreshDefectsLock();
    // An empty list opens no tab, but an open tab must not go on showing an earlier list of the
    // test; one that was not saved leaves any other list as it is.
    if (!list->HoldsItems && !(list->Unsaved ? replaces : shown)) return;
    ShowDefects(list->Unsaved ? std::string() : list->FileName);
    if (list->Unsaved && list->HoldsItems) {
      ComPtr<IKsDefectsEditExt> editor;
      OleCheck(FDefectsEdit->QueryInterface(IidOf<IKsDefectsEditExt>(), editor.AsOut()));
      OleCheck(editor->OpenList(list->Unsaved.Get(), BStr::FromUtf8(list->FileName)));
    }
    FTabInterrupted = interrupted;
    FTabUnsaved = list->Unsaved && list->HoldsItems;
    RefreshDefectsLock();
    RefreshUnsearchedNote();
    // The test has ended: its list, not saved, is asked about now, once; an interrupted one
    // waits for Continue, or for the Run that leaves it.
    if (FTabUnsaved && !interrupted) DefectsMayClose();
  } catch (const std::exception& error) {
    FLog->AddError("The defect list cannot be shown: " + JoinLines(error.what()));
  }
}

void TfrmMain::SendTimingCells(const TTimingMapBatch& batch) {
  AddTimingCells(*FMap, FOptions.TimingMap, batch.Count, batch.Cells, FCounters);
  FBarChart->SetCounts(FCounters);
}

void TfrmMain::EnableJumpRequest() {
  FJumpPending = false;
  RefreshCommands();
}

void TfrmMain::DisableJumpRequest() {
  FJumpPending = true;
  RefreshCommands();
}

ComPtr<IKsPerformanceChartSet> TfrmMain::GetPerformanceChart() {
  try {
    EmbedChart(true);
  } catch (const std::exception& error) {
    FLog->AddError("The performance chart cannot be shown: " + JoinLines(error.what()));
  }
  return FChartSet;
}

void TfrmMain::ResetCounters() {
  FCounters = {};
  FBarChart->Clear();
  FMap->Clear();
  FMapFollows = true;
  FCounter->setText("0");
}

// --- tabs ---

bool TfrmMain::TabVisible(TTab tab) const { return FTabs->isTabVisible(tab); }

void TfrmMain::LayoutTabs() {
  bool any = false;
  for (int tab = 0; tab < tbCount; ++tab) any = any || FTabs->isTabVisible(tab);
  if (any == !FTabs->isHidden()) return;
  FTabs->setVisible(any);
  // The tabs come back above a log of its usual height; without them the log fills the window.
  if (any) FSplitter->setSizes({std::max(FSplitter->height() - kLogHeight, 1), kLogHeight});
}

void TfrmMain::ShowTab(TTab tab, bool select) {
  FTabs->setTabVisible(tab, true);
  LayoutTabs();
  if (select) FTabs->setCurrentIndex(tab);
  QAction* const commands[tbCount] = {actPerformanceChart, actTimingMap, actSectorEdit,
                                      actDefectsEdit,      actHDDId,     actSMART};
  commands[tab]->setChecked(true);
}

void TfrmMain::HideTab(TTab tab) {
  FTabs->setTabVisible(tab, false);
  QAction* const commands[tbCount] = {actPerformanceChart, actTimingMap, actSectorEdit,
                                      actDefectsEdit,      actHDDId,     actSMART};
  commands[tab]->setChecked(false);
  LayoutTabs();
}

void TfrmMain::ToggleTab(TTab tab) {
  const bool open = !TabVisible(tab);
  switch (tab) {
    case tbPerformanceChart: open ? EmbedChart(false) : CloseChartTab(); break;
    case tbDriveId: open ? OpenDriveId() : HideTab(tab); break;
    case tbSMART: open ? OpenSMART() : HideTab(tab); break;
    case tbDefects: open ? ShowDefects({}) : CloseDefectsTab(); break;
    case tbSectorEdit: open ? OpenSectorView() : CloseSectorView(); break;
    default: open ? ShowTab(tab, true) : HideTab(tab); break;
  }
  // A tab that could not be opened leaves its command unchecked.
  QAction* const commands[tbCount] = {actPerformanceChart, actTimingMap, actSectorEdit,
                                      actDefectsEdit,      actHDDId,     actSMART};
  commands[tab]->setChecked(TabVisible(tab));
}

void TfrmMain::EmbedChart(bool withTimingMap) {
  LayoutTabs();
  if (FChartEmbedded || !FChartSet) return;
  OleCheck(FChartSet->Init(reinterpret_cast<LONG_PTR>(FHandle), FChartClient.Get()));
  ShowTab(tbPerformanceChart, true);
  LONG_PTR handle = 0;
  OleCheck(FChartSet->GetForm(&handle));
  auto* form = qobject_cast<QWidget*>(WindowObject(reinterpret_cast<HWND>(handle)));
  if (!form) throw Exception("The chart window was not found");
  Embed(form, tbPerformanceChart);
  FChartEmbedded = true;
  actPerformanceChart->setChecked(true);
  if (withTimingMap) ShowTab(tbTimingMap, false);
}

void TfrmMain::PostCloseChart() { PostMessage(FHandle, WM_CLOSE_CHART, 0, 0); }

void TfrmMain::CloseChartTab() {
  if (FChartSet) FChartSet->Close();
  FChartEmbedded = false;
  HideTab(tbPerformanceChart);
}

LRESULT TfrmMain::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE_CHART) {
    CloseChartTab();
    return 0;
  }
  return DefWindowProc(FHandle, message, wParam, lParam);
}

void TfrmMain::OpenDriveId() {
  RefreshDriveId();
  ShowTab(tbDriveId, true);
}

void TfrmMain::RefreshDriveId() {
  std::array<BYTE, ATA_BLOCK_SIZE> block{};
  FDevice->ReadIdentify(block.data());
  FDriveId->ShowIdentify(block, std::make_unique<TMyHDDIdClient>(FProfile));
}

void TfrmMain::OpenSMART() {
  if (!FSMARTDevice) {
    FSMARTDevice = std::make_unique<TSMARTSysDevice>(*FDevice, FProfile);
    FSMART->AttachDevice(FSMARTDevice.get(), soSelfTestLog | soErrorLog | soSelfTestPage);
  }
  ShowTab(tbSMART, true);
  FSMART->ReadAndShow(false);
}

void TfrmMain::Embed(QWidget* form, TTab tab) {
  form->setParent(FPages[tab], Qt::Widget);
  FPages[tab]->layout()->addWidget(form);
  form->show();
}

void TfrmMain::ShowDefects(const std::string& fileName) {
  if (!TabVisible(tbDefects)) {
    if (!FDefectsEdit) FDefectsEdit = CoKsDefectsEdit::Create();
    const ComPtr<IDefectEditClient> client = MakeComObject<TDefectEditClientImpl>(*this);
    LONG_PTR form = 0;
    OleCheck(FDefectsEdit->GetForm(client.Get(), &form));
    Embed(reinterpret_cast<QWidget*>(form), tbDefects);
    if (FDefectsLocked) OleCheck(FDefectsEdit->Lock());
  }
  if (!fileName.empty()) OleCheck(FDefectsEdit->OpenFile(BStr::FromUtf8(fileName)));
  ShowTab(tbDefects, true);
}

bool TfrmMain::DefectsMayClose() {
  VARIANT_BOOL mayClose = VARIANT_TRUE;
  // An interrupted test's list, locked until the test ends, can be saved when it is to go now.
  const bool unlocked = FDefectsEdit && FTabInterrupted && !Busy();
  try {
    if (unlocked) OleCheck(FDefectsEdit->Unlock());
    const TScopeExit relock([&] {
      if (unlocked) FDefectsEdit->Lock();
    });
    if (FDefectsEdit) OleCheck(FDefectsEdit->CheckChanges(&mayClose));
  } catch (const std::exception& error) {
    // The changed list could not be saved: it stays, and so does its editor.
    ShowViewError(this, JoinLines(error.what()));
    return false;
  }
  return mayClose != VARIANT_FALSE;
}

void TfrmMain::CloseDefectsTab() {
  if (!DefectsMayClose()) return;
  DropDefectsEditor();
  RefreshDefectsLock();
}

void TfrmMain::DropDefectsEditor() {
  // A new opening makes a new editor, without the earlier list.
  FDefectsEdit.Reset();
  FTabInterrupted = false;
  FTabUnsaved = false;
  RefreshUnsearchedNote();
  HideTab(tbDefects);
}

void TfrmMain::OpenSectorView() {
  if (!TabVisible(tbSectorEdit)) {
    if (!FSectorView) FSectorView = CoKsSectorView::Create();
    const ComPtr<IKsSectorViewClient> client = MakeComObject<TKsSectorViewClient>(*FSectorSite);
    LONG_PTR form = 0;
    OleCheck(FSectorView->GetForm(client.Get(), &form));
    if (!form) {
      FSectorView.Reset();  // the user cancelled the view's first questions
      return;
    }
    Embed(reinterpret_cast<QWidget*>(form), tbSectorEdit);
    if (FEditorsLocked) OleCheck(FSectorView->Lock());
  }
  ShowTab(tbSectorEdit, true);
}

void TfrmMain::CloseSectorView() {
  FSectorView.Reset();
  HideTab(tbSectorEdit);
}

LONG_PTR TfrmMain::SectorClipboard() {
  if (!FClipboardHost) FClipboardHost = CoHEClipboardHost::Create();
  LONG_PTR clipboard = 0;
  OleCheck(FClipboardHost->get_Clipboard(&clipboard));
  return clipboard;
}
