#include "tools/hexedit/ufLBAInterval.h"

#include <QLabel>
#include <QLineEdit>

#include "common/uCommonLang.h"

TfrmLBAInterval::TfrmLBAInterval(IRequesterClient* client) : TfrmLBA(client) {
  setObjectName(QStringLiteral("frmLBAInterval"));
  lbFinishLBA = new QLabel(this);
  lbFinishLBA->setObjectName(QStringLiteral("lbFinishLBA"));
  edEndLBA = AddLBARow(lbFinishLBA, "edEndLBA");
  PlaceMax(edEndLBA);
}

void TfrmLBAInterval::SetTexts() {
  TfrmLBA::SetTexts();
  lbDescr->setText(QString::fromStdU16String(lngInitialLBA_10135()));
  lbFinishLBA->setText(QString::fromStdU16String(lngFinalLBA()));
}

bool TfrmLBAInterval::CanClose() {
  const std::optional<std::int64_t> begin = ValueOf(*edLBA);
  const std::optional<std::int64_t> end = ValueOf(*edEndLBA);
  if (!begin || *begin < 0)
    return Refuse(*edLBA, QStringLiteral("Enter the initial LBA as a whole number of 0 or more."));
  if (!end) return Refuse(*edEndLBA, QStringLiteral("Enter the final LBA as a whole number."));
  if (*end < *begin)
    return Refuse(*edEndLBA, QStringLiteral("The final LBA lies below the initial LBA."));
  const std::int64_t last = DriveSize() - 1;
  if (*begin > last)
    return Refuse(*edLBA, QStringLiteral("The initial LBA lies beyond %1.").arg(LastLBAText()));
  if (*end > last)
    return Refuse(*edEndLBA, QStringLiteral("The final LBA lies beyond %1.").arg(LastLBAText()));
  return true;
}

void TfrmLBAInterval::ShowRange(std::int64_t begLBA, std::int64_t endLBA) {
  SetLBAText(*edLBA, begLBA);
  SetLBAText(*edEndLBA, endLBA);
  edLBA->selectAll();
}

void TfrmLBAInterval::ReadRange(std::int64_t& begLBA, std::int64_t& endLBA) const {
  begLBA = *ValueOf(*edLBA);
  endLBA = *ValueOf(*edEndLBA);
}

bool TfrmLBAInterval::Execute(IRequesterClient* client, const std::u16string& caption,
                              std::int64_t& begLBA, std::int64_t& endLBA) {
  TfrmLBAInterval form(client);
  form.SetTexts();
  form.setWindowTitle(QString::fromStdU16String(caption));
  form.ShowRange(begLBA, endLBA);
  if (form.exec() != QDialog::Accepted) return false;
  form.ReadRange(begLBA, endLBA);
  return true;
}
