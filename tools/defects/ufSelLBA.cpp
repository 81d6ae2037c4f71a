/*
 * LBA-range dialog: two number edits from BuildRangeForm. Execute preloads the edits, shows the
 * dialog modally and copies the truncated values back only on OK. accept refuses to close until
 * CheckNumberEdits passes.
 */
#include "tools/defects/ufSelLBA.h"

#include "common/uCommonLang.h"
#include "tools/defects/uDefNumberEdit.h"
#include "tools/defects/uDefRangeForm.h"

TfrmSelLBA::TfrmSelLBA() : TAncCommonForm(MainForm()) {
  setObjectName(QStringLiteral("frmSelLBA"));
  const auto fields =
      BuildRangeForm(*this, QString::fromStdU16String(lngSelectLBARange()), "lbBegLBA",
                     QString::fromStdU16String(lngInitialLBA_10135()), "edBegLBA", "lbEndLBA",
                     QString::fromStdU16String(lngFinalLBA()), "edEndLBA");
  FedBegLBA = fields.First;
  FedEndLBA = fields.Last;
}

bool TfrmSelLBA::Execute(std::int64_t& firstLBA, std::int64_t& lastLBA) {
  TfrmSelLBA form;
  form.FedBegLBA->SetValue(firstLBA);
  form.FedEndLBA->SetValue(lastLBA);
  if (form.exec() != QDialog::Accepted) return false;
  // The values are taken without narrowing, and a first LBA above the last is returned as entered.
  firstLBA = form.FedBegLBA->Truncated();
  lastLBA = form.FedEndLBA->Truncated();
  return true;
}

void TfrmSelLBA::accept() {
  if (CheckNumberEdits({FedBegLBA, FedEndLBA})) TAncCommonForm::accept();
}
