#include "tools/hexedit/ufHEGotoOffset.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/NIntEdit.h"
#include "common/ssDialogButtons.h"
#include "common/ssQtText.h"
#include "tools/hexedit/uHexEditorTexts.h"

namespace {

std::int64_t EditValue(const TNIntEdit& edit) {
  try {
    return edit.Value();
  } catch (const EConvertError&) {
    return -1;
  }
}

// The edit is as wide as the data's offsets need.
TIntEditSize WidthFor(std::int64_t dataSize) {
  if (dataSize < 256) return iesBYTE;
  if (dataSize <= 65535) return iesWORD;
  if (dataSize <= 0xFFFFFFFFLL) return iesDWORD;
  return iesQWORD;
}

}  // namespace

TfrmHEGotoOffset::TfrmHEGotoOffset(std::int64_t dataSize, std::int64_t selStart)
    : TAncCommonWForm(MainForm()), FDataSize(dataSize), FSelStart(selStart) {
  setObjectName(QStringLiteral("frmHEGotoOffset"));
  setWindowTitle(Q(hetGotoOffset()));
  edValue = new TNIntEdit(this);
  edValue->setObjectName(QStringLiteral("edValue"));
  edValue->SetSigned(false);
  edValue->SetDataSize(WidthFor(dataSize));
  edSize = new QLineEdit(this);
  edSize->setObjectName(QStringLiteral("edSize"));
  edSize->setReadOnly(true);
  auto* fields = new QFormLayout;
  fields->addRow(Q(hetOffsetValue()), edValue);
  fields->addRow(Q(hetSize()), edSize);

  const auto radioGroup = [this](const std::u16string& caption, const char* name,
                                 QRadioButton** buttons,
                                 const std::vector<std::pair<QString, const char*>>& items) {
    auto* group = new QGroupBox(Q(caption), this);
    group->setObjectName(QString::fromLatin1(name));
    auto* groupLayout = new QVBoxLayout(group);
    for (std::size_t i = 0; i < items.size(); ++i) {
      buttons[i] = new QRadioButton(items[i].first, group);
      buttons[i]->setObjectName(QString::fromLatin1(items[i].second));
      groupLayout->addWidget(buttons[i]);
    }
    return group;
  };
  QGroupBox* units = radioGroup(hetOffsetUnit(), "rgUnit", rbUnits,
                                {{QStringLiteral("BYTE (1)"), "rbByte"},
                                 {QStringLiteral("WORD (2)"), "rbWord"},
                                 {QStringLiteral("DWORD (4)"), "rbDWord"},
                                 {QStringLiteral("HDD Sector (512)"), "rbSector"}});
  QGroupBox* methods = radioGroup(hetCalculationMethod(), "rgMethod", rbMethods,
                                  {{Q(hetFromDataHead()), "rbFromHead"},
                                   {Q(hetFromDataTail()), "rbFromTail"},
                                   {Q(hetToDataTail()), "rbToTail"},
                                   {Q(hetToDataHead()), "rbToHead"}});
  auto* groups = new QHBoxLayout;
  groups->addWidget(units);
  groups->addWidget(methods);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(groups);
  layout->addLayout(AddOkCancel(*this, Q(hetCancel())).Row);

  for (QRadioButton* button : rbUnits)
    connect(button, &QRadioButton::toggled, this, [this](bool on) {
      if (on) UnitChanged();
    });
  for (QRadioButton* button : rbMethods)
    connect(button, &QRadioButton::toggled, this, [this](bool on) {
      if (on) ShowLimit();
    });
  edValue->OnStateChanged = [this](TNCustomIntEdit&) { ShowLimit(); };
}

THEGotoData TfrmHEGotoOffset::Entered() const {
  THEGotoData go;
  for (BYTE i = 0; i < 4; ++i) {
    if (rbUnits[i]->isChecked()) go.Unit = i;
    if (rbMethods[i]->isChecked()) go.Method = i;
  }
  go.Value = EditValue(*edValue);
  go.Hex = edValue->EditMode() == iemHex;
  return go;
}

void TfrmHEGotoOffset::ShowLimit() {
  const std::int64_t limit = GotoLimit(Entered(), FDataSize, FSelStart);
  edSize->setText(edValue->EditMode() == iemHex ? QString::number(limit, 16).toUpper()
                                                : QString::number(limit));
}

void TfrmHEGotoOffset::UnitChanged() {
  const THEGotoData go = Entered();
  const std::int64_t value = go.Value;
  if (value >= 0) edValue->SetValue(value * GotoUnitSize(FUnit) / GotoUnitSize(go.Unit));
  FUnit = go.Unit;
  ShowLimit();
}

void TfrmHEGotoOffset::accept() {
  const THEGotoData go = Entered();
  if (!GotoAccepts(go, GotoLimit(go, FDataSize, FSelStart))) {
    edValue->setFocus();
    return;
  }
  TAncCommonWForm::accept();
}

bool TfrmHEGotoOffset::Execute(THEGotoData& go, std::int64_t dataSize, std::int64_t selStart) {
  TfrmHEGotoOffset form(dataSize, selStart);
  form.FUnit = std::min<BYTE>(go.Unit, 3);
  form.rbUnits[form.FUnit]->setChecked(true);
  form.rbMethods[std::min<BYTE>(go.Method, 3)]->setChecked(true);
  form.edValue->SetEditMode(go.Hex ? iemHex : iemDec);
  form.edValue->SetValue(go.Value);
  form.ShowLimit();
  if (form.exec() != QDialog::Accepted) return false;
  go = form.Entered();
  return true;
}
