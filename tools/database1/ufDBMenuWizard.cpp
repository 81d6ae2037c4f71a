/*
 * Turns the database window into a modal module picker: the constructor adds an OK and Cancel row
 * below the inherited layout and hides the status bar and the Close command, and UpdateActions
 * keeps OK enabled only while the window is idle with a module selected. SelectModule refreshes,
 * reveals the given id, runs the dialog and reads back the chosen module.
 */
#include "tools/database1/ufDBMenuWizard.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "common/uCommonLang.h"

TfrmDBMenuWizard::TfrmDBMenuWizard(QWidget* owner, IDBClientClient* client,
                                   KsDataServerLib::IDatabase* database)
    : TfrmDBWizard(owner, client, database) {
  setObjectName(QStringLiteral("frmDBMenuWizard"));
  // Not deleted on close, so SelectModule can still read the selection after exec returns and the
  // picker can be shown again.
  setAttribute(Qt::WA_DeleteOnClose, false);
  const TDialogButtons buttons =
      MakeOkCancel(*this, QString::fromStdU16String(lngCancel()), QStringLiteral("Ok"));
  btOk = buttons.Ok;
  btCancel = buttons.Cancel;
  auto* row = new QHBoxLayout;
  row->setContentsMargins(8, 6, 8, 8);
  row->addStretch();
  row->addWidget(btOk);
  row->addWidget(btCancel);
  FLayout->addLayout(row);
  sbMain->hide();
  actClose->setVisible(false);
  FitToWorkArea();
  UpdateActions();
}

void TfrmDBMenuWizard::UpdateActions() {
  TfrmDBWizard::UpdateActions();
  actClose->setEnabled(false);
  // btOk is null until the constructor has made it, and UpdateActions can run before that.
  if (btOk) btOk->setEnabled(!Busy() && SelectedModule() >= 0);
}

bool TfrmDBMenuWizard::SelectModule(qint32& moduleId) {
  Refresh();
  // Ids of zero or below open at no particular place; an id that is no module is tried as a
  // folder.
  if (moduleId > 0) {
    try {
      RevealModule(moduleId);
    } catch (const std::exception&) {
      RevealFolder(moduleId);
    }
  }
  if (exec() != QDialog::Accepted) return false;
  moduleId = SelectedModule();
  return true;
}
