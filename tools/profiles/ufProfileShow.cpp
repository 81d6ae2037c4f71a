#include "tools/profiles/ufProfileShow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/uCommonLang.h"

TfrmProfileShow::TfrmProfileShow(IKsProfileClient* client, TUTLProfile& utility,
                                 THDDProfile& scratch)
    : TfrmProfileCheck(client, utility, scratch) {
  setObjectName(QStringLiteral("frmProfileShow"));
  setWindowTitle(QString::fromStdU16String(lngProfileManagement()));
  btCancel->setText(QString::fromStdU16String(lngClose_10003()));
  btOk->setDefault(false);
  btCancel->setDefault(true);
  btOk->hide();
  lbName->hide();
  edName->hide();
}

void ExecuteProfileShow(IKsProfileClient* client, TUTLProfile& utility) {
  THDDProfile scratch(utility, {});
  TfrmProfileShow form(client, utility, scratch);
  form.Execute();
}
