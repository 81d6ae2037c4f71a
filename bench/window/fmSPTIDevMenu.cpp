/*
 * Shows a dialog that lists the drives of a scan and lets the user pick one. FillDeviceList makes
 * one row per description and keeps the description's pointer in the row; MarkDevicesInUse, run at
 * once and then each second by a timer, checks every drive's instance mutex, swaps the row picture
 * and keeps the held flag in the row. UpdateOk reads that flag, so Ok is on only for a selected
 * drive that is not held. Refresh rescans and keeps the selection by drive number and kind.
 * SelectDevice runs the dialog modally and hands back the chosen description.
 */
#include "bench/window/fmSPTIDevMenu.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "bench/window/ViewSupport.h"
#include "bench/window/uDesktopTools.h"
#include "common/ssDesktop.h"
#include "common/ssDialogButtons.h"
#include "common/ssQtText.h"
#include "common/ssStrProcs.h"
#include "platform/storage/StorageLayer.h"
#include "platform/storage/Volumes.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Sync.h"

namespace {

// Column 0 keeps the description pointer under this role; column 1 keeps the held flag under the
// same role.
constexpr int DeviceRole = Qt::UserRole;

// Row pictures: free CD-ROM 1, disk 2, volume 3; held CD-ROM 4, disk 5, volume 6. Drawn on
// each use, so no picture outlives the application.
QIcon DeviceIcon(int index) {
  // Built once; each call wraps one entry in a new list and takes its icon, so index must be
  // within the seven entries.
  static const std::vector<TViewImageList::Picture> pictures = {
      {0xB0B0B0, ' '}, {0x3060C0, 'C'}, {0x2E9E3E, 'D'}, {0xE0B030, 'V'},
      {0xD03030, 'C'}, {0xD03030, 'D'}, {0xD03030, 'V'}};
  return TViewImageList({pictures[index]}).Icon(0);
}

const QString kHeldText = QStringLiteral("Held by another DriveBench");

// Any kind other than CD-ROM or disk gets the volume picture; holding adds 3, so a held disk is 2
// + 3 = 5.
int KindImage(BYTE kind, bool held) {
  const int free = kind == DEVICE_KIND_CDROM ? 1 : kind == DEVICE_KIND_DISK ? 2 : 3;
  return held ? free + 3 : free;
}

// A scan context that never asks to stop, so a rescan always runs to its end.
class ContextScan : public THDAPIContext {
 public:
  bool Cancelled() override { return false; }
};

}  // namespace

// Only the low byte of the number is printed, so numbers 3 and 259 give the same name; number 3,
// kind 1 ends in "_03_01".
std::string DeviceInstanceName(DWORD number, BYTE kind) {
  char name[64];
  std::snprintf(name, sizeof name, "_Kestrel_SYS_%.2X_%.2X", number & 0xFF, kind);
  return name;
}

// Only tests whether some process created the mutex; the handle is closed at once so this process
// never holds it, and any failure to open counts as free.
bool IsDeviceInUse(DWORD number, BYTE kind) {
  const std::string name = DeviceInstanceName(number, kind) + "_mutex";
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
  if (!mutex) return false;
  CloseHandle(mutex);
  return true;
}

// Out-of-range rows give nullptr; the pointer is the one FillDeviceList stored and belongs to the
// list.
TDriveDescription* RowDevice(QTreeWidget* view, int row) {
  QTreeWidgetItem* item = view->topLevelItem(row);
  return item ? static_cast<TDriveDescription*>(item->data(0, DeviceRole).value<void*>()) : nullptr;
}

