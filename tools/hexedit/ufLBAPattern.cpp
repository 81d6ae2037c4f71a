#include "tools/hexedit/ufLBAPattern.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "common/uCommonLang.h"
#include "tools/hexedit/uLBAFields.h"

TfrmLBAPattern::TfrmLBAPattern(IRequesterClient* client) : TfrmLBA(client) {
  setObjectName(QStringLiteral("frmLBAPattern"));
  lbDescr->setText(QStringLiteral("LBA"));
  lbPattern = new QLabel(this);
  lbPattern->setObjectName(QStringLiteral("lbPattern"));
  cbPattern = NewPatternBox(*this);
  AddRow(lbPattern, cbPattern);
}

void TfrmLBAPattern::SetTexts() {
  TfrmLBA::SetTexts();
  lbPattern->setText(QString::fromStdU16String(lngPattern()));
}

bool TfrmLBAPattern::CanClose() {
  if (!TfrmLBA::CanClose()) return false;
  if (ReadPattern(*cbPattern)) return true;
  return Refuse(*cbPattern, QString::fromLatin1(kPatternReason));
}

bool TfrmLBAPattern::Execute(IRequesterClient* client, const std::u16string& caption,
                             std::int64_t& lba, std::uint16_t& pattern) {
  TfrmLBAPattern form(client);
  form.SetTexts();
  form.setWindowTitle(QString::fromStdU16String(caption));
  form.SetLBAText(*form.edLBA, lba);
  form.edLBA->selectAll();
  ShowPattern(*form.cbPattern, pattern);
  if (form.exec() != QDialog::Accepted) return false;
  lba = *form.Value();
  pattern = *ReadPattern(*form.cbPattern);
  return true;
}
