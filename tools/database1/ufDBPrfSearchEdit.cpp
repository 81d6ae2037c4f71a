#include "tools/database1/ufDBPrfSearchEdit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/ExceptionW.h"
#include "common/ssComExt.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/uCommonLang.h"
#include "platform/com/SafeArray.h"
#include "tools/database/uFindData.h"
#include "tools/database/uSearchControls.h"
#include "tools/database/ufDBPrfSearchEdit2.h"
#include "tools/profiles/fmProfile.h"

namespace {

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

// The value pages: one value, or a list of values for "IN".
enum TValuePage : int { vpDefault = 0, vpArray = 1 };

// A condition's value type as the editor preselects it (the element type for a list).
TProfileParamType TypeOf(const OleVariant& value) {
  if (value.IsArray())
    return value.ArrayHighBound() >= value.ArrayLowBound()
               ? TypeOf(value.ArrayGet(value.ArrayLowBound()))
               : ptString;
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
  cbType = new QComboBox(this);
  cbType->setObjectName(QStringLiteral("cbType"));
  cbType->addItems({Q(lngString()), Q(lngIntegerValue()), Q(lngFloatingPointValue()),
                    Q(lngBooleanValue()), Q(lngDate_10233())});
  cbType->setCurrentIndex(TypeOf(value));
  cbOperator = new QComboBox(this);
  cbOperator->setObjectName(QStringLiteral("cbOperator"));
  FillOperators(*cbOperator);
  cbOperator->setCurrentIndex(std::min<int>(condition.Value->Operator, kSearchOperatorCount - 1));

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
  for (QPushButton* button : {btAdd, btReplace, btDelete}) listButtons->addWidget(button);
  auto* arrayLayout = new QVBoxLayout(pageArray);
  arrayLayout->setContentsMargins(0, 0, 0, 0);
  arrayLayout->addWidget(NewLabel(pageArray, "lbValueList", lngValueList(), lbValues));
  arrayLayout->addWidget(lbValues, 1);
  arrayLayout->addLayout(listButtons);
  nbValue->addWidget(pageDefault);
  nbValue->addWidget(pageArray);

  if (value.IsArray()) {
    for (LONG i = value.ArrayLowBound(); i <= value.ArrayHighBound(); ++i)
      lbValues->addItem(Q(VarToDisplayW(value.ArrayGet(i))));
  } else if (!value.IsNull() && !value.IsEmpty()) {
    edValue->setText(Q(VarToDisplayW(value)));
  }

  connect(cbOperator, &QComboBox::currentIndexChanged, this, [this] { OperatorChanged(); });
  connect(lbValues, &QListWidget::currentRowChanged, this, [this] { UpdateListButtons(); });
  connect(lbValues, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { edCurrent->setText(item->text()); });
  connect(btAdd, &QPushButton::clicked, this, [this] {
    lbValues->addItem(edCurrent->text());
    lbValues->setCurrentRow(lbValues->count() - 1);
  });
  connect(btReplace, &QPushButton::clicked, this, [this] {
    if (QListWidgetItem* item = lbValues->currentItem()) item->setText(edCurrent->text());
  });
  connect(btDelete, &QPushButton::clicked, this, [this] {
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
  layout->addLayout(AddOkCancel(*this, Q(lngCancel()), QStringLiteral("Ok")).Row);
  resize(440, kValueHeight);
  OperatorChanged();
  UpdateListButtons();
}

void TfrmDBPrfSearchEdit::OperatorChanged() {
  const bool list = cbOperator->currentIndex() == soIn;
  nbValue->setCurrentIndex(list ? vpArray : vpDefault);
  // Never below what the fields need at this screen's font; centred vertically on the screen.
  const int height = std::max(list ? kListHeight : kValueHeight, minimumSizeHint().height());
  resize(width(), height);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(x(),
         screen->availableGeometry().top() + (screen->availableGeometry().height() - height) / 2);
}

void TfrmDBPrfSearchEdit::UpdateListButtons() {
  const bool selected = lbValues->currentRow() >= 0;
  btReplace->setEnabled(selected);
  btDelete->setEnabled(selected);
}

bool TfrmDBPrfSearchEdit::ReadList(OleVariant& values) {
  const auto type = static_cast<TProfileParamType>(cbType->currentIndex());
  OleVariant read = OleVariant::AdoptArray(
      SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(lbValues->count())));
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

void TfrmDBPrfSearchEdit::accept() {
  const std::u16string name = cbName->currentText().toStdU16String();
  if (name.empty()) {
    cbName->setFocus();
    return;
  }
  const int op = cbOperator->currentIndex();
  OleVariant value;
  if (op == soIn) {
    if (lbValues->count() == 0) {
      lbValues->setFocus();
      return;
    }
    if (!ReadList(value)) return;
  } else {
    try {
      value = ParamValueFromText(static_cast<TProfileParamType>(cbType->currentIndex()),
                                 edValue->text().toStdU16String());
    } catch (const std::exception& e) {
      MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), mbOK);
      edValue->setFocus();
      return;
    }
  }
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
  condition.Value->Operator = static_cast<std::uint8_t>(form.FResultOperator);
  condition.Value->Value = form.FResultValue;
  return true;
}
