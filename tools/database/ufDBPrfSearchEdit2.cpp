/*
 * Implements the editor for one profile search condition: a parameter name, a value type, an
 * operator and a value. The operator picks the page of the value notebook — a single value, a
 * list, or nothing — and OperatorChanged also resizes and recentres the form. Names come from the
 * caller's cache and, on the first drop-down when that cache was empty, from the database. accept
 * parses the value by the chosen type into result fields. Execute copies those into the condition
 * only on OK, but always hands the name list back to the cache.
 */
#include "tools/database/ufDBPrfSearchEdit2.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/ExceptionW.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "tools/database/uSearchControls.h"
#include "tools/database/uFindData.h"
#include "tools/profiles/fmProfile.h"

namespace {

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

// The value notebook's pages.
enum TValuePage : int { vpDefault, vpArray, vpEmpty };

// soIn edits a list. Other operators that take a value edit one value, and the rest edit none.
TValuePage PageOf(int op) {
  if (op == soIn) return vpArray;
  return OperatorTakesValue(op) ? vpDefault : vpEmpty;
}

// The type the editor offers for a value: of the first element for a list.
TProfileParamType TypeOf(const OleVariant& value) {
  if (value.IsArray()) {
    // A list of non-variant elements, or an empty list, is offered as a string.
    if (value.Type() != (VT_ARRAY | VT_VARIANT) || value.ArrayHighBound() < value.ArrayLowBound()) return ptString;
    // For a list, the type comes from its first element only; for [5, "a"], the type of 5 is
    // offered.
    return ParamTypeOf(value.ArrayGet(value.ArrayLowBound()));
  }
  // A VT_I2 value is offered as an integer before ParamTypeOf is asked. The result serves as
  // cbType's index, so the enum's order must match the five items added to cbType.
  return value.Type() == VT_I2 ? ptInteger : ParamTypeOf(value);
}

}  // namespace

// Items are added in operator order, so each combo index equals its operator code, as currentIndex
// is read below.
void FillOperators(QComboBox& box) {
  for (int op = 0; op < kSearchOperatorCount; ++op) box.addItem(Q(OperatorText(op)), op);
}

