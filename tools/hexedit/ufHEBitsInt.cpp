#include "tools/hexedit/ufHEBitsInt.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "common/ssQtText.h"
#include "tools/hexedit/uHexDataOps.h"
#include "tools/hexedit/uHexEditorTexts.h"

namespace {

constexpr int kBoxStep = 32;
constexpr int kRowHeight = 20;
constexpr int kBitsPerRow = 16;

}  // namespace

TfrmHEBitsInt::TfrmHEBitsInt(int bytes) : TAncCommonWForm(MainForm()), FBytes(bytes) {
  setObjectName(QStringLiteral("frmHEBitsInt"));
  setWindowTitle(Q(hetEditAsBitwizeAndInteger45074()));
  const int bits = 8 * bytes;

  auto* numbers = new QGroupBox(Q(hetIntegerValue()), this);
  numbers->setObjectName(QStringLiteral("gbInteger"));
  edDec = new QLineEdit(numbers);
  edDec->setObjectName(QStringLiteral("edDec"));
  edDec->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,20}")), edDec));
  edHex = new QLineEdit(numbers);
  edHex->setObjectName(QStringLiteral("edHex"));
  edHex->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,%1}").arg(2 * bytes)), edHex));
  auto* numberLayout = new QFormLayout(numbers);
  numberLayout->addRow(Q(hetDecimalNotation()), edDec);
  numberLayout->addRow(Q(hetHexadecimalNotation()), edHex);

  gbBits = new QGroupBox(Q(hetBitWiseNotation()), this);
  gbBits->setObjectName(QStringLiteral("gbBits"));
  const int perRow = std::min(bits, kBitsPerRow);
  const int rows = (bits + kBitsPerRow - 1) / kBitsPerRow;
  const int top = gbBits->fontMetrics().height() + 4;
  // Boxes 32 pixels apart, or as far as a two-digit caption needs in the font.
  const int step = std::max(kBoxStep, QCheckBox(QStringLiteral("88")).sizeHint().width() + 4);
  const int rowHeight = std::max(kRowHeight, QCheckBox(QStringLiteral("88")).sizeHint().height());
  FBits.resize(static_cast<std::size_t>(bits));
  for (int bit = bits - 1; bit >= 0; --bit) {
    const int position = bits - 1 - bit;  // the highest bit first
    auto* box = new QCheckBox(QString::number(bit), gbBits);
    box->setObjectName(QStringLiteral("cbBit%1").arg(bit));
    box->setGeometry(8 + (position % perRow) * step, top + (position / perRow) * rowHeight,
                     step - 2, rowHeight);
    connect(box, &QCheckBox::clicked, this, [this] { BitClicked(); });
    FBits[static_cast<std::size_t>(bit)] = box;
  }
  gbBits->setFixedSize(16 + perRow * step, top + rows * rowHeight + 8);

  struct TShift {
    const char* Name;
    const char* Glyph;
    std::u16string Hint;
    bool Left, Rotate;
  };
  const TShift shifts[] = {
      {"sbShiftLeftCiclic", "\u21BA\u00AB", hetShiftLeftCiclic(), true, true},
      {"sbShiftLeft", "\u00AB", hetShiftLeft(), true, false},
      {"sbShiftRight", "\u00BB", hetShiftRight(), false, false},
      {"sbShiftRightCiclic", "\u00BB\u21BB", hetShiftRightCiclic(), false, true}};
  auto* shiftRow = new QHBoxLayout;
  for (int i = 0; i < 4; ++i) {
    sbButtons[i] = new QToolButton(this);
    sbButtons[i]->setObjectName(QString::fromLatin1(shifts[i].Name));
    sbButtons[i]->setText(QString::fromUtf8(shifts[i].Glyph));
    sbButtons[i]->setToolTip(Q(shifts[i].Hint));
    const bool left = shifts[i].Left, rotate = shifts[i].Rotate;
    connect(sbButtons[i], &QToolButton::clicked, this,
            [this, left, rotate] { Shift(left, rotate); });
    shiftRow->addWidget(sbButtons[i]);
  }
  shiftRow->addStretch();

  connect(edDec, &QLineEdit::textChanged, this, [this] { DecimalEdited(); });
  connect(edHex, &QLineEdit::textChanged, this, [this] { HexEdited(); });

  const TDialogButtons buttons = AddOkCancel(*this, Q(hetCancel()));
  FOk = buttons.Ok;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(numbers);
  layout->addWidget(gbBits);
  layout->addLayout(shiftRow);
  layout->addLayout(buttons.Row);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmHEBitsInt::SetValue(std::uint64_t value) {
  const std::uint64_t mask =
      FBytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * FBytes)) - 1;
  FValue = value & mask;
  FUpdating = true;
  edDec->setText(QString::number(FValue));
  edHex->setText(QStringLiteral("%1").arg(FValue, 2 * FBytes, 16, QLatin1Char('0')).toUpper());
  for (std::size_t bit = 0; bit < FBits.size(); ++bit) FBits[bit]->setChecked((FValue >> bit) & 1u);
  FUpdating = false;
}

void TfrmHEBitsInt::DecimalEdited() {
  if (FUpdating) return;
  bool ok = false;
  const std::uint64_t value = edDec->text().toULongLong(&ok);
  const std::uint64_t mask =
      FBytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * FBytes)) - 1;
  if (!ok || value > mask) return;  // not a value of this width (yet)
  FValue = value;
  FUpdating = true;
  edHex->setText(QStringLiteral("%1").arg(FValue, 2 * FBytes, 16, QLatin1Char('0')).toUpper());
  for (std::size_t bit = 0; bit < FBits.size(); ++bit) FBits[bit]->setChecked((FValue >> bit) & 1u);
  FUpdating = false;
}

void TfrmHEBitsInt::HexEdited() {
  if (FUpdating) return;
  bool ok = false;
  const QString text = edHex->text();
  const std::uint64_t value = text.isEmpty() ? 0 : text.toULongLong(&ok, 16);
  if (!text.isEmpty() && !ok) return;
  FValue = value;
  FUpdating = true;
  edDec->setText(QString::number(FValue));
  for (std::size_t bit = 0; bit < FBits.size(); ++bit) FBits[bit]->setChecked((FValue >> bit) & 1u);
  FUpdating = false;
}

void TfrmHEBitsInt::BitClicked() {
  std::uint64_t value = 0;
  for (std::size_t bit = 0; bit < FBits.size(); ++bit)
    if (FBits[bit]->isChecked()) value |= std::uint64_t{1} << bit;
  SetValue(value);
}

void TfrmHEBitsInt::Shift(bool left, bool rotate) {
  SetValue(ShiftBits(FValue, FBytes, left, rotate));
}

void TfrmHEBitsInt::SetReadOnly(bool readOnly) {
  edDec->setReadOnly(readOnly);
  edHex->setReadOnly(readOnly);
  gbBits->setEnabled(!readOnly);
  for (QToolButton* button : sbButtons) button->setEnabled(!readOnly);
  FOk->setVisible(!readOnly);
}

bool TfrmHEBitsInt::Execute(std::uint64_t& value, int bytes, bool bigEndian, bool readOnly) {
  TfrmHEBitsInt form(bytes);
  form.SetValue(bigEndian ? SwapBytes(value, bytes) : value);
  form.SetReadOnly(readOnly);
  if (form.exec() != QDialog::Accepted || readOnly) return false;
  value = bigEndian ? SwapBytes(form.Value(), bytes) : form.Value();
  return true;
}
