/*
 * Builds the tabbed record dialog for one defect item. The main tab holds a stacked pair of pages,
 * LBA and CHS, and the attribute tab is left empty for descendants. The required order is:
 * construct, Prepare (captions, then LoadData, then UpdateEnabled), exec, and SaveData only after
 * acceptance; ExecuteForm follows this order. LoadData chooses the page from the item's kind and
 * fills its fields. SaveData writes back only what the shown page holds. accept() validates the
 * number fields and, on the LBA page, the range against FLastLBA. Refuse places the reason beside
 * the faulty field.
 */
#include "tools/defects/ufDefectsEditBase.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "common/ssStrProcs.h"
#include "common/uCommonLang.h"
#include "platform/com/ErrorInfo.h"
#include "tools/defects/uDefNumberEdit.h"

namespace {

// Labels are created empty and named; SetCaptions gives them text later.
QLabel* NewLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace

TfrmDefectsEditBase::TfrmDefectsEditBase(const QString& caption, IKsDefectList* list,
                                         bool showTrack, IDefectListItem* item)
    : TAncCommonWForm(MainForm()), FList(list), FItem(item) {
  setObjectName(QStringLiteral("frmDefectsEditBase"));
  setWindowTitle(caption);
  FpcForm = new QTabWidget(this);
  FpcForm->setObjectName(QStringLiteral("pcForm"));
  FtsMain = new QWidget(FpcForm);
  FtsMain->setObjectName(QStringLiteral("tsMain"));
  FtsAttribs = new QWidget(FpcForm);
  FtsAttribs->setObjectName(QStringLiteral("tsAttribs"));
  // Tab texts stay empty until SetCaptions runs.
  FpcForm->addTab(FtsMain, QString());
  FpcForm->addTab(FtsAttribs, QString());

  // The two pages of the position have no tabs: the item's kind picks one.
  FpcDefects = new QStackedWidget(FtsMain);
  FpcDefects->setObjectName(QStringLiteral("pcDefects"));
  FtsLBA = new QWidget(FpcDefects);
  FtsLBA->setObjectName(QStringLiteral("tsLBA"));
  FtsCHS = new QWidget(FpcDefects);
  FtsCHS->setObjectName(QStringLiteral("tsCHS"));
  // The LBA page is added first, so it is shown until LoadData picks the CHS page; the shown page
  // later decides both validation and saving.
  FpcDefects->addWidget(FtsLBA);
  FpcDefects->addWidget(FtsCHS);
  (new QVBoxLayout(FtsMain))->addWidget(FpcDefects);

  FlbBegLBA = NewLabel(FtsLBA, "lbBegLBA");
  FlbEndLBA = NewLabel(FtsLBA, "lbEndLBA");
  FedLBA = new TDefNumberEdit(FtsLBA, "edLBA");
  FedCount = new TDefNumberEdit(FtsLBA, "edCount");
  // The reason label is parented to the LBA page but is placed in the grid only when Refuse moves
  // it there.
  FlbReason = NewRefusalLabel(*FtsLBA, "lbReason");
  // Kept as a member because Refuse looks up a field's row in this grid; the fields stay in column
  // 0 and the reason goes into column 1.
  FlbaFields = new QGridLayout(FtsLBA);
  FlbaFields->addWidget(FlbBegLBA, 0, 0);
  FlbaFields->addWidget(FedLBA, 1, 0);
  FlbaFields->addWidget(FlbEndLBA, 2, 0);
  FlbaFields->addWidget(FedCount, 3, 0);

  FlbCyl = NewLabel(FtsCHS, "lbCyl");
  FlbHead = NewLabel(FtsCHS, "lbHead");
  FlbSector = NewLabel(FtsCHS, "lbSector");
  FedCyl = new TDefNumberEdit(FtsCHS, "edCyl");
  FedHead = new TDefNumberEdit(FtsCHS, "edHead");
  FedSector = new TDefNumberEdit(FtsCHS, "edSector");
  FedCylEnd = new TDefNumberEdit(FtsCHS, "edCylEnd");
  FedHeadEnd = new TDefNumberEdit(FtsCHS, "edHeadEnd");
  FedSectorEnd = new TDefNumberEdit(FtsCHS, "edSectorEnd");
  FchbTrack = new QCheckBox(FtsCHS);
  FchbTrack->setObjectName(QStringLiteral("chbTrack"));
  // When hidden, the track box still keeps the checked state LoadData gives it, and SaveData still
  // reads that state.
  FchbTrack->setVisible(showTrack);
  auto* chsFields = new QGridLayout(FtsCHS);
  int row = 0;
  for (const auto& [label, edit, end] :
       {std::tuple{FlbCyl, FedCyl, FedCylEnd}, std::tuple{FlbHead, FedHead, FedHeadEnd},
        std::tuple{FlbSector, FedSector, FedSectorEnd}}) {
    chsFields->addWidget(label, row, 0);
    chsFields->addWidget(edit, row, 1);
    // The range ends only follow the start fields; they are never shown.
    end->hide();
    // Each end field copies its start field's text, so typing 120 for the cylinder also puts 120
    // into edCylEnd.
    connect(edit, &QLineEdit::textChanged, end, &QLineEdit::setText);
    ++row;
  }
  chsFields->addWidget(FchbTrack, row, 1);
  // The virtual call lets descendants' UpdateEnabled run on each toggle too.
  connect(FchbTrack, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });

