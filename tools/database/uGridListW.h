// TGridListW: a list of fixed-size records that owns them and shows them in a wide string grid,
// one row per record under the grid's header. Descendants give the header and row texts and may
// take part in editing a cell in place.
#pragma once

#include <QStringList>
#include <memory>

#include "common/ssListTypes.h"

class QAbstractItemDelegate;
class QTableWidget;

class TGridListW : public TRecordList {
 public:
  // Binds the grid, takes over its cell editing and remembers whether it allowed editing. The
  // descendant's constructor calls InitGrid once it can answer FillHeader and FillRow.
  TGridListW(QTableWidget* grid, int recordSize);
  ~TGridListW() override;

  QTableWidget* Grid() const { return FGrid; }

  // While suspended the grid is not refreshed; EndUpdate refreshes every row.
  void BeginUpdate() { FSuspended = true; }
  void EndUpdate();
  bool Suspended() const { return FSuspended; }

  // Fills the rows from..to-1 (records) after fitting the row count.
  void RefreshRows(int from, int to);
  void Clear() override;
  // The records of the stream replace the list; the grid is refreshed once at the end.
  void LoadFromStream(TStream& stream) override;
  // Appends a copy of the record (RecordSize bytes).
  int AddRecord(const void* record);
  // Deletes the record under the grid's current row.
  void DeleteCurrent();
  // The record under the grid's current row, -1 when there is none.
  int CurrentIndex() const;
  void SetCurrentIndex(int index);
  // Copies the current record into buffer (RecordSize bytes).
  void GetCurrent(void* buffer) const;
  // Overwrites the current record with a copy of the record.
  void SetCurrent(const void* record);

  // The cell being edited in place: its column and record, both -1 when none.
  bool Editing() const { return FEditing; }
  int EditColumn() const { return FEditColumn; }
  int EditIndex() const { return FEditIndex; }

 protected:
  // Fills the header and the first rows; for the descendant's constructor.
  void InitGrid();
  virtual void FillHeader(QStringList& cells) = 0;
  virtual void FillRow(int index, QStringList& cells) = 0;
  // The in-place editor of a cell opens with text, which a descendant may change.
  virtual void CellEditing(int column, QString& text);
  // The in-place editor of a cell closed and the cell holds text.
  virtual void CellEdited(int column, const QString& text);

 private:
  class TEditDelegate;
  friend class TEditDelegate;

  void FillGridRow(int index);
  void StartEditing(int column, int row, QString& text);
  void FinishEditing(const QString& text);
  // Runs change with refreshes suspended, then refreshes every row unless they already were.
  template <class Change>
  void ChangeSuspended(Change change);

  QTableWidget* FGrid;
  int FEditTriggers;  // the editing the grid allowed when it was bound
  bool FSuspended = false;
  bool FEditing = false;
  int FEditColumn = -1;
  int FEditIndex = -1;
  QAbstractItemDelegate* FPreviousDelegate;  // the grid's own, given back when the list goes
  std::unique_ptr<TEditDelegate> FDelegate;
};
