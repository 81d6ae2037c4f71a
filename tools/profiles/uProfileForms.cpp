#include "tools/profiles/uProfileForms.h"

#include <QDateTime>
#include <QDialog>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <cmath>

#include "common/NDateEdit.h"

TOkCancelRow MakeOkCancelRow(QDialog* dialog, const QString& cancelText) {
  auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
  ok->setObjectName(QStringLiteral("btOk"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(cancelText, dialog);
  cancel->setObjectName(QStringLiteral("btCancel"));
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(ok);
  row->addWidget(cancel);
  return {row, ok, cancel};
}

void SetFieldColor(QWidget* field, bool takesInput) {
  QPalette palette = field->palette();
  palette.setColor(QPalette::Base, field->style()->standardPalette().color(takesInput ? QPalette::Base : QPalette::Button));
  field->setPalette(palette);
}

QString ProfileDateText(TDateTime value) {
  if (value == 0) return {};
  const double seconds = std::round((value - std::floor(value)) * 86400.0);
  const QDateTime time(DateFromDateTime(value), QTime(0, 0).addSecs(static_cast<int>(seconds)));
  return QLocale().toString(time, QLocale::ShortFormat);
}
