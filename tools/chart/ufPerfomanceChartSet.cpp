/*
 * The chart window: one tab page per chart, with a toolbar, a context menu, a menu of window sizes
 * and status panels, plus the link through which chart objects reach it. TChartWindowLink posts
 * sample records taken from a pool of reusable buffers, or sends requests that wait for their
 * answer. WindowProc handles both on the window's message loop, through HandleCommand, AddChart
 * and FindRef. TPerfomanceChartList owns the pages; a page's lock count keeps it from being
 * removed while it is fed. RefreshState copies the active page into actions, panels and the range
 * menu, and runs after every change to the set of pages.
 */
#include "tools/chart/ufPerfomanceChartSet.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/ExceptionW.h"
#include "common/ssActions.h"
#include "common/ssDlgExtW.h"
#include "common/ssFileDialogs.h"
#include "common/ssQtText.h"
#include "common/ssStrProcs.h"
#include "common/ssSysExt.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/ScopeExit.h"
#include "tools/chart/ufPerfomanceChartSettings.h"
#include "tools/foundation/uUnkeptText.h"
#include "typelibs/KsProfileIntf.h"

namespace {

// The tab caption of a new page until AddChart or LoadChartFile names it.
constexpr char16_t kNoName[] = u"/no name/";
// The error raised when a command needs an active page and there is none.
constexpr char16_t kNoChart[] = u"There is no any chart";
// Widths of the status panels; RefreshState fills the first four with the first LBA, last LBA,
// command size and unit title.
constexpr int kPanelWidths[] = {150, 150, 100, 100, 50};
// Window sizes of the range menu, in LBAs, each becoming its own action named "actRange" plus the
// size.
constexpr std::int64_t kRanges[] = {250000,   500000,   1000000,   2000000,   3000000,   5000000,
                                    10000000, 50000000, 100000000, 200000000, 300000000, 500000000};

QString Grouped(std::int64_t value) { return QString::fromStdString(IntToGroupedStr(value)); }

// WM_CHART_COMMAND carries a pool record from Post in lParam; WindowProc releases it once handled.
TPerfTransferData& RecordOf(LPARAM lParam) { return *reinterpret_cast<TPerfTransferData*>(lParam); }

// Pictures of the commands that have no standard one: a trend line of order 0 or 1, and a
// window over an axis.
enum class TChartPicture { Trend0, Trend1, Area, Settings };

QIcon Picture(TChartPicture kind) {
  // A 16×16 transparent picture gets grey axes first, then the mark of its kind on top.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(90, 90, 90), 1));
  painter.drawLine(2, 14, 14, 14);
  painter.drawLine(2, 2, 2, 14);
  switch (kind) {
    case TChartPicture::Trend0:
      painter.setPen(QPen(Qt::red, 2));
      painter.drawLine(4, 8, 14, 8);
      break;
    case TChartPicture::Trend1:
      painter.setPen(QPen(Qt::red, 2));
      painter.drawLine(4, 12, 14, 4);
      break;
    case TChartPicture::Area:
      painter.setPen(QPen(Qt::blue, 1));
      painter.setBrush(QColor(0, 0, 255, 60));
      painter.drawRect(5, 3, 6, 9);
      break;
    case TChartPicture::Settings:
      painter.setPen(QPen(Qt::blue, 2));
      painter.drawLine(4, 11, 8, 6);
      painter.drawLine(8, 6, 14, 9);
      break;
  }
  return QIcon(pixmap);
}

// The save and open dialogs of chart files, starting in `folder`.
TFileDialogRequest ChartFileRequest(const std::string& folder) {
  // The open and save dialogs share this title and the chart-file filter; SaveChart adds the file
  // name and the save mode.
  TFileDialogRequest request;
  request.Title = Q(lngPerformanceChartDataLoading());
  request.Filter = Q(lngChartDataFile());
  request.DefaultExt = QStringLiteral("csd");
  request.InitialDir = QString::fromStdString(folder);
  return request;
}

}  // namespace

// --- the link between chart objects and the window ---

TChartWindowLink::TChartWindowLink(HWND window)
    : FWindow(window), FPool(kRecords, 1, kTimeout, [](int size, DWORD timeout) {
        // The pool makes its records through this factory, each a TPerfTransferData, so Post and
        // RecordOf can treat them as that type.
        return std::unique_ptr<TThreadBuffer>(new TPerfTransferData(size, timeout));
      }) {}