TfrmDBPrfSearchEdit2::TfrmDBPrfSearchEdit2(const QString& caption, LONG folderId, const TDBProfileRecord& condition,
                                           const QStringList& nameCache, IDatabase* database)
    : TAncCommonWForm(MainForm()), FFolderId(folderId), FDatabase(database), FNamesLoaded(!nameCache.isEmpty()) {
  setObjectName(QStringLiteral("frmDBPrfSearchEdit2"));
  setWindowTitle(caption);

  cbName = new TDropDownComboBox(this);
  cbName->setObjectName(QStringLiteral("cbName"));
  cbName->setEditable(true);
  cbName->setInsertPolicy(QComboBox::NoInsert);
  cbName->addItems(nameCache);
  cbName->setEditText(QString::fromUtf8(condition.Name));
  cbName->OnDropDown = [this] { LoadNames(); };
  cbType = new QComboBox(this);
  cbType->setObjectName(QStringLiteral("cbType"));
  cbType->addItems({Q(lngString()), Q(lngIntegerValue()), Q(lngFloatingPointValue()), Q(lngBooleanValue()),
                    Q(lngDate_10233())});
  const OleVariant& value = condition.Value->Value;
  const int op = condition.Value->Operator;
  cbType->setCurrentIndex(TypeOf(value));
  cbOperator = new QComboBox(this);
  cbOperator->setObjectName(QStringLiteral("cbOperator"));
  FillOperators(*cbOperator);
  // An operator code out of range falls back to operator 0.
  cbOperator->setCurrentIndex(op < kSearchOperatorCount ? op : 0);

  // The pages: a single value, a list of values, nothing.
  nbValue = new QStackedWidget(this);
  nbValue->setObjectName(QStringLiteral("nbValue"));
  auto* pageDefault = new QWidget(nbValue);
  pageDefault->setObjectName(QStringLiteral("Default"));
  edValue = new QLineEdit(pageDefault);
  edValue->setObjectName(QStringLiteral("edValue"));
  auto* defaultLayout = new QVBoxLayout(pageDefault);
  defaultLayout->setContentsMargins(0, 0, 0, 0);
  defaultLayout->addWidget(NewLabel(pageDefault, "lbValue", lngParameterValue_10267(), edValue));
  defaultLayout->addWidget(edValue);
  defaultLayout->addStretch();

  auto* pageArray = new QWidget(nbValue);
  pageArray->setObjectName(QStringLiteral("Array"));
  lbValues = new QListWidget(pageArray);
  lbValues->setObjectName(QStringLiteral("lbValues"));
  edCurrent = new QLineEdit(pageArray);
  edCurrent->setObjectName(QStringLiteral("edCurrent"));
  btAdd = NewButton(pageArray, "btAdd", lngAdd());
  btReplace = NewButton(pageArray, "btReplace", lngReplace());
  btDelete = NewButton(pageArray, "btDelete", lngDel());
  auto* listButtons = new QHBoxLayout;
  listButtons->addWidget(edCurrent, 1);
  listButtons->addWidget(btAdd);
  listButtons->addWidget(btReplace);
  listButtons->addWidget(btDelete);
  auto* arrayLayout = new QVBoxLayout(pageArray);
  arrayLayout->setContentsMargins(0, 0, 0, 0);
  arrayLayout->addWidget(NewLabel(pageArray, "lbValueList", lngValueList(), lbValues));
  arrayLayout->addWidget(lbValues, 1);
  arrayLayout->addLayout(listButtons);

  auto* pageEmpty = new QWidget(nbValue);
  pageEmpty->setObjectName(QStringLiteral("Empty"));
  // Pages are added in TValuePage order, because OperatorChanged uses the enum value as the page
  // index.
  nbValue->addWidget(pageDefault);
  nbValue->addWidget(pageArray);
  nbValue->addWidget(pageEmpty);

  // Only a list of variants fills the list page. Any other array leaves both pages empty, and null
  // or empty leaves edValue blank.
  if (value.Type() == (VT_ARRAY | VT_VARIANT)) {
    for (LONG i = value.ArrayLowBound(); i <= value.ArrayHighBound(); ++i)
      lbValues->addItem(Q(ParamEditText(value.ArrayGet(i))));
  } else if (!value.IsArray() && !value.IsNull() && !value.IsEmpty()) {
    edValue->setText(Q(ParamEditText(value)));
  }

  connect(cbOperator, &QComboBox::currentIndexChanged, this, [this] { OperatorChanged(); });
  connect(lbValues, &QListWidget::currentRowChanged, this, [this] { UpdateListButtons(); });
  // Clicking an entry copies it into edCurrent, so Replace can write back an edited copy.
  connect(lbValues, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { edCurrent->setText(item->text()); });
  connect(btAdd, &QPushButton::clicked, this, [this] {
    // Add appends whatever is typed, even empty text or a duplicate, and selects the new row.
    lbValues->addItem(edCurrent->text());
    lbValues->setCurrentRow(lbValues->count() - 1);
  });
  connect(btReplace, &QPushButton::clicked, this, [this] {
    if (QListWidgetItem* item = lbValues->currentItem()) item->setText(edCurrent->text());
  });
  connect(btDelete, &QPushButton::clicked, this, [this] {
    // With no current row, takeItem(-1) returns null and deleting it does nothing.
    delete lbValues->takeItem(lbValues->currentRow());
    UpdateListButtons();
  });

  auto* fields = new QGridLayout;
  fields->addWidget(NewLabel(this, "lbName", lngParameterName_10265(), cbName), 0, 0);
  fields->addWidget(cbName, 0, 1);
  fields->addWidget(NewLabel(this, "lbType", lngParameterType_10266(), cbType), 1, 0);
  fields->addWidget(cbType, 1, 1);
  fields->addWidget(NewLabel(this, "lbOperator", lngOperator(), cbOperator), 2, 0);
  fields->addWidget(cbOperator, 2, 1);
  fields->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(nbValue, 1);
  layout->addLayout(AddOkCancel(*this, Q(lngCancel())).Row);
  // The height starts at kValueHeight; OperatorChanged, called next, sets it for the current page.
  resize(440, kValueHeight);
  OperatorChanged();
  UpdateListButtons();
}

// The list includes any names loaded from the database, so the caller's cache grows with them.
QStringList TfrmDBPrfSearchEdit2::Names() const {
  QStringList names;
  for (int i = 0; i < cbName->count(); ++i) names << cbName->itemText(i);
  return names;
}

