/*
 * Builds the S.M.A.R.T. pane: a toolbar, a row for automatic refresh, an autosave panel and five
 * tabs for attributes, advanced parameters, the self-test log, the summary error log, and running
 * self-tests with selective spans. AttachDevice sets the device and the option bits that choose
 * which tabs and controls show. ReadAndShow reads data and thresholds, keeps a reference reading
 * that FList compares against, and refills the attribute and advanced lists. The logs and the
 * selective log are read on the first showing of their tab, never while locked. Starting a
 * self-test routine arms a single-shot poll that rereads the data until the status's high nibble
 * leaves 0xF, then reports the result through OnLog.
 */
#include "bench/window/fmSMART.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

#include "bench/window/LogClasses.h"
#include "common/ssActions.h"
#include "common/ssDialogButtons.h"
#include "common/ssQtText.h"
#include "common/ssStrProcs.h"

namespace {

// Indices into SMARTPictures, used for FImages.Icon.
enum TSMARTImage : int {
  siGood = 0,
  siBelowThreshold = 1,
  siMarked = 2,
  siRecent = 4,
  siTicked = 5,
  siEmpty = 6,
};

// One picture per image index, in TSMARTImage order; FImages is built from this table.
const std::vector<TViewImageList::Picture> SMARTPictures = {
    {0x2E9E3E, ' '}, {0xD03030, '!'}, {0xE08020, 'M'}, {0xB0B0B0, ' '},
    {0x3060C0, '>'}, {0x2E9E3E, 'x'}, {0xFFFFFF, ' '},
};

// The bar column's numbers are kept in item data roles, not as text. BarColumn is the seventh,
// untitled column.
constexpr int ValueRole = Qt::UserRole;
constexpr int ThresholdRole = Qt::UserRole + 1;
constexpr int BarColumn = 6;

// How often a running self-test is asked for its state: a short one takes a minute or two.
constexpr int kSelfTestPollMs = 5000;

// The self-test routines, off-line or captive, whose end the self-test status tells.
constexpr bool IsSelfTestRoutine(BYTE subcommand) { return IsSelfTestKind(subcommand & 0x7F); }

// The bar column: the value (green) above the threshold (red), both in 255ths of the width.
class TSMARTBarDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // Only bar-column cells that hold a value are drawn here. Placeholder rows and the other
    // columns use the default painting.
    if (index.column() != BarColumn || !index.data(ValueRole).isValid())
      return QStyledItemDelegate::paint(painter, option, index);
    const QRect cell = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    auto bar = [&](int amount, int top, QColor colour) {
      // The width scales by amount/255. For example, 128 in a 200 px cell gives 200*128/255 = 100
      // px. Both bars are 7 px tall, the value at offset 1 and the threshold at offset 9.
      const QRect r(cell.left(), cell.top() + top, cell.width() * amount / 255, 7);
      painter->fillRect(r, colour);
      // The outline is lighter on selected rows so it stays visible on the highlight.
      painter->setPen(selected ? QColor(Qt::lightGray) : QColor(Qt::black));
      painter->drawRect(r.adjusted(0, 0, -1, -1));
    };
    // Saving and restoring keeps this cell's pen from leaking into later painting.
    painter->save();
    bar(index.data(ValueRole).toInt(), 1, Qt::green);
    bar(index.data(ThresholdRole).toInt(), 9, Qt::red);
    painter->restore();
  }
};

QTreeWidget* NewList(QWidget* parent, const char* name, const QStringList& columns) {
  auto* view = new QTreeWidget(parent);
  view->setObjectName(name);
  // A flat list: items are only top-level rows, so no root decoration is shown.
  view->setRootIsDecorated(false);
  view->setHeaderLabels(columns);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  return view;
}

QWidget* NewPage(QTabWidget* pages, const char* name, const char* title, QWidget* content) {
  auto* page = new QWidget(pages);
  page->setObjectName(name);
  auto* layout = new QVBoxLayout(page);
  // Content may be null. The self-test page fills the layout itself, through page->layout().
  if (content) layout->addWidget(content);
  pages->addTab(page, title);
  return page;
}

// A row drawn across the whole list in place of any data.
void ShowPlaceholder(QTreeWidget* view, const char* text) {
  auto* item = new QTreeWidgetItem(view);
  item->setText(0, text);
  // The text spans every column, so the row reads as a message rather than data.
  item->setFirstColumnSpanned(true);
}

}  // namespace

