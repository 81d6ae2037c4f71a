#include "tools/hexedit/ufPasteAsText.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "common/ssQtText.h"
#include "tools/hexedit/uHexEditorTexts.h"

TfrmPasteAsText::TfrmPasteAsText() : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmPasteAsText"));
  setWindowTitle(Q(hetPasteAsText()));
  auto* group = new QGroupBox(Q(hetDataToPaste()), this);
  group->setObjectName(QStringLiteral("gbPasted"));
  rbText = new QRadioButton(Q(hetText45171()), group);
  rbText->setObjectName(QStringLiteral("rbText"));
  rbBinary = new QRadioButton(Q(hetConvertToBinaryData()), group);
  rbBinary->setObjectName(QStringLiteral("rbBinary"));
  lbSeparator = new QLabel(Q(hetSeparator()), group);
  lbSeparator->setObjectName(QStringLiteral("lbSeparator"));
  lbSeparator->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  edSeparator = new QLineEdit(group);
  edSeparator->setObjectName(QStringLiteral("edSeparator"));
  edSeparator->setMaxLength(TPasteAsTextData::kMaxSeparator);
  auto* separatorRow = new QHBoxLayout;
  separatorRow->addSpacing(20);
  separatorRow->addWidget(lbSeparator);
  separatorRow->addWidget(edSeparator, 1);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(rbText);
  groupLayout->addWidget(rbBinary);
  groupLayout->addLayout(separatorRow);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(AddOkCancel(*this, Q(hetCancel()), QStringLiteral("Ok")).Row);
  connect(rbText, &QRadioButton::toggled, this, [this] { UpdateSeparator(); });
  connect(rbBinary, &QRadioButton::toggled, this, [this] { UpdateSeparator(); });
  setMinimumWidth(320);
}

void TfrmPasteAsText::UpdateSeparator() {
  const bool binary = rbBinary->isChecked();
  lbSeparator->setEnabled(binary);
  edSeparator->setEnabled(binary);
}

bool ExecutePasteAsText(TPasteAsTextData& settings) {
  TfrmPasteAsText form;
  (settings.Mode == 0 ? form.rbText : form.rbBinary)->setChecked(true);
  form.edSeparator->setText(QString::fromStdU16String(settings.Separator));
  form.UpdateSeparator();
  if (form.exec() != QDialog::Accepted) return false;
  settings.Mode = form.rbText->isChecked() ? 0 : 1;
  settings.Separator =
      form.edSeparator->text().left(TPasteAsTextData::kMaxSeparator).toStdU16String();
  return true;
}