  // The Cancel text is left empty here; SetCaptions fills it.
  const TDialogButtons dialogButtons = AddOkCancel(*this, QString());
  FbtOk = dialogButtons.Ok;
  FbtCancel = dialogButtons.Cancel;
  auto* buttons = dialogButtons.Row;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FpcForm);
  layout->addLayout(buttons);
}

void TfrmDefectsEditBase::Prepare() {
  // Captions come first because LoadData overwrites the sector label on the CHS page.
  // UpdateEnabled comes last because it reads the track box that LoadData sets.
  SetCaptions();
  LoadData();
  UpdateEnabled();
}

void TfrmDefectsEditBase::SetCaptions() {
  FpcForm->setTabText(FpcForm->indexOf(FtsMain), QString::fromStdU16String(lngDefect()));
  FpcForm->setTabText(FpcForm->indexOf(FtsAttribs), QString::fromStdU16String(lngAttribs()));
  FlbBegLBA->setText(QString::fromStdU16String(lngInitialLBA_10146()));
  FlbEndLBA->setText(QString::fromStdU16String(lngCount()));
  FlbCyl->setText(QString::fromStdU16String(lngCylinder_10148()));
  FlbHead->setText(QString::fromStdU16String(lngHead_10149()));
  FlbSector->setText(QString::fromStdU16String(lngSector_10150()));
  FchbTrack->setText(QString::fromStdU16String(lngTrack()));
  FbtCancel->setText(QString::fromStdU16String(lngCancel()));
}

void TfrmDefectsEditBase::LoadData() {
  LONG kind = 0;
  OleCheck(FItem->get_Kind(&kind));
  // Every kind other than DIK_LBA, such as track or byte-from-index, is shown on the CHS page.
  if (kind != DIK_LBA) {
    FpcDefects->setCurrentWidget(FtsCHS);
    LONG cylinder = 0, head = 0, sector = 0, listKind = 0;
    OleCheck(FItem->get_Cylindr(&cylinder));
    OleCheck(FItem->get_Head(&head));
    FedCyl->SetValue(cylinder);
    FedHead->SetValue(head);
    FchbTrack->setChecked(kind == DIK_TRACK);
    // A track defect has no sector to read, so the sector field keeps its initial value.
    if (kind != DIK_TRACK) {
      OleCheck(FItem->get_Sector(&sector));
      FedSector->SetValue(sector);
    }
    OleCheck(FList->get_Kind(&listKind));
    // The list's kind replaces the localized sector caption that SetCaptions set.
    FlbSector->setText(listKind == DLK_BYTE_FROM_INDEX ? QStringLiteral("Byte From Index")
                                                       : QStringLiteral("Sector"));
  } else {
    FpcDefects->setCurrentWidget(FtsLBA);
    LONGLONG first = 0, last = 0;
    OleCheck(FItem->get_LBA(&first));
    OleCheck(FItem->get_EndLBA(&last));
    FedLBA->SetValue(first);
    // The end is inclusive: LBA 100 to 107 gives a count of 8.
    FedCount->SetValue(last - first + 1);
  }
}