// FImages is built from the picture table before anything below uses it.
TframeSMART::TframeSMART(QWidget* parent) : QWidget(parent), FImages(SMARTPictures) {
  setObjectName("frameSMART");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* toolBar = new QToolBar(this);
  toolBar->setObjectName("tbSMART");
  layout->addWidget(toolBar);
  QAction *save = nullptr, *close = nullptr;
  // AddActions stores the new actions through the given pointers: FRefresh, FCopyCommands, FReset
  // and the local save and close.
  AddActions(
      *this, {.AddTo = {this}},
      {
          {"actRefresh", "Refresh  S.M.A.R.T. Data", Qt::Key_F5, kNoActionIcon, nullptr, &FRefresh},
          {"actSave", "Save S.M.A.R.T. Data", QKeySequence(), kNoActionIcon, nullptr, &save},
          {"actClose", "Close", QKeySequence(), kNoActionIcon, nullptr, &close},
          {"actCopyCommands", "Copy commands information", QKeySequence(), kNoActionIcon, nullptr,
           &FCopyCommands},
          {"actReset", "Reset stored S.M.A.R.T. data", QKeySequence(), kNoActionIcon, nullptr,
           &FReset},
      });
  toolBar->addActions({FRefresh, save, FReset, FCopyCommands, close});

  FAutoRefresh = new QCheckBox("Refresh data automatically (sec.)", this);
  FAutoRefresh->setObjectName("chbAutoRefresh");
  FRefreshSeconds = new QSpinBox(this);
  FRefreshSeconds->setObjectName("seRefreshInterval");
  // The interval runs from 10 s to 86400 s. RestartTimer multiplies it by 1000, so the largest
  // value is 86,400,000 ms, which fits in an int.
  FRefreshSeconds->setRange(10, 86400);
  FRefreshSeconds->setValue(10);
  auto* refreshRow = new QHBoxLayout;
  refreshRow->setContentsMargins(6, 0, 6, 0);
  refreshRow->addWidget(FAutoRefresh);
  refreshRow->addWidget(FRefreshSeconds);
  refreshRow->addStretch();
  layout->addLayout(refreshRow);

  FAutosavePanel = new QWidget(this);
  FAutosavePanel->setObjectName("pnAutosave");
  auto* autosaveLayout = new QHBoxLayout(FAutosavePanel);
  auto* enableAutosave = new QPushButton("Enable Autosave", FAutosavePanel);
  enableAutosave->setObjectName("btEnableAutosave");
  auto* disableAutosave = new QPushButton("Disable Autosave", FAutosavePanel);
  disableAutosave->setObjectName("btDisableAutosave");
  autosaveLayout->addWidget(enableAutosave);
  autosaveLayout->addWidget(disableAutosave);
  autosaveLayout->addStretch();
  layout->addWidget(FAutosavePanel);

  // Tabs appear in the order the Build methods run.
  FPages = new QTabWidget(this);
  FPages->setObjectName("pcSMART");
  layout->addWidget(FPages, 1);
  BuildAttributesPage();
  BuildAdvancedPage();
  BuildSelfTestLogPage();
  BuildErrorLogPage();
  BuildSelfTestPage();

  FTimer = new QTimer(this);
  FTimer->setObjectName("tmRefresh");
  // The poll timer is single-shot and is re-armed after each reading that finds the test still
  // running, so polls never queue up.
  FSelfTestTimer = new QTimer(this);
  FSelfTestTimer->setObjectName("tmSelfTest");
  FSelfTestTimer->setSingleShot(true);
  FSelfTestTimer->setInterval(kSelfTestPollMs);

  connect(FRefresh, &QAction::triggered,
          [this] { RunViewCommand(this, [this] { RefreshActivePage(); }); });
  connect(save, &QAction::triggered,
          [this] { RunViewCommand(this, [this] { SaveActivePage(); }); });
  connect(close, &QAction::triggered, [this] {
    if (OnClose) OnClose();
  });
  connect(FReset, &QAction::triggered,
          [this] { RunViewCommand(this, [this] { ReadAndShow(true); }); });
  // The row index maps into FErrorRows because FillLog adds one top-level item per row, in order.
  connect(FCopyCommands, &QAction::triggered, [this] {
    const int row = FErrorLogView->indexOfTopLevelItem(FErrorLogView->currentItem());
    if (row >= 0 && row < static_cast<int>(FErrorRows.size()))
      QGuiApplication::clipboard()->setText(Q(CommandsText(FErrorRows[row].Commands)));
  });
  // These buttons dereference FDevice, so they rely on AttachDevice having been called.
  connect(enableAutosave, &QPushButton::clicked,
          [this] { RunViewCommand(this, [this] { FDevice->EnableAutosave(); }); });
  connect(disableAutosave, &QPushButton::clicked,
          [this] { RunViewCommand(this, [this] { FDevice->DisableAutosave(); }); });
  // Any change to the checkbox or the interval restarts the timer with the current settings.
  connect(FAutoRefresh, &QCheckBox::toggled, [this] { RestartTimer(); });
  connect(FRefreshSeconds, &QSpinBox::valueChanged, [this] { RestartTimer(); });
  connect(FTimer, &QTimer::timeout, [this] { RunViewCommand(this, [this] { RefreshData(); }); });
  connect(FSelfTestTimer, &QTimer::timeout,
          [this] { RunViewCommand(this, [this] { PollSelfTest(); }); });
  // Switching tabs may trigger the first reading of a log.
  connect(FPages, &QTabWidget::currentChanged,
          [this] { RunViewCommand(this, [this] { PageShown(); }); });
  connect(FErrorLogView, &QTreeWidget::itemSelectionChanged, [this] { UpdateCommandsAction(); });
  // With FList still empty, this shows the "not supported" placeholder until data is read.
  FillAttributes();
  UpdateCommandsAction();
}

