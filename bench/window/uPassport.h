// The drive passport of the main window: the rows that describe the open drive (model,
// firmware, serial when known, capacity) and TPassportGrid, the two-column grid that shows them
// with its Copy and Copy all commands.
#pragma once

#include <QTableWidget>
#include <string>
#include <vector>

#include "bench/window/uBenchDevices.h"

class QAction;

struct TPassportRow {
  std::string Name;
  std::string Value;
};

// "Model", "Firmware", "Serial" (only when the drive has one), "Capacity".
std::vector<TPassportRow> PassportRows(const TBenchDriveDescription& drive);
// The drive's model as the passport names it.
std::string DriveModelText(const TBenchDriveDescription& drive);
// Every row as its name right-aligned to the longest, " : " and the value, one a line.
std::string PassportText(const std::vector<TPassportRow>& rows);

class TPassportGrid : public QTableWidget {
 public:
  explicit TPassportGrid(QWidget* parent = nullptr);

  void SetRows(std::vector<TPassportRow> rows);
  const std::vector<TPassportRow>& Rows() const { return FRows; }

  // The value of the current row, and all rows, to the clipboard.
  void Copy() const;
  void CopyAll() const;

  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FitColumns();

  std::vector<TPassportRow> FRows;
  QAction* FCopy;
  QAction* FCopyAll;
};
