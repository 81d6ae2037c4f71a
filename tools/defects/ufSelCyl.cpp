/*
 * Cylinder-range dialog built by BuildRangeForm with two number edits. Execute fills the edits
 * with the caller's values, runs the dialog modally and writes values back only when it is
 * accepted. accept lets the dialog close only once CheckNumberEdits passes for both edits.
 */
#include "tools/defects/ufSelCyl.h"

#include "common/uCommonLang.h"
#include "tools/defects/uDefNumberEdit.h"
#include "tools/defects/uDefRangeForm.h"

TfrmSelCyl::TfrmSelCyl() : TAncCommonForm(MainForm()) {
  setObjectName(QStringLiteral("frmSelCyl"));
  const auto fields =
      BuildRangeForm(*this, QString::fromStdU16String(lngSelectCylindersRange()), "lbBegCyl",
                     QString::fromStdU16String(lngInitialCylinder()), "edBegCyl", "lbEndCyl",
                     QString::fromStdU16String(lngFinalCylinder()), "edEndCyl");
  FedBegCyl = fields.First;
  FedEndCyl = fields.Last;
}

bool TfrmSelCyl::Execute(std::int32_t& firstCylinder, std::int32_t& lastCylinder) {
  TfrmSelCyl form;
  form.FedBegCyl->SetValue(firstCylinder);
  form.FedEndCyl->SetValue(lastCylinder);
  // On Cancel the caller's variables are left untouched.
  if (form.exec() != QDialog::Accepted) return false;
  // Truncated's result is narrowed with static_cast, so values beyond the 32-bit range do not
  // survive.
  firstCylinder = static_cast<std::int32_t>(form.FedBegCyl->Truncated());
  lastCylinder = static_cast<std::int32_t>(form.FedEndCyl->Truncated());
  return true;
}

void TfrmSelCyl::accept() {
  if (CheckNumberEdits({FedBegCyl, FedEndCyl})) TAncCommonForm::accept();
}
