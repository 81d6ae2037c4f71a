/*
 * Shows a dialog that edits one size rule row through two unsigned 32-bit number fields. Execute
 * loads the row's bound and size into the fields, runs the dialog modally and, on OK, rebuilds the
 * row from the fields, keeping Min from the row it was given. accept refuses to close while either
 * field does not hold a valid number.
 */
#include "tools/defects/ufDefectInflateItem.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/ExceptionW.h"
#include "common/NIntEdit.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/uCommonLang.h"

namespace {

TNIntEdit* NewDwordEdit(QWidget* parent, const char* name) {
  auto* edit = new TNIntEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  // Both fields hold unsigned 32-bit values, from 0 to 4294967295.
  edit->SetDataSize(iesDWORD);
  edit->SetSigned(false);
  return edit;
}

}  // namespace

TfrmDefectInflateItem::TfrmDefectInflateItem(const QString& caption, const QString& sizeCaption,
                                             const QString& valueCaption, bool maxEnabled)
    : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmDefectInflateItem"));
  setWindowTitle(caption);
  FlbDefectSize = new QLabel(sizeCaption, this);
  FlbDefectSize->setObjectName(QStringLiteral("lbDefectSize"));
  FlbInflateSize = new QLabel(valueCaption, this);
  FlbInflateSize->setObjectName(QStringLiteral("lbInflateSize"));
  FedDefectSize = NewDwordEdit(this, "edDefectSize");
  // For the last row the bound is read-only, so its open bound comes back unchanged.
  FedDefectSize->setEnabled(maxEnabled);
  FbtInflateSize = NewDwordEdit(this, "btInflateSize");
  const TDialogButtons dialogButtons = AddOkCancel(*this, QString::fromStdU16String(lngCancel()));
  FbtOk = dialogButtons.Ok;
  FbtCancel = dialogButtons.Cancel;

  auto* fields = new QGridLayout;
  fields->addWidget(FlbDefectSize, 0, 0);
  fields->addWidget(FedDefectSize, 1, 0);
  fields->addWidget(FlbInflateSize, 0, 1);
  fields->addWidget(FbtInflateSize, 1, 1);
  auto* buttons = dialogButtons.Row;
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
}

bool TfrmDefectInflateItem::Execute(const QString& caption, const QString& sizeCaption,
                                    const QString& valueCaption, bool maxEnabled,
                                    TSizeBasedRow& row) {
  TfrmDefectInflateItem form(caption, sizeCaption, valueCaption, maxEnabled);
  // The fields are filled before the dialog is shown.
  form.LoadRow(row);
  if (form.exec() != QDialog::Accepted) return false;
  row = form.EnteredRow(row);
  return true;
}

void TfrmDefectInflateItem::LoadRow(const TSizeBasedRow& row) {
  FedDefectSize->SetValue(row.Max);
  // The signed Size is shown through its unsigned bits, so -1 shows as 4294967295.
  FbtInflateSize->SetValue(static_cast<std::uint32_t>(row.Size));
}

TSizeBasedRow TfrmDefectInflateItem::EnteredRow(const TSizeBasedRow& row) const {
  // Min is taken from the passed row, and the size returns through its unsigned bits, so
  // 4294967295 typed in becomes -1 again.
  return {row.Min, static_cast<std::uint32_t>(FedDefectSize->Value()),
          static_cast<std::int32_t>(static_cast<std::uint32_t>(FbtInflateSize->Value()))};
}

void TfrmDefectInflateItem::accept() {
  // A text that is no number keeps the dialog open on it.
  for (TNIntEdit* edit : {FedDefectSize, FbtInflateSize}) {
    try {
      // Value is called only to see whether it throws; the bound is checked before the size, and
      // the first failing field gets the focus.
      edit->Value();
    } catch (const std::exception& e) {
      MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), 0);
      edit->setFocus();
      return;
    }
  }
  // The dialog closes as accepted only once both fields read as numbers.
  TAncCommonWForm::accept();
}