TframeSMART::~TframeSMART() = default;

void TframeSMART::BuildAttributesPage() {
  FAttributeView =
      NewList(this, "lvAttributes", {"Id", "Name", "Attribute", "Threshold", "Worst", "RAW", ""});
  // The delegate is parented to the view, which owns it.
  FAttributeView->setItemDelegate(new TSMARTBarDelegate(FAttributeView));
  FAttributeView->setColumnWidth(0, 60);
  FAttributeView->setColumnWidth(1, 220);
  FAttributesPage = NewPage(FPages, "tsAttributes", "Attributes", FAttributeView);
}

void TframeSMART::BuildAdvancedPage() {
  FAdvancedView = NewList(this, "lvAdvanced", {"Parameter", "Value"});
  FAdvancedView->setColumnWidth(0, 360);
  FAdvancedPage = NewPage(FPages, "tsAdvanced", "Advanced Parameters", FAdvancedView);
}

void TframeSMART::BuildSelfTestLogPage() {
  FSelfTestLogView = NewList(this, "lvSelfTestLog",
                             {"Test Code", "Test Status", "Time (hour)", "Check Point",
                              "Failing LBA", "Vendor Specific Data"});
  FSelfTestLogPage = NewPage(FPages, "tsSelfTestLog", "Self Test Log", FSelfTestLogView);
}

void TframeSMART::BuildErrorLogPage() {
  FErrorLogView = NewList(this, "lvErrorLog",
                          {"Reg Error", "Sector Count", "LBA", "Reg Status", "State", "Time (hour)",
                           "Extended Error Info"});
  FErrorLogView->setColumnWidth(0, 160);
  FErrorLogPage = NewPage(FPages, "tsErrorLog", "Summary Error Log", FErrorLogView);
}

