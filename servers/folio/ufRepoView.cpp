#include "servers/folio/ufRepoView.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "common/ssAppWindow.h"
#include "common/ssDlgExt.h"
#include "common/ssFormat.h"
#include "servers/folio/TxtView.h"
#include "servers/folio/uFolioTexts.h"
#include "servers/folio/uRepoPrinter.h"
#include "servers/folio/uRepoViewer.h"
#include "servers/folio/ufGotoPage.h"
#include "servers/folio/ufPrintOpt.h"
#include "servers/folio/ufRepoSetup.h"
#include "servers/folio/ufSaveOpt.h"

TRepoViewForm::TRepoViewForm(TRepoViewer& report)
    : TAncCommonForm(ServerAppOwner()), FReport(report) {
  setObjectName(QStringLiteral("RepoViewForm"));
  setWindowTitle(FolioText(1066));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  FClose = AddCommand("actClose", 1067, 1068, QStyle::SP_DialogCloseButton);
  FPrint = AddCommand("actPrint", 1069, 1070, QStyle::SP_FileDialogContentsView);
  FSetup = AddCommand("actSetup", 1071, 1072, QStyle::SP_FileDialogDetailedView);
  FSave = AddCommand("actSave", 1073, 1074, QStyle::SP_DialogSaveButton);
  FFirst = AddCommand("actFirst", 1075, 1076, QStyle::SP_MediaSkipBackward);
  FPrior = AddCommand("actPrior", 1077, 1078, QStyle::SP_ArrowLeft);
  FGoto = AddCommand("actGoto", 1079, 1080, QStyle::SP_ArrowDown);
  FNext = AddCommand("actNext", 1081, 1082, QStyle::SP_ArrowRight);
  FLast = AddCommand("actLast", 1083, 1084, QStyle::SP_MediaSkipForward);
  FPrint->setIcon(QIcon::fromTheme(QStringLiteral("document-print"), FPrint->icon()));

  auto* tools = new QToolBar(this);
  tools->setObjectName(QStringLiteral("tbPreview"));
  tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  tools->addAction(FClose);
  tools->addSeparator();
  tools->addActions({FPrint, FSetup, FSave});
  tools->addSeparator();
  tools->addActions({FFirst, FPrior, FGoto, FNext, FLast});
  layout->addWidget(tools);

  FPopup = new QMenu(this);
  FPopup->setObjectName(QStringLiteral("pmPreview"));
  FPopup->addAction(FClose);
  FPopup->addSeparator();
  FPopup->addActions({FPrint, FSetup, FSave});
  FPopup->addSeparator();
  FPopup->addActions({FFirst, FPrior});
  FPopup->addSeparator();
  FPopup->addAction(FGoto);
  FPopup->addSeparator();
  FPopup->addActions({FNext, FLast});

  FView = new TTxtView(this);
  FView->setObjectName(QStringLiteral("tvPage"));
  layout->addWidget(FView, 1);

  auto* status = new QStatusBar(this);
  status->setObjectName(QStringLiteral("sbPreview"));
  FPagePanel = new QLabel(status);
  FPagePanel->setObjectName(QStringLiteral("spPage"));
  FPagePanel->setMinimumWidth(160);
  FHintPanel = new QLabel(status);
  FHintPanel->setObjectName(QStringLiteral("spHint"));
  status->addWidget(FPagePanel);
  status->addWidget(FHintPanel, 1);
  layout->addWidget(status);

  connect(FClose, &QAction::triggered, this, &QDialog::accept);
  connect(FPrint, &QAction::triggered, this, [this] { PrintCommand(); });
  connect(FSetup, &QAction::triggered, this, [this] { SetupCommand(); });
  connect(FSave, &QAction::triggered, this, [this] { SaveCommand(); });
  connect(FFirst, &QAction::triggered, this, [this] { Navigate(FFirst, 0); });
  connect(FPrior, &QAction::triggered, this,
          [this] { Navigate(FPrior, FReport.PageNumber() - 1); });
  connect(FGoto, &QAction::triggered, this, [this] { GotoCommand(); });
  connect(FNext, &QAction::triggered, this, [this] { Navigate(FNext, FReport.PageNumber() + 1); });
  connect(FLast, &QAction::triggered, this, [this] { Navigate(FLast, FReport.PageCount() - 1); });
  // The hint of the control that has the focus, while the preview is open.
  FFocusHook = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    FHintPanel->setText(now ? now->toolTip() : QString());
  });

  if (!FReport.IsEmpty()) FReport.GotoPage(0);
  RefreshView();
  ApplyViewLook();
  resize(800, 600);
}

TRepoViewForm::~TRepoViewForm() { disconnect(FFocusHook); }

QAction* TRepoViewForm::AddCommand(const char* name, int captionId, int hintId, int icon) {
  auto* action = new QAction(style()->standardIcon(static_cast<QStyle::StandardPixmap>(icon)),
                             FolioText(captionId), this);
  action->setObjectName(QString::fromLatin1(name));
  action->setToolTip(FolioText(hintId));
  action->setStatusTip(FolioText(hintId));
  return action;
}