void TfrmDBPrfSearchEdit2::OperatorChanged() {
  const TValuePage page = PageOf(cbOperator->currentIndex());
  nbValue->setCurrentIndex(page);
  cbType->setEnabled(page != vpEmpty);
  // Never below what the fields need at this screen's font.
  const int height = std::max(page == vpArray ? kListHeight : kValueHeight, minimumSizeHint().height());
  resize(width(), height);
  // The form is centred vertically on the primary screen's available area, and x is kept.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(x(), screen->availableGeometry().top() + (screen->availableGeometry().height() - height) / 2);
}

void TfrmDBPrfSearchEdit2::LoadNames() {
  // Names load at most once per form. A failure also sets the flag, so the database is not asked
  // again.
  if (FNamesLoaded || !FDatabase) return;
  FNamesLoaded = true;
  BStr text;
  try {
    const TWaitCursor wait;
    // The database returns the names as one text, separated by newlines.
    OleCheck(FDatabase->FolderProfileNames(OleVariant(FFolderId), &text));
  } catch (const std::exception& e) {
    MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), mbOK);
    return;
  }
  // The typed text is saved and restored because clear() would wipe it.
  const QString edited = cbName->currentText();
  cbName->clear();
  // Blank lines are dropped, so "a\n\nb\n" gives the two names a and b.
  cbName->addItems(QString::fromStdU16String(std::u16string(text.View())).split(QLatin1Char('\n'), Qt::SkipEmptyParts));
  cbName->setEditText(edited);
}

void TfrmDBPrfSearchEdit2::UpdateListButtons() {
  const bool selected = lbValues->currentRow() >= 0;
  btReplace->setEnabled(selected);
  btDelete->setEnabled(selected);
}

// Builds a zero-based array the size of the list and parses each entry by the chosen type. The
// first entry that fails is reported, selected and copied into edCurrent. values is then left
// untouched, and the dialog stays open.
bool TfrmDBPrfSearchEdit2::ReadList(OleVariant& values) {
  const auto type = static_cast<TProfileParamType>(cbType->currentIndex());
  OleVariant read = OleVariant::AdoptArray(SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(lbValues->count())));
  for (int i = 0; i < lbValues->count(); ++i) {
    try {
      read.ArrayPut(i, ParamValueFromText(type, lbValues->item(i)->text().toStdU16String()));
    } catch (const std::exception& e) {
      MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), mbOK);
      lbValues->setFocus();
      lbValues->setCurrentRow(i);
      edCurrent->setText(lbValues->item(i)->text());
      return false;
    }
  }
  values = read;
  return true;
}

void TfrmDBPrfSearchEdit2::accept() {
  const std::u16string name = cbName->currentText().toStdU16String();
  // An empty name keeps the dialog open without a message.
  if (name.empty()) {
    cbName->setFocus();
    return;
  }
  const int op = cbOperator->currentIndex();
  OleVariant value = OleVariant::Null();  // "Exists" and "Not exists" compare no value
  switch (PageOf(op)) {
    case vpArray:
      // The list operator needs at least one entry.
      if (lbValues->count() == 0) {
        lbValues->setFocus();
        return;
      }
      if (!ReadList(value)) return;
      break;
    case vpDefault:
      try {
        value = ParamValueFromText(static_cast<TProfileParamType>(cbType->currentIndex()), edValue->text().toStdU16String());
      } catch (const std::exception& e) {
        MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), mbOK);
        edValue->setFocus();
        return;
      }
      break;
    case vpEmpty: break;
  }
  // The results are set only after every check has passed, so a refused OK leaves them as they
  // were.
  FResultName = name;
  FResultOperator = op;
  FResultValue = value;
  TAncCommonWForm::accept();
}

bool TfrmDBPrfSearchEdit2::Execute(const QString& caption, LONG folderId, TDBProfileRecord& condition,
                                   QStringList& nameCache, IDatabase* database) {
  TfrmDBPrfSearchEdit2 form(caption, folderId, condition, nameCache, database);
  // The cache is updated even on Cancel, so names loaded from the database are kept.
  const bool ok = form.exec() == QDialog::Accepted;
  nameCache = form.Names();
  if (!ok) return false;
  condition.SetName(form.ResultName());  // cut to kMaxNameChars
  // The operator fits the byte because it comes from a combo index below kSearchOperatorCount.
  condition.Value->Operator = static_cast<std::uint8_t>(form.ResultOperator());
  condition.Value->Value = form.ResultValue();
  return true;
}