void TChartWindowLink::Post(std::int32_t chart, BYTE kind, std::int64_t lba, bool jump, bool error,
                            std::uint32_t tickCount, double performance) {
  // A detached link refuses at once instead of waiting for a record.
  if (!Attached()) throw Exception("The chart window is closed");
  auto* record = static_cast<TPerfTransferData*>(FPool.Acquire());
  // Acquire gives no record when none came back to the pool in time.
  if (!record) throw Exception("The chart window did not take the command within 10 seconds");
  record->Chart = chart;
  record->Kind = kind;
  record->LBA = lba;
  record->Jump = jump;
  record->Error = error;
  record->TickCount = tickCount;
  record->Performance = performance;
  // A record the window never got is released here. Once posted, WindowProc releases it after
  // handling, whatever the outcome.
  if (!PostMessage(FWindow, WM_CHART_COMMAND, 0, reinterpret_cast<LPARAM>(record))) {
    record->Release();
    throw Exception("The chart window is closed");
  }
}

void TChartWindowLink::Send(UINT message, void* data) {
  // FWindow is read once, so the check and both calls use the same handle.
  const HWND window = FWindow;
  if (!window) throw Exception("The chart window is closed");
  // A zero result counts as a failure only when the window is gone, since a handled message may
  // also answer 0.
  if (!SendMessage(window, message, 0, reinterpret_cast<LPARAM>(data)) && !IsWindow(window))
    throw Exception("The chart window is closed");
}

bool TChartWindowLink::PostPlain(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND window = FWindow;
  // False when the link is detached or the post fails; it never raises.
  return window && PostMessage(window, message, wParam, lParam);
}

// --- pages ---

TPerfomanceChart::TPerfomanceChart(TfrmPerfomanceChartSet& window, std::int32_t id)
    : Sheet(new QWidget), Frame(new TfrPerformanceChart(Sheet)), Id(id), FWindow(window) {
  Sheet->setObjectName(QString("tsChart%1").arg(id));
  auto* layout = new QVBoxLayout(Sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Frame);
  // A new page takes the window's current display settings.
  Frame->ApplySettings(window.Settings());
  QTabWidget* tabs = window.PageControl();
  // The new tab becomes current at once. That change runs RefreshState before the list holds the
  // page; see RefreshState.
  tabs->setCurrentIndex(tabs->addTab(Sheet, Q(kNoName)));
}

// Deleting the sheet also deletes the frame created inside it and takes the tab out of the tab
// control.
TPerfomanceChart::~TPerfomanceChart() { delete Sheet; }

void TPerfomanceChart::Lock() {
  // Only the first lock refreshes the window and shows the side bar; nested locks only count.
  if (LockCount++ != 0) return;
  FWindow.RefreshState();
  Frame->ShowBar(true);
}

void TPerfomanceChart::Unlock() {
  // Extra unlocks are ignored. Only the one that brings the count to zero hides the bar.
  if (LockCount <= 0) return;
  if (--LockCount != 0) return;
  FWindow.RefreshState();
  Frame->ShowBar(false);
}

TChartPageRef TPerfomanceChart::Ref() const {
  QTabWidget* tabs = FWindow.PageControl();
  // The caption is read from the tab, so a page renamed later gives its new name.
  return {Id, tabs->tabText(tabs->indexOf(Sheet)).toStdU16String(), Frame->Model().Info(),
          Frame->SharedProfile()};
}

TPerfomanceChart& TPerfomanceChartList::AddChart() {
  auto page = std::make_unique<TPerfomanceChart>(FWindow, NextId());
  // The page keeps this callback, which marks its range choice again whenever its chart gets a new
  // description.
  page->Frame->OnInfoChanged = [this](TfrPerformanceChart* frame, const TStatDataInfo&) {
    ChartInfoChanged(frame);
  };
  FItems.push_back(std::move(page));
  return *FItems.back();
}

void TPerfomanceChartList::Delete(int index) {
  // Out of the list first: freeing the page removes its tab, and the window then looks at the
  // list again.
  std::unique_ptr<TPerfomanceChart> page = std::move(FItems.at(index));
  FItems.erase(FItems.begin() + index);
}

// Linear search by id; null when the page is gone, for example when it was closed while a command
// was on its way.
TPerfomanceChart* TPerfomanceChartList::ById(std::int32_t id) const {
  for (const auto& page : FItems)
    if (page->Id == id) return page.get();
  return nullptr;
}

bool TPerfomanceChartList::AllUnlocked() const {
  for (const auto& page : FItems)
    if (page->Locked()) return false;
  return true;
}

