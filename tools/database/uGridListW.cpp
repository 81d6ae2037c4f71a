#include "tools/database/uGridListW.h"

#include <QTableWidget>
#include <cstring>

TGridListW::TGridListW(QTableWidget* grid, int recordSize)
    : TRecordList(recordSize), FGrid(grid), FEditTriggers(grid->editTriggers()) {}

TGridListW::~TGridListW() { FSuspended = true; }

void TGridListW::InitGrid() {
  QStringList header;
  for (int i = 0; i < FGrid->columnCount(); ++i) header << QString();
  FillHeader(header);
  FGrid->setHorizontalHeaderLabels(header);
  RefreshRows(0, Count());
}

void TGridListW::EndUpdate() {
  FSuspended = false;
  RefreshRows(0, Count());
}

void TGridListW::RefreshRows(int from, int to) {
  FGrid->setRowCount(Count());
  if (Count() == 0) {
    // No record: the header alone, and nothing to edit.
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return;
  }
  for (int index = std::max(from, 0); index < std::min(to, Count()); ++index) FillGridRow(index);
  FGrid->setEditTriggers(QAbstractItemView::EditTriggers(FEditTriggers));
  if (FGrid->currentRow() < 0 && FGrid->selectionBehavior() == QAbstractItemView::SelectRows)
    FGrid->setCurrentCell(0, 0);
}

void TGridListW::FillGridRow(int index) {
  QStringList cells;
  for (int i = 0; i < FGrid->columnCount(); ++i) cells << QString();
  FillRow(index, cells);
  for (int column = 0; column < FGrid->columnCount(); ++column) {
    QTableWidgetItem* item = FGrid->item(index, column);
    if (!item) {
      item = new QTableWidgetItem;
      FGrid->setItem(index, column, item);
    }
    item->setText(cells.value(column));
  }
}

void TGridListW::Clear() {
  const bool wasSuspended = FSuspended;
  FSuspended = true;
  TRecordList::Clear();
  FSuspended = wasSuspended;
  if (!FSuspended) RefreshRows(0, 0);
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
  FGrid->removeRow(index);
  RefreshRows(index, Count());
}

int TGridListW::CurrentIndex() const {
  const int row = FGrid->currentRow();
  return row < Count() ? row : -1;
}

void TGridListW::SetCurrentIndex(int index) { FGrid->setCurrentCell(index, std::max(FGrid->currentColumn(), 0)); }

void TGridListW::GetCurrent(void* buffer) const {
  std::memcpy(buffer, Get(CurrentIndex()), static_cast<std::size_t>(RecordSize()));
}

void TGridListW::SetCurrent(const void* record) {
  const int index = CurrentIndex();
  std::memcpy(Get(index), record, static_cast<std::size_t>(RecordSize()));
  if (!FSuspended) RefreshRows(index, index + 1);
}
