// A save dialog answered as a user types a name into it.
#pragma once

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

// Types `name` into the save dialog, in `folder`, and presses Save, answering the dialog's
// question about replacing a file with `button`. Returns the question, empty when none came.
// After No the dialog is still open.
inline QString SaveTypedName(QFileDialog& dialog, const QString& folder, const QString& name,
                             QMessageBox::StandardButton button) {
  dialog.setDirectory(folder);
  dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
  QString question;
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    question = box->text();
    box->button(button)->click();
  });
  answer.start();
  static_cast<QDialog&>(dialog).accept();  // as the Save button does
  return question;
}