void TPerfomanceChartList::ChartInfoChanged(TfrPerformanceChart* frame) {
  for (const auto& page : FItems)
    if (page->Frame == frame) {
      // A new description resets the page's remembered window choice to the tested range. The menu
      // shows it only when this page is the active one.
      page->RangeAction = FWindow.RangeTestAction();
      if (FWindow.ActiveChart() == page.get()) FWindow.MarkRange(page->RangeAction);
    }
}

// --- the window ---

TfrmPerfomanceChartSet::TfrmPerfomanceChartSet(QWidget* owner)
    : TAncCommonWForm(owner), FCharts(*this), FLink(std::make_shared<TChartWindowLink>(Handle())) {
  setObjectName("frmPerfomanceChartSet");
  setAttribute(Qt::WA_DeleteOnClose);
  resize(760, 480);
  // White background, series width 1 instead of the record's default 2; the client's stored
  // settings may replace these in SetClient.
  FSettings = {0xFFFFFF, 0xFF0000, 0x0000FF, 0, 1};

  pcForm = new QTabWidget(this);
  pcForm->setObjectName("pcForm");
  connect(pcForm, &QTabWidget::currentChanged, this, [this] { RefreshState(); });
  CreateActions();

  ToolBar2 = new QToolBar(this);
  ToolBar2->setObjectName("ToolBar2");
  ToolBar2->setToolButtonStyle(Qt::ToolButtonIconOnly);
  ToolBar2->setIconSize(QSize(16, 16));
  actRemovePage->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  actStatSave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  actStatLoad->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  actStatTrand0->setIcon(Picture(TChartPicture::Trend0));
  actStatTrand1->setIcon(Picture(TChartPicture::Trend1));
  actStatVisibleArea->setIcon(Picture(TChartPicture::Area));
  actSettings->setIcon(Picture(TChartPicture::Settings));
  actProfile->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
  ToolBar2->addAction(actRemovePage);
  ToolBar2->addSeparator();
  ToolBar2->addActions({actStatSave, actStatLoad});
  ToolBar2->addSeparator();
  ToolBar2->addActions({actStatTrand0, actStatTrand1});
  ToolBar2->addSeparator();
  ToolBar2->addAction(actStatVisibleArea);
  // The window-size button becomes a split button: a click edits the window by hand, and its arrow
  // opens the sizes of pmRange.
  if (auto* button = qobject_cast<QToolButton*>(ToolBar2->widgetForAction(actStatVisibleArea))) {
    button->setMenu(pmRange);
    button->setPopupMode(QToolButton::MenuButtonPopup);
  }
  ToolBar2->addSeparator();
  ToolBar2->addActions({actSettings, actProfile});

  pmForm = new QMenu(this);
  pmForm->setObjectName("pmForm");
  pmForm->addAction(actRemovePage);
  pmForm->addSeparator();
  pmForm->addActions({actStatSave, actStatLoad});
  pmForm->addSeparator();
  // The second-order trend is offered only in the context menu, not on the toolbar.
  pmForm->addActions({actStatTrand0, actStatTrand1, actStatTrand2});
  pmForm->addSeparator();
  pmForm->addAction(actStatVisibleArea);
  pmForm->addSeparator();
  pmForm->addActions({actSettings, actProfile});
  pcForm->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(pcForm, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmForm->popup(pcForm->mapToGlobal(at)); });

  sbForm = new QStatusBar(this);
  sbForm->setObjectName("sbForm");
  sbForm->setSizeGripEnabled(false);
  for (int width : kPanelWidths) {
    auto* panel = new QLabel(sbForm);
    panel->setObjectName(QString("sbPanel%1").arg(FPanels.size()));
    panel->setAlignment(Qt::AlignCenter);
    panel->setFixedWidth(width);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    sbForm->addWidget(panel);
    FPanels.push_back(panel);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(ToolBar2);
  layout->addWidget(pcForm, 1);
  layout->addWidget(sbForm);
  RefreshState();
}

TfrmPerfomanceChartSet::~TfrmPerfomanceChartSet() {
  // The link is detached before any page goes, so posts and sends that come later find the window
  // closed.
  FLink->Detach();
  // The pages go before the tab control that holds their sheets, without telling anyone.
  pcForm->blockSignals(true);
  while (FCharts.Count() > 0) FCharts.Delete(FCharts.Count() - 1);
}