void TfrmDefectsEditBase::SaveData() {
  if (FpcDefects->currentWidget() == FtsCHS) {
    OleCheck(FItem->put_Cylindr(static_cast<LONG>(FedCyl->Rounded())));
    OleCheck(FItem->put_Head(static_cast<LONG>(FedHead->Rounded())));
    if (FchbTrack->isChecked()) {
      // A track defect is stored with sector 0 and the track kind, whatever the sector field
      // holds.
      OleCheck(FItem->put_Sector(0));
      OleCheck(FItem->put_Kind(DIK_TRACK));
    } else {
      // A byte-from-index defect stays one; its sector field holds the byte offset.
      LONG listKind = 0;
      OleCheck(FList->get_Kind(&listKind));
      OleCheck(FItem->put_Kind(listKind == DLK_BYTE_FROM_INDEX ? DIK_BYTE_FROM_INDEX : DIK_PCHS));
      OleCheck(FItem->put_Sector(static_cast<LONG>(FedSector->Rounded())));
    }
  } else {
    const std::int64_t first = FedLBA->Rounded();
    OleCheck(FItem->put_LBA(first));
    // This is the inverse of LoadData: first 100 with count 8 gives end 107.
    OleCheck(FItem->put_EndLBA(first + FedCount->Rounded() - 1));
  }
}

void TfrmDefectsEditBase::UpdateEnabled() {
  // A checked track box disables the sector label and both sector fields.
  const bool sector = !FchbTrack->isChecked();
  FlbSector->setEnabled(sector);
  FedSector->setEnabled(sector);
  FedSectorEnd->setEnabled(sector);
}

void TfrmDefectsEditBase::showEvent(QShowEvent* event) {
  TAncCommonWForm::showEvent(event);
  (FpcDefects->currentWidget() == FtsLBA ? FedLBA : FedCyl)->setFocus();
}

void TfrmDefectsEditBase::accept() {
  const bool lba = FpcDefects->currentWidget() == FtsLBA;
  // The range is checked only when the LBA fields hold numbers (short-circuit); the CHS page gets
  // no range check.
  if (lba ? CheckNumberEdits({FedLBA, FedCount}) && CheckLBARange()
          : CheckNumberEdits({FedCyl, FedHead, FedSector}))
    TAncCommonWForm::accept();
}

bool TfrmDefectsEditBase::CheckLBARange() {
  // As SaveData takes them.
  const std::int64_t first = FedLBA->Rounded(), count = FedCount->Rounded();
  const QString last = QString::fromStdString(IntToGroupedStr(FLastLBA));
  std::int64_t end = 0;
  if (first < 0) return Refuse(*FedLBA, QStringLiteral("The initial LBA must be 0 or more."));
  if (FLastLBA >= 0 && first > FLastLBA)
    return Refuse(
        *FedLBA, QStringLiteral("The initial LBA lies beyond the drive's last LBA, %1.").arg(last));
  if (count < 1) return Refuse(*FedCount, QStringLiteral("The count must be 1 or more."));
  // end = first + count - 1; a first LBA of INT64_MAX with count 2 overflows and is refused.
  if (__builtin_add_overflow(first, count - 1, &end))
    return Refuse(*FedCount, QStringLiteral("The range reaches beyond the largest LBA."));
  if (FLastLBA >= 0 && end > FLastLBA)
    return Refuse(*FedCount,
                  QStringLiteral("The range ends beyond the drive's last LBA, %1.").arg(last));
  // A passing check hides any reason left from an earlier refusal.
  FlbReason->hide();
  return true;
}

bool TfrmDefectsEditBase::Refuse(QWidget& field, const QString& reason) {
  int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
  // Finds the field's grid row, for example row 3 for FedCount, so the reason can sit on the same
  // row.
  FlbaFields->getItemPosition(FlbaFields->indexOf(&field), &row, &column, &rowSpan, &columnSpan);
  // The reason's column comes beside the fields, which keep their width: squeezed, an LBA would
  // lose digits.
  for (QWidget* edit : {FedLBA, FedCount}) edit->setMinimumWidth(edit->width());
  // Removed before being re-added, so a label moved from an earlier refusal occupies a single
  // cell.
  FlbaFields->removeWidget(FlbReason);
  FlbaFields->addWidget(FlbReason, row, 1);
  FlbReason->setText(reason);
  FlbReason->show();
  // The dialog grows at once to show the reason whole.
  layout()->activate();
  resize(size().expandedTo(sizeHint()));
  field.setFocus();
  // Always false, so the checks can return this call's result directly.
  return false;
}
