#include "tools/hexedit/ufLBA.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "common/uCommonLang.h"
#include "platform/com/ErrorInfo.h"
#include "typelibs/KsSectorViewIntf.h"

TfrmLBA::TfrmLBA(IRequesterClient* client) : TAncCommonWForm(MainForm()), FClient(client) {
  setObjectName(QStringLiteral("frmLBA"));
  lbDescr = new QLabel(this);
  lbDescr->setObjectName(QStringLiteral("lbDescr"));
  lbDescr->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  edLBA = new QLineEdit(this);
  edLBA->setObjectName(QStringLiteral("edLBA"));
  edLBA->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,20}(\\.[0-9]*)?")), edLBA));
  edLBA->setMinimumWidth(edLBA->fontMetrics().horizontalAdvance(QStringLiteral("00000000000000000000")));
  btMax = new QToolButton(this);
  btMax->setObjectName(QStringLiteral("btMax"));
  btMax->setText(QStringLiteral("Max"));
  const TDialogButtons buttons = AddOkCancel(*this, QString(), QStringLiteral("Ok"));
  btOk = buttons.Ok;
  btCancel = buttons.Cancel;
  auto* row = new QHBoxLayout;
  row->addWidget(lbDescr);
  row->addWidget(edLBA, 1);
  row->addWidget(btMax);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addLayout(buttons.Row);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(btMax, &QToolButton::clicked, this, [this] { edLBA->setText(QString::number(DriveSize() - 1)); });
}

void TfrmLBA::SetTexts() { btCancel->setText(QString::fromStdU16String(lngCancel())); }

std::optional<std::int64_t> TfrmLBA::Value() const {
  const QString text = edLBA->text().section(QLatin1Char('.'), 0, 0);
  bool ok = false;
  const std::int64_t value = text.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

std::int64_t TfrmLBA::DriveSize() const {
  ComPtr<IRequesterClientExt> extended;
  if (SUCCEEDED(FClient->QueryInterface(IidOf<IRequesterClientExt>(), extended.AsOut())) && extended) {
    LONGLONG size = 0;
    OleCheck(extended->get_MaxLBAExt(&size));
    return size;
  }
  LONG size = 0;
  OleCheck(FClient->get_MaxLBA(&size));
  return static_cast<std::uint32_t>(size);
}

bool TfrmLBA::Acceptable(std::int64_t value) const {
  if (FLowBound < 0 && FHighBound < 0) return value >= 0 && value < DriveSize();
  return (FLowBound < 0 || value >= FLowBound) && (FHighBound < 0 || value <= FHighBound);
}

void TfrmLBA::accept() {
  const std::optional<std::int64_t> value = Value();
  if (!value || !Acceptable(*value)) {
    edLBA->setFocus();
    return;
  }
  TAncCommonWForm::accept();
}

bool TfrmLBA::Execute(IRequesterClient* client, const std::u16string& caption, const std::u16string& description,
                      std::int64_t& lba, bool showMax, std::int64_t lowBound, std::int64_t highBound) {
  TfrmLBA form(client);
  form.SetTexts();
  form.FLowBound = lowBound;
  form.FHighBound = highBound;
  form.btMax->setVisible(showMax);
  form.setWindowTitle(QString::fromStdU16String(caption));
  form.lbDescr->setText(QString::fromStdU16String(description));
  form.edLBA->setText(QString::number(lba));
  form.edLBA->selectAll();
  if (form.exec() != QDialog::Accepted) return false;
  lba = *form.Value();
  return true;
}