void TfrmPerfomanceChartSet::CreateActions() {
  // Each action runs through Guarded, so a command that raises shows an error dialog instead of
  // escaping the event loop.
  AddActions(
      *this,
      {.Tips = TActionTips::Tool,
       .Runner = [this](const std::function<void()>& run) { Guarded(run); }},
      {
          {"actRemovePage", Q(lngClose_10431()), QKeySequence(), kNoActionIcon,
           [this] { RemovePage(); }, &actRemovePage},
          {"actStatSave", Q(lngSaveStatisticsData()), QKeySequence(), kNoActionIcon,
           [this] { SaveChart(); }, &actStatSave},
          {"actStatLoad", Q(lngLoadStatisticsData()), QKeySequence(), kNoActionIcon,
           [this] { LoadChart(); }, &actStatLoad},
          {"actSettings", Q(lngVisualizationParameters()), QKeySequence(), kNoActionIcon,
           [this] { EditSettings(); }, &actSettings},
          {"actStatTrand0", Q(lngZeroOrderTrend()), QKeySequence(), kNoActionIcon,
           [this] { ActiveFrame().BuildTrend(0); }, &actStatTrand0},
          {"actStatTrand1", Q(lngFirstOrderTrend()), QKeySequence(), kNoActionIcon,
           [this] { ActiveFrame().BuildTrend(1); }, &actStatTrand1},
          {"actStatTrand2", Q(lngSecondOrderTrend()), QKeySequence(), kNoActionIcon,
           [this] { ActiveFrame().BuildTrend(2); }, &actStatTrand2},
          {"actProfile", Q(lngInfo()), QKeySequence(), kNoActionIcon,
           [this] { ActiveFrame().ShowProfile(); }, &actProfile},
          {"actStatVisibleArea", Q(lngVisiblePartOfHDDSpace()), QKeySequence(), kNoActionIcon,
           [this] {
             ActiveFrame().EditVisibleArea();
             // A window edited by hand matches no preset, so no range action stays marked.
             ActiveChart()->RangeAction = nullptr;
             MarkRange(nullptr);
           },
           &actStatVisibleArea},
      });
  CreateRangeActions();
}

void TfrmPerfomanceChartSet::CreateRangeActions() {
  pmRange = new QMenu(this);
  pmRange->setObjectName("pmRange");
  const auto rangeAction = [this](const char* name, const QString& text,
                                  std::function<void(TfrPerformanceChart&)> command) {
    auto* result = new QAction(text, this);
    result->setObjectName(name);
    connect(result, &QAction::triggered, this, [this, result, command] {
      // The page remembers the chosen action, so RefreshState can mark it again when the user
      // comes back to this tab.
      Guarded([&] {
        command(ActiveFrame());
        ActiveChart()->RangeAction = result;
        MarkRange(result);
      });
    });
    return result;
  };
  for (std::int64_t size : kRanges) {
    const std::string name = "actRange" + std::to_string(size);
    QAction* action = rangeAction(name.c_str(), Grouped(size),
                                  [size](TfrPerformanceChart& f) { f.SetRange(size); });
    // The size is also kept in the action's data.
    action->setData(QVariant::fromValue<qlonglong>(size));
    FRangeActions.push_back(action);
    pmRange->addAction(action);
  }
  actRangeMax =
      rangeAction("actRangeMax", Q(lngAllSpace()), [](TfrPerformanceChart& f) { f.RangeMax(); });
  actRangeTest =
      rangeAction("actRangeTest", Q(lngTestArea()), [](TfrPerformanceChart& f) { f.RangeTest(); });
  pmRange->addActions({actRangeMax, actRangeTest});
}

void TfrmPerfomanceChartSet::Guarded(const std::function<void()>& command) {
  // Only std::exception is caught, and its what() text is read as UTF-8.
  try {
    command();
  } catch (const std::exception& e) {
    MessageDlgW(Utf8ToWide(e.what()), mtError, MsgDlgBtn(mbOK), mbOK);
  }
}

void TfrmPerfomanceChartSet::SetClient(ComPtr<IPerformanceChartClient> client) {
  FClient = std::move(client);
  FPrefstore.Reset();
  if (FClient) {
    ComPtr<IDispatch> store;
    // Settings are stored only when the client offers a preference store with that interface;
    // without one, the defaults stay and nothing is saved.
    if (SUCCEEDED(FClient->get_Prefstore(&store)) && store)
      store->QueryInterface(IID_IPrefstoreObject, FPrefstore.AsOut());
  }
  if (FPrefstore) ApplySettings(LoadChartSettings(FPrefstore.Get()));
  RefreshState();
}

