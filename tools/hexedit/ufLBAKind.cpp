#include "tools/hexedit/ufLBAKind.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

TfrmLBAKind::TfrmLBAKind(IRequesterClient* client, const TIntervalKindParams& params,
                         std::int32_t kind)
    : TfrmLBA(client) {
  setObjectName(QStringLiteral("frmLBAKind"));
  lbDescr->setText(QStringLiteral("LBA"));
  lbKind = new QLabel(QString::fromStdU16String(params.KindPrompt), this);
  lbKind->setObjectName(QStringLiteral("lbKind"));
  cbKind = NewKindBox(*this, params.KindData, kind);
  AddRow(lbKind, cbKind);
  setWindowTitle(QString::fromStdU16String(params.Caption));
}

bool TfrmLBAKind::Execute(IRequesterClient* client, const TIntervalKindParams& params,
                          TLBAKindValues& values) {
  TfrmLBAKind form(client, params, values.Kind);
  form.SetTexts();
  form.SetLBAText(*form.edLBA, values.LBA);
  form.edLBA->selectAll();
  if (form.exec() != QDialog::Accepted) return false;
  values.LBA = *form.Value();
  values.Kind = form.cbKind->currentIndex();
  return true;
}
