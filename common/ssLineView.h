// What the custom-drawn line views (the log view and the wide text view) share: the geometry of
// rows of text inside a margin, their colours, font metrics and scroll keys.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QRect>

class QKeyEvent;
class QScrollBar;

// Rows of text one pixel apart inside a margin of `Fill` pixels; the vertical bar scrolls by
// lines, the horizontal one by pixels. A view supplies its line count, its column width and
// its scroll ranges.
class TCustomLineView : public QAbstractScrollArea {
 public:
  int Fill() const noexcept { return FFill; }
  void SetFill(int fill);
  QColor Color() const;
  void SetColor(const QColor& color);
  QColor FontColor() const;
  void SetFontColor(const QColor& color);

  int TopLine() const;
  int VisibleRows() const;
  int VisibleColumns() const;
  int LineHeight() const;
  int CharWidth() const;

 protected:
  explicit TCustomLineView(QWidget* parent) : QAbstractScrollArea(parent) {}

  virtual int LineCount() const = 0;
  // The width of one column in the current font.
  virtual int MeasureCharWidth() const = 0;
  // The widest line again, after a font change.
  virtual void RecalcMaxWidth() = 0;
  virtual void UpdateScrollRanges() = 0;

  int RowPitch() const { return LineHeight() + 1; }
  QRect RowRect(int row) const;
  bool LastLineInView() const;

  void changeEvent(QEvent* event) override;

 private:
  int FFill = 3;
  mutable int FLineHeight = -1;
  mutable int FCharWidth = -1;
};

// Arrows and pages scroll by a line, a column or a page (Ctrl with Left/Right: a page); Home and
// End go to the first and last column, with Ctrl to the first and last line. Vertical moves
// only happen while there is somewhere to go (`atTop`, `lastLineInView`). True when the key
// was one of these and moved the view.
bool ScrollLineViewByKey(const QKeyEvent& event, QScrollBar& vertical, QScrollBar& horizontal,
                         bool atTop, bool lastLineInView);
