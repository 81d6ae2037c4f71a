#include "servers/folio/ufGotoPage.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "common/ssAppWindow.h"
#include "servers/folio/uFolioTexts.h"
#include "servers/folio/ufOkCancel.h"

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
  layout->addWidget(AddOkCancel(*this, QStringLiteral("Ok")));
  setFixedSize(sizeHint().expandedTo(QSize(260, 0)));
}

bool TGotoForm::Execute(int& page, int pageCount) {
  TGotoForm form(pageCount, page);
  if (form.exec() != QDialog::Accepted) return false;
  page = form.FPage->value() - 1;
  return true;
}
