#include "common/ssDialogButtons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

TDialogButtons MakeOkCancel(QDialog& dialog, const QString& cancelText, const QString& okText) {
  auto* ok = new QPushButton(okText, &dialog);
  ok->setObjectName(QStringLiteral("btOk"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(cancelText, &dialog);
  cancel->setObjectName(QStringLiteral("btCancel"));
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  return {ok, cancel, nullptr};
}

TDialogButtons AddOkCancel(QDialog& dialog, const QString& cancelText, const QString& okText) {
  TDialogButtons buttons = MakeOkCancel(dialog, cancelText, okText);
  buttons.Row = new QHBoxLayout;
  buttons.Row->addStretch();
  buttons.Row->addWidget(buttons.Ok);
  buttons.Row->addWidget(buttons.Cancel);
  return buttons;
}
