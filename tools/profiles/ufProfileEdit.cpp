#include "tools/profiles/ufProfileEdit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/ExceptionW.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssFormat.h"
#include "common/ssQtText.h"
#include "platform/win32/CodePage.h"

TfrmProfileEdit::TfrmProfileEdit(const QString& caption, const TProfileParamGrid& grid,
                                 const TDBProfileRecord& parameter, int editedIndex)
    : TAncCommonWForm(MainForm()), FGrid(grid), FEditedIndex(editedIndex) {
  setObjectName(QStringLiteral("frmProfileEdit"));
  setWindowTitle(caption);
  auto* lbName = new QLabel(Q(lngPrfParametersName()), this);
  lbName->setObjectName(QStringLiteral("lbName"));
  edName = new QLineEdit(QString::fromStdString(parameter.Name), this);
  edName->setObjectName(QStringLiteral("edName"));
  edName->setMaxLength(TDBProfileRecord::kMaxNameChars);
  auto* lbType = new QLabel(Q(lngPrfParametersType()), this);
  lbType->setObjectName(QStringLiteral("lbType"));
  cbType = new QComboBox(this);
  cbType->setObjectName(QStringLiteral("cbType"));
  cbType->addItems({Q(lngPrfString()), Q(lngPrfInteger()), Q(lngPrfReal()), Q(lngPrfLogical()),
                    Q(lngPrfDate())});
  cbType->setCurrentIndex(ParamTypeOf(parameter.Value->Value));
  auto* lbValue = new QLabel(Q(lngPrfParametersValue()), this);
  lbValue->setObjectName(QStringLiteral("lbValue"));
  edValue = new QLineEdit(Q(ParamEditText(parameter.Value->Value)), this);
  edValue->setObjectName(QStringLiteral("edValue"));
  lbName->setBuddy(edName);
  lbType->setBuddy(cbType);
  lbValue->setBuddy(edValue);

  auto* fields = new QGridLayout;
  fields->addWidget(lbName, 0, 0);
  fields->addWidget(edName, 0, 1);
  fields->addWidget(lbType, 1, 0);
  fields->addWidget(cbType, 1, 1);
  fields->addWidget(lbValue, 2, 0);
  fields->addWidget(edValue, 2, 1);
  fields->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addStretch();
  layout->addLayout(AddOkCancel(*this, Q(lngPrfCancel())).Row);
  setMinimumWidth(380);
}

void TfrmProfileEdit::accept() {
  const std::u16string name = edName->text().toStdU16String();
  if (name.empty()) {
    edName->setFocus();
    return;
  }
  OleVariant value;
  try {
    value = ParamValueFromText(static_cast<TProfileParamType>(cbType->currentIndex()),
                               edValue->text().toStdU16String());
  } catch (const std::exception& e) {
    MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), mbOK);
    edValue->setFocus();
    return;
  }
  TDBProfileRecord probe{};
  probe.SetName(name);
  const int other = FGrid.IndexOfName(probe.Name);
  if (other >= 0 && other != FEditedIndex) {
    MessageDlgW(FormatW(lngPrfParameterAlreadyExists(), {name}), mtWarning, MsgDlgBtn(mbOK), mbOK);
    edName->setFocus();
    return;
  }
  FNewName = name;
  FNewValue = value;
  TAncCommonWForm::accept();
}

bool ExecuteProfileEdit(const QString& caption, const TProfileParamGrid& grid,
                        TDBProfileRecord& parameter, int editedIndex) {
  TfrmProfileEdit form(caption, grid, parameter, editedIndex);
  if (form.exec() != QDialog::Accepted) return false;
  parameter.SetName(form.NewName());
  parameter.Value->Value = form.NewValue();
  return true;
}
