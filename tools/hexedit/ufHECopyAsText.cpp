#include "tools/hexedit/ufHECopyAsText.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "common/ssQtText.h"
#include "platform/win32/CodePage.h"
#include "tools/hexedit/uHexEditorTexts.h"

namespace {

QSpinBox* NewSpin(QWidget* parent, const char* name, int minimum, int maximum) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(QString::fromLatin1(name));
  spin->setRange(minimum, maximum);
  return spin;
}

QLineEdit* NewCharEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setMaxLength(1);
  edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('W')) * 3);
  return edit;
}

char FirstChar(const QLineEdit& edit, char fallback) {
  const std::string ansi = WideToAnsi(edit.text().toStdU16String());
  return ansi.empty() ? fallback : ansi[0];
}

}  // namespace

TfrmHECopyAsText::TfrmHECopyAsText() : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmHECopyAsText"));
  setWindowTitle(Q(hetCopyAsText45083()));
  auto* kind = new QGroupBox(Q(hetCopyData()), this);
  kind->setObjectName(QStringLiteral("rgCopyData"));
  rbAsText = new QRadioButton(Q(hetAsText()), kind);
  rbAsText->setObjectName(QStringLiteral("rbAsText"));
  rbAsBinary = new QRadioButton(Q(hetAsBinaryData()), kind);
  rbAsBinary->setObjectName(QStringLiteral("rbAsBinary"));
  auto* kindLayout = new QHBoxLayout(kind);
  kindLayout->addWidget(rbAsText);
  kindLayout->addWidget(rbAsBinary);
  kindLayout->addStretch();

  sePerRow = NewSpin(this, "sePerRow", 1, 256);
  sePerColumn = NewSpin(this, "sePerColumn", 1, 256);
  cbDisplayAddress = new QCheckBox(Q(hetDisplayAddress()), this);
  cbDisplayAddress->setObjectName(QStringLiteral("cbDisplayAddress"));
  seAddressWidth = NewSpin(this, "seAddressWidth", 1, 16);
  edAddressPrefix = new QLineEdit(this);
  edAddressPrefix->setObjectName(QStringLiteral("edAddressPrefix"));
  edAddressPrefix->setMaxLength(10);
  cbDisplayText = new QCheckBox(Q(hetDisplayText()), this);
  cbDisplayText->setObjectName(QStringLiteral("cbDisplayText"));
  seTextMargin = NewSpin(this, "seTextMargin", 0, 64);
  edMarginChar = NewCharEdit(this, "edMarginChar");
  edReplaceChar = NewCharEdit(this, "edReplaceChar");
  FAddressFields[0] = seAddressWidth;
  FAddressFields[1] = edAddressPrefix;
  FTextFields[0] = seTextMargin;
  FTextFields[1] = edMarginChar;
  FTextFields[2] = edReplaceChar;

  auto* grid = new QGridLayout;
  int row = 0;
  const auto addRow = [&](const std::u16string& caption, QWidget* field,
                          const std::u16string& unit) {
    grid->addWidget(new QLabel(Q(caption), this), row, 0);
    grid->addWidget(field, row, 1);
    if (!unit.empty()) grid->addWidget(new QLabel(Q(unit), this), row, 2);
    ++row;
  };
  addRow(hetPerRow(), sePerRow, hetBytes());
  addRow(hetPerColumn(), sePerColumn, hetBytes());
  grid->addWidget(cbDisplayAddress, row++, 0, 1, 3);
  addRow(hetAddressFieldWidth(), seAddressWidth, hetSymbols());
  addRow(hetAddressPrefix(), edAddressPrefix, {});
  grid->addWidget(cbDisplayText, row++, 0, 1, 3);
  addRow(hetTextMargin(), seTextMargin, hetSymbols());
  addRow(hetMarginSpaceSybmol(), edMarginChar, {});
  addRow(hetReplaceUnprintableSymbolsTo(), edReplaceChar, {});
  grid->setColumnStretch(3, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(kind);
  layout->addLayout(grid);
  layout->addLayout(AddOkCancel(*this, Q(hetCancel())).Row);
  for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
           rbAsText, rbAsBinary, cbDisplayAddress, cbDisplayText})
    connect(button, &QAbstractButton::toggled, this, [this] { UpdateEnabling(); });
  setMinimumWidth(360);
}

void TfrmHECopyAsText::UpdateEnabling() {
  const bool dump = rbAsBinary->isChecked();
  for (QWidget* field :
       std::initializer_list<QWidget*>{sePerRow, sePerColumn, cbDisplayAddress, cbDisplayText})
    field->setEnabled(dump);
  for (QWidget* field : FAddressFields) field->setEnabled(dump && cbDisplayAddress->isChecked());
  for (QWidget* field : FTextFields) field->setEnabled(dump && cbDisplayText->isChecked());
}

bool TfrmHECopyAsText::Execute(THECopyAsTextData& data) {
  TfrmHECopyAsText form;
  const THexEditSetupExt& setup = data.Setup;
  (data.Mode == 0 ? form.rbAsText : form.rbAsBinary)->setChecked(true);
  form.sePerRow->setValue(setup.BytesPerRow);
  form.sePerColumn->setValue(setup.BytesPerColumn);
  form.cbDisplayAddress->setChecked(setup.ShowAddress);
  form.seAddressWidth->setValue(setup.AddressWidth);
  form.edAddressPrefix->setText(QString::fromStdU16String(AnsiToWide(setup.AddressPrefix)));
  form.cbDisplayText->setChecked(setup.ShowText);
  form.seTextMargin->setValue(setup.TextMargin);
  form.edMarginChar->setText(
      QString::fromStdU16String(AnsiToWide(std::string(1, setup.MarginChar))));
  form.edReplaceChar->setText(
      QString::fromStdU16String(AnsiToWide(std::string(1, setup.ReplaceChar))));
  form.UpdateEnabling();
  (data.Mode == 0 ? form.rbAsText : form.rbAsBinary)->setFocus();
  if (form.exec() != QDialog::Accepted) return false;
  data.Mode = form.rbAsText->isChecked() ? 0 : 1;
  THexEditSetupExt& out = data.Setup;
  out.BytesPerRow = form.sePerRow->value();
  out.BytesPerColumn = form.sePerColumn->value();
  out.ShowAddress = form.cbDisplayAddress->isChecked();
  out.AddressWidth = form.seAddressWidth->value();
  out.AddressPrefix = WideToAnsi(form.edAddressPrefix->text().toStdU16String());
  out.ShowText = form.cbDisplayText->isChecked();
  out.TextMargin = form.seTextMargin->value();
  out.MarginChar = FirstChar(*form.edMarginChar, ' ');
  out.ReplaceChar = FirstChar(*form.edReplaceChar, '.');
  return true;
}
