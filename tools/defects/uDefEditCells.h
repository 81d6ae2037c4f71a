// What the defects editor's table shows: the columns of each view, the text of every cell, the
// order of two rows by a column, and the table as lines of plain text for export and printing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/ssStrProcs.h"
#include "tools/defects/uDefListTypesNew.h"

// What the editor shows: no list, an LBA list, a CHS list, a byte-from-index list.
enum TDefViewMode : int { vmNone = 0, vmLBA = 1, vmPCHS = 2, vmByteFromIndex = 3 };

struct TDefectColumn {
  std::u16string Caption;
  TTextAlign Align;
  int Width;  // pixels
};

// The columns of a view mode: the position columns, then one per attribute of the list.
std::vector<TDefectColumn> DefectColumns(const TDefectList& list, int viewMode);

// Cell texts and row order for one list; numbers in hexadecimal when `hexView`.
class TDefectCells {
 public:
  TDefectCells(const TDefectList& list, bool hexView) : FList(list), FHexView(hexView) {}

  std::u16string Text(const TDefectListItem& item, int column) const;
  // Below, equal to or above 0 as item a goes before, with or after item b by `column`.
  int Compare(const TDefectListItem& a, const TDefectListItem& b, int column) const;

 private:
  std::u16string Num(std::int64_t value) const;
  std::u16string AttrText(const TDefectListItem& item, int index) const;

  const TDefectList& FList;
  bool FHexView;
};

// A number as the table shows it: decimal in groups of three, or hexadecimal with the fewest
// upper-case digits; negatives with a leading "-".
std::u16string DefectNumberText(std::int64_t value, bool hex);

// The table as text: a dash line, the header line, a dash line, one line per row, a dash line.
// Each column is (width / 6) characters wide, filled by its alignment, joined by " : ".
std::vector<std::u16string> DefectTextLines(
    const std::vector<TDefectColumn>& columns, int rowCount,
    const std::function<std::u16string(int row, int column)>& cell);