TPerfomanceChart& TfrmPerfomanceChartSet::AddChart(const TNewChartData& data) {
  TPerfomanceChart& page = FCharts.AddChart();
  // The page comes from the list first, so its tab exists to be named before the frame gets the
  // description.
  pcForm->setTabText(pcForm->indexOf(page.Sheet), Q(data.Caption));
  page.Frame->SetInfo(data.Info);
  RefreshState();
  return page;
}

TPerfomanceChart* TfrmPerfomanceChartSet::ActiveChart() const {
  const int index = pcForm->currentIndex();
  // The tab index serves as the list index, because pages join the tab control and the list in the
  // same order and leave both together.
  return index >= 0 && index < FCharts.Count() ? &FCharts.Items(index) : nullptr;
}

TfrPerformanceChart& TfrmPerfomanceChartSet::ActiveFrame() const {
  TPerfomanceChart* page = ActiveChart();
  if (!page) throw ExceptionW(kNoChart);
  return *page->Frame;
}

void TfrmPerfomanceChartSet::ApplySettings(const TChartSettings& settings) {
  FSettings = settings;
  for (int i = 0; i < FCharts.Count(); ++i) FCharts.Items(i).Frame->ApplySettings(settings);
}

void TfrmPerfomanceChartSet::MarkRange(QAction* action) { pmRange->setDefaultAction(action); }

void TfrmPerfomanceChartSet::RefreshState() {
  // The tab control announces its first page before the list holds it.
  TPerfomanceChart* page = ActiveChart();
  const bool hasPage = page != nullptr;
  if (hasPage) {
    const TStatDataInfo& info = page->Frame->Model().Info();
    // A locked page cannot be removed; a test is still feeding it.
    actRemovePage->setEnabled(!page->Locked());
    FPanels[0]->setText(Grouped(info.BegLBA));
    FPanels[1]->setText(Grouped(info.EndLBA));
    FPanels[2]->setText(Grouped(info.CmdSize));
    FPanels[3]->setText(Q(page->Frame->Model().UnitTitle()));
    MarkRange(page->RangeAction);
  } else {
    VARIANT_BOOL canClose = VARIANT_FALSE;
    // With no page, the remove action closes the whole window instead. It is enabled only when the
    // client answers that the window may close; with no client, or no answer, it stays disabled.
    if (FClient) FClient->get_SetCanBeClosed(&canClose);
    actRemovePage->setEnabled(canClose != VARIANT_FALSE);
    for (int i = 0; i < 4; ++i) FPanels[i]->clear();
    MarkRange(nullptr);
  }
  for (QAction* action :
       {actStatSave, actStatTrand0, actStatTrand1, actStatTrand2, actProfile, actStatVisibleArea})
    action->setEnabled(hasPage);
  for (QAction* action : FRangeActions) action->setEnabled(hasPage);
  actRangeTest->setEnabled(hasPage);
  actRangeMax->setEnabled(hasPage);
  // The client's answer does not concern the window.
  if (FClient) FClient->ChartsStateUpdated();
}

void TfrmPerfomanceChartSet::RemovePage() {
  TPerfomanceChart* page = ActiveChart();
  if (!page) {
    // The close request is posted, and WindowProc passes it on to the client.
    PostMessage(Handle(), WM_CHART_CLOSE, 0, 0);
    return;
  }
  if (page->Locked()) return;  // a test still feeds it
  // The current tab index is the page's index in the list too; see ActiveChart.
  FCharts.Delete(pcForm->currentIndex());
  RefreshState();
}

std::string TfrmPerfomanceChartSet::ProfileDataFolder() const {
  if (!FClient) return {};
  ComPtr<IDispatch> dispatch;
  // Any missing interface or failing call gives an empty folder rather than an error.
  if (FAILED(FClient->get_Profile(&dispatch)) || !dispatch) return {};
  ComPtr<IKsProfileItem> profile;
  if (FAILED(dispatch->QueryInterface(IID_IKsProfileItem, profile.AsOut()))) return {};
  BStr folder;
  if (FAILED(profile->get_DirData(&folder))) return {};
  return WideToUtf8(folder.View());
}

