#include "common/ssDialogButtons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

TDialogButtons MakeOkCancel(QDialog& dialog, const QString& cancelText,
                            const TDialogButtonsOptions& options) {
  auto* ok = new QPushButton(options.OkText, &dialog);
  ok->setObjectName(QStringLiteral("btOk"));
  if (options.OkIsDefault) ok->setDefault(true);
  auto* cancel = new QPushButton(cancelText, &dialog);
  cancel->setObjectName(QStringLiteral("btCancel"));
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  QPushButton* help = nullptr;
  if (options.Help) {
    help = new QPushButton(QStringLiteral("Help"), &dialog);
    help->setObjectName(QStringLiteral("btHelp"));
  }
  return {ok, cancel, nullptr, help};
}

TDialogButtons AddOkCancel(QDialog& dialog, const QString& cancelText,
                           const TDialogButtonsOptions& options) {
  TDialogButtons buttons = MakeOkCancel(dialog, cancelText, options);
  buttons.Row = new QHBoxLayout;
  buttons.Row->addStretch();
  buttons.Row->addWidget(buttons.Ok);
  buttons.Row->addWidget(buttons.Cancel);
  if (buttons.Help) buttons.Row->addWidget(buttons.Help);
  return buttons;
}

QLabel* NewRefusalLabel(QWidget& parent, const char* name) {
  auto* label = new QLabel(&parent);
  label->setObjectName(QLatin1String(name));
  label->setWordWrap(true);
  label->setFixedWidth(label->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 36);
  QPalette red = label->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  label->setPalette(red);
  label->hide();
  return label;
}
