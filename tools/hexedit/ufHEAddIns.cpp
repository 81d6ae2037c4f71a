#include "tools/hexedit/ufHEAddIns.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "common/NIntEdit.h"
#include "common/ssDialogButtons.h"
#include "common/ssQtText.h"
#include "tools/hexedit/uHexEditorTexts.h"

TfrmHEAddIns::TfrmHEAddIns() : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmHEAddIns"));
  setWindowTitle(Q(hetAddInsertData()));
  edCount = new TNIntEdit(this);
  edCount->setObjectName(QStringLiteral("edCount"));
  edCount->SetDataSize(iesDWORD);
  edCount->SetSigned(false);
  edCount->SetEditMode(iemDec);
  edCount->SetShowButton(false);
  edValue = new QLineEdit(this);
  edValue->setObjectName(QStringLiteral("edValue"));
  edValue->setMaxLength(2);
  edValue->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,2}")), edValue));
  connect(edValue, &QLineEdit::textEdited, edValue, [this](const QString& text) {
    const int at = edValue->cursorPosition();
    edValue->setText(text.toUpper());
    edValue->setCursorPosition(at);
  });
  auto* group = new QGroupBox(Q(hetAddMethod()), this);
  group->setObjectName(QStringLiteral("rgMode"));
  rbAdd = new QRadioButton(Q(hetAdd()), group);
  rbAdd->setObjectName(QStringLiteral("rbAdd"));
  rbInsert = new QRadioButton(Q(hetInsert()), group);
  rbInsert->setObjectName(QStringLiteral("rbInsert"));
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(rbAdd);
  groupLayout->addWidget(rbInsert);

  auto* form = new QFormLayout;
  form->addRow(Q(hetByteNumberToAdd()), edCount);
  form->addRow(Q(hetByteValueHex()), edValue);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(group);
  layout->addLayout(AddOkCancel(*this, Q(hetCancel())).Row);
  setMinimumWidth(300);
}

void TfrmHEAddIns::accept() {
  std::int64_t count = 0;
  try {
    count = edCount->Value();
  } catch (const EConvertError&) {
  }
  if (count == 0) {
    edCount->setFocus();
    return;
  }
  bool isHex = false;
  edValue->text().toUInt(&isHex, 16);
  if (!isHex) {
    edValue->setFocus();
    return;
  }
  TAncCommonWForm::accept();
}

bool TfrmHEAddIns::Execute(THEAddInsData& data) {
  TfrmHEAddIns form;
  form.edCount->SetValue(data.Count);
  form.edValue->setText(
      QStringLiteral("%1").arg(data.Value & 0xFF, 2, 16, QLatin1Char('0')).toUpper());
  (data.Mode == 0 ? form.rbAdd : form.rbInsert)->setChecked(true);
  if (form.exec() != QDialog::Accepted) return false;
  data.Count = static_cast<std::uint32_t>(form.edCount->Value());
  data.Value = form.edValue->text().toUInt(nullptr, 16);
  data.Mode = form.rbAdd->isChecked() ? 0 : 1;
  return true;
}
