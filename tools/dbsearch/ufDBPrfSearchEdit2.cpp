/*
 * Edits one profile condition in a modal dialog. The constructor fills the name box from the cache
 * and picks the type and operator from the stored condition. It puts the value in the single-value
 * field, or in the list when it is a variant array. Changing the operator switches the value
 * notebook's page and the dialog's height. accept reads the value from the page the operator
 * selects, and Execute copies the results back into the condition and the cache.
 */
#include "tools/dbsearch/ufDBPrfSearchEdit2.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/ExceptionW.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssQtText.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "tools/database/uFindData.h"
#include "tools/database/uSearchControls.h"
#include "tools/profiles/fmProfile.h"

namespace {

using TValuePage = TConditionValuePages::TValuePage;

// "IN" takes a list of values; every other operator takes one value unless OperatorTakesValue says
// it takes none. OperatorChanged also uses the result as the notebook's page index.
TValuePage PageOf(int op) {
  using enum TConditionValuePages::TValuePage;
  if (op == soIn) return vpArray;
  return OperatorTakesValue(op) ? vpDefault : vpEmpty;
}

// The type the editor offers for a value: of the first element for a list.
TProfileParamType TypeOf(const OleVariant& value) {
  // A non-variant array, or an empty one whose high bound is below its low bound (low 0, high -1),
  // is offered as a string.
  if (value.IsArray()) {
    if (value.Type() != (VT_ARRAY | VT_VARIANT) || value.ArrayHighBound() < value.ArrayLowBound())
      return ptString;
    return ParamTypeOf(value.ArrayGet(value.ArrayLowBound()));
  }
  // VT_I2 values are offered as integers before ParamTypeOf is asked.
  return value.Type() == VT_I2 ? ptInteger : ParamTypeOf(value);
}

}  // namespace

TfrmDBPrfSearchEdit2::TfrmDBPrfSearchEdit2(const QString& caption, LONG folderId,
                                           const TDBProfileRecord& condition,
                                           const QStringList& nameCache, IDatabase* database)
    : TAncCommonWForm(MainForm()),
      FFolderId(folderId),
      FDatabase(database),
      FNamesLoaded(!nameCache.isEmpty()) {
  setObjectName(QStringLiteral("frmDBPrfSearchEdit2"));
  setWindowTitle(caption);

  cbName = new TDropDownComboBox(this);
  cbName->setObjectName(QStringLiteral("cbName"));
  cbName->setEditable(true);
  cbName->setInsertPolicy(QComboBox::NoInsert);
  cbName->addItems(nameCache);
  cbName->setEditText(QString::fromUtf8(condition.Name));
  cbName->OnDropDown = [this] { LoadNames(); };
  Build(this, true);
  const OleVariant& value = condition.Value->Value;
  const int op = condition.Value->Operator;
  cbType->setCurrentIndex(TypeOf(value));
  // An out-of-range stored operator falls back to index 0.
  cbOperator->setCurrentIndex(op < kSearchOperatorCount ? op : 0);

  // Only variant arrays fill the list. Other arrays, null and empty values leave both fields
  // blank.
  if (value.Type() == (VT_ARRAY | VT_VARIANT)) {
    for (LONG i = value.ArrayLowBound(); i <= value.ArrayHighBound(); ++i)
      lbValues->addItem(Q(ParamEditText(value.ArrayGet(i))));
  } else if (!value.IsArray() && !value.IsNull() && !value.IsEmpty()) {
    edValue->setText(Q(ParamEditText(value)));
  }

  // The handler is connected after the initial index is set, so it fires only on user changes. It
  // is called once explicitly below, after the layout exists for FitHeight.
  connect(cbOperator, &QComboBox::currentIndexChanged, this, [this] { OperatorChanged(); });
  QVBoxLayout* layout = LayOut(this, cbName);
  layout->addLayout(AddOkCancel(*this, Q(lngCancel())).Row);
  resize(440, kValueHeight);
  OperatorChanged();
  UpdateListButtons();
}

QStringList TfrmDBPrfSearchEdit2::Names() const {
  QStringList names;
  for (int i = 0; i < cbName->count(); ++i) names << cbName->itemText(i);
  return names;
}

void TfrmDBPrfSearchEdit2::OperatorChanged() {
  const TValuePage page = PageOf(cbOperator->currentIndex());
  nbValue->setCurrentIndex(page);
  cbType->setEnabled(page != vpEmpty);
  FitHeight(*this, page == vpArray ? kListHeight : kValueHeight);
}

void TfrmDBPrfSearchEdit2::LoadNames() {
  if (FNamesLoaded || !FDatabase) return;
  // The flag is set before the query, so a failed query is reported once and not retried while
  // this dialog lives.
  FNamesLoaded = true;
  BStr text;
  try {
    const TWaitCursor wait;
    OleCheck(FDatabase->FolderProfileNames(OleVariant(FFolderId), &text));
  } catch (const std::exception& e) {
    MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), mbOK);
    return;
  }
  // The typed text is saved because clear() would drop it.
  const QString edited = cbName->currentText();
  cbName->clear();
  cbName->addItems(QString::fromStdU16String(std::u16string(text.View()))
                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts));
  cbName->setEditText(edited);
}

void TfrmDBPrfSearchEdit2::accept() {
  const std::u16string name = cbName->currentText().toStdU16String();
  if (name.empty()) {
    cbName->setFocus();
    return;
  }
  const int op = cbOperator->currentIndex();
  OleVariant value = OleVariant::Null();  // "Exists" and "Not exists" compare no value
  switch (PageOf(op)) {
    case vpArray:
      // An empty list is refused and focus moves to it, so "IN" never gets an empty array.
      if (lbValues->count() == 0) {
        lbValues->setFocus();
        return;
      }
      if (!ReadList(value)) return;
      break;
    case vpDefault:
      if (!ReadValue(value)) return;
      break;
    case vpEmpty: break;
  }
  FResultName = name;
  FResultOperator = op;
  FResultValue = value;
  TAncCommonWForm::accept();
}

bool TfrmDBPrfSearchEdit2::Execute(const QString& caption, LONG folderId,
                                   TDBProfileRecord& condition, QStringList& nameCache,
                                   IDatabase* database) {
  TfrmDBPrfSearchEdit2 form(caption, folderId, condition, nameCache, database);
  const bool ok = form.exec() == QDialog::Accepted;
  // The cache takes the name box's items even on Cancel, so loaded names survive to the next edit.
  nameCache = form.Names();
  if (!ok) return false;
  condition.SetName(form.ResultName());  // cut to kMaxNameChars
  condition.Value->Operator = static_cast<std::uint8_t>(form.ResultOperator());
  condition.Value->Value = form.ResultValue();
  return true;
}
