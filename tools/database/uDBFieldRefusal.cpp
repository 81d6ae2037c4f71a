/*
 * Builds a red, word-wrapped, plain-text label in the field's parent that stays hidden until
 * Refuse shows a reason in it. Any edit the user makes to the field hides the label again.
 */
#include "tools/database/uDBFieldRefusal.h"

#include <QLineEdit>

TDBFieldRefusal::TDBFieldRefusal(QLineEdit& field, const char* name)
    : QLabel(field.parentWidget()), FField(field) {
  setObjectName(QString::fromLatin1(name));
  setWordWrap(true);
  setTextFormat(Qt::PlainText);
  QPalette warning = palette();
  warning.setColor(QPalette::WindowText, QColor(0xC0, 0x00, 0x00));
  setPalette(warning);
  hide();
  connect(&field, &QLineEdit::textEdited, this, &QWidget::hide);
}

void TDBFieldRefusal::Refuse(const std::u16string& reason) {
  setText(QString::fromStdU16String(reason));
  show();
  FField.setFocus();
}
