/*
 * Shows a dialog with two module lists, each filled from a collection of [name, id, size] arrays.
 * The user picks one module from each list. Every row keeps the module id and the byte size in its
 * item data. accept closes the dialog only when both lists have a current row, the two ids differ
 * and the two sizes are equal. Execute preselects each list by the given id and, on OK, writes
 * back both current ids. The file also defines GroupedSize, which the pair dialog uses as well.
 */
#include "tools/database/ufDBResSelect.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "common/uCommonLang.h"
#include "tools/database/uDBVariants.h"

namespace {

constexpr int kIdRole = Qt::UserRole;
// The size is kept as a number under its own role, so accept compares numeric values rather than
// the spaced display text.
constexpr int kSizeRole = Qt::UserRole + 1;

QTreeWidget* NewList(QWidget& parent, const char* name) {
  auto* list = new QTreeWidget(&parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setRootIsDecorated(false);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setHeaderLabels(
      {QString::fromStdU16String(lngDataToCompare()), QString::fromStdU16String(lngSizeByte())});
  // The size header and cells are right-aligned so the grouped digits line up.
  list->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  list->header()->setStretchLastSection(false);
  return list;
}

void Fill(QTreeWidget& list, IDispatch* modules, LONG currentId) {
  // Each module array holds the name at index 0, the id at index 1 and the size at index 2.
  for (const OleVariant& module : CollectionItems(modules)) {
    const OleVariant size = module.ArrayGet(2);
    auto* item =
        new QTreeWidgetItem(&list, {QString::fromStdU16String(module.ArrayGet(0).ToWide()),
                                    GroupedSize(QString::fromStdU16String(size.ToWide()))});
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setData(0, kIdRole, module.ArrayGet(1).ToInt());
    item->setData(0, kSizeRole, QVariant::fromValue(static_cast<qlonglong>(size.ToInt64())));
    // When several rows share the given id, the last one stays current.
    if (item->data(0, kIdRole).toInt() == currentId) {
      list.setCurrentItem(item);
      list.scrollToItem(item);
    }
  }
}

}  // namespace

// Inserts a space every three characters counting from the right, but never before the first digit
// or the minus sign. "-1234567" becomes "-1234 567" and then "-1 234 567". "123" is returned
// unchanged.
QString GroupedSize(const QString& digits) {
  QString grouped = digits;
  const int first = grouped.startsWith(QLatin1Char('-')) ? 1 : 0;
  for (int at = grouped.size() - 3; at > first; at -= 3) grouped.insert(at, QLatin1Char(' '));
  return grouped;
}

TfrmDBResSelect::TfrmDBResSelect() : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmDBResSelect"));
  setWindowTitle(QString::fromStdU16String(lngSelectDataToCompare_10410()));
  lvRes1 = NewList(*this, "lvRes1");
  lvRes2 = NewList(*this, "lvRes2");
  const TDialogButtons buttons = AddOkCancel(*this, QString::fromStdU16String(lngCancel()));
  btOk = buttons.Ok;
  btCancel = buttons.Cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lvRes1, 1);
  layout->addWidget(lvRes2, 1);
  layout->addLayout(buttons.Row);
  resize(460, 420);
}

void TfrmDBResSelect::accept() {
  QTreeWidgetItem* first = lvRes1->currentItem();
  QTreeWidgetItem* second = lvRes2->currentItem();
  // Without a current module in the first list, focus moves there and the dialog stays open.
  if (!first) return lvRes1->setFocus();
  // Focus moves to the second list when it has no current module, when it names the same id as the
  // first list, or when the two byte sizes differ.
  if (!second || first->data(0, kIdRole) == second->data(0, kIdRole) ||
      first->data(0, kSizeRole) != second->data(0, kSizeRole))
    return lvRes2->setFocus();
  TAncCommonWForm::accept();
}

// The reference arguments come in the order secondId, firstId.
bool TfrmDBResSelect::Execute(IDispatch* firstModules, IDispatch* secondModules, LONG& secondId,
                              LONG& firstId) {
  TfrmDBResSelect form;
  Fill(*form.lvRes1, firstModules, firstId);
  Fill(*form.lvRes2, secondModules, secondId);
  if (form.exec() != QDialog::Accepted) return false;
  // accept has already checked that both lists have a current item, so both dereferences are
  // reached only after a confirmed choice.
  firstId = form.lvRes1->currentItem()->data(0, kIdRole).toInt();
  secondId = form.lvRes2->currentItem()->data(0, kIdRole).toInt();
  return true;
}
