#include "tools/hexedit/ufLBAIntervalKind.h"

#include <QComboBox>
#include <QLabel>

TfrmLBAIntervalKind::TfrmLBAIntervalKind(IRequesterClient* client,
                                         const TIntervalKindParams& params, std::int32_t kind)
    : TfrmLBAInterval(client) {
  setObjectName(QStringLiteral("frmLBAIntervalKind"));
  lbKind = new QLabel(QString::fromStdU16String(params.KindPrompt), this);
  lbKind->setObjectName(QStringLiteral("lbKind"));
  cbKind = NewKindBox(*this, params.KindData, kind);
  AddRow(lbKind, cbKind);
  setWindowTitle(QString::fromStdU16String(params.Caption));
}

bool TfrmLBAIntervalKind::Execute(IRequesterClient* client, const TIntervalKindParams& params,
                                  TLBAIntervalKindValues& values) {
  TfrmLBAIntervalKind form(client, params, values.Kind);
  form.SetTexts();
  form.ShowRange(values.BegLBA, values.EndLBA);
  if (form.exec() != QDialog::Accepted) return false;
  form.ReadRange(values.BegLBA, values.EndLBA);
  values.Kind = form.cbKind->currentIndex();
  return true;
}
