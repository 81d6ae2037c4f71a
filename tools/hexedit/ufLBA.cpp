#include "tools/hexedit/ufLBA.h"

#include <QGridLayout>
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

namespace {

QLineEdit* NewLBAEdit(QWidget& parent, const char* name) {
  auto* edit = new QLineEdit(&parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("-?[0-9]{0,20}(\\.[0-9]*)?")), edit));
  edit->setMinimumWidth(
      edit->fontMetrics().horizontalAdvance(QStringLiteral("00000000000000000000")));
  return edit;
}

}  // namespace

TfrmLBA::TfrmLBA(IRequesterClient* client) : TAncCommonWForm(MainForm()), FClient(client) {
  setObjectName(QStringLiteral("frmLBA"));
  lbDescr = new QLabel(this);
  lbDescr->setObjectName(QStringLiteral("lbDescr"));
  lbDescr->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  edLBA = NewLBAEdit(*this, "edLBA");
  btMax = new QToolButton(this);
  btMax->setObjectName(QStringLiteral("btMax"));
  btMax->setText(QStringLiteral("Max"));
  lbReason = NewRefusalLabel(*this, "lbReason");
  const TDialogButtons buttons = AddOkCancel(*this, QString(), QStringLiteral("Ok"));
  btOk = buttons.Ok;
  btCancel = buttons.Cancel;
  FRows = new QGridLayout;
  FRows->setColumnStretch(1, 1);
  FRows->addWidget(lbDescr, 0, 0);
  FRows->addWidget(edLBA, 0, 1);
  FRows->addWidget(btMax, 0, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(FRows);
  layout->addLayout(buttons.Row);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(btMax, &QToolButton::clicked, this,
          [this] { SetLBAText(*MaxTarget(), DriveSize() - 1); });
}

QLineEdit* TfrmLBA::AddLBARow(QLabel* label, const char* editName) {
  QLineEdit* edit = NewLBAEdit(*this, editName);
  AddRow(label, edit);
  return edit;
}

void TfrmLBA::AddRow(QLabel* label, QWidget* field) {
  const int row = FRows->rowCount();
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  FRows->addWidget(label, row, 0);
  FRows->addWidget(field, row, 1);
}

void TfrmLBA::PlaceMax(QWidget* field) {
  const int index = FRows->indexOf(field);
  if (index < 0) return;
  int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
  FRows->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
  FRows->removeWidget(btMax);
  FRows->addWidget(btMax, row, 2);
}

void TfrmLBA::SetLBAText(QLineEdit& edit, std::int64_t lba) { edit.setText(QString::number(lba)); }

void TfrmLBA::SetTexts() { btCancel->setText(QString::fromStdU16String(lngCancel())); }

std::optional<std::int64_t> TfrmLBA::Value() const { return ValueOf(*edLBA); }

std::optional<std::int64_t> TfrmLBA::ValueOf(const QLineEdit& edit) {
  const QString text = edit.text().section(QLatin1Char('.'), 0, 0);
  bool ok = false;
  const std::int64_t value = text.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

std::int64_t TfrmLBA::DriveSize() const {
  ComPtr<IRequesterClientExt> extended;
  if (SUCCEEDED(FClient->QueryInterface(IidOf<IRequesterClientExt>(), extended.AsOut())) &&
      extended) {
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

bool TfrmLBA::CanClose() {
  const std::optional<std::int64_t> value = Value();
  if (!value) return Refuse(*edLBA, QStringLiteral("Enter the LBA as a whole number."));
  if (Acceptable(*value)) return true;
  if (FLowBound < 0 && FHighBound < 0)
    return Refuse(*edLBA, QStringLiteral("The LBA must lie between 0 and %1.").arg(LastLBAText()));
  if (FLowBound < 0)
    return Refuse(*edLBA, QStringLiteral("The value must be at most %1.").arg(FHighBound));
  if (FHighBound < 0)
    return Refuse(*edLBA, QStringLiteral("The value must be at least %1.").arg(FLowBound));
  return Refuse(
      *edLBA,
      QStringLiteral("The value must lie between %1 and %2.").arg(FLowBound).arg(FHighBound));
}

bool TfrmLBA::Refuse(QWidget& field, const QString& reason) {
  if (const int index = FRows->indexOf(&field); index >= 0) {
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    FRows->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    FRows->removeWidget(lbReason);
    FRows->addWidget(lbReason, row, 3);
  }
  lbReason->setText(reason);
  lbReason->show();
  field.setFocus();
  return false;
}

QString TfrmLBA::LastLBAText() const {
  return QStringLiteral("the drive's last LBA, %1").arg(DriveSize() - 1);
}

void TfrmLBA::accept() {
  if (CanClose()) TAncCommonWForm::accept();
}

bool TfrmLBA::Execute(IRequesterClient* client, const std::u16string& caption,
                      const std::u16string& description, std::int64_t& lba, bool showMax,
                      std::int64_t lowBound, std::int64_t highBound) {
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
