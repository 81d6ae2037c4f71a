/*
 * Keeps a TRecordList's records mirrored in a QTableWidget, one row per record. Each method that
 * changes records does so through the base class and then refills only the rows it touched, unless
 * refreshes are suspended; ChangeSuspended and EndUpdate refill all rows at once. A private
 * delegate installed on the grid reports when an editor opens and closes to StartEditing and
 * FinishEditing. These track a single edit at a time and pass its text to the descendant's
 * CellEditing and CellEdited hooks.
 */
#include "tools/database/uGridListW.h"

#include <QMetaProperty>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <cstring>

// Reports the opening and the closing of the grid's in-place editors to the list.
class TGridListW::TEditDelegate : public QStyledItemDelegate {
 public:
  explicit TEditDelegate(TGridListW& list) : FList(list) {}

  // The descendant sees and may change the text before the editor gets it. A repeated call for an
  // editor that is already open is ignored by StartEditing, because FEditing is still set.
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    QString text = index.data(Qt::EditRole).toString();
    FList.StartEditing(index.column(), index.row(), text);
    editor->setProperty(editor->metaObject()->userProperty().name(), text);
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    // The base stores the editor's value first, so the text read back from the index is the cell's
    // new text.
    QStyledItemDelegate::setModelData(editor, model, index);
    FList.FinishEditing(index.data(Qt::EditRole).toString());
  }

  // An editor closed without storing (Escape, focus lost) still ends the edit, with the cell's
  // text.
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
    // When setModelData has already finished the edit, FEditing is false and this report does
    // nothing, so each edit reaches CellEdited once.
    FList.FinishEditing(index.data(Qt::EditRole).toString());
    QStyledItemDelegate::destroyEditor(editor, index);
  }

 private:
  TGridListW& FList;
};

TGridListW::TGridListW(QTableWidget* grid, int recordSize)
    : TRecordList(recordSize),
      FGrid(grid),
      FEditTriggers(grid->editTriggers()),
      FPreviousDelegate(grid->itemDelegate()),
      FDelegate(std::make_unique<TEditDelegate>(*this)) {
  // The grid holds only a raw pointer; FDelegate keeps the delegate alive as long as the list.
  FGrid->setItemDelegate(FDelegate.get());
}

TGridListW::~TGridListW() {
  FSuspended = true;
  // The grid gets its own delegate back in the destructor body, before the FDelegate member is
  // destroyed, so the grid never points at a deleted delegate.
  FGrid->setItemDelegate(FPreviousDelegate);
}

void TGridListW::InitGrid() {
  QStringList header;
  // The header list is pre-sized to the column count so FillHeader can assign by index.
  for (int i = 0; i < FGrid->columnCount(); ++i) header << QString();
  FillHeader(header);
  FGrid->setHorizontalHeaderLabels(header);
  RefreshRows(0, Count());
}

void TGridListW::CellEditing(int, QString&) {}

void TGridListW::CellEdited(int, const QString&) {}

void TGridListW::StartEditing(int column, int row, QString& text) {
  // The empty list's grid shows no record to edit; an open editor only follows its cell.
  if (Count() == 0 || FEditing) return;
  FEditing = true;
  FEditColumn = column;
  FEditIndex = row;
  CellEditing(column, text);
}

void TGridListW::FinishEditing(const QString& text) {
  if (!FEditing) return;
  // The flag is cleared before the hook runs, so a second report from destroyEditor during or
  // after CellEdited is ignored.
  FEditing = false;
  CellEdited(FEditColumn, text);
  FEditColumn = -1;
  FEditIndex = -1;
}

void TGridListW::EndUpdate() {
  FSuspended = false;
  RefreshRows(0, Count());
}

void TGridListW::RefreshRows(int from, int to) {
  // Fitting the row count first adds or drops grid rows. For example, after AddRecord puts a
  // fourth record at index 3, this adds row 3 and the loop fills only that row.
  FGrid->setRowCount(Count());
  if (Count() == 0) {
    // No record: the header alone, and nothing to edit.
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return;
  }
  // The range is clamped to the records, so from -1 starts at 0 and a `to` past Count stops at
  // Count.
  for (int index = std::max(from, 0); index < std::min(to, Count()); ++index) FillGridRow(index);
  // Restores the editing recorded at binding, which undoes NoEditTriggers from an empty list.
  FGrid->setEditTriggers(QAbstractItemView::EditTriggers(FEditTriggers));
  // In row-selection mode a grid with no current row gets row 0, so CurrentIndex names a record.
  if (FGrid->currentRow() < 0 && FGrid->selectionBehavior() == QAbstractItemView::SelectRows)
    FGrid->setCurrentCell(0, 0);
}

void TGridListW::FillGridRow(int index) {
  QStringList cells;
  for (int i = 0; i < FGrid->columnCount(); ++i) cells << QString();
  FillRow(index, cells);
  for (int column = 0; column < FGrid->columnCount(); ++column) {
    QTableWidgetItem* item = FGrid->item(index, column);
    // New rows have no items yet; they are created once and reused by later refreshes.
    if (!item) {
      item = new QTableWidgetItem;
      FGrid->setItem(index, column, item);
    }
    item->setText(cells.value(column));
  }
}

template <class Change>
void TGridListW::ChangeSuspended(Change change) {
  const bool wasSuspended = FSuspended;
  FSuspended = true;
  // The earlier state comes back even when change throws, so a failed load does not leave the grid
  // frozen. Inside BeginUpdate no refresh happens here; EndUpdate does it.
  try {
    change();
  } catch (...) {
    FSuspended = wasSuspended;
    throw;
  }
  FSuspended = wasSuspended;
  if (!FSuspended) RefreshRows(0, Count());
}

void TGridListW::Clear() {
  ChangeSuspended([this] { TRecordList::Clear(); });
}

void TGridListW::LoadFromStream(TStream& stream) {
  ChangeSuspended([&] { TRecordList::LoadFromStream(stream); });
}

int TGridListW::AddRecord(const void* record) {
  const int index = TRecordList::AddRecord(record);
  if (!FSuspended) RefreshRows(index, index + 1);
  return index;
}

void TGridListW::DeleteCurrent() {
  const int index = CurrentIndex();
  Delete(index);
  if (FSuspended) return;
  // Removing the grid row keeps rows in step with records. The rows from index on are refilled
  // because their records moved up by one.
  FGrid->removeRow(index);
  RefreshRows(index, Count());
}

int TGridListW::CurrentIndex() const {
  const int row = FGrid->currentRow();
  // A grid row past the records, or no current row (-1), gives -1.
  return row < Count() ? row : -1;
}

void TGridListW::SetCurrentIndex(int index) {
  // Keeps the current column, or uses column 0 when none is current (-1).
  FGrid->setCurrentCell(index, std::max(FGrid->currentColumn(), 0));
}

void TGridListW::GetCurrent(void* buffer) const {
  std::memcpy(buffer, Get(CurrentIndex()), static_cast<std::size_t>(RecordSize()));
}

void TGridListW::SetCurrent(const void* record) {
  const int index = CurrentIndex();
  std::memcpy(Get(index), record, static_cast<std::size_t>(RecordSize()));
  if (!FSuspended) RefreshRows(index, index + 1);
}
