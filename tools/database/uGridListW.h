// TGridListW: a list of fixed-size records that owns them and shows them in a wide string grid,
// one row per record under the grid's header. Descendants give the header and row texts.
#pragma once

#include <QStringList>

#include "common/ssListTypes.h"

class QTableWidget;

class TGridListW : public TRecordList {
 public:
  // Binds the grid and remembers whether it allowed editing. The descendant's constructor calls
  // InitGrid once it can answer FillHeader and FillRow.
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

 protected:
  // Fills the header and the first rows; for the descendant's constructor.
  void InitGrid();
  virtual void FillHeader(QStringList& cells) = 0;
  virtual void FillRow(int index, QStringList& cells) = 0;

 private:
  void FillGridRow(int index);

  QTableWidget* FGrid;
  int FEditTriggers;  // the editing the grid allowed when it was bound
  bool FSuspended = false;
};
