/*
 * Shows a dialog that lists candidate module pairs from two folders. Each row holds both names,
 * the byte size and the size in 512-byte sectors, and carries a warning icon when the two sizes
 * differ. Execute puts the two folder paths above the list, fills the rows and preselects the row
 * whose ids match the caller's. On OK it writes back the ids of the current row. OK is enabled
 * only while a row is current and selected, and a double-click accepts under the same condition.
 */
#include "tools/database/ufDBResCmpSelect.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "common/ssQtText.h"
#include "common/uCommonLang.h"
#include "tools/database/ufDBResSelect.h"

namespace {

// Each row stores its index in pairs under this role. Execute finds the chosen pair by that index,
// not by the row text.
constexpr int kPairRole = Qt::UserRole;
// Sizes in sectors are byte sizes divided by this value with integer division, so 1000 bytes shows
// as 1 sector.
constexpr qint64 kSectorSize = 512;

// Formats a count with its digit groups spaced, for example 1048576 becomes "1 048 576".
QString Size(qint64 size) { return GroupedSize(QString::number(size)); }

}  // namespace

TfrmDBResCmpSelect::TfrmDBResCmpSelect() : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmDBResCmpSelect"));
  setWindowTitle(Q(lngSelectDataToCompare_10410()));
  lbFirst = new QLabel(this);
  lbFirst->setObjectName(QStringLiteral("lbFirst"));
  lbSecond = new QLabel(this);
  lbSecond->setObjectName(QStringLiteral("lbSecond"));
  lvPairs = new QTreeWidget(this);
  lvPairs->setObjectName(QStringLiteral("lvPairs"));
  lvPairs->setRootIsDecorated(false);
  lvPairs->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvPairs->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvPairs->setHeaderLabels(
      {QStringLiteral("(1)"), QStringLiteral("(2)"), Q(lngSizeByte()), Q(lngSizeSectors())});
  lvPairs->header()->setSectionsClickable(false);
  lvPairs->header()->resizeSection(0, 180);
  lvPairs->header()->resizeSection(1, 180);
  lvPairs->header()->resizeSection(2, 130);
  const TDialogButtons buttons = AddOkCancel(*this, Q(lngCancel()), QStringLiteral("Ok"));
  btOk = buttons.Ok;
  btCancel = buttons.Cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbFirst);
  layout->addWidget(lbSecond);
  layout->addWidget(lvPairs, 1);
  layout->addLayout(buttons.Row);
  resize(640, 400);
  // Keeps OK in step with the list: enabled only when there is a current item and that item is
  // also selected.
  const auto follow = [this] {
    btOk->setEnabled(lvPairs->currentItem() && lvPairs->currentItem()->isSelected());
  };
  connect(lvPairs, &QTreeWidget::itemSelectionChanged, this, follow);
  connect(lvPairs, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (btOk->isEnabled()) accept();
  });
  // Runs once while the list is still empty, so OK starts disabled until a row becomes selected.
  follow();
}

bool TfrmDBResCmpSelect::Execute(const std::u16string& firstPath, const std::u16string& secondPath,
                                 const std::vector<TModulePair>& pairs, LONG& firstId,
                                 LONG& secondId) {
  TfrmDBResCmpSelect form;
  form.lbFirst->setText(QStringLiteral("(1) ") + Q(firstPath));
  form.lbSecond->setText(QStringLiteral("(2) ") + Q(secondPath));
  const QIcon mark = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
  for (int i = 0; i < static_cast<int>(pairs.size()); ++i) {
    const TModulePair& pair = pairs[static_cast<std::size_t>(i)];
    const qint64 sizes[2] = {pair.First.Size, pair.Second.Size};
    const bool differ = sizes[0] != sizes[1];
    auto* row = new QTreeWidgetItem(form.lvPairs, {Q(pair.First.Name), Q(pair.Second.Name)});
    // When the sizes differ, both are shown: sizes 1024 and 2048 give "1 024--2 048". Equal sizes
    // show one number.
    row->setText(2, differ ? Size(sizes[0]) + "--" + Size(sizes[1]) : Size(sizes[0]));
    // The same pair in sectors: 1024/512 and 2048/512 give "2--4".
    row->setText(3, differ ? Size(sizes[0] / kSectorSize) + "--" + Size(sizes[1] / kSectorSize)
                           : Size(sizes[0] / kSectorSize));
    if (differ) row->setIcon(0, mark);
    row->setData(0, kPairRole, i);
    // A row becomes current only when both of its ids match the caller's. If several rows match,
    // the last one added stays current.
    if (pair.First.Id == firstId && pair.Second.Id == secondId) {
      form.lvPairs->setCurrentItem(row);
      form.lvPairs->scrollToItem(row);
    }
  }
  // Cancel, or OK with no current row, returns false and leaves both ids unchanged.
  if (form.exec() != QDialog::Accepted || !form.lvPairs->currentItem()) return false;
  const TModulePair& chosen =
      pairs[static_cast<std::size_t>(form.lvPairs->currentItem()->data(0, kPairRole).toInt())];
  firstId = chosen.First.Id;
  secondId = chosen.Second.Id;
  return true;
}
