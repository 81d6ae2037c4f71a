#include "tools/hexedit/ufLBAIntervalPattern.h"

#include <QComboBox>
#include <QLabel>

#include "common/uCommonLang.h"
#include "tools/hexedit/uLBAFields.h"

TfrmLBAIntervalPattern::TfrmLBAIntervalPattern(IRequesterClient* client) : TfrmLBAInterval(client) {
  setObjectName(QStringLiteral("frmLBAIntervalPattern"));
  lbPattern = new QLabel(this);
  lbPattern->setObjectName(QStringLiteral("lbPattern"));
  cbPattern = NewPatternBox(*this);
  AddRow(lbPattern, cbPattern);
}

void TfrmLBAIntervalPattern::SetTexts() {
  TfrmLBAInterval::SetTexts();
  lbPattern->setText(QString::fromStdU16String(lngPattern()));
}

bool TfrmLBAIntervalPattern::CanClose() {
  if (!TfrmLBAInterval::CanClose()) return false;
  if (ReadPattern(*cbPattern)) return true;
  return Refuse(*cbPattern, QString::fromLatin1(kPatternReason));
}

bool TfrmLBAIntervalPattern::Execute(IRequesterClient* client, const std::u16string& caption,
                                     std::int64_t& begLBA, std::int64_t& endLBA,
                                     std::uint16_t& pattern) {
  TfrmLBAIntervalPattern form(client);
  form.SetTexts();
  form.setWindowTitle(QString::fromStdU16String(caption));
  form.ShowRange(begLBA, endLBA);
  ShowPattern(*form.cbPattern, pattern);
  if (form.exec() != QDialog::Accepted) return false;
  form.ReadRange(begLBA, endLBA);
  pattern = *ReadPattern(*form.cbPattern);
  return true;
}
