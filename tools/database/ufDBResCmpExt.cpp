/*
 * Shows a checklist dialog for choosing the attributes on which an extended folder comparison
 * matches. Execute lists every given name and ticks those that equal a chosen name, ignoring case.
 * On OK it replaces the chosen names with the ticked items. The accept override keeps the dialog
 * open while nothing is ticked, so a confirmed choice is never empty.
 */
#include "tools/database/ufDBResCmpExt.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "common/ssDialogButtons.h"
#include "common/uCommonLang.h"

TfrmDBResCmpExt::TfrmDBResCmpExt() : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmDBResCmpExt"));
  setWindowTitle(QStringLiteral("Extended folder compare"));
  auto* label = new QLabel(QStringLiteral("Select attributes to find same data"), this);
  clbAttributes = new QListWidget(this);
  clbAttributes->setObjectName(QStringLiteral("clbAttributes"));
  label->setBuddy(clbAttributes);
  const TDialogButtons buttons = AddOkCancel(*this, QString::fromStdU16String(lngCancel()));
  btOk = buttons.Ok;
  btCancel = buttons.Cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(clbAttributes, 1);
  layout->addLayout(buttons.Row);
  resize(320, 300);
}

// Walks the items by row, so the result follows display order, not the caller's order: names [A,
// B, C] with C and A ticked give [A, C].
std::vector<std::u16string> TfrmDBResCmpExt::Ticked() const {
  std::vector<std::u16string> ticked;
  for (int i = 0; i < clbAttributes->count(); ++i)
    if (clbAttributes->item(i)->checkState() == Qt::Checked)
      ticked.push_back(clbAttributes->item(i)->text().toStdU16String());
  return ticked;
}

void TfrmDBResCmpExt::accept() {
  // With no item ticked, focus returns to the list and the base accept is skipped, so OK does
  // nothing until a box is ticked.
  if (Ticked().empty()) return clbAttributes->setFocus();
  TAncCommonWForm::accept();
}

bool TfrmDBResCmpExt::Execute(const std::vector<std::u16string>& names,
                              std::vector<std::u16string>& chosen) {
  TfrmDBResCmpExt form;
  for (const std::u16string& name : names) {
    const QString text = QString::fromStdU16String(name);
    // The match ignores case: a chosen "size" ticks a listed "Size". A chosen name that is not in
    // the list is dropped when the result replaces the chosen names.
    const bool ticked = std::any_of(chosen.begin(), chosen.end(), [&](const std::u16string& one) {
      return QString::fromStdU16String(one).compare(text, Qt::CaseInsensitive) == 0;
    });
    auto* item = new QListWidgetItem(text, form.clbAttributes);
    // Adds the checkable flag to the item's flags; without it the user could not toggle the tick.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
  }
  if (form.exec() != QDialog::Accepted) return false;
  chosen = form.Ticked();
  return true;
}
