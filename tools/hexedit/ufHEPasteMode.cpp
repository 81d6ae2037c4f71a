#include "tools/hexedit/ufHEPasteMode.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "tools/hexedit/uHexEditorTexts.h"

TfrmHEPasteMode::TfrmHEPasteMode() : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmHEPasteMode"));
  setWindowTitle(QString::fromStdU16String(hetPaste45099()));
  auto* group = new QGroupBox(QString::fromStdU16String(hetPastedData()), this);
  group->setObjectName(QStringLiteral("rgMode"));
  auto* groupLayout = new QVBoxLayout(group);
  const std::u16string captions[] = {hetReplaceExistingData(), hetInsertIntoExistingData(), hetAddToExistingData()};
  static const char* const kNames[] = {"rbReplace", "rbInsert", "rbAppend"};
  for (int i = 0; i < 3; ++i) {
    rbModes[i] = new QRadioButton(QString::fromStdU16String(captions[i]), group);
    rbModes[i]->setObjectName(QString::fromLatin1(kNames[i]));
    groupLayout->addWidget(rbModes[i]);
  }
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("btOk"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QString::fromStdU16String(hetCancel()), this);
  cancel->setObjectName(QStringLiteral("btCancel"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);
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
