#include "servers/folio/ufGotoPage.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "common/ssAppWindow.h"
#include "common/ssDialogButtons.h"
#include "servers/folio/uFolioTexts.h"

TGotoForm::TGotoForm(int pageCount, int currentPage) : TAncCommonForm(ServerAppOwner()) {
  setObjectName(QStringLiteral("GotoForm"));
  setWindowTitle(FolioText(1011));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(FolioText(1012), this));
  FPage = new QSpinBox(this);
  FPage->setObjectName(QStringLiteral("sePage"));
  FPage->setRange(1, std::max(pageCount, 1));
  FPage->setValue(currentPage + 1);
  layout->addWidget(FPage);
  layout->addLayout(AddOkCancel(*this, FolioText(1000), QStringLiteral("Ok")).Row);
  setFixedSize(sizeHint().expandedTo(QSize(260, 0)));
}

bool TGotoForm::Execute(int& page, int pageCount) {
  TGotoForm form(pageCount, page);
  if (form.exec() != QDialog::Accepted) return false;
  page = form.FPage->value() - 1;
  return true;
}
