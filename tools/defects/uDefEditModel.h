// TDefectsTableModel: the defects editor's table as a Qt item model. It shows the rows of one
// defect list through TDefectCells, keeps their check marks, sorts them by a column, and shows
// "Wait..." in every cell while the list is busy (a host may be changing it) and "N/D" while
// there is no list.
#pragma once

#include <QAbstractTableModel>
#include <functional>
#include <vector>

#include "tools/defects/uDefEditCells.h"
#include "tools/defects/uDefEditOps.h"

class TDefectsTableModel : public QAbstractTableModel {
 public:
  explicit TDefectsTableModel(QObject* parent) : QAbstractTableModel(parent) {}

  // The list shown (nullptr: none) with the columns of the view mode.
  void SetList(TDefectList* list, int viewMode);
  TDefectList* List() const { return FList; }
  const std::vector<TDefectColumn>& Columns() const { return FColumns; }
  TDefectRows& Rows() { return FRows; }
  const TDefectRows& Rows() const { return FRows; }

  // Rebuilds the rows: changes made through Rows() are shown once this returns.
  void ChangeRows(const std::function<void(TDefectRows&)>& change);
  // Repaints the check marks after they were changed through Rows().
  void ChecksChanged();
  void SetHexView(bool hexView);

  // While busy the items are not touched: cells show "Wait..." and nothing is sorted.
  void BeginBusy();
  void EndBusy();
  bool Busy() const { return FBusyCount > 0; }

  // Sorts by the last sort column again; nothing when none was chosen.
  void Resort();
  int SortColumn() const { return FSortColumn; }
  // The row of the item with that id, or -1.
  int RowOfId(std::uint32_t id) const;

  // Called when the user sets one row's check mark (the new state given).
  std::function<void(int row, bool checked)> OnUserCheck;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void sort(int column, Qt::SortOrder order) override;

 private:
  TDefectList* FList = nullptr;
  std::vector<TDefectColumn> FColumns;
  TDefectRows FRows;
  bool FHexView = false;
  int FBusyCount = 0;
  int FSortColumn = -1;
  Qt::SortOrder FSortOrder = Qt::AscendingOrder;
};