void FillDeviceList(QTreeWidget* view, TDriveDescriptionList& list, TDeviceKey key, bool rescan) {
  if (rescan) {
    ContextScan context;
    list.Scan(&context, DeviceKindBit(DEVICE_KIND_DISK) | DeviceKindBit(DEVICE_KIND_CDROM));
  }
  // Repainting is off while the rows are rebuilt and comes back on at the end.
  view->setUpdatesEnabled(false);
  // Clearing drops the held flags, pictures and tooltips, so callers run MarkDevicesInUse after
  // each fill.
  view->clear();
  QTreeWidgetItem* selected = nullptr;
  for (int i = 0; i < list.Count(); ++i) {
    TDriveDescription* d = list.GetItem(i);
    auto* item = new QTreeWidgetItem(view);
    item->setData(0, DeviceRole, QVariant::fromValue(static_cast<void*>(d)));
    // Empty parts would leave stray blanks, so the joined text is trimmed again; an empty vendor
    // gives "Product Revision".
    const std::string ident = TrimBlanks(TrimBlanks(d->Vendor()) + " " + TrimBlanks(d->Product()) +
                                         " " + TrimBlanks(d->Revision()));
    // Capacity is in sectors, the last LBA plus one: last LBA 999 shows 1,000.
    const std::string cells[] = {std::to_string(d->Number()),
                                 BusTypeName(d->BusType()),
                                 DeviceKindName(d->Kind()),
                                 ident,
                                 TrimBlanks(d->SerialNumber()),
                                 IntToGroupedStr(static_cast<std::int64_t>(d->LastLBA() + 1)),
                                 IntToGroupedStr(d->SectorSize()),
                                 VolumeMaskToStr(d->VolumeMask())};
    // The cell order must match the header labels set in the constructor.
    for (int c = 0; c < 8; ++c) item->setText(c, Q(cells[c]));
    // Every row starts as free; MarkDevicesInUse sets the held picture.
    item->setIcon(0, DeviceIcon(KindImage(d->Kind(), false)));
    // The default key (number 255, kind 0) normally matches no row, leaving nothing selected.
    if (d->Number() == key.Number && d->Kind() == key.Kind) selected = item;
  }
  if (selected) {
    // Both current and selected are set because Selected and UpdateOk require both.
    view->setCurrentItem(selected);
    selected->setSelected(true);
  }
  view->setUpdatesEnabled(true);
}

bool MarkDevicesInUse(QTreeWidget* view) {
  bool any = false;
  for (int row = 0; row < view->topLevelItemCount(); ++row) {
    // Assumes every row came from FillDeviceList; a row without a pointer would be dereferenced.
    const TDriveDescription* d = RowDevice(view, row);
    const bool held = IsDeviceInUse(d->Number(), d->Kind());
    any = any || held;
    QTreeWidgetItem* item = view->topLevelItem(row);
    item->setIcon(0, DeviceIcon(KindImage(d->Kind(), held)));
    // UpdateOk reads this flag to decide on Ok.
    item->setData(1, DeviceRole, held);
    for (int column = 0; column < item->columnCount(); ++column)
      item->setToolTip(column, held ? kHeldText : QString());
  }
  return any;
}

