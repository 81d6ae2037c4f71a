#include "servers/folio/ufSaveOpt.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "common/ssAppWindow.h"
#include "common/ssDialogButtons.h"
#include "servers/folio/uFolioTexts.h"
#include "servers/folio/uPageRange.h"

TSaveOptForm::TSaveOptForm(int pageCount, int currentPage) : TAncCommonForm(ServerAppOwner()) {
  setObjectName(QStringLiteral("SaveOptForm"));
  setWindowTitle(FolioText(1022));
  auto* layout = new QVBoxLayout(this);
  FRange = new TPageRangeBox(this, 1023, 1024);
  FRange->SetPages(pageCount, currentPage);
  layout->addWidget(FRange);
  layout->addLayout(AddOkCancel(*this, FolioText(1000), QStringLiteral("OK")).Row);
  setFixedSize(sizeHint().expandedTo(QSize(380, 0)));
}

bool TSaveOptForm::Execute(TPrintJob& job, int pageCount, int currentPage) {
  TSaveOptForm form(pageCount, currentPage);
  if (form.exec() != QDialog::Accepted) return false;
  job.PrinterIndex = -1;
  job.RangeKind = form.FRange->Kind();
  job.FirstPage = form.FRange->FirstPage();
  job.LastPage = form.FRange->LastPage();
  return true;
}
