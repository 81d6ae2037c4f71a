#include "common/TxtViewW.h"

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "common/ssLineView.h"
#include "common/ssDlgExtW.h"
#include "common/ssGraphics.h"

namespace {

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int Length(const std::u16string& s) { return static_cast<int>(s.size()); }

}  // namespace

// ---- TViewStringsW --------------------------------------------------------------------------

int TViewStringsW::AddObject(const std::u16string& s, void* object) {
  FItems.push_back({s, object});
  FView.LineChanged(Count() - 1);
  return Count() - 1;
}

void TViewStringsW::Put(int index, const std::u16string& s) {
  FItems.at(index).Text = s;
  FView.LineChanged(index);
}

void TViewStringsW::Clear() {
  BeginUpdate();
  FItems.clear();
  FView.LinesCleared();
  EndUpdate();
}

void TViewStringsW::Assign(const std::vector<std::u16string>& lines) {
  BeginUpdate();
  Clear();
  for (const std::u16string& line : lines) Add(line);
  EndUpdate();
}

void TViewStringsW::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0) FView.UpdateEnded();
}

// ---- TCustomTxtViewW ------------------------------------------------------------------------

TCustomTxtViewW::TCustomTxtViewW(QWidget* parent)
    : TCustomLineView(parent), FLines(std::make_unique<TViewStringsW>(*this)) {
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);  // paintEvent fills it; lets scrolls blit
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setMouseTracking(true);
  SetColor(Qt::white);
  SetFontColor(Qt::black);
  resize(100, 75);
  UpdateScrollRanges();
}

TCustomTxtViewW::~TCustomTxtViewW() = default;












int TCustomTxtViewW::LineWidth(int index) const { return Length(FLines->Get(index)) * CharWidth(); }

void TCustomTxtViewW::RecalcMaxWidth() {
  FMaxWidth = 0;
  for (int i = 0; i < FLines->Count(); ++i) FMaxWidth = std::max(FMaxWidth, LineWidth(i));
}

void TCustomTxtViewW::UpdateScrollRanges() {
  QScrollBar* vertical = verticalScrollBar();
  vertical->setSingleStep(1);
  vertical->setPageStep(std::max(1, VisibleRows()));
  vertical->setRange(0, std::max(0, FLines->Count() - VisibleRows()));
  QScrollBar* horizontal = horizontalScrollBar();
  horizontal->setSingleStep(CharWidth());
  horizontal->setPageStep(std::max(1, viewport()->width()));
  horizontal->setRange(0, std::max(0, FMaxWidth + 2 * Fill() - viewport()->width()));
}


void TCustomTxtViewW::RepaintLines(int first, int last) {
  const int top = TopLine();
  const int from = std::max(first, top) - top;
  const int to = std::min(last, top + VisibleRows() - 1) - top;
  for (int row = from; row <= to; ++row) viewport()->update(RowRect(row));
}

void TCustomTxtViewW::NotifyScroll() {
  if (OnScroll) OnScroll(*this);
}

// ---- line list notifications ----------------------------------------------------------------

void TCustomTxtViewW::LineChanged(int index) {
  FMaxWidth = std::max(FMaxWidth, LineWidth(index));
  UpdateScrollRanges();
  RepaintLines(index, index);
}

void TCustomTxtViewW::LinesCleared() {
  FHasSelection = false;
  FDragging = false;
  FSelStart = FSelEnd = FAnchor = FLastMouse = {};
  if (OnChngSel) OnChngSel(*this, false);
}

void TCustomTxtViewW::UpdateEnded() {
  RecalcMaxWidth();
  UpdateScrollRanges();
  viewport()->update();
}

// ---- selection ------------------------------------------------------------------------------

std::pair<int, int> TCustomTxtViewW::SelectedRange(int index) const {
  if (!FHasSelection || index < FSelStart.Line || index > FSelEnd.Line ||
      index >= FLines->Count())
    return {0, 0};
  const int length = Length(FLines->Get(index));
  const int from = index == FSelStart.Line ? std::max(FSelStart.Column, 1) - 1 : 0;
  const int to = index == FSelEnd.Line ? FSelEnd.Column : length;
  return {std::min(from, length), std::clamp(to, 0, length)};
}

std::u16string TCustomTxtViewW::GetSelectedText() const {
  std::u16string text;
  if (!FHasSelection) return text;
  for (int i = std::max(FSelStart.Line, 0); i <= FSelEnd.Line && i < FLines->Count(); ++i) {
    const auto [from, to] = SelectedRange(i);
    if (to > from) text += FLines->Get(i).substr(from, to - from);
    text += u"\r\n";
  }
  return text;
}

