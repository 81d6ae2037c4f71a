/*
 * Shows a modal dialog that asks which kind of defect list to create. The kind choices are radio
 * buttons in an exclusive group, and each button's id is its TDefectListKind value, so the checked
 * id maps straight back to a kind. LBA is always offered and starts checked. The PCHS and
 * byte-from-index choices appear only when allowed, and Execute skips the dialog when LBA would be
 * the only choice.
 */
#include "tools/defects/ufDefListNew.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "common/uCommonLang.h"

TfrmDefListNew::TfrmDefListNew(bool pchsAllowed, bool byteFromIndexAllowed)
    : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmDefListNew"));
  setWindowTitle(QString::fromStdU16String(lngDefectListCreation()));
  FrbKind = new QGroupBox(QString::fromStdU16String(lngDefectListType()), this);
  FrbKind->setObjectName(QStringLiteral("rbKind"));
  FKinds = new QButtonGroup(this);
  // One column per choice.
  auto* choices = new QHBoxLayout(FrbKind);
  const auto addChoice = [&](const char* caption, TDefectListKind kind) {
    auto* button = new QRadioButton(QString::fromLatin1(caption), FrbKind);
    // The button id is the enum value that ChosenKind casts back, so the ids must stay the kind
    // values.
    FKinds->addButton(button, kind);
    choices->addWidget(button);
  };
  addChoice("LBA", DLK_LBA);
  if (pchsAllowed) addChoice("PCHS", DLK_CHS);
  if (byteFromIndexAllowed) addChoice("Byte From Index", DLK_BYTE_FROM_INDEX);
  // Pre-checking LBA means the exclusive group always has a checked button, so checkedId does not
  // give -1.
  FKinds->button(DLK_LBA)->setChecked(true);

  const TDialogButtons dialogButtons = AddOkCancel(*this, QString::fromStdU16String(lngCancel()));
  auto* buttons = dialogButtons.Row;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FrbKind);
  layout->addLayout(buttons);
}

bool TfrmDefListNew::Execute(bool pchsAllowed, bool byteFromIndexAllowed, TDefectListKind& kind) {
  if (!pchsAllowed && !byteFromIndexAllowed) {
    kind = DLK_LBA;
    return true;
  }
  TfrmDefListNew form(pchsAllowed, byteFromIndexAllowed);
  // Cancel returns false and leaves kind unchanged.
  if (form.exec() != QDialog::Accepted) return false;
  kind = form.ChosenKind();
  return true;
}

TDefectListKind TfrmDefListNew::ChosenKind() const {
  return static_cast<TDefectListKind>(FKinds->checkedId());
}
