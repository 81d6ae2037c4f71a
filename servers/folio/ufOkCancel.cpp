#include "servers/folio/ufOkCancel.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include "servers/folio/uFolioTexts.h"

QDialogButtonBox* AddOkCancel(QDialog& dialog, const QString& okText) {
  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* ok = buttons->addButton(okText, QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btOk"));
  ok->setDefault(true);
  QPushButton* cancel = buttons->addButton(FolioText(1000), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("btCancel"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  return buttons;
}
