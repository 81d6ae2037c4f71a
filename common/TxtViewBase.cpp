/*
 * Implements the shared text view on a line view's scroll area: one line per row at a fixed
 * character width, a vertical bar counting lines and a horizontal bar counting pixels. Derived
 * views supply LineText and LineLength and report list changes through the line calls, which keep
 * the widest width, the scroll ranges and the selection's line numbers in step. The selection runs
 * from an anchor set on mouse press to the point under the mouse, in 1-based inclusive columns,
 * and is painted in inverted colours. FSilentScroll mutes scrollContentsBy while the view moves
 * the bars itself.
 */
#include "common/TxtViewBase.h"

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "common/ssGraphics.h"

namespace {

// Rounds toward minus infinity for a positive divisor, so a pixel above the text gives row -1:
// FloorDiv(-1, 16) is -1 where -1 / 16 is 0.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

TCustomTextView::TCustomTextView(QWidget* parent) : TCustomLineView(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);  // paintEvent fills it; lets scrolls blit
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setMouseTracking(true);
  SetColor(Qt::white);
  SetFontColor(Qt::black);
  resize(100, 75);
}

void TCustomTextView::RecalcMaxWidth() {
  // A full pass over all lines. LineWidened only ever grows the width, so narrowing waits for
  // this.
  FMaxWidth = 0;
  for (int i = 0; i < LineCount(); ++i) FMaxWidth = std::max(FMaxWidth, LineWidth(i));
}

void TCustomTextView::UpdateScrollRanges() {
  QScrollBar* vertical = verticalScrollBar();
  vertical->setSingleStep(1);
  vertical->setPageStep(std::max(1, VisibleRows()));
  // The range counts lines so the last line can reach the bottom row: 100 lines in 20 rows give 0
  // to 80.
  vertical->setRange(0, std::max(0, LineCount() - VisibleRows()));
  QScrollBar* horizontal = horizontalScrollBar();
  horizontal->setSingleStep(CharWidth());
  horizontal->setPageStep(std::max(1, viewport()->width()));
  // In pixels with both margins: a widest line of 800, margins of 2 and a 500-pixel viewport give
  // 0 to 304.
  horizontal->setRange(0, std::max(0, FMaxWidth + 2 * Fill() - viewport()->width()));
}

void TCustomTextView::RepaintLines(int first, int last) {
  const int top = TopLine();
  const int from = std::max(first, top) - top;
  const int to = std::min(last, top + VisibleRows() - 1) - top;
  for (int row = from; row <= to; ++row) viewport()->update(RowRect(row));
}

// ---- line list notifications ----------------------------------------------------------------

QRect TCustomTextView::TextArea() const {
  const int rows = std::max(1, VisibleRows());
  return QRect(Fill(), Fill(), viewport()->width() - 2 * Fill(),
               (rows - 1) * RowPitch() + LineHeight());
}

void TCustomTextView::MoveTopSilently(int top) {
  // While set, scrollContentsBy returns at once: no Scrolled, no pixel move, no repaint.
  FSilentScroll = true;
  verticalScrollBar()->setValue(top);
  FSilentScroll = false;
}

void TCustomTextView::LineChanged(int index) {
  LineWidened(index);
  RepaintLines(index, index);
}

void TCustomTextView::LineWidened(int index) {
  FMaxWidth = std::max(FMaxWidth, LineWidth(index));
  UpdateScrollRanges();
}

void TCustomTextView::LineRemoved(int index) {
  if (!FHasSelection) return;
  if (index < FSelStart.Line) {
    --FSelStart.Line;
    --FSelEnd.Line;
    --FAnchor.Line;
  } else if (index == FSelStart.Line) {
    if (FSelStart.Line == FSelEnd.Line) {
      DropSelection();
    } else {
      FSelStart.Column = 0;  // the next line, from its start
      --FSelEnd.Line;
    }
  } else if (index < FSelEnd.Line) {
    --FSelEnd.Line;
  } else if (index == FSelEnd.Line) {
    --FSelEnd.Line;
    FSelEnd.Column = LineLength(FSelEnd.Line);
  }
}

void TCustomTextView::LinesCleared() {
  FHasSelection = false;
  FDragging = false;
  FSelStart = FSelEnd = FAnchor = FLastMouse = {};
  SelectionChanged(false);
}

void TCustomTextView::UpdateEnded() {
  // Lines may have narrowed during the batch, so the width is recounted and everything redrawn.
  RecalcMaxWidth();
  UpdateScrollRanges();
  viewport()->update();
}

// ---- selection ------------------------------------------------------------------------------

std::pair<int, int> TCustomTextView::SelectedRange(int index) const {
  // Inclusive 1-based columns become 0-based half-open indices: from {3,2} to {3,5} on a line of
  // 10 gives [1, 5). Column 0 counts as column 1, and inner lines are wholly selected.
  if (!FHasSelection || index < FSelStart.Line || index > FSelEnd.Line || index >= LineCount())
    return {0, 0};
  const int length = LineLength(index);
  const int from = index == FSelStart.Line ? std::max(FSelStart.Column, 1) - 1 : 0;
  const int to = index == FSelEnd.Line ? FSelEnd.Column : length;
  return {std::min(from, length), std::clamp(to, 0, length)};
}

