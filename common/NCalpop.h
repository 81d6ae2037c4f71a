// The calendar that a date edit drops down: a borderless pop-up owned by the edit that frees
// itself when closed; it keeps the current date and the month's grid of day cells.
#pragma once

#include <QDate>
#include <QWidget>
#include <array>

class TNCustomDateEdit;

bool IsLeapYear(int year);
// 28 to 31.
int DaysInMonth(int year, int month);

class TCalPopForm : public QWidget {
 public:
  static constexpr int CellCount = 42;  // 6 rows of 7, Sunday first

  // Starts at the edit's date, or today when the edit has none.
  explicit TCalPopForm(TNCustomDateEdit& edit);

  // Places the calendar under the edit (above it when there is no room below) and shows it.
  void Popup();
  QDate CurrentDate() const { return FDate; }
  // The day number of cell 1 to 42, 0 for a blank cell.
  int CellDay(int cell) const { return FCells[cell - 1]; }
  // The cell that holds the point, or 0.
  int CellAt(const QPoint& point) const;
  QRect CellRect(int cell) const;
  QRect PrevMonthBox() const;
  QRect NextMonthBox() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void MoveTo(const QDate& date);
  void MoveBy(int days) { MoveTo(FDate.addDays(days)); }
  void PreviousMonth();
  void NextMonth();
  void BuildGrid();
  void Accept();

  TNCustomDateEdit& FEdit;
  int FX;  // cell width unit
  int FY;  // row height
  QDate FDate;
  std::array<int, CellCount> FCells{};
  bool FDragging = false;
};
