/*
 * Edits one profile parameter in a modal dialog: its name, the value's type, and the value's text,
 * with a Hex box that shows integers in hexadecimal. accept refuses an empty name, text that does
 * not convert to the chosen type, and a name held by another row of the grid; the grid is only
 * read for that check. Execute writes the new name and value into the row only after OK.
 * FEditedIndex is that row, so keeping the row's own name is allowed.
 */
#include "tools/database1/ufDBProfileEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "common/ExceptionW.h"
#include "common/ssComExt.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssFormat.h"
#include "common/ssStrProcs.h"
#include "common/uCommonLang.h"
#include "platform/win32/CodePage.h"
#include "tools/profiles/fmProfile.h"

namespace {

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

// Sets the object name and hands the widget back, so a control is made and named in one
// expression.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

}  // namespace

TfrmDBProfileEdit::TfrmDBProfileEdit(const std::u16string& caption, const uDBGridListA::TDBProfileGrid& grid,
                                     const uDBGridListA::TDBProfileRecord& row, int editedIndex)
    : TAncCommonForm(MainForm()), FGrid(grid), FEditedIndex(editedIndex) {
  setObjectName(QStringLiteral("frmDBProfileEdit"));
  setWindowTitle(Q(caption));
  edName = Named(new QLineEdit(QString::fromStdString(row.NameText()), this), "edName");
  // The edit stops accepting characters at the record's name length.
  edName->setMaxLength(uDBGridListA::TDBProfileRecord::kMaxNameChars);
  cbType = Named(new QComboBox(this), "cbType");
  cbType->addItems({Q(lngString()), Q(lngIntegerValue()), Q(lngFloatingPointValue()), Q(lngBooleanValue()),
                    Q(lngDate_10233())});
  // The combo index is read back as a TProfileParamType in TypeChanged and ValueFromEdit, so the
  // items added above must follow that enum's order.
  cbType->setCurrentIndex(ParamTypeOf(row.Value->Value));
  edValue = Named(new QLineEdit(Q(VarToDisplayW(row.Value->Value)), this), "edValue");
  cbHex = Named(new QCheckBox(QStringLiteral("Hex"), this), "cbHex");

  auto* fields = new QGridLayout;
  const auto addRow = [&](int line, const std::u16string& text, const char* name, QWidget* control) {
    auto* label = Named(new QLabel(Q(text), this), name);
    label->setBuddy(control);
    fields->addWidget(label, line, 0);
    fields->addWidget(control, line, 1);
  };
  addRow(0, lngParameterName_10227(), "lbName", edName);
  addRow(1, lngParameterType_10228(), "lbType", cbType);
  addRow(2, lngParameterValue_10234(), "lbValue", edValue);
  // The Hex box sits in a third column beside the value.
  fields->addWidget(cbHex, 2, 2);
  fields->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addStretch();
  layout->addLayout(AddOkCancel(*this, Q(lngCancel()), QStringLiteral("Ok")).Row);
  setMinimumWidth(420);

  connect(cbType, &QComboBox::currentIndexChanged, this, [this] { TypeChanged(); });
  connect(cbHex, &QCheckBox::toggled, this, [this](bool hex) { HexToggled(hex); });
  // The signal was connected after the type was set, so the Hex box's state for the starting type
  // is set here.
  TypeChanged();
}

void TfrmDBProfileEdit::TypeChanged() {
  // Hex applies to integers only. Unchecking a checked box emits toggled, so HexToggled turns hex
  // digits back into decimal before the box is disabled.
  const bool integer = cbType->currentIndex() == ptInteger;
  if (!integer) cbHex->setChecked(false);
  cbHex->setEnabled(integer);
}

void TfrmDBProfileEdit::HexToggled(bool hex) {
  try {
    // The number changes its digits only; the value stays.
    const std::u16string text = edValue->text().toStdU16String();
    // hex is the box's new state, so the text still holds the former form. On checking, the text
    // is decimal and parsed as is; on unchecking, it is hex and gets the $ prefix. For example,
    // checking with 255 shows 255's hex digits, and unchecking with FF parses $FF back to 255. For
    // hex display the number goes through uint32, so -1 shows as the eight digits of 0xFFFFFFFF.
    const std::int32_t number = ParamValueFromText(ptInteger, hex ? text : u"$" + text).ToInt();
    edValue->setText(hex ? QString::fromStdString(IntToHex(static_cast<std::uint32_t>(number), 1))
                         : QString::number(number));
  } catch (const std::exception& e) {
    // On a failure the box goes back to its former state, and the blocker keeps that from calling
    // HexToggled again. The text stays as typed.
    const QSignalBlocker keep(cbHex);
    cbHex->setChecked(!hex);
    MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), mbOK);
    edValue->setFocus();
  }
}

// Converts the text to the chosen type, with a checked Hex box adding the $ prefix. Text that does
// not convert raises, and accept shows that failure.
OleVariant TfrmDBProfileEdit::ValueFromEdit() const {
  const std::u16string text = edValue->text().toStdU16String();
  const auto type = static_cast<TProfileParamType>(cbType->currentIndex());
  if (type == ptInteger && cbHex->isChecked()) return ParamValueFromText(ptInteger, u"$" + text);
  return ParamValueFromText(type, text);
}

void TfrmDBProfileEdit::accept() {
  const std::u16string name = edName->text().toStdU16String();
  if (name.empty()) {
    edName->setFocus();
    return;
  }
  OleVariant value;
  try {
    value = ValueFromEdit();
  } catch (const std::exception& e) {
    MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), mbOK);
    edValue->setFocus();
    return;
  }
  // The typed name goes through SetName in a scratch record, so the grid is searched with the name
  // in the form a row stores it.
  uDBGridListA::TDBProfileRecord probe{};
  probe.SetName(name);
  const int other = FGrid.IndexOfName(probe.NameText());
  // A match at the edited row itself is the unchanged name and passes. A match at any other row is
  // refused, and the dialog stays open.
  if (other >= 0 && other != FEditedIndex) {
    MessageDlgW(FormatW(lngParameterAlreadyExists(), {name}), mtWarning, MsgDlgBtn(mbOK), mbOK);
    edName->setFocus();
    return;
  }
  // The results are kept only once every check has passed; Execute copies them into the row.
  FNewName = name;
  FNewValue = value;
  TAncCommonForm::accept();
}

bool TfrmDBProfileEdit::Execute(const std::u16string& caption, const uDBGridListA::TDBProfileGrid& grid,
                                uDBGridListA::TDBProfileRecord& row, int editedIndex) {
  TfrmDBProfileEdit form(caption, grid, row, editedIndex);
  if (form.exec() != QDialog::Accepted) return false;
  row.SetName(form.FNewName);
  row.Value->Value = form.FNewValue;
  return true;
}