void TCustomTextView::DropSelection() {
  if (!FHasSelection) return;
  FHasSelection = false;
  RepaintLines(FSelStart.Line, FSelEnd.Line);
  SelectionChanged(false);
}

void TCustomTextView::SelectText(int line, int column, int length) {
  FSelStart = FAnchor = {line, column};
  // The end column is inclusive: column 3 with length 5 ends at column 7, drawn as [2, 7).
  FSelEnd = {line, column + length - 1};
  FHasSelection = length > 0;
  viewport()->update();
}

// ---- painting and geometry events -----------------------------------------------------------

void TCustomTextView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QColor background = Color();
  // The viewport is marked opaque, so Qt does not clear it and this fill must cover everything.
  painter.fillRect(viewport()->rect(), background);
  const QColor selectionBackground = InvertColor(background);
  const int x0 = Fill() - horizontalScrollBar()->value();
  const int w = CharWidth();
  const int bottomLimit = viewport()->height() - Fill();
  for (int i = TopLine(), row = 0; i < LineCount(); ++i, ++row) {
    QFont lineFont = font();
    QColor color = FontColor();
    if (OnFont) OnFont(i, lineFont, color);
    const QRect rowRect = RowRect(row);
    // Stops at the first row that would cross the bottom margin, so a partial row is never drawn.
    if (rowRect.bottom() + 1 > bottomLimit) break;
    painter.save();
    painter.setClipRect(rowRect);
    painter.setFont(lineFont);
    const int baseline = rowRect.top() + QFontMetrics(lineFont).ascent();
    const QString text = LineText(i);
    painter.setPen(color);
    painter.drawText(x0, baseline, text);
    const auto [from, to] = SelectedRange(i);
    if (to > from) {
      // Every character is one column wide: the selected piece starts at its column.
      const QRect selected(x0 + w * from, rowRect.top(), w * (to - from), rowRect.height());
      // The text is drawn twice, the second time clipped to the selected columns over the inverted
      // background in the inverted colour, giving inverse video.
      painter.setClipRect(selected.intersected(rowRect));
      painter.fillRect(selected, selectionBackground);
      painter.setPen(InvertColor(color));
      painter.drawText(x0, baseline, text);
    }
    painter.restore();
  }
}

void TCustomTextView::resizeEvent(QResizeEvent* event) {
  TCustomLineView::resizeEvent(event);
  UpdateScrollRanges();
  Scrolled();
}

void TCustomTextView::scrollContentsBy(int dx, int dy) {
  if (FSilentScroll) return;
  Scrolled();
  const int rows = VisibleRows();
  // A one-line step moves the rows' pixels by one pitch; Qt repaints the exposed strip, and the
  // last row is redrawn too. A one-character step moves the area inside the margins. Any other
  // jump redraws all.
  if (dx == 0 && (dy == 1 || dy == -1) && rows > 0) {
    viewport()->scroll(0, dy * RowPitch(), TextArea());
    viewport()->update(RowRect(rows - 1));
  } else if (dy == 0 && std::abs(dx) == CharWidth()) {
    viewport()->scroll(
        dx, 0,
        QRect(Fill(), Fill(), viewport()->width() - 2 * Fill(), viewport()->height() - 2 * Fill()));
  } else {
    viewport()->update();
  }
}

// ---- mouse ----------------------------------------------------------------------------------

TCustomTextView::TTextPoint TCustomTextView::PointAt(const QPoint& position) const {
  TTextPoint point;
  point.Line = std::max(0, TopLine() + FloorDiv(position.y() - Fill(), RowPitch()));
  if (point.Line >= LineCount()) {
    if (LineCount() == 0) return {0, 0};
    point.Line = LineCount() - 1;
    point.Column = LineLength(point.Line);
    return point;
  }
  const int distance = horizontalScrollBar()->value() + position.x() - Fill();
  // The character under the pointer: width 8, margin 2, no scroll and x 19 give distance 17 and
  // column 3. At or left of the margin it is 0.
  point.Column = distance > 0 ? distance / CharWidth() + 1 : 0;
  return point;
}

void TCustomTextView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    TCustomLineView::mousePressEvent(event);
    return;
  }
  setFocus(Qt::MouseFocusReason);
  // All points start at the press, so nothing is selected until the mouse leaves it.
  FDragging = true;
  FScrolledWhileDragging = false;
  viewport()->setCursor(Qt::ArrowCursor);
  DropSelection();
  FAnchor = FSelStart = FSelEnd = FLastMouse = PointAt(event->position().toPoint());
}