void TframeSMART::BuildSelfTestPage() {
  FSelfTestPage = NewPage(FPages, "tsSelfTest", "S.M.A.R.T. Self Test", nullptr);
  // NewPage gave the page a QVBoxLayout, which this cast relies on.
  auto* layout = static_cast<QVBoxLayout*>(FSelfTestPage->layout());
  auto* form = new QFormLayout;
  layout->addLayout(form);
  FTestKind = new QComboBox(FSelfTestPage);
  FTestKind->setObjectName("cbTestType");
  form->addRow("Test type", FTestKind);
  FPercentRemaining = new QLabel(FSelfTestPage);
  FPercentRemaining->setObjectName("lbPercentRemaining");
  form->addRow("Percent Self-Test Remining", FPercentRemaining);
  FExecutionStatus = new QLabel(FSelfTestPage);
  FExecutionStatus->setObjectName("lbExecutionStatus");
  form->addRow("Self-test execution status", FExecutionStatus);
  FWait = new QCheckBox("Wait for completion", FSelfTestPage);
  FWait->setObjectName("chbWait");
  auto* start = FStart = new QPushButton("Start ...", FSelfTestPage);
  start->setObjectName("btStart");
  form->addRow(FWait, start);

  FSelectiveGroup = new QGroupBox("Selective Self Test", FSelfTestPage);
  FSelectiveGroup->setObjectName("gbSelective");
  layout->addWidget(FSelectiveGroup);
  auto* selective = new QVBoxLayout(FSelectiveGroup);
  auto* spanBar = new QToolBar(FSelectiveGroup);
  auto* load = new QAction("Load from HDD", this);
  load->setObjectName("actLoadSelective");
  auto* write = new QAction("Write to HDD", this);
  write->setObjectName("actWriteSelective");
  auto* edit = new QAction("Editing", this);
  edit->setObjectName("actEditSpan");
  edit->setShortcut(Qt::Key_F2);
  auto* clear = new QAction("Clearing", this);
  clear->setObjectName("actClearSpan");
  spanBar->addActions({load, write, edit, clear});
  selective->addWidget(spanBar);
  FSpanView = NewList(FSelectiveGroup, "lvSpans", {"Span", "Start LBA", "End LBA"});
  selective->addWidget(FSpanView);
  auto* state = new QFormLayout;
  selective->addLayout(state);
  FCurrentLBA = new QLabel(FSelectiveGroup);
  FCurrentLBA->setObjectName("lbCurrentLBA");
  state->addRow("Current LBA", FCurrentLBA);
  FCurrentSpan = new QLabel(FSelectiveGroup);
  FCurrentSpan->setObjectName("lbCurrentSpan");
  state->addRow("Current Span", FCurrentSpan);
  FPendingTime = new QSpinBox(FSelectiveGroup);
  FPendingTime->setObjectName("edPendingTime");
  FPendingTime->setRange(0, 65535);
  state->addRow("Pending Time", FPendingTime);
  FScanAfter = new QCheckBox("Perform off-line scan after selective test.", FSelectiveGroup);
  FScanAfter->setObjectName("chbScanAfter");
  FScanPending = new QCheckBox("Off-line scan after selective test is pending.", FSelectiveGroup);
  FScanPending->setObjectName("chbScanPending");
  FScanActive = new QCheckBox("Off-line scan after selective test is active.", FSelectiveGroup);
  FScanActive->setObjectName("chbScanActive");
  // These two checkboxes only report the drive's state. Mouse input and focus are turned off so
  // the user cannot change them, while they still look enabled.
  for (QCheckBox* readOnly : {FScanPending, FScanActive}) {
    readOnly->setAttribute(Qt::WA_TransparentForMouseEvents);
    readOnly->setFocusPolicy(Qt::NoFocus);
  }
  for (QCheckBox* box : {FScanAfter, FScanPending, FScanActive}) selective->addWidget(box);
  layout->addStretch();

  connect(FTestKind, &QComboBox::currentIndexChanged, [this] { TestKindChanged(); });
  connect(start, &QPushButton::clicked, [this] { RunViewCommand(this, [this] { StartTest(); }); });
  connect(load, &QAction::triggered,
          [this] { RunViewCommand(this, [this] { LoadSelectiveLog(); }); });
  connect(write, &QAction::triggered,
          [this] { RunViewCommand(this, [this] { WriteSelectiveLog(); }); });
  // The span at the current row is edited in a dialog. The change is kept and redrawn only when
  // the dialog is accepted. Rows map to Spans by index, as ShowSelective lays them out.
  connect(edit, &QAction::triggered, [this] {
    const int row = FSpanView->indexOfTopLevelItem(FSpanView->currentItem());
    if (row < 0) return;
    if (ShowSpanDialog(FDevice, FSelective.Spans[row])) ShowSelective();
  });
  connect(clear, &QAction::triggered, [this] {
    const int row = FSpanView->indexOfTopLevelItem(FSpanView->currentItem());
    if (row < 0) return;
    // The span is value-initialised, so its start and end become zero.
    FSelective.Spans[row] = {};
    ShowSelective();
  });
  // Edits change only FSelective. They reach the drive on "Write to HDD" or when a selective test
  // starts.
  connect(FPendingTime, &QSpinBox::valueChanged,
          [this](int value) { FSelective.PendingTime = static_cast<WORD>(value); });
  connect(FScanAfter, &QCheckBox::toggled, [this](bool on) {
    // Bit 0x02 of Flags follows the checkbox; the other bits are kept.
    FSelective.Flags = on ? (FSelective.Flags | 0x02) : (FSelective.Flags & ~0x02);
  });
}

void TframeSMART::AttachDevice(TSMARTAccDevice* device, BYTE options) {
  FDevice = device;
  // Stops following any running test, so a poll never runs against the new device for an old test.
  FSelfTest.clear();
  FSelfTestTimer->stop();
  FOptions = options;
  // Each option bit shows or hides its panel, tab or checkbox.
  FAutosavePanel->setVisible(options & soAutosavePanel);
  FPages->setTabVisible(FPages->indexOf(FSelfTestLogPage), options & soSelfTestLog);
  FPages->setTabVisible(FPages->indexOf(FErrorLogPage), options & soErrorLog);
  FPages->setTabVisible(FPages->indexOf(FSelfTestPage), options & soSelfTestPage);
  FWait->setVisible(options & soCaptive);
  FillTestKinds();
  RestartTimer();
  // Each attach returns to the attributes tab.
  FPages->setCurrentWidget(FAttributesPage);
}