void TCustomTxtViewW::DropSelection() {
  if (!FHasSelection) return;
  FHasSelection = false;
  RepaintLines(FSelStart.Line, FSelEnd.Line);
  if (OnChngSel) OnChngSel(*this, false);
}

void TCustomTxtViewW::CopyToClipboard() { FClipboard.SetTextW(GetSelectedText()); }

void TCustomTxtViewW::SelectText(int line, int column, int length) {
  FSelStart = FAnchor = {line, column};
  FSelEnd = {line, column + length - 1};
  FHasSelection = true;
  viewport()->update();
}

bool TCustomTxtViewW::FindText(const std::u16string& text, int& line, bool caseSensitive,
                               int& column) {
  // Compared as wide text: a round trip through the 8-bit code page would make every
  // character it lacks match every other such character.
  const Qt::CaseSensitivity sensitivity = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  const QString wanted = QString::fromStdU16String(text);
  for (int i = std::max(line, 0); !wanted.isEmpty() && i < FLines->Count(); ++i) {
    const int from = i == line && column >= 2 ? column - 1 : 0;
    const qsizetype p = QString::fromStdU16String(FLines->Get(i)).indexOf(wanted, from, sensitivity);
    if (p < 0) continue;
    const int c = static_cast<int>(p) + 1;
    SelectText(i, c, static_cast<int>(wanted.size()));
    line = i;
    // The match's screenful of lines, and the screen-wide band of columns that holds it.
    const int rows = VisibleRows();
    if (rows > 0) verticalScrollBar()->setValue(line / rows * rows);
    const int columns = VisibleColumns();
    if (columns > 0) horizontalScrollBar()->setValue(c / columns * columns * CharWidth());
    column = c + static_cast<int>(wanted.size());
    return true;
  }
  line = FLines->Count();
  return false;
}

// ---- painting and geometry events -----------------------------------------------------------

void TCustomTxtViewW::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QColor background = Color();
  painter.fillRect(viewport()->rect(), background);
  const QColor selectionBackground = InvertColor(background);
  const int x0 = Fill() - horizontalScrollBar()->value();
  const int w = CharWidth();
  const int bottomLimit = viewport()->height() - Fill();
  for (int i = TopLine(), row = 0; i < FLines->Count(); ++i, ++row) {
    QFont lineFont = font();
    QColor color = FontColor();
    if (OnFont) OnFont(i, lineFont, color);
    const QRect rowRect = RowRect(row);
    if (rowRect.bottom() + 1 > bottomLimit) break;
    painter.save();
    painter.setClipRect(rowRect);
    painter.setFont(lineFont);
    const int baseline = rowRect.top() + QFontMetrics(lineFont).ascent();
    const QString text = QString::fromStdU16String(FLines->Get(i));
    painter.setPen(color);
    painter.drawText(x0, baseline, text);
    const auto [from, to] = SelectedRange(i);
    if (to > from) {
      // Every character is one column wide: the selected piece starts at its column.
      const QRect selected(x0 + w * from, rowRect.top(), w * (to - from), rowRect.height());
      painter.setClipRect(selected.intersected(rowRect));
      painter.fillRect(selected, selectionBackground);
      painter.setPen(InvertColor(color));
      painter.drawText(x0, baseline, text);
    }
    painter.restore();
  }
}

void TCustomTxtViewW::resizeEvent(QResizeEvent* event) {
  TCustomLineView::resizeEvent(event);
  UpdateScrollRanges();
  NotifyScroll();
}


void TCustomTxtViewW::scrollContentsBy(int dx, int dy) {
  if (FSilentScroll) return;
  NotifyScroll();
  const int rows = VisibleRows();
  const int width = viewport()->width() - 2 * Fill();
  if (dx == 0 && (dy == 1 || dy == -1) && rows > 0) {
    viewport()->scroll(0, dy * RowPitch(),
                       QRect(Fill(), Fill(), width, (rows - 1) * RowPitch() + LineHeight()));
    viewport()->update(RowRect(rows - 1));
  } else if (dy == 0 && std::abs(dx) == CharWidth()) {
    viewport()->scroll(dx, 0, QRect(Fill(), Fill(), width, viewport()->height() - 2 * Fill()));
  } else {
    viewport()->update();
  }
}

// ---- mouse ----------------------------------------------------------------------------------

TCustomTxtViewW::TTextPoint TCustomTxtViewW::PointAt(const QPoint& position) const {
  TTextPoint point;
  point.Line = std::max(0, TopLine() + FloorDiv(position.y() - Fill(), RowPitch()));
  if (point.Line >= FLines->Count()) {
    if (FLines->Count() == 0) return {0, 0};
    point.Line = FLines->Count() - 1;
    point.Column = Length(FLines->Get(point.Line));
    return point;
  }
  const int distance = horizontalScrollBar()->value() + position.x() - Fill();
  point.Column = distance > 0 ? distance / CharWidth() + 1 : 0;
  return point;
}