void TRepoViewForm::Execute(TRepoViewer& report) {
  report.Close();
  TRepoViewForm form(report);
  form.setWindowState(Qt::WindowMaximized);
  form.exec();
}

void TRepoViewForm::ApplyViewLook() {
  const TRepoSettings& s = FReport.Printer().Settings;
  ::ApplyViewLook(*FView, s.FontName, s.FontSize, s.FontStyle, s.FontColor, s.ViewColor);
}

void TRepoViewForm::RefreshView() {
  for (QAction* command : {FClose, FSave, FPrint, FSetup}) command->setEnabled(!FBusy);
  if (FReport.IsEmpty()) {
    for (QAction* command : {FFirst, FPrior, FNext, FLast, FGoto}) command->setEnabled(false);
    FView->Lines().Clear();
    FPagePanel->setText(FolioText(1002));
    return;
  }
  const int page = FReport.PageNumber();
  const bool first = page == 0;
  const bool last = page + 1 == FReport.PageCount();
  FFirst->setEnabled(!first && !FBusy);
  FPrior->setEnabled(!first && !FBusy);
  FNext->setEnabled(!last && !FBusy);
  FLast->setEnabled(!last && !FBusy);
  FGoto->setEnabled(!(first && last) && !FBusy);
  FView->SetLines(FReport.CurrentPageLines());
  FPagePanel->setText(QString::fromStdU16String(
      FormatW(FolioTextW(1003), {std::int64_t{page + 1}, std::int64_t{FReport.PageCount()}})));
}

void TRepoViewForm::ShowPage(int page, bool atBottom) {
  FReport.GotoPage(page);
  RefreshView();
  QScrollBar* vertical = FView->verticalScrollBar();
  vertical->setValue(atBottom ? vertical->maximum() : 0);
}

void TRepoViewForm::Navigate(QAction* command, int page, bool atBottom) {
  if (!command->isEnabled()) {
    QApplication::beep();
    return;
  }
  ShowPage(page, atBottom);
}

void TRepoViewForm::keyPressEvent(QKeyEvent* event) {
  // The view passes these on only at its top or bottom, so the keys read on across pages.
  if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    switch (event->key()) {
      case Qt::Key_PageUp:
      case Qt::Key_Up:
        if (FPrior->isEnabled()) ShowPage(FReport.PageNumber() - 1, true);
        return;
      case Qt::Key_PageDown:
      case Qt::Key_Down:
        if (FNext->isEnabled()) ShowPage(FReport.PageNumber() + 1);
        return;
      default: break;
    }
  }
  TAncCommonForm::keyPressEvent(event);
}

void TRepoViewForm::contextMenuEvent(QContextMenuEvent* event) { FPopup->exec(event->globalPos()); }

template <class Command>
void TRepoViewForm::RunBusy(Command&& command) {
  FBusy = true;
  RefreshView();
  try {
    command();
  } catch (const std::exception& e) {
    MessageDlgEx(e.what(), mtError, MsgDlgBtn(mbOK), 0);
  }
  FBusy = false;
  RefreshView();
}

namespace {

// The printer and output of the settings, every page.
TPrintJob PreviewJob(TRepoPrinter& printer) {
  TPrintJob job = printer.JobFromSettings();
  job.AllowSetup = printer.Settings.PrintSystem == PS_USE_GDI;
  return job;
}

void ResolveRange(TPrintJob& job, int pageCount, int currentPage) {
  if (job.RangeKind == 0) {
    job.FirstPage = 0;
    job.LastPage = pageCount - 1;
  } else if (job.RangeKind == 1) {
    job.FirstPage = job.LastPage = currentPage;
  }
}

}  // namespace

void TRepoViewForm::PrintCommand() {
  RunBusy([&] {
    TPrintJob job = PreviewJob(FReport.Printer());
    if (!TPrintOptForm::Execute(job, FReport.PageCount(), FReport.PageNumber())) return;
    ResolveRange(job, FReport.PageCount(), FReport.PageNumber());
    FReport.Printer().Print(false, job);
  });
}

void TRepoViewForm::SaveCommand() {
  RunBusy([&] {
    TPrintJob job = PreviewJob(FReport.Printer());
    if (!TSaveOptForm::Execute(job, FReport.PageCount(), FReport.PageNumber())) return;
    ResolveRange(job, FReport.PageCount(), FReport.PageNumber());
    QFileDialog dialog(this, QStringLiteral("Сохранить отчет в файле"));
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(QStringLiteral("report.txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    FReport.Printer().ExportToText(dialog.selectedFiles().constFirst().toStdString(), job);
  });
}

void TRepoViewForm::SetupCommand() {
  RunBusy([&] {
    if (FReport.Printer().Edit()) ApplyViewLook();
  });
}

void TRepoViewForm::GotoCommand() {
  if (!FGoto->isEnabled()) {
    QApplication::beep();
    return;
  }
  RunBusy([&] {
    int page = FReport.PageNumber();
    if (TGotoForm::Execute(page, FReport.PageCount())) FReport.GotoPage(page);
  });
}