void TframeSMART::ReadAndShow(bool reset) {
  // A failed reading raises here, before anything is shown or kept: zeros are no drive's data.
  TATABlock data{}, thresholds{};
  FDevice->ReadData(data, thresholds);
  ShowData(data, thresholds, reset);
}

void TframeSMART::ShowData(const TATABlock& data, const TATABlock& thresholds, bool reset) {
  // The drive's data is shown also when its reference file cannot be kept; that failure is
  // told once the data is on the screen.
  std::string fileFailure;
  // The first reading, or a reset, sets the reference. On reset the reading is saved as the new
  // reference. Otherwise LoadReference may replace it with a stored one, and its result decides
  // whether Reset is shown.
  if (reset || !FReferenceLoaded) {
    FReference = data;
    try {
      if (reset)
        FDevice->SaveReference(FReference);
      else
        FReset->setVisible(FDevice->LoadReference(FReference));
    } catch (const std::exception& error) {
      fileFailure = JoinLines(error.what());
      FReference = data;
    }
    FReferenceLoaded = true;
  }
  FList.LoadData(data, thresholds);
  // Values are loaded first, then compared with the reference so changes can be marked.
  FList.UpdateValues(FReference);
  FillAttributes();
  FillAdvanced();
  // The error is raised only after both lists show the new reading.
  if (!fileFailure.empty())
    throw ESMARTDataFileError("The S.M.A.R.T. data file cannot be saved: " + fileFailure);
}

void TframeSMART::FillAttributes() {
  FAttributeView->clear();
  // Fewer than two attributes, for example none before the first reading, shows the placeholder.
  if (FList.Count() < 2) {
    ShowPlaceholder(FAttributeView, "HDD does not support S.M.A.R.T.");
    return;
  }
  for (int i = 0; i < FList.Count(); ++i) {
    const TSMARTAttribute& a = *FList.GetItem(i);
    const TSMARTAttributeRow row =
        AttributeRow(a, FDevice ? FDevice->AttributeName(a.Id) : std::string());
    auto* item = new QTreeWidgetItem(FAttributeView);
    item->setIcon(0, FImages.Icon(row.Image));
    const std::string cells[] = {row.Id, row.Name, row.Value, row.Threshold, row.Worst, row.Raw};
    // Six text columns; the bar column gets no text, only the two data roles below.
    for (int c = 0; c < 6; ++c) item->setText(c, Q(cells[c]));
    // The hint is shown over all seven columns, the bar column included.
    if (!row.Hint.empty())
      for (int c = 0; c <= BarColumn; ++c) item->setToolTip(c, Q(row.Hint));
    // The attribute's value and threshold feed TSMARTBarDelegate.
    item->setData(BarColumn, ValueRole, a.Value);
    item->setData(BarColumn, ThresholdRole, a.Threshold);
  }
}

void TframeSMART::FillAdvanced() {
  FAdvancedView->clear();
  const std::vector<TSMARTParamRow> rows = AdvancedParams(FList);
  for (const TSMARTParamRow& row : rows) {
    auto* item = new QTreeWidgetItem(FAdvancedView);
    item->setText(0, Q(row.Name));
    // Flag rows show a ticked or empty picture in place of text.
    if (row.IsFlag)
      item->setIcon(1, FImages.Icon(row.Flag ? siTicked : siEmpty));
    else
      item->setText(1, Q(row.Value));
  }
  // The self-test page repeats the percent remaining and the execution status.
  FPercentRemaining->setText(Q(rows[1].Value));
  // Relies on AdvancedParams returning at least three rows, with these values at indices 1 and 2.
  FExecutionStatus->setText(Q(rows[2].Value));
}

namespace {
// Replaces the list with one item per row. Every cell carries the row's hint, and recent rows get
// the picture in the first column.
void FillLog(QTreeWidget* view, const std::vector<TSMARTLogRow>& rows, const QIcon& recent) {
  view->clear();
  for (const TSMARTLogRow& row : rows) {
    auto* item = new QTreeWidgetItem(view);
    for (int c = 0; c < static_cast<int>(row.Cells.size()); ++c) {
      item->setText(c, Q(row.Cells[c]));
      item->setToolTip(c, Q(row.Hint));
    }
    if (row.Recent) item->setIcon(0, recent);
  }
}
}  // namespace