void TCustomTxtViewW::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    TCustomLineView::mousePressEvent(event);
    return;
  }
  setFocus(Qt::MouseFocusReason);
  FDragging = true;
  FScrolledWhileDragging = false;
  viewport()->setCursor(Qt::ArrowCursor);
  DropSelection();
  FAnchor = FSelStart = FSelEnd = FLastMouse = PointAt(event->position().toPoint());
}

void TCustomTxtViewW::ScrollOneStepWhileDragging(const QPoint& position) {
  QScrollBar* vertical = verticalScrollBar();
  QScrollBar* horizontal = horizontalScrollBar();
  const int v = vertical->value(), h = horizontal->value();
  const int w = CharWidth();
  const int row = FloorDiv(position.y() - Fill(), RowPitch());
  const int leftColumn = h / w;
  const int column = (h + position.x() - Fill()) / w;
  FSilentScroll = true;  // one full repaint below covers the step
  if (row < 0) vertical->setValue(v - 1);
  else if (column < leftColumn) horizontal->setValue(h - w);
  else if (row >= VisibleRows()) vertical->setValue(v + 1);
  else if (column >= leftColumn + VisibleColumns()) horizontal->setValue(h + w);
  FSilentScroll = false;
  if (vertical->value() == v && horizontal->value() == h) return;
  NotifyScroll();
  FScrolledWhileDragging = true;
  viewport()->update();
}

void TCustomTxtViewW::mouseMoveEvent(QMouseEvent* event) {
  const QPoint position = event->position().toPoint();
  const TTextPoint point = PointAt(position);
  if (!FDragging) {
    const bool overSelection =
        FHasSelection && ((point.Line > FSelStart.Line && point.Line < FSelEnd.Line) ||
                          (point.Line == FSelStart.Line && point.Column >= FSelStart.Column &&
                           (point.Line < FSelEnd.Line || point.Column <= FSelEnd.Column)) ||
                          (point.Line == FSelEnd.Line && point.Line > FSelStart.Line &&
                           point.Column <= FSelEnd.Column));
    viewport()->setCursor(overSelection ? Qt::ArrowCursor : Qt::IBeamCursor);
    return;
  }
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
    RepaintLines(std::min(FLastMouse.Line, point.Line), std::max(FLastMouse.Line, point.Line));
  }
  FLastMouse = point;
  if (OnChngSel) OnChngSel(*this, FHasSelection);
}

void TCustomTxtViewW::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !FDragging) {
    TCustomLineView::mouseReleaseEvent(event);
    return;
  }
  FDragging = false;
  if (OnChngSel) OnChngSel(*this, FHasSelection);
}

void TCustomTxtViewW::wheelEvent(QWheelEvent* event) {
  event->accept();
  if (FLines->Count() <= VisibleRows()) return;
  const int delta = event->angleDelta().y();
  const bool down = delta <= 0;
  if (down ? LastLineInView() : TopLine() == 0) return;
  const int steps = std::max(1, std::abs(delta) / 120 * QApplication::wheelScrollLines());
  QScrollBar* vertical = verticalScrollBar();
  for (int i = 0; i < steps; ++i)
    vertical->triggerAction(down ? QAbstractSlider::SliderSingleStepAdd
                                 : QAbstractSlider::SliderSingleStepSub);
}

// ---- keys -----------------------------------------------------------------------------------

bool TCustomTxtViewW::focusNextPrevChild(bool) { return false; }  // the view wants all keys

void TCustomTxtViewW::keyPressEvent(QKeyEvent* event) {
  bool handled = ScrollLineViewByKey(*event, *verticalScrollBar(), *horizontalScrollBar(),
                                     TopLine() <= 0, LastLineInView());
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (!handled && event->key() == Qt::Key_F12 &&
      modifiers == (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) {
    const QString metrics = QString("%1/%2").arg(CharWidth()).arg(LineHeight());
    MessageDlgW(metrics.toStdU16String(), mtInformation, MsgDlgBtn(mbOK), mbOK);
    handled = true;
  }
  // The scroll area's own key handling would scroll too; other keys go to the widget's.
  if (handled) event->accept();
  else QWidget::keyPressEvent(event);
}

int TCustomTxtViewW::LineCount() const { return FLines->Count(); }

int TCustomTxtViewW::MeasureCharWidth() const { return fontMetrics().horizontalAdvance(QChar('W')); }
