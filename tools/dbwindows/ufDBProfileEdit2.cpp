/*
 * Runs a modal dialog for one profile parameter. The constructor fills the name, type and value
 * from a record. The type choice enables the Hex box only for integers, and toggling Hex converts
 * the shown value between decimal and hexadecimal. accept checks the name, the value and the
 * name's uniqueness against the grid, then keeps the result in FNewName and FNewValue. Execute
 * copies these into the caller's record only when the dialog was accepted.
 */
#include "tools/dbwindows/ufDBProfileEdit2.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/ExceptionW.h"
#include "common/ssComExt.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssFormat.h"
#include "common/ssQtText.h"
#include "common/uCommonLang.h"
#include "platform/win32/CodePage.h"
#include "tools/database/uDBNames.h"
#include "tools/profiles/fmProfile.h"

namespace {

// The integer of a text, read as hexadecimal digits (no prefix) or as a decimal number.
std::int32_t IntegerOf(const QString& text, bool hex) {
  // Hex text gets a "$" prefix before parsing, so "1F" is read as hexadecimal 31 and, without hex,
  // "31" is read as decimal. A parse failure raises, and both callers catch it.
  const std::u16string digits =
      ((hex ? QStringLiteral("$") : QString()) + text.trimmed()).toStdU16String();
  return ParamValueFromText(ptInteger, digits).ToInt();
}

}  // namespace

TfrmDBProfileEdit2::TfrmDBProfileEdit2(const QString& caption, const TDBProfileGrid& grid,
                                       const TDBProfileRecord& row, int index)
    : TAncCommonWForm(MainForm()), FGrid(grid), FIndex(index) {
  setObjectName(QStringLiteral("frmDBProfileEdit2"));
  setWindowTitle(caption);
  edName = new QLineEdit(QString::fromStdString(row.NameText()), this);
  edName->setObjectName(QStringLiteral("edName"));
  cbType = new QComboBox(this);
  cbType->setObjectName(QStringLiteral("cbType"));
  cbType->addItems({Q(lngString()), Q(lngIntegerValue()), Q(lngFloatingPointValue()),
                    Q(lngBooleanValue()), Q(lngDate_10233())});
  // The combo items follow the parameter type order, so ParamTypeOf's result selects its item
  // directly, and later code compares the index with ptInteger.
  cbType->setCurrentIndex(ParamTypeOf(row.Value->Value));
  edValue = new QLineEdit(Q(VarToDisplayW(row.Value->Value)), this);
  edValue->setObjectName(QStringLiteral("edValue"));
  cbHex = new QCheckBox(QStringLiteral("Hex"), this);
  cbHex->setObjectName(QStringLiteral("cbHex"));
  const TDialogButtons buttons = AddOkCancel(*this, Q(lngCancel()), QStringLiteral("Ok"));
  btOk = buttons.Ok;
  btCancel = buttons.Cancel;

  auto* valueRow = new QHBoxLayout;
  valueRow->addWidget(edValue, 1);
  valueRow->addWidget(cbHex);
  auto* fields = new QFormLayout;
  fields->addRow(Q(lngParameterName_10227()), edName);
  fields->addRow(Q(lngParameterType_10228()), cbType);
  fields->addRow(Q(lngParameterValue_10234()), valueRow);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addStretch();
  layout->addLayout(buttons.Row);
  setMinimumWidth(420);

  connect(cbType, &QComboBox::currentIndexChanged, this, [this] { TypeChanged(); });
  connect(cbHex, &QCheckBox::toggled, this, [this](bool hex) { HexToggled(hex); });
  // Called once, so the Hex box starts enabled only for an integer value.
  TypeChanged();
}

void TfrmDBProfileEdit2::TypeChanged() {
  const bool integer = cbType->currentIndex() == ptInteger;
  if (!integer) {
    // Unchecking with signals blocked keeps HexToggled from converting the text of a non-integer
    // type.
    const QSignalBlocker quiet(cbHex);
    cbHex->setChecked(false);
  }
  cbHex->setEnabled(integer);
}

void TfrmDBProfileEdit2::HexToggled(bool hex) {
  try {
    // The text is read in the base it is shown in now, the opposite of the new state, and then
    // rewritten in the new base. Hex output treats the value as unsigned 32-bit, so -1 becomes
    // FFFFFFFF.
    const std::int32_t value = IntegerOf(edValue->text(), !hex);
    edValue->setText(hex ? QString::number(static_cast<std::uint32_t>(value), 16).toUpper()
                         : QString::number(value));
  } catch (const std::exception& failure) {
    // On a parse error the box is set back with signals blocked, so the text keeps its old base
    // and no second conversion runs.
    const QSignalBlocker quiet(cbHex);
    cbHex->setChecked(!hex);
    MessageDlgW(ExceptMessageW(failure), mtError, MsgDlgBtn(mbOK), mbOK);
    edValue->setFocus();
  }
}

void TfrmDBProfileEdit2::accept() {
  const std::u16string name = edName->text().toStdU16String();
  // An empty name only refocuses the field, with no message.
  if (name.empty()) {
    edName->setFocus();
    return;
  }
  if (const std::u16string error = DBTextError(name, u"parameter name"); !error.empty()) {
    MessageDlgW(error, mtError, MsgDlgBtn(mbOK), mbOK);
    edName->setFocus();
    return;
  }
  OleVariant value;
  try {
    const auto type = static_cast<TProfileParamType>(cbType->currentIndex());
    // Integers are parsed with the Hex box state. Every other type goes to ParamValueFromText by
    // its type.
    value = type == ptInteger ? OleVariant(IntegerOf(edValue->text(), cbHex->isChecked()))
                              : ParamValueFromText(type, edValue->text().toStdU16String());
  } catch (const std::exception& failure) {
    MessageDlgW(ExceptMessageW(failure), mtError, MsgDlgBtn(mbOK), mbOK);
    edValue->setFocus();
    return;
  }
  // The name as it will be stored, so that two names alike in their first 64 characters clash.
  TDBProfileRecord stored{};
  stored.SetName(name);
  // FIndex excludes the row being edited. For a new row it is -1, so any match clashes.
  const int other = FGrid.IndexOfName(stored.NameText());
  if (other >= 0 && other != FIndex) {
    MessageDlgW(FormatW(lngParameterAlreadyExists(), {Utf8ToWide(stored.NameText())}), mtWarning,
                MsgDlgBtn(mbOK), mbOK);
    edName->setFocus();
    return;
  }
  // Nothing reaches the record here; Execute copies these values once exec returns Accepted.
  FNewName = name;
  FNewValue = value;
  TAncCommonWForm::accept();
}

bool TfrmDBProfileEdit2::Execute(const QString& caption, const TDBProfileGrid& grid,
                                 TDBProfileRecord& row, int index) {
  TfrmDBProfileEdit2 form(caption, grid, row, index);
  if (form.exec() != QDialog::Accepted) return false;
  row.SetName(form.FNewName);
  row.Value->Value = form.FNewValue;
  return true;
}
