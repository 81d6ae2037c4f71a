#include "servers/folio/ufPrintOpt.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/ssAppWindow.h"
#include "common/ssDialogButtons.h"
#include "servers/folio/uFolioTexts.h"
#include "servers/folio/uPageRange.h"
#include "servers/folio/uPrinters.h"

TPrintOptForm::TPrintOptForm(const TPrintJob& job, int pageCount, int currentPage)
    : TAncCommonForm(ServerAppOwner()) {
  setObjectName(QStringLiteral("PrintOptForm"));
  setWindowTitle(FolioText(1013));
  auto* layout = new QVBoxLayout(this);
  auto* printer = new QGridLayout;
  printer->addWidget(new QLabel(FolioText(1014), this), 0, 0, 1, 2);
  if (!job.OutputName.empty()) {
    FOutputName = new QLineEdit(QString::fromStdString(job.OutputName), this);
    FOutputName->setObjectName(QStringLiteral("edPrinter"));
    FOutputName->setEnabled(false);
    printer->addWidget(FOutputName, 1, 0);
  } else {
    FPrinters = new QComboBox(this);
    FPrinters->setObjectName(QStringLiteral("cbPrinter"));
    for (const std::string& name : PrinterNames()) FPrinters->addItem(QString::fromStdString(name));
    FPrinters->setCurrentIndex(job.PrinterIndex < FPrinters->count() ? job.PrinterIndex : -1);
    printer->addWidget(FPrinters, 1, 0);
  }
  FSetupButton = new QPushButton(FolioText(1015), this);
  FSetupButton->setObjectName(QStringLiteral("btSetup"));
  FSetupButton->setEnabled(FOutputName || job.AllowSetup);
  printer->addWidget(FSetupButton, 1, 1);
  printer->setColumnStretch(0, 1);
  layout->addLayout(printer);
  FRange = new TPageRangeBox(this, 1016, 1017);
  FRange->SetPages(pageCount, currentPage);
  layout->addWidget(FRange);
  layout->addLayout(AddOkCancel(*this, FolioText(1000), QStringLiteral("OK")).Row);
  connect(FSetupButton, &QPushButton::clicked, this, [this] { Setup(); });
  if (FPrinters)
    connect(FPrinters, &QComboBox::currentIndexChanged, this, [this] { FRange->ApplyRule(); });
  setFixedSize(sizeHint().expandedTo(QSize(380, 0)));
}

void TPrintOptForm::showEvent(QShowEvent* event) {
  TAncCommonForm::showEvent(event);
  FRange->setFocus();
}

void TPrintOptForm::Setup() {
  if (FPrinters) SelectPrinter(FPrinters->currentIndex());
  QPageSetupDialog dialog(&SessionPrinter(), this);
  dialog.exec();
}

void TPrintOptForm::Collect(TPrintJob& job) const {
  job.RangeKind = FRange->Kind();
  job.FirstPage = FRange->FirstPage();
  job.LastPage = FRange->LastPage();
  if (FPrinters) job.PrinterIndex = FPrinters->currentIndex();
}

bool TPrintOptForm::Execute(TPrintJob& job, int pageCount, int currentPage) {
  const int selected = SelectedPrinterIndex();
  TPrintOptForm form(job, pageCount, currentPage);
  if (form.exec() != QDialog::Accepted) {
    SelectPrinter(selected);
    return false;
  }
  form.Collect(job);
  if (form.FPrinters) SelectPrinter(job.PrinterIndex);
  return true;
}