void TCustomTextView::ScrollOneStepWhileDragging(const QPoint& position) {
  QScrollBar* vertical = verticalScrollBar();
  QScrollBar* horizontal = horizontalScrollBar();
  const int v = vertical->value(), h = horizontal->value();
  const int w = CharWidth();
  const int row = FloorDiv(position.y() - Fill(), RowPitch());
  const int leftColumn = h / w;
  const int column = (h + position.x() - Fill()) / w;
  FSilentScroll = true;  // one full repaint below covers the step
  // One step per call, tested above, left, below, right in that order.
  if (row < 0)
    vertical->setValue(v - 1);
  else if (column < leftColumn)
    horizontal->setValue(h - w);
  else if (row >= VisibleRows())
    vertical->setValue(v + 1);
  else if (column >= leftColumn + VisibleColumns())
    horizontal->setValue(h + w);
  FSilentScroll = false;
  // At an edge nothing moved. Otherwise the flag makes the next in-view move redraw the whole
  // viewport once.
  if (vertical->value() == v && horizontal->value() == h) return;
  Scrolled();
  FScrolledWhileDragging = true;
  viewport()->update();
}

void TCustomTextView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint position = event->position().toPoint();
  const TTextPoint point = PointAt(position);
  if (!FDragging) {
    // Without a drag only the cursor changes: an arrow over selected characters, taken inclusive,
    // and an I-beam elsewhere.
    const bool overSelection =
        FHasSelection && ((point.Line > FSelStart.Line && point.Line < FSelEnd.Line) ||
                          (point.Line == FSelStart.Line && point.Column >= FSelStart.Column &&
                           (point.Line < FSelEnd.Line || point.Column <= FSelEnd.Column)) ||
                          (point.Line == FSelEnd.Line && point.Line > FSelStart.Line &&
                           point.Column <= FSelEnd.Column));
    viewport()->setCursor(overSelection ? Qt::ArrowCursor : Qt::IBeamCursor);
    return;
  }
  // The anchor stays at the press point and the current point falls on either side, so start never
  // lies after end; back on the anchor nothing is selected.
  if (point < FAnchor || point == FAnchor) {
    FSelStart = point;
    FSelEnd = FAnchor;
  } else {
    FSelStart = FAnchor;
    FSelEnd = point;
  }
  FHasSelection = FSelStart < FSelEnd;
  const int row = FloorDiv(position.y() - Fill(), RowPitch());
  const int h = horizontalScrollBar()->value();
  const int column = (h + position.x() - Fill()) / CharWidth();
  const bool outside = row < 0 || row >= VisibleRows() || column < h / CharWidth() ||
                       column >= h / CharWidth() + VisibleColumns();
  if (outside) {
    ScrollOneStepWhileDragging(position);
  } else if (FScrolledWhileDragging) {
    FScrolledWhileDragging = false;
    viewport()->update();
  } else {
    // Only lines between the previous and current mouse line can have changed selection since the
    // last move.
    RepaintLines(std::min(FLastMouse.Line, point.Line), std::max(FLastMouse.Line, point.Line));
  }
  FLastMouse = point;
  SelectionChanged(FHasSelection);
}

void TCustomTextView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !FDragging) {
    TCustomLineView::mouseReleaseEvent(event);
    return;
  }
  FDragging = false;
  SelectionChanged(FHasSelection);
}

void TCustomTextView::wheelEvent(QWheelEvent* event) {
  event->accept();
  // Always accepted so a parent does not scroll. Nothing happens when all lines fit or the view is
  // already at the edge the wheel points to.
  if (LineCount() <= VisibleRows()) return;
  const int delta = event->angleDelta().y();
  const bool down = delta <= 0;
  if (down ? LastLineInView() : TopLine() == 0) return;
  // One notch of 120 at three lines per notch makes three single steps. Smaller high-resolution
  // deltas still make one, and a zero delta counts as downward.
  const int steps = std::max(1, std::abs(delta) / 120 * QApplication::wheelScrollLines());
  QScrollBar* vertical = verticalScrollBar();
  for (int i = 0; i < steps; ++i)
    vertical->triggerAction(down ? QAbstractSlider::SliderSingleStepAdd
                                 : QAbstractSlider::SliderSingleStepSub);
}

// ---- keys -----------------------------------------------------------------------------------

bool TCustomTextView::focusNextPrevChild(bool) { return false; }  // the view wants all keys

void TCustomTextView::keyPressEvent(QKeyEvent* event) {
  const bool handled = ScrollLineViewByKey(*event, *verticalScrollBar(), *horizontalScrollBar(),
                                           TopLine() <= 0, LastLineInView()) ||
                       OtherKey(*event);
  // The scroll area's own key handling would scroll too; other keys go to the widget's (and on
  // to its parent).
  if (handled)
    event->accept();
  else
    QWidget::keyPressEvent(event);
}

bool TCustomTextView::OtherKey(QKeyEvent&) { return false; }

int TCustomTextView::MeasureCharWidth() const {
  // The width of 'W' stands for every character, as the font is taken as fixed-pitch.
  return fontMetrics().horizontalAdvance(QChar('W'));
}
