// TfrmRQPowerMenu: several check lists side by side, each under its title, with a summary-only
// check box. The columns are made at run time and arranged by TMenuColumnSet.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/AncCommonW.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
struct IVBCollection;

// One column: its title and its check list, both children of the dialog.
struct TMenuColumn {
  QLabel* Title;
  QListWidget* List;

  // The indexes of the ticked entries, ascending.
  std::vector<int> Ticked() const;
};

// The dialog's columns, and their arrangement.
class TMenuColumnSet {
 public:
  static constexpr int kMaxRows = 15;
  static constexpr int kGap = 6;
  static constexpr int kListTop = 24;
  static constexpr int kTitleTop = 8;

  TMenuColumn& Add(QWidget& dialog, const std::u16string& title,
                   const std::vector<std::u16string>& entries);
  int Count() const noexcept { return static_cast<int>(FColumns.size()); }
  const TMenuColumn& operator[](int index) const {
    return FColumns[static_cast<std::size_t>(index)];
  }
  // Places titles and lists; returns the rows shown and the row height. Needs one column.
  void Arrange(int& rows, int& rowHeight) const;
  // The right edge of the last list.
  int Right() const;

 private:
  std::vector<TMenuColumn> FColumns;
};

class TfrmRQPowerMenu : public TAncCommonWForm {
 public:
  TfrmRQPowerMenu();

  // True on OK, with the summary flag and, per column, an array of the ticked entries' indexes
  // in the results. Each item is an array of the column's title and an array of its entries;
  // the results' element i, when it is an array of indexes, ticks entries of column i. Raises,
  // before anything is shown, where an item is not such an array.
  static bool Execute(const std::u16string& caption, IVBCollection* items, IVBCollection* results,
                      bool& summaryOnly);

  const TMenuColumnSet& Columns() const noexcept { return FColumns; }

 private:
  void Arrange();

  TMenuColumnSet FColumns;
  QCheckBox* chbSummaryOnly;
  QPushButton* btOk;
  QPushButton* btCancel;
};
