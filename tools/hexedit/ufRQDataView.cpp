#include "tools/hexedit/ufRQDataView.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <numeric>

#include "common/ssActions.h"
#include "common/ssComExt.h"
#include "common/ssDialogButtons.h"
#include "common/ssQtText.h"
#include "common/uCommonLang.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Variant.h"
#include "tools/hexedit/uRQShared.h"
#include "typelibs/CollectionLib.h"

namespace {

bool Contains(IVBCollection& collection, const OleVariant& value) {
  LONG index = -1;
  OleCheck(collection.IndexOf(value, &index));
  return index >= 0;
}

QString DisplayText(const OleVariant& value) {
  return QString::fromStdU16String(VarToDisplayW(value));
}

}  // namespace

TfrmRQDataView::TfrmRQDataView() : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmRQDataView"));
  lbDesk = new QLabel(this);
  lbDesk->setObjectName(QStringLiteral("lbDesk"));
  lbDesk->setWordWrap(true);
  lvForm = new QTreeWidget(this);
  lvForm->setObjectName(QStringLiteral("lvForm"));
  lvForm->setRootIsDecorated(false);
  lvForm->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvForm->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvForm->header()->setSectionsClickable(false);
  lvForm->setContextMenuPolicy(Qt::ActionsContextMenu);
  AddActions(
      *this, {.AddTo = {this, lvForm}},
      {
          {"actSelAll", Q(lngSelectAll()), QKeySequence(Qt::CTRL | Qt::Key_A), kNoActionIcon,
           [this] { SetAllTicks([](bool) { return true; }); }, &actSelAll},
          {"actInvert", Q(lngInvertSelection()), QKeySequence(Qt::CTRL | Qt::Key_I), kNoActionIcon,
           [this] { SetAllTicks([](bool ticked) { return !ticked; }); }, &actInvert},
          {"actUnselAll", Q(lngDeselectAll()), QKeySequence(Qt::CTRL | Qt::Key_D), kNoActionIcon,
           [this] { SetAllTicks([](bool) { return false; }); }, &actUnselAll},
      });
  const TDialogButtons buttons =
      AddOkCancel(*this, QString::fromStdU16String(lngCancel()), QStringLiteral("Ok"));
  btOk = buttons.Ok;
  btCancel = buttons.Cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbDesk);
  layout->addWidget(lvForm, 1);
  layout->addLayout(buttons.Row);
  resize(kClientWidth, kClientHeight);
}

QAction* TfrmRQDataView::Action(const char* name) const {
  return findChild<QAction*>(QString::fromLatin1(name));
}

int TfrmRQDataView::WidthFor(const TViewColumns& columns) {
  const int total =
      std::accumulate(columns.begin(), columns.end(), 0,
                      [](int sum, const TViewColumn& column) { return sum + column.Width; });
  // Wide tables are cut to 650 pixels; narrow ones still give the dialog 200.
  return total >= 600 ? 650 : std::max(total + 50, 200);
}

void TfrmRQDataView::SetColumns(const TViewColumns& columns) {
  QStringList titles;
  for (const TViewColumn& column : columns) titles << QString::fromStdU16String(column.Title);
  lvForm->setColumnCount(static_cast<int>(columns.size()));
  lvForm->setHeaderLabels(titles);
  for (std::size_t i = 0; i < columns.size(); ++i)
    lvForm->setColumnWidth(static_cast<int>(i), columns[i].Width);
  resize(WidthFor(columns), height());
}

void TfrmRQDataView::SetAllTicks(bool (*tick)(bool ticked)) {
  for (int row = 0; row < lvForm->topLevelItemCount(); ++row) {
    QTreeWidgetItem& item = *lvForm->topLevelItem(row);
    item.setCheckState(0, tick(item.checkState(0) == Qt::Checked) ? Qt::Checked : Qt::Unchecked);
  }
}

bool TfrmRQDataView::Execute(const std::u16string& caption, const std::u16string& description,
                             IVBCollection* columns, IVBCollection* items, IVBCollection* ids,
                             IVBCollection* results) {
  if (!columns || !items || !results)
    throw Exception("The list has no columns, items or results collection");
  TfrmRQDataView form;
  form.setWindowTitle(QString::fromStdU16String(caption));
  form.lbDesk->setText(QString::fromStdU16String(description));
  TViewColumns viewColumns;
  for (LONG i = 0, count = CountOf(*columns); i < count; ++i) {
    const OleVariant column = ItemOf(*columns, i);
    const LONG low = column.ArrayLowBound();
    viewColumns.push_back(
        {column.ArrayGet(low).ToWide(), static_cast<int>(column.ArrayGet(low + 1).ToInt())});
  }
  form.SetColumns(viewColumns);
  std::vector<OleVariant> rowIds;
  for (LONG row = 0, count = CountOf(*items); row < count; ++row) {
    const OleVariant item = ItemOf(*items, row);
    QStringList texts;
    if (item.IsArray())
      for (LONG i = item.ArrayLowBound(), high = item.ArrayHighBound(); i <= high; ++i)
        texts << DisplayText(item.ArrayGet(i));
    else
      texts << DisplayText(item);
    auto* line = new QTreeWidgetItem(form.lvForm, texts);
    line->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    rowIds.push_back(ids ? OleVariant(ItemOf(*ids, row).ToInt())
                         : OleVariant(static_cast<LONG>(row)));
    line->setCheckState(0, Contains(*results, rowIds.back()) ? Qt::Checked : Qt::Unchecked);
  }
  if (form.exec() != QDialog::Accepted) return false;
  OleCheck(results->Clear());
  for (int row = 0; row < form.lvForm->topLevelItemCount(); ++row)
    if (form.lvForm->topLevelItem(row)->checkState(0) == Qt::Checked)
      OleCheck(results->Add(rowIds[static_cast<std::size_t>(row)]));
  return true;
}
