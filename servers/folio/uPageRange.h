// TPageRangeBox: the page range of the print and save dialogs: All, Current or a Range with
// its first and last page (counted from 1 for the user).
#pragma once

#include <QGroupBox>

class QLabel;
class QRadioButton;
class QSpinBox;

class TPageRangeBox : public QGroupBox {
 public:
  // Texts by number: the box's title, then All, Current, Range, "from" and "to".
  TPageRangeBox(QWidget* parent, int titleId, int firstItemId);

  void SetPages(int pageCount, int currentPage);
  // 0 all, 1 current, 2 range.
  int Kind() const;
  // The chosen pages counted from 0.
  int FirstPage() const;
  int LastPage() const;
  // All: the whole report, Current: the current page, both shown and fixed; Range: editable.
  void ApplyRule();

 private:
  QRadioButton* FAll;
  QRadioButton* FCurrent;
  QRadioButton* FRange;
  QLabel* FFromLabel;
  QLabel* FToLabel;
  QSpinBox* FFrom;
  QSpinBox* FTo;
  int FPageCount = 0;
  int FCurrentPage = 0;
};
