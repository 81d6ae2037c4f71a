#include "tools/hexedit/ufHEPasteMode.h"

#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "tools/hexedit/uHexEditorTexts.h"

TfrmHEPasteMode::TfrmHEPasteMode() : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmHEPasteMode"));
  setWindowTitle(QString::fromStdU16String(hetPaste45099()));
  auto* group = new QGroupBox(QString::fromStdU16String(hetPastedData()), this);
  group->setObjectName(QStringLiteral("rgMode"));
  auto* groupLayout = new QVBoxLayout(group);
  const std::u16string captions[] = {hetReplaceExistingData(), hetInsertIntoExistingData(),
                                     hetAddToExistingData()};
  static const char* const kNames[] = {"rbReplace", "rbInsert", "rbAppend"};
  for (int i = 0; i < 3; ++i) {
    rbModes[i] = new QRadioButton(QString::fromStdU16String(captions[i]), group);
    rbModes[i]->setObjectName(QString::fromLatin1(kNames[i]));
    groupLayout->addWidget(rbModes[i]);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(AddOkCancel(*this, QString::fromStdU16String(hetCancel())).Row);
  setMinimumWidth(280);
}

bool TfrmHEPasteMode::Execute(BYTE& mode) {
  TfrmHEPasteMode form;
  form.rbModes[mode <= 2 ? mode : 0]->setChecked(true);
  if (form.exec() != QDialog::Accepted) return false;
  for (BYTE i = 0; i < 3; ++i)
    if (form.rbModes[i]->isChecked()) mode = i;
  return true;
}