// Builds the view, the map-problem and held labels, the buttons and the row menu, then starts the
// one-second marking timer; rows appear only once Select or Refresh fills them.
TfrmSPTIDevMenu::TfrmSPTIDevMenu(const std::string& message, TDriveDescriptionList& list,
                                 const THelpAdapter& help, QWidget* owner)
    : TAncCommonForm(owner), FList(list) {
  setObjectName("frmSPTIDevMenu");
  setWindowTitle(Q(message));
  resize(760, 320);
  auto* layout = new QVBoxLayout(this);
  FDevices = new QTreeWidget(this);
  FDevices->setObjectName("lvDevices");
  FDevices->setRootIsDecorated(false);
  FDevices->setHeaderLabels(
      {"Id", "Bus", "Dev", "Ident", "S/N", "Capacity", "Sec Size", "Volumes"});
  // A custom menu lets PrepareRowMenu add the volume items of the selected drive before each
  // popup.
  FDevices->setContextMenuPolicy(Qt::CustomContextMenu);
  const int widths[] = {40, 60, 60, 200, 100, 110, 70, 60};
  for (int c = 0; c < 8; ++c) FDevices->setColumnWidth(c, widths[c]);
  layout->addWidget(FDevices);
  // What the device map names but the list cannot show, under the drives that opened.
  FMapProblems = new QLabel(this);
  FMapProblems->setObjectName("lbMapProblems");
  FMapProblems->setWordWrap(true);
  FMapProblems->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QPalette red = FMapProblems->palette();
  red.setColor(QPalette::WindowText, Qt::darkRed);
  FMapProblems->setPalette(red);
  layout->addWidget(FMapProblems);
  ShowMapProblems();
  // Why Ok is off for the selected drive.
  FHeld = new QLabel(this);
  FHeld->setObjectName("lbHeld");
  FHeld->setWordWrap(true);
  FHeld->setPalette(red);
  // Hidden until UpdateOk finds the selected drive held.
  FHeld->hide();
  layout->addWidget(FHeld);

  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* name, const char* text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    return b;
  };
  auto* refresh = button("btRefresh", "Refresh");
  auto* deviceManager = button("btDeviceManager", "Display device manager");
  auto* diskManager = button("btDiskManager", "Display disk manager");
  // Enter is left to Qt's rule for a dialog without a default button.
  const TDialogButtons okCancel =
      MakeOkCancel(*this, "Cancel", {.OkText = "Ok", .Help = true, .OkIsDefault = false});
  FOk = okCancel.Ok;
  QPushButton* helpButton = okCancel.Help;
  // The help button stays in the layout but is hidden when the help has no device-selection topic.
  helpButton->setVisible(help.Has(kDeviceSelectionTopic));
  for (QPushButton* b : {refresh, deviceManager, diskManager}) buttons->addWidget(b);
  buttons->addStretch();
  for (QPushButton* b : {FOk, okCancel.Cancel, helpButton}) buttons->addWidget(b);
  layout->addLayout(buttons);

  FRowMenu = new QMenu(this);
  FRowMenu->setObjectName("pmDevices");
  auto* refreshItem = FRowMenu->addAction("Refresh");
  auto* deviceManagerItem = FRowMenu->addAction("Display device manager");
  auto* diskManagerItem = FRowMenu->addAction("Display disk manager");
  // The fixed items end here; PrepareRowMenu appends the volume items after this separator.
  FRowMenu->addSeparator();

  connect(refresh, &QPushButton::clicked, [this] { RunViewCommand(this, [this] { Refresh(); }); });
  connect(refreshItem, &QAction::triggered,
          [this] { RunViewCommand(this, [this] { Refresh(); }); });
  BindDesktopTool(*deviceManager, TDesktopTool::DeviceManager);
  BindDesktopTool(*deviceManagerItem, TDesktopTool::DeviceManager);
  BindDesktopTool(*diskManager, TDesktopTool::DiskManager);
  BindDesktopTool(*diskManagerItem, TDesktopTool::DiskManager);
  FRowMenu->setToolTipsVisible(true);
  connect(helpButton, &QPushButton::clicked, [help] { help(kDeviceSelectionTopic); });
  connect(FDevices, &QTreeWidget::itemSelectionChanged, [this] { UpdateOk(); });
  // Double-click follows Ok's state, so a held drive cannot be chosen this way either.
  connect(FDevices, &QTreeWidget::itemDoubleClicked, [this] {
    if (FOk->isEnabled()) accept();
  });
  connect(FDevices, &QWidget::customContextMenuRequested, [this](const QPoint& at) {
    // The menu follows the selected row, not necessarily the row under the pointer.
    PrepareRowMenu();
    FRowMenu->popup(FDevices->viewport()->mapToGlobal(at));
  });
  FTimer = new QTimer(this);
  FTimer->setObjectName("tmMarkDevices");
  // Re-marking each second lets a drive taken or released by another instance change Ok while the
  // dialog is open.
  connect(FTimer, &QTimer::timeout, [this] {
    MarkDevicesInUse(FDevices);
    UpdateOk();
  });
  FTimer->start(1000);
}

void TfrmSPTIDevMenu::Select(TDeviceKey key) {
  // Shows the list as already scanned, without a rescan.
  FillDeviceList(FDevices, FList, key, false);
  MarkDevicesInUse(FDevices);
  UpdateOk();
}

