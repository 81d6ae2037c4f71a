#include "bench/window/ufCMDBase.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The result of "Cancel"; accepted is Next, rejected is Back.
constexpr int kCancelled = 2;

}  // namespace

TfrmCMDBase::TfrmCMDBase(const TTestDialogHost& host, QWidget* owner)
    : TAncCommonForm(owner), FHost(host) {
  auto* top = Named(new QFrame(this), "pnTop");
  top->setAutoFillBackground(true);
  top->setBackgroundRole(QPalette::Base);
  top->setFrameShape(QFrame::StyledPanel);
  lbCaption = Named(new QLabel(top), "lbCaption");
  QFont bold = lbCaption->font();
  bold.setBold(true);
  lbCaption->setFont(bold);
  lbDesk = Named(new QLabel(top), "lbDesk");
  lbDesk->setWordWrap(true);
  auto* topLayout = new QVBoxLayout(top);
  topLayout->addWidget(lbCaption);
  topLayout->addWidget(lbDesk);

  btPrior = Named(new QPushButton("<<", this), "btPrior");
  btNext = Named(new QPushButton(">>", this), "btNext");
  btNext->setDefault(true);
  btCancel = Named(new QPushButton(this), "btCancel");
  btHelp = Named(new QPushButton(this), "btHelp");
  auto* help = Named(new QAction(this), "actHelp");
  help->setShortcut(Qt::Key_F1);
  addAction(help);
  connect(btPrior, &QPushButton::clicked, this, &QDialog::reject);
  connect(btNext, &QPushButton::clicked, this, [this] {
    if (CheckNext()) accept();
  });
  connect(btCancel, &QPushButton::clicked, this, [this] { done(kCancelled); });
  connect(btHelp, &QPushButton::clicked, help, &QAction::trigger);
  connect(help, &QAction::triggered, this, [this] {
    if (FHost.Help.Has(FHelpTopic)) FHost.Help(FHelpTopic);
  });

  FBody = new QVBoxLayout;
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* button : {btPrior, btNext, btCancel, btHelp}) buttons->addWidget(button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(top);
  layout->addLayout(FBody, 1);
  layout->addLayout(buttons);
  setMinimumWidth(460);
}

void TfrmCMDBase::SetTexts() {
  btCancel->setText("Cancel");
  btHelp->setText("Help");
}

void TfrmCMDBase::Setup(int step, const std::string& helpTopic) {
  SetTexts();
  FHelpTopic = helpTopic;
  setWindowTitle(QString("Step %1").arg(step));
  // The buttons sit at the right: without a help page Help goes, and each takes the place of the
  // one after it.
  btHelp->setVisible(FHost.Help.Has(helpTopic));
}

TWizardResult TfrmCMDBase::Execute() {
  switch (exec()) {
    case QDialog::Accepted: return TWizardResult::Next;
    case QDialog::Rejected: return TWizardResult::Back;
    default: return TWizardResult::Cancel;
  }
}
