#include "tools/profiles/ufDBSearchInfo.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "common/uCommonLang.h"
#include "tools/profiles/fmProfile.h"

TfrmDBSearchInfo::TfrmDBSearchInfo(IVBTable* table) : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmDBSearchInfo"));
  setWindowTitle(QString::fromStdU16String(lngHDDInformation()));
  frameProfile = new TframeProfile(this);
  frameProfile->SetReadOnly(true);
  frameProfile->LoadProfile(table);
  const TDialogButtons buttons = AddOkCancel(*this, QString::fromStdU16String(lngCancel()));
  btOk = buttons.Ok;
  connect(frameProfile->Grid(), &QTableWidget::currentCellChanged, this, [this] { UpdateOk(); });
  connect(frameProfile->Grid(), &QTableWidget::cellClicked, this, [this] { UpdateOk(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frameProfile);
  layout->addLayout(buttons.Row);
  resize(460, 320);
  UpdateOk();
}

void TfrmDBSearchInfo::UpdateOk() {
  btOk->setEnabled(frameProfile->List().Count() > 0 && frameProfile->List().CurrentIndex() >= 0);
}

bool ExecuteSearchInfo(IVBTable* table, std::string& name, OleVariant& value) {
  TfrmDBSearchInfo form(table);
  if (form.exec() != QDialog::Accepted) return false;
  const TProfileParamGrid& list = form.Frame().List();
  const int index = list.CurrentIndex();
  if (index < 0) return false;
  name = list.Items(index).NameText();
  value = list.Items(index).Value->Value;
  return true;
}
