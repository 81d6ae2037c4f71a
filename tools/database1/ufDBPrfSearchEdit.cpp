/*
 * Edits one condition of a search in a modal dialog. The constructor fills the name box and the
 * inherited type, operator and value controls from the record. accept checks what was typed and
 * converts it into the result fields. Execute copies those fields into the record only after OK,
 * so a cancelled dialog leaves the record as it was. OperatorChanged switches the value controls
 * between one value and the list that the IN operator takes, and sizes the dialog to match.
 */
#include "tools/database1/ufDBPrfSearchEdit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/ExceptionW.h"
#include "common/ssComExt.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssQtText.h"
#include "common/uCommonLang.h"
#include "tools/database/uFindData.h"
#include "tools/database/uSearchControls.h"
#include "tools/profiles/fmProfile.h"

namespace {

// A condition's value type as the editor preselects it (the element type for a list).
TProfileParamType TypeOf(const OleVariant& value) {
  // For a list, the type comes from the first element, read at the array's own low bound. An empty
  // list (high bound below low bound, as with bounds 0 and -1) has no element to look at and
  // preselects ptString.
  if (value.IsArray())
    return value.ArrayHighBound() >= value.ArrayLowBound()
               ? TypeOf(value.ArrayGet(value.ArrayLowBound()))
               : ptString;
  // A single value, Null and Empty included, is typed by ParamTypeOf.
  return ParamTypeOf(value);
}

}  // namespace

TfrmDBPrfSearchEdit::TfrmDBPrfSearchEdit(const std::u16string& caption,
                                         const uDBGridListA::TDBProfileRecord& condition)
    : TAncCommonForm(MainForm()) {
  setObjectName(QStringLiteral("frmDBPrfSearchEdit"));
  setWindowTitle(Q(caption));
  const OleVariant& value = condition.Value->Value;
  // The names are typed: no list of the database's parameter names is offered.
  cbName = new QComboBox(this);
  cbName->setObjectName(QStringLiteral("cbName"));
  cbName->setEditable(true);
  cbName->setInsertPolicy(QComboBox::NoInsert);
  cbName->setEditText(QString::fromStdString(condition.NameText()));
  Build(this, false);
  // The type's enum value is used directly as the combo index.
  cbType->setCurrentIndex(TypeOf(value));
  // A stored operator at or above kSearchOperatorCount selects the last operator, index
  // kSearchOperatorCount - 1, instead of leaving no operator selected.
  cbOperator->setCurrentIndex(std::min<int>(condition.Value->Operator, kSearchOperatorCount - 1));

  // A list fills the list box item by item. A single value goes into the value edit, and Null or
  // Empty leaves the edit blank.
  if (value.IsArray()) {
    for (LONG i = value.ArrayLowBound(); i <= value.ArrayHighBound(); ++i)
      lbValues->addItem(Q(VarToDisplayW(value.ArrayGet(i))));
  } else if (!value.IsNull() && !value.IsEmpty()) {
    edValue->setText(Q(VarToDisplayW(value)));
  }

  connect(cbOperator, &QComboBox::currentIndexChanged, this, [this] { OperatorChanged(); });
  QVBoxLayout* layout = LayOut(this, cbName);
  layout->addLayout(AddOkCancel(*this, Q(lngCancel()), QStringLiteral("Ok")).Row);
  resize(440, kValueHeight);
  // The operator was set before its signal was connected, so the page and the height for it are
  // chosen here by hand.
  OperatorChanged();
  UpdateListButtons();
}

void TfrmDBPrfSearchEdit::OperatorChanged() {
  // Only IN uses the list page and the taller kListHeight (400). Every other operator gets the
  // single-value page at kValueHeight (200).
  const bool list = cbOperator->currentIndex() == soIn;
  nbValue->setCurrentIndex(list ? vpArray : vpDefault);
  FitHeight(*this, list ? kListHeight : kValueHeight);
}

void TfrmDBPrfSearchEdit::accept() {
  const std::u16string name = cbName->currentText().toStdU16String();
  // An empty name keeps the dialog open with the focus on the name.
  if (name.empty()) {
    cbName->setFocus();
    return;
  }
  const int op = cbOperator->currentIndex();
  OleVariant value;
  if (op == soIn) {
    // IN with an empty list is refused the same way, before ReadList runs.
    if (lbValues->count() == 0) {
      lbValues->setFocus();
      return;
    }
    // A false result from ReadList or ReadValue keeps the dialog open and leaves the result fields
    // untouched.
    if (!ReadList(value)) return;
  } else {
    if (!ReadValue(value)) return;
  }
  // The results are written only after every check has passed. Execute reads them once exec has
  // returned Accepted.
  FResultName = name;
  FResultOperator = op;
  FResultValue = value;
  TAncCommonForm::accept();
}

bool TfrmDBPrfSearchEdit::Execute(const std::u16string& caption,
                                  uDBGridListA::TDBProfileRecord& condition) {
  TfrmDBPrfSearchEdit form(caption, condition);
  if (form.exec() != QDialog::Accepted) return false;
  condition.SetName(form.FResultName);  // cut to kMaxNameChars
  // The combo index becomes the stored one-byte operator.
  condition.Value->Operator = static_cast<std::uint8_t>(form.FResultOperator);
  condition.Value->Value = form.FResultValue;
  return true;
}