void TfrmPerfomanceChartSet::SaveChart() {
  TPerfomanceChart* page = ActiveChart();
  if (!page) throw ExceptionW(kNoChart);
  TFileDialogRequest request = ChartFileRequest(FindExistingDir(true, ProfileDataFolder()));
  // The suggested file name is the tab caption with ".csd" added.
  request.FileName = pcForm->tabText(pcForm->indexOf(page->Sheet)) + ".csd";
  request.Save = true;
  if (!ExecuteFileDialog(request, this)) return;
  const std::u16string file = request.FileName.toStdU16String();
  // Declining to lose what the file cannot keep cancels the save.
  if (!AgreeToWriteUnkept(page->Frame->UnkeptInFile(), file)) return;
  page->Frame->SaveToFile(file);
}

void TfrmPerfomanceChartSet::LoadChart() {
  TFileDialogRequest request = ChartFileRequest(FindExistingDir(false, ProfileDataFolder()));
  if (ExecuteFileDialog(request, this)) LoadChartFile(request.FileName.toStdU16String());
}

void TfrmPerfomanceChartSet::LoadChartFile(const std::u16string& fileName) {
  TPerfomanceChart& page = FCharts.AddChart();
  // The page is locked while it loads, so it cannot be removed halfway. The scope guard unlocks it
  // and refreshes the window even when loading raises, and the page then stays.
  page.Lock();
  const TScopeExit unlock([this, &page] {
    page.Unlock();
    RefreshState();
  });
  page.Frame->LoadFromFile(fileName);
  // The tab is named after the test stored in the file.
  pcForm->setTabText(pcForm->indexOf(page.Sheet), Q(page.Frame->Model().Info().TestName));
}

void TfrmPerfomanceChartSet::EditSettings() {
  TChartSettings settings = FSettings;
  // The dialog edits a copy, so cancelling changes nothing.
  if (!TfrmPerfomanceChartSettings::Execute(settings, this)) return;
  ApplySettings(settings);
  if (FPrefstore) SaveChartSettings(FPrefstore.Get(), settings);
}

std::optional<TChartPageRef> TfrmPerfomanceChartSet::FindRef(std::int32_t id) const {
  if (TPerfomanceChart* page = FCharts.ById(id)) return page->Ref();
  return std::nullopt;
}

void TfrmPerfomanceChartSet::HandleCommand(const TPerfTransferData& command) {
  TPerfomanceChart* page = FCharts.ById(command.Chart);
  if (!page) return;  // closed while the command travelled
  switch (command.Kind) {
    case TPerfTransferData::kLock: page->Lock(); break;
    case TPerfTransferData::kUnlock: page->Unlock(); break;
    case TPerfTransferData::kSample:
      page->Frame->AddSample(command.TickCount, command.Jump, command.Error, command.LBA);
      break;
    // A value command carries its rate ready-made, in Performance, and skips the rate measurement
    // of a sample.
    case TPerfTransferData::kValue:
      page->Frame->AddPoint(command.Error, static_cast<double>(command.LBA), command.Performance);
      break;
  }
}

LRESULT TfrmPerfomanceChartSet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CHART_CLOSE:
      if (FClient) FClient->Close();
      return 0;
    case WM_CHART_COMMAND: {
      TPerfTransferData& record = RecordOf(lParam);
      try {
        HandleCommand(record);
      } catch (const std::exception&) {
        // Nobody waits for a posted command: a point that cannot be drawn is left out.
      }
      // Reached on success and on failure alike, so every posted record goes back to the pool.
      record.Release();
      return 0;
    }
    case WM_CHART_CREATE: {
      auto& data = *reinterpret_cast<TNewChartMethodData*>(lParam);
      try {
        data.Result = AddChart(data.Data).Ref();
      } catch (const std::exception& e) {
        // A failure goes back to the sender in the request's own data instead of raising across
        // SendMessage.
        data.Error = e.what();
      }
      // A nonzero answer tells Send the request was handled.
      return 1;
    }
    case WM_CHART_FIND: {
      auto& data = *reinterpret_cast<TChartByIdData*>(lParam);
      data.Result = FindRef(data.Id);
      return 1;
    }
    case WM_CHART_RELEASE_LOCKS:
      // wParam holds the chart id, and lParam the number of locks to release.
      if (TPerfomanceChart* page = FCharts.ById(static_cast<std::int32_t>(wParam)))
        for (LPARAM i = 0; i < lParam; ++i) page->Unlock();
      return 0;
  }
  return TAncCommonWForm::WindowProc(message, wParam, lParam);
}

void TfrmPerfomanceChartSet::showEvent(QShowEvent* event) {
  TAncCommonWForm::showEvent(event);
  // Embedded in a parent rather than shown as its own window, the form fills the parent's whole
  // area.
  if (QWidget* parent = parentWidget(); parent && !isWindow()) setGeometry(parent->rect());
}
