/*
 * Dialog that asks for a CHS defect record: a kind combo plus cylinder, head and sector number
 * fields. The combo always offers the sector kind. Track and cylinder kinds are listed when a bit
 * in offers asks for them or when the record already has that kind. KindChanged hides the fields
 * the chosen kind lacks. accept checks all three number fields. Execute copies EnteredRecord back,
 * with truncated values, only on OK.
 */
#include "tools/defects/ufDefectsEditCHS.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/ssDialogButtons.h"
#include "common/uCommonLang.h"
#include "tools/defects/uDefNumberEdit.h"

TfrmDefectsEditCHS::TfrmDefectsEditCHS(const QString& caption, const TDefectCHSRecord& record,
                                       int offers)
    : TAncCommonForm(MainForm()) {
  setObjectName(QStringLiteral("frmDefectsEditCHS"));
  setWindowTitle(caption);
  FlbKind = new QLabel(QStringLiteral("Тип записи"), this);
  FlbKind->setObjectName(QStringLiteral("lbKind"));
  FcbKind = new QComboBox(this);
  FcbKind->setObjectName(QStringLiteral("cbKind"));
  // Each entry carries its kind as item data, which ChosenKind reads back.
  FcbKind->addItem(QStringLiteral("CHS Дефект"), DIK_PCHS);
  // The record's own kind is listed even without its bit, so an existing record keeps its kind.
  if ((offers & kOfferTrack) != 0 || record.Kind == DIK_TRACK)
    FcbKind->addItem(QStringLiteral("Трековый дефект"), DIK_TRACK);
  if ((offers & kOfferCylinder) != 0 || record.Kind == DIK_CYL)
    FcbKind->addItem(QStringLiteral("Цилиндровый дефект"), DIK_CYL);
  // findData gives -1 for a kind not listed, and max turns that into index 0, the sector kind.
  FcbKind->setCurrentIndex(std::max(FcbKind->findData(record.Kind), 0));
  FlbKind->setBuddy(FcbKind);

  auto* pages = new QTabWidget(this);
  pages->setObjectName(QStringLiteral("pcForm"));
  auto* page = new QWidget(pages);
  page->setObjectName(QStringLiteral("tsMain"));
  pages->addTab(page, QStringLiteral("Дефект"));
  auto* fields = new QGridLayout(page);
  // Puts the label in row 0 and the field in row 1 of the given column, and writes the created
  // widgets into the referenced members.
  const auto addField = [&](int column, const char* labelName, const QString& text,
                            const char* editName, std::int32_t value, QLabel*& label,
                            TDefNumberEdit*& edit) {
    label = new QLabel(text, page);
    label->setObjectName(QString::fromLatin1(labelName));
    edit = new TDefNumberEdit(page, editName);
    edit->SetValue(value);
    label->setBuddy(edit);
    fields->addWidget(label, 0, column);
    fields->addWidget(edit, 1, column);
  };
  addField(0, "lbCyl", QStringLiteral("Цилиндр"), "edCyl", record.Cylinder, FlbCyl, FedCyl);
  addField(1, "lbHead", QStringLiteral("Головка"), "edHead", record.Head, FlbHead, FedHead);
  addField(2, "lbSector", QStringLiteral("Сектор"), "edSector", record.Sector, FlbSector,
           FedSector);
  // The current index was set before this connect, so the explicit call below sets the visibility
  // for the initial kind.
  connect(FcbKind, &QComboBox::currentIndexChanged, this, &TfrmDefectsEditCHS::KindChanged);
  KindChanged();

  const TDialogButtons dialogButtons = AddOkCancel(*this, QString::fromStdU16String(lngCancel()));
  auto* buttons = dialogButtons.Row;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FlbKind);
  layout->addWidget(FcbKind);
  layout->addWidget(pages);
  layout->addLayout(buttons);
}

bool TfrmDefectsEditCHS::Execute(const QString& caption, TDefectCHSRecord& record, int offers) {
  TfrmDefectsEditCHS form(caption, record, offers);
  if (form.exec() != QDialog::Accepted) return false;
  record = form.EnteredRecord();
  return true;
}

TDefectItemKind TfrmDefectsEditCHS::ChosenKind() const {
  return static_cast<TDefectItemKind>(FcbKind->currentData().toInt());
}

TDefectCHSRecord TfrmDefectsEditCHS::EnteredRecord() const {
  // Values are truncated, not rounded; hidden fields are still copied, so a track record carries
  // whatever the sector field holds.
  return {ChosenKind(), static_cast<std::int32_t>(FedCyl->Truncated()),
          static_cast<std::int32_t>(FedHead->Truncated()),
          static_cast<std::int32_t>(FedSector->Truncated())};
}

void TfrmDefectsEditCHS::KindChanged() {
  const TDefectItemKind kind = ChosenKind();
  // Only the sector kind shows the sector; every kind except cylinder shows the head.
  FlbSector->setVisible(kind == DIK_PCHS);
  FedSector->setVisible(kind == DIK_PCHS);
  FlbHead->setVisible(kind != DIK_CYL);
  FedHead->setVisible(kind != DIK_CYL);
}

void TfrmDefectsEditCHS::accept() {
  // All three fields are checked, including the ones hidden for the chosen kind.
  if (CheckNumberEdits({FedCyl, FedHead, FedSector})) TAncCommonForm::accept();
}
