// TCustomTextView: what the read-only text views share (the wide view of the tools server, the
// report server's 8-bit view and the test bench's log): lines drawn in one font, taken as
// fixed-pitch, with a colour per line chosen by the owner, scrolling by lines and pixels, the
// scroll keys and the wheel, and the mouse selection. A view supplies its lines; it is told of
// their changes through LineChanged, LineRemoved, LinesCleared and UpdateEnded.
#pragma once

#include <functional>
#include <utility>

#include <QColor>
#include <QFont>
#include <QString>

#include "common/ssLineView.h"

class TCustomTextView : public TCustomLineView {
 public:
  // Called before a line is drawn; may change the colour (and the rest of the font).
  using TOnFontEvent = std::function<void(int lineIndex, QFont& font, QColor& color)>;

  // A point of the selection: 1-based column; column 0 means the start of the line.
  struct TTextPoint {
    int Line = 0;
    int Column = 0;
    auto operator<=>(const TTextPoint&) const = default;
  };

  TOnFontEvent OnFont;

  // Selects `length` characters from a 1-based column; none when the length is 0.
  void SelectText(int line, int column, int length);
  bool HasSelection() const noexcept { return FHasSelection; }
  TTextPoint SelStart() const noexcept { return FSelStart; }
  TTextPoint SelEnd() const noexcept { return FSelEnd; }

 protected:
  explicit TCustomTextView(QWidget* parent);

  // The line as it is drawn, and its length in columns.
  virtual QString LineText(int index) const = 0;
  virtual int LineLength(int index) const = 0;
  // The owner's events, fired with the view's own type.
  virtual void SelectionChanged(bool hasSelection) = 0;
  virtual void Scrolled() = 0;

  // Calls from the line list. LineWidened takes a new or changed line's width into the
  // scroll range without drawing it; LineRemoved keeps the selection on its text when the
  // line at `index` went.
  void LineChanged(int index);
  void LineWidened(int index);
  void LineRemoved(int index);
  void LinesCleared();
  void UpdateEnded();

  // The selected characters of a line as [from, to) indices; empty when none.
  std::pair<int, int> SelectedRange(int index) const;
  void RepaintLines(int first, int last);
  // The rows of text, without the margin below the last whole row.
  QRect TextArea() const;
  // Moves the vertical position without touching the pixels: the text in view is unchanged.
  void MoveTopSilently(int top);

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  // A key the scroll keys left alone; true when the view used it.
  virtual bool OtherKey(QKeyEvent& event);

  int MeasureCharWidth() const override;
  void RecalcMaxWidth() override;
  void UpdateScrollRanges() override;

 private:
  int LineWidth(int index) const { return LineLength(index) * CharWidth(); }
  TTextPoint PointAt(const QPoint& position) const;
  void DropSelection();
  void ScrollOneStepWhileDragging(const QPoint& position);

  int FMaxWidth = 0;
  TTextPoint FAnchor, FSelStart, FSelEnd, FLastMouse;
  bool FHasSelection = false;
  bool FDragging = false;
  bool FScrolledWhileDragging = false;
  bool FSilentScroll = false;
};