void TframeSMART::ReadSelfTestLog() {
  // The flag is set before reading, so a failed read is not repeated each time the tab is shown;
  // only Refresh reads again.
  FSelfTestLogRead = true;
  TATABlock log{};
  FDevice->ReadSelfTestLog(log);
  FSelfTestRows = SelfTestLogRows(log);
  FillLog(FSelfTestLogView, FSelfTestRows, FImages.Icon(siRecent));
}

void TframeSMART::ReadErrorLog() {
  FErrorLogRead = true;
  TATABlock log{};
  FDevice->ReadErrorLog(log);
  FErrorRows = ErrorLogRows(log);
  FillLog(FErrorLogView, FErrorRows, FImages.Icon(siRecent));
  // Refilling clears the selection, so the copy action is updated.
  UpdateCommandsAction();
}

void TframeSMART::SetLocked(bool locked) {
  // Repeating the same state changes nothing.
  if (locked == FLocked) return;
  FLocked = locked;
  for (QAction* command : {FRefresh, FReset}) command->setEnabled(!locked);
  for (QWidget* control :
       std::initializer_list<QWidget*>{FAutosavePanel, FAutoRefresh, FStart, FSelectiveGroup})
    control->setEnabled(!locked);
  RestartTimer();  // a disabled automatic refresh stops its timer
  // Polling pauses while locked and resumes on unlock if a test is still being followed.
  if (locked)
    FSelfTestTimer->stop();
  else if (FollowsSelfTest())
    FSelfTestTimer->start();
  // Unlocking reads whatever the current tab skipped while it was locked.
  if (!locked) RunViewCommand(this, [this] { PageShown(); });
}

void TframeSMART::PageShown() {
  UpdateCommandsAction();
  // The copy action is updated first, even when nothing can be read.
  if (!FDevice || FLocked) return;
  QWidget* page = ActivePage();
  if (page == FSelfTestLogPage && !FSelfTestLogRead) ReadSelfTestLog();
  if (page == FErrorLogPage && !FErrorLogRead) ReadErrorLog();
  // The selective log is read at most once, and only with soSelective. Whether it was read decides
  // if SMARTTestKinds offers the selective kinds. After a failure it is marked unavailable, the
  // kinds are refilled and the error is raised; since FSelectiveRead is already set, it is not
  // retried.
  if (page == FSelfTestPage && !FSelectiveRead && (FOptions & soSelective)) {
    FSelectiveRead = true;
    try {
      LoadSelectiveLog();
      FSelectiveAvailable = true;
    } catch (...) {
      FSelectiveAvailable = false;
      FillTestKinds();
      throw;
    }
    FillTestKinds();
  }
}

void TframeSMART::FillTestKinds() {
  // Signals are blocked while the list is rebuilt, then TestKindChanged runs once for the first
  // kind.
  FTestKind->blockSignals(true);
  FTestKind->clear();
  for (const TSMARTTestKind& kind : SMARTTestKinds(FOptions, FSelectiveAvailable))
    FTestKind->addItem(kind.Text, kind.Subcommand);
  FTestKind->setCurrentIndex(0);
  FTestKind->blockSignals(false);
  TestKindChanged();
}

void TframeSMART::TestKindChanged() {
  const BYTE kind = static_cast<BYTE>(FTestKind->currentData().toInt());
  FSelectiveGroup->setVisible((FOptions & soSelective) && IsSelectiveKind(kind));
  // Self-test kinds are always started with the wait flag (see StartTest), so the checkbox has no
  // effect on them and is disabled.
  FWait->setEnabled(!IsSelfTestKind(kind));
}

void TframeSMART::ShowSelective() {
  FSpanView->clear();
  // Always SelectiveSpanCount rows, numbered from 1.
  for (int n = 0; n < SelectiveSpanCount; ++n) {
    auto* item = new QTreeWidgetItem(FSpanView);
    item->setText(0, QString::number(n + 1));
    item->setText(1, Q(IntToGroupedStr(static_cast<std::int64_t>(FSelective.Spans[n].StartLBA))));
    item->setText(2, Q(IntToGroupedStr(static_cast<std::int64_t>(FSelective.Spans[n].EndLBA))));
  }
  FCurrentLBA->setText(Q(IntToGroupedStr(static_cast<std::int64_t>(FSelective.CurrentLBA))));
  FCurrentSpan->setText(QString::number(FSelective.CurrentSpan));
  const TSelectiveLog shown = FSelective;  // the signals below write back into FSelective
  FPendingTime->setValue(shown.PendingTime);
  FScanAfter->setChecked(shown.ScanAfterSelective());
  FScanPending->setChecked(shown.ScanPending());
  FScanActive->setChecked(shown.ScanActive());
}

