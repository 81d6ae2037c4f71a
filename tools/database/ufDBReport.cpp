/*
 * Shows a modal dialog that asks how many levels of subfolders a report covers. Execute creates
 * the form, loads the caller's level into the spin box, and writes the value back only when the
 * user confirms with OK.
 */
#include "tools/database/ufDBReport.h"

#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "common/uCommonLang.h"

TfrmDBReport::TfrmDBReport() : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmDBReport"));
  setWindowTitle(QString::fromStdU16String(lngReport()));
  udLevel = new QSpinBox(this);
  udLevel->setObjectName(QStringLiteral("udLevel"));
  // The spin box clamps any value set outside 0..10, so a caller's level of 15 comes back as 10
  // after OK.
  udLevel->setRange(0, 10);
  udLevel->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) *
                           12);  // room for the caption
  const TDialogButtons buttons = AddOkCancel(*this, QString::fromStdU16String(lngCancel()));
  btOk = buttons.Ok;
  btCancel = buttons.Cancel;
  auto* fields = new QFormLayout;
  fields->addRow(QString::fromStdU16String(lngMaxSubfoldersLevel()), udLevel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons.Row);
  // A fixed size constraint sizes the dialog to its contents, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool TfrmDBReport::Execute(int& level) {
  TfrmDBReport form;
  form.udLevel->setValue(level);
  if (form.exec() != QDialog::Accepted) return false;
  level = form.udLevel->value();
  return true;
}
