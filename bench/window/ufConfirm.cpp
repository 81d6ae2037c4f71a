#include "bench/window/ufConfirm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "bench/window/ViewSupport.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExt.h"
#include "common/ssQtText.h"

namespace {

constexpr int UsageColumn = 5;
constexpr int UsageRole = Qt::UserRole;

// Row pictures: 0 a volume, 1 the system volume. Drawn on each use, so no picture outlives
// the application.
QIcon VolumeIcon(bool system) {
  return TViewImageList({system ? TViewImageList::Picture{0xD03030, 'S'}
                                : TViewImageList::Picture{0x3060C0, 'V'}})
      .Icon(0);
}

// The usage column: a bar as wide as the used share with the share written over it.
class TUsageBarDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QVariant share = index.data(UsageRole);
    if (!share.isValid()) return QStyledItemDelegate::paint(painter, option, index);
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    if (selected) painter->fillRect(option.rect, option.palette.highlight());
    const QRect frame = option.rect.adjusted(1, 1, -2, -2);
    painter->setPen(selected ? Qt::gray : Qt::black);
    painter->setBrush(QColor(0xFF, 0x00, 0xFF));
    painter->drawRect(frame);
    const int percent = share.toInt();
    if (percent != 0) {
      const int width = std::max(4, frame.width() * percent / 100);
      painter->fillRect(QRect(frame.left() + 1, frame.top() + 1, width - 1, frame.height() - 1),
                        Qt::blue);
    }
    painter->setPen(Qt::white);
    painter->drawText(frame, Qt::AlignCenter, QString::number(percent) + "%");
    painter->restore();
  }
};

constexpr char kSystemDiskRefusal[] =
    "This disk is the system one!\nYou can`t start sector access writing.";

}  // namespace

TfrmConfirm::TfrmConfirm(const TDriveDescription& drive, QWidget* owner)
    : TAncCommonForm(owner), FTarget(drive) {
  setObjectName("frmConfirm");
  setWindowTitle("Confirm the disk selection");
  resize(560, 300);
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  auto* image = new QLabel(this);
  image->setObjectName("imgWarning");
  image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  top->addWidget(image, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  auto* prompt = new QLabel("You have selected disk to write", this);
  prompt->setObjectName("lbPrompt");
  auto* driveLine = new QLabel(Q(FTarget.DriveLine()), this);
  driveLine->setObjectName("lbDrive");
  QFont bold = driveLine->font();
  bold.setBold(true);
  driveLine->setFont(bold);
  auto* warning = new QLabel(
      "Warning!\nAll the information available on the disk will be lost!\n"
      "Confirm that the correct drive is selected",
      this);
  warning->setObjectName("lbWarning");
  for (QLabel* label : {prompt, driveLine, warning}) texts->addWidget(label);
  top->addLayout(texts, 1);
  layout->addLayout(top);

  FVolumes = new QTreeWidget(this);
  FVolumes->setObjectName("lvVolumes");
  FVolumes->setRootIsDecorated(false);
  FVolumes->setHeaderLabels({"Root", "Volume", "FS", "Total", "Free", ""});
  const int widths[] = {60, 110, 60, 90, 90, 100};
  for (int c = 0; c <= UsageColumn; ++c) FVolumes->setColumnWidth(c, widths[c]);
  FVolumes->setItemDelegateForColumn(UsageColumn, new TUsageBarDelegate(FVolumes));
  layout->addWidget(FVolumes);
  FillVolumes();
  // The system disk is refused from the start, saying why.
  auto* refusal = new QLabel(kSystemDiskRefusal, this);
  refusal->setObjectName("lbSystemDisk");
  QFont strong = refusal->font();
  strong.setBold(true);
  refusal->setFont(strong);
  QPalette red = refusal->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  refusal->setPalette(red);
  refusal->setVisible(FTarget.SystemDisk());
  layout->addWidget(refusal);

  // Enter presses nothing: a write is started by a click only.
  const TDialogButtons buttons =
      AddOkCancel(*this, "Cancel", {.OkText = "Ok", .Help = true, .OkIsDefault = false});
  FOk = buttons.Ok;
  FCancel = buttons.Cancel;
  buttons.Help->setVisible(false);
  for (QPushButton* b : {FOk, FCancel, buttons.Help}) b->setAutoDefault(false);
  layout->addLayout(buttons.Row);
  FOk->setEnabled(!FTarget.SystemDisk());
}

void TfrmConfirm::FillVolumes() {
  if (FTarget.Volumes().empty()) {
    auto* item = new QTreeWidgetItem(FVolumes);
    item->setText(0, "No volume of this disk is mounted in the system");
    item->setFirstColumnSpanned(true);
    QFont bold = item->font(0);
    bold.setBold(true);
    item->setFont(0, bold);
    return;
  }
  for (const TConfirmVolume& volume : FTarget.Volumes()) {
    auto* item = new QTreeWidgetItem(FVolumes);
    item->setIcon(0, VolumeIcon(volume.System));
    item->setText(0, Q(volume.Root));
    item->setText(1, Q(volume.Label));
    item->setText(2, Q(volume.FileSystem));
    item->setText(3, Q(volume.Total));
    item->setText(4, Q(volume.Free));
    item->setData(UsageColumn, UsageRole, volume.UsedPercent);
  }
}

void TfrmConfirm::showEvent(QShowEvent* event) {
  TAncCommonForm::showEvent(event);
  FCancel->setFocus();
}

void TfrmConfirm::accept() {
  if (!FTarget.SystemDisk()) return TAncCommonForm::accept();
  MessageDlgEx(kSystemDiskRefusal, mtWarning, MsgDlgBtn(mbOK), mbOK);
  FOk->setEnabled(false);
}

namespace {
// The innermost record of confirmations that is alive, on the main thread.
TWriteConfirmations* gConfirmations = nullptr;
}  // namespace

TWriteConfirmations::TWriteConfirmations() : FOuter(gConfirmations) { gConfirmations = this; }

TWriteConfirmations::~TWriteConfirmations() { gConfirmations = FOuter; }

bool TWriteConfirmations::Confirmed(const TDriveDescription& drive) const {
  return FDrives.count({drive.Kind(), drive.Number()}) > 0;
}

bool ConfirmWrite(QWidget* mainWindow, const TDriveDescription& drive) {
  TfrmConfirm form(drive, mainWindow);
  const bool confirmed = form.exec() == QDialog::Accepted && !form.SystemDisk();
  if (confirmed && gConfirmations) gConfirmations->FDrives.insert({drive.Kind(), drive.Number()});
  return confirmed;
}