void TframeSMART::LoadSelectiveLog() {
  TATABlock block{};
  FDevice->ReadSelectiveLog(block);
  // The raw block is kept so BuildSelectiveLog can write the edited fields back into it.
  FSelectiveBlock = block;
  FSelective = DecodeSelectiveLog(block);
  ShowSelective();
}

void TframeSMART::WriteSelectiveLog() {
  FDevice->WriteSelectiveLog(BuildSelectiveLog(FSelectiveBlock, FSelective));
  // Reads back after writing so the screen shows what the drive holds.
  LoadSelectiveLog();
}

void TframeSMART::StartTest() {
  // Restarts the automatic-refresh countdown from now.
  RestartTimer();
  const BYTE kind = static_cast<BYTE>(FTestKind->currentData().toInt());
  const std::string name = FTestKind->currentText().toStdString();
  // For a selective test, the edited spans are written before the test starts.
  if (IsSelectiveKind(kind))
    FDevice->WriteSelectiveLog(BuildSelectiveLog(FSelectiveBlock, FSelective));
  // The second argument is true for self-test kinds or when "Wait for completion" is checked.
  FDevice->ExecuteOffline(kind, IsSelfTestKind(kind) || FWait->isChecked());
  Log("Test \"" + name + "\" started");
  if (IsSelfTestRoutine(kind)) {
    FSelfTest = name;
    FSelfTestTimer->start();  // also when the reading below fails
  }
  // Self-test kinds and kind 127 refresh all data. Otherwise only a followed self-test rereads the
  // attributes.
  if (IsSelfTestKind(kind) || kind == 127)
    RefreshData();
  else if (FollowsSelfTest())
    ReadAndShow(false);  // a captive self-test has ended by now
  // If the status already shows the test finished, its end is reported now, without waiting for a
  // poll.
  CheckSelfTestEnd();
}

void TframeSMART::PollSelfTest() {
  // A tick with no followed test, while locked or without a device, does nothing and does not
  // re-arm.
  if (!FollowsSelfTest() || FLocked || !FDevice) return;
  try {
    // A reference-file error means the drive answered, so the status is still checked. Any other
    // failure re-arms the poll and raises.
    ReadAndShow(false);
  } catch (const ESMARTDataFileError&) {
    // The drive answered; only the reference file could not be kept.
    CheckSelfTestEnd();
    throw;
  } catch (...) {
    FSelfTestTimer->start();  // asked again later
    throw;
  }
  CheckSelfTestEnd();
}

void TframeSMART::CheckSelfTestEnd() {
  if (!FollowsSelfTest()) return;
  // The high nibble of the status decides. For example, 0xF3 gives 0xF: still running, so check
  // again later. 0x00 is completed, 0x10 and 0x20 are interrupted, and 0x30 or higher failed.
  const BYTE status = FList.SelfTestStatus() >> 4;
  if (status == 0xF) {
    FSelfTestTimer->start();
    return;
  }
  // Takes the test's name and clears FSelfTest in one step.
  const std::string name = std::exchange(FSelfTest, {});
  FSelfTestTimer->stop();
  const char* end = status == 0 ? "\" completed" : status <= 2 ? "\" interrupted" : "\" failed";
  Log("Test \"" + name + end);
  // FExecutionStatus was just filled by FillAdvanced during the reading before this check.
  Log(LogParamLine("Self-test execution status", FExecutionStatus->text().toStdString()));
  ReadSelfTestLog();
}

void TframeSMART::Log(const std::string& line) {
  // Without OnLog the line is dropped.
  if (OnLog) OnLog(line);
}

void TframeSMART::RefreshData() {
  // The timer is stopped during the reading and restarted afterwards, so the interval counts from
  // the end of this reading.
  FTimer->stop();
  try {
    ReadAndShow(false);
    // With a selective kind chosen, the selective log is read again too.
    if (IsSelectiveKind(static_cast<BYTE>(FTestKind->currentData().toInt()))) LoadSelectiveLog();
  } catch (const ESMARTDataFileError&) {
    // A reference-file failure keeps automatic refresh going. Any other failure unchecks it, and
    // its toggled signal stops the timer.
    RestartTimer();  // the drive answered: refreshing goes on
    throw;
  } catch (...) {
    FAutoRefresh->setChecked(false);
    throw;
  }
  RestartTimer();
}

