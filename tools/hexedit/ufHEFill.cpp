#include "tools/hexedit/ufHEFill.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "common/NIntEdit.h"
#include "common/ssDialogButtons.h"
#include "common/ssQtText.h"
#include "tools/hexedit/uHexEditorTexts.h"

TfrmHEFill::TfrmHEFill() : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmHEFill"));
  setWindowTitle(Q(hetFillData()));
  edValue = new TNIntEdit(this);
  edValue->setObjectName(QStringLiteral("edValue"));
  edValue->SetPrefix("0x");
  edValue->SetSigned(false);
  edValue->SetEditMode(iemHex);
  edValue->SetShowButton(false);
  cbSize = new QComboBox(this);
  cbSize->setObjectName(QStringLiteral("cbSize"));
  cbSize->addItems({QStringLiteral("BYTE"), QStringLiteral("WORD"), QStringLiteral("DWORD"),
                    QStringLiteral("QWORD")});
  cbOperator = new QComboBox(this);
  cbOperator->setObjectName(QStringLiteral("cbOperator"));
  cbOperator->addItems(
      {QStringLiteral("="), QStringLiteral("AND"), QStringLiteral("OR"), QStringLiteral("XOR")});
  // The value edit is as wide as the chosen size; what it held is kept as far as it fits.
  connect(cbSize, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int size) {
    std::int64_t value = 0;
    try {
      value = edValue->Value();
    } catch (const EConvertError&) {
    }
    edValue->SetDataSize(static_cast<TIntEditSize>(size));
    edValue->SetValue(CutToSize(value, static_cast<TIntEditSize>(size), false));
  });

  auto* valueRow = new QHBoxLayout;
  valueRow->addWidget(edValue, 1);
  valueRow->addWidget(cbSize);
  auto* form = new QFormLayout;
  form->addRow(Q(hetFillValue()), valueRow);
  form->addRow(Q(hetOperator()), cbOperator);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(AddOkCancel(*this, Q(hetCancel())).Row);
  setMinimumWidth(300);
}

bool TfrmHEFill::Execute(THEFillData& fill) {
  TfrmHEFill form;
  const int size = std::min<int>(fill.ValueSize, 3);
  form.cbSize->setCurrentIndex(size);
  form.edValue->SetDataSize(static_cast<TIntEditSize>(size));
  form.edValue->SetValue(static_cast<std::int64_t>(fill.Value));
  form.cbOperator->setCurrentIndex(std::min<int>(fill.Operator, 3));
  if (form.exec() != QDialog::Accepted) return false;
  std::int64_t value = 0;
  try {
    value = form.edValue->Value();
  } catch (const EConvertError&) {
    value = 0;  // unfilled hex digits read as 0
  }
  fill.ValueSize = static_cast<BYTE>(form.cbSize->currentIndex());
  fill.Value = static_cast<std::uint64_t>(value);
  fill.Operator = static_cast<BYTE>(form.cbOperator->currentIndex());
  return true;
}