TDriveDescription* TfrmSPTIDevMenu::Selected() const {
  QTreeWidgetItem* item = FDevices->currentItem();
  // A current row that is not selected, for example after ctrl-click, counts as no choice.
  if (!item || !item->isSelected()) return nullptr;
  return RowDevice(FDevices, FDevices->indexOfTopLevelItem(item));
}

void TfrmSPTIDevMenu::UpdateOk() {
  QTreeWidgetItem* item = FDevices->currentItem();
  const bool selected = item && item->isSelected();
  // Before the first marking the flag is an empty variant, which reads as false.
  const bool held = selected && item->data(1, DeviceRole).toBool();
  FOk->setEnabled(selected && !held);
  if (held) {
    // Held implies selected, so Selected is not null here.
    const TDriveDescription* d = Selected();
    FHeld->setText(Q("Drive " + std::to_string(d->Number()) +
                     " is held by another DriveBench: work with it in that window, or choose "
                     "another drive."));
  }
  FHeld->setVisible(held);
}

void TfrmSPTIDevMenu::ShowMapProblems() {
  const std::vector<std::string> problems = storage::DeviceMapProblems();
  QString text;
  // One problem per line, with no newline before the first.
  for (const std::string& problem : problems) text += (text.isEmpty() ? "" : "\n") + Q(problem);
  FMapProblems->setText(
      problems.empty() ? QString() : "The device map names drives that cannot be opened:\n" + text);
  FMapProblems->setVisible(!problems.empty());
}

void TfrmSPTIDevMenu::Refresh() {
  TDeviceKey key;
  // With nothing selected the key stays "none", so after the rescan no row is selected.
  if (const TDriveDescription* d = Selected()) key = {d->Number(), d->Kind()};
  FillDeviceList(FDevices, FList, key, true);
  MarkDevicesInUse(FDevices);
  ShowMapProblems();
  UpdateOk();
}

void TfrmSPTIDevMenu::PrepareRowMenu() {
  // The previous popup's volume items, including their leading separator, are removed and deleted.
  for (QAction* item : FVolumeItems) {
    FRowMenu->removeAction(item);
    delete item;
  }
  FVolumeItems.clear();
  const TDriveDescription* d = Selected();
  // Without a drive or volume letters the menu keeps only its fixed items.
  if (!d || !d->VolumeMask()) return;
  FVolumeItems.push_back(FRowMenu->addSeparator());
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (!(d->VolumeMask() & VolumeLetterBit(letter))) continue;
    const std::string root = std::string(1, letter) + ":\\";
    QAction* item = FRowMenu->addAction(Q("Explore \"" + root + "\""));
    // Root and letter are captured by value because the action outlives this loop.
    connect(item, &QAction::triggered, [root, letter] {
      // The root of a letter is the folder its volume is mounted on.
      const std::string folder = storage::VolumeMountPoint(letter);
      // The message names the mount folder, or the letter's root when there is no folder.
      const std::string shown = folder.empty() ? root : folder;
      OpenWithDesktop(folder, [shown](const std::string& reason) {
        ShowViewError(nullptr, OpenFailureText(shown, reason));
      });
    });
    FVolumeItems.push_back(item);
  }
}

bool SelectDevice(const std::string& message, TDriveDescriptionList& list, TFormPosition position,
                  const THelpAdapter& help, TDriveDescription*& description) {
  TfrmSPTIDevMenu menu(message, list, help, QApplication::activeWindow());
  // Preselects the caller's current drive by number and kind.
  menu.Select(description ? TDeviceKey{description->Number(), description->Kind()} : TDeviceKey{});
  // Any position other than the default centres the dialog on the primary screen's available area.
  if (position != TFormPosition::Default && QApplication::primaryScreen())
    menu.move(QApplication::primaryScreen()->availableGeometry().center() - menu.rect().center());
  // Acceptance alone is not enough: with no selected row the call fails and description stays
  // unchanged.
  if (menu.exec() != QDialog::Accepted || !menu.Selected()) return false;
  description = menu.Selected();
  return true;
}