void TframeSMART::RestartTimer() {
  FTimer->stop();
  // SetLocked disables the checkbox, so the timer never runs while locked. For example, 30 s
  // starts a 30000 ms timer.
  if (FAutoRefresh->isEnabled() && FAutoRefresh->isChecked())
    FTimer->start(FRefreshSeconds->value() * 1000);
}

QWidget* TframeSMART::ActivePage() const { return FPages->currentWidget(); }

void TframeSMART::UpdateCommandsAction() {
  // Enabled only on the error-log tab with a selected current row.
  FCopyCommands->setEnabled(ActivePage() == FErrorLogPage && FErrorLogView->currentItem() &&
                            FErrorLogView->currentItem()->isSelected());
}

void TframeSMART::RefreshActivePage() {
  QWidget* page = ActivePage();
  // Refresh rereads the log shown on the log tabs; every other tab, the self-test page included,
  // refreshes the data.
  if (page == FSelfTestLogPage)
    ReadSelfTestLog();
  else if (page == FErrorLogPage)
    ReadErrorLog();
  else
    RefreshData();
}

bool TframeSMART::SaveActivePage() {
  QWidget* page = ActivePage();
  std::vector<std::string> lines;
  // The attributes text needs FDevice for the attribute names.
  if (page == FAttributesPage)
    lines = AttributesText(FList, *FDevice);
  else if (page == FAdvancedPage)
    lines = AdvancedText(AdvancedParams(FList));
  else if (page == FSelfTestLogPage)
    lines = SelfTestLogText(FSelfTestRows);
  else if (page == FErrorLogPage)
    lines = ErrorLogText(FErrorRows);
  else
    return false;
  TSaveDialogRequest request;
  request.Title = "Save S.M.A.R.T. data";
  request.Filter = "Text file (*.txt)|*.txt|Any file (*.* )|*.*";
  request.DefaultExt = "txt";
  if (!ExecuteSaveDialog(request)) return false;
  SaveTextLines(request.FileName, lines);
  OpenSavedFile(request.FileName);
  return true;
}

TfrmSMARTEdit::TfrmSMARTEdit(TSMARTAccDevice* device, const TSelectiveSpan& span, QWidget* owner)
    : TAncCommonForm(owner) {
  setObjectName("frmSMARTEdit");
  setWindowTitle("Edit Selective Self-Test Span");
  auto* layout = new QFormLayout(this);
  // The fields start from the span being edited.
  FStart = new QLineEdit(QString::number(span.StartLBA), this);
  FStart->setObjectName("edStartLBA");
  FEnd = new QLineEdit(QString::number(span.EndLBA), this);
  FEnd->setObjectName("edEndLBA");
  auto* maxLBA = new QPushButton("Max", this);
  maxLBA->setObjectName("btMaxLBA");
  maxLBA->setToolTip("Максимальный LBA накопителя");
  auto* endRow = new QHBoxLayout;
  endRow->addWidget(FEnd);
  endRow->addWidget(maxLBA);
  layout->addRow("Start LBA", FStart);
  layout->addRow("End LBA", endRow);
  layout->addRow(AddOkCancel(*this, "Cancel", "Ok").Row);
  // Max fills the end field with the device's largest LBA.
  connect(maxLBA, &QPushButton::clicked, [this, device] {
    RunViewCommand(this, [this, device] { FEnd->setText(QString::number(device->MaxLBA())); });
  });
}

namespace {
// A calculator field: a number, possibly with a fraction, cut to a whole 64-bit value.
std::uint64_t WholeNumber(const QString& text) {
  // Tries a whole number first, then a number with a fraction, cut toward zero. For example,
  // "1000" gives 1000, "12.7" gives 12, and "-5", "abc" or an empty field give 0.
  bool ok = false;
  const qulonglong whole = text.trimmed().toULongLong(&ok);
  if (ok) return whole;
  const double value = text.trimmed().toDouble(&ok);
  return ok && value > 0 ? static_cast<std::uint64_t>(value) : 0;
}
}  // namespace

TSelectiveSpan TfrmSMARTEdit::Span() const {
  return {WholeNumber(FStart->text()), WholeNumber(FEnd->text())};
}

bool ShowSpanDialog(TSMARTAccDevice* device, TSelectiveSpan& span) {
  TfrmSMARTEdit dialog(device, span);
  // The span changes only when the dialog is accepted.
  if (dialog.exec() != QDialog::Accepted) return false;
  span = dialog.Span();
  return true;
}
