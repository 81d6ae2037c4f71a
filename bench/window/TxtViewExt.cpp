#include "bench/window/TxtViewExt.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "common/ssLineView.h"
#include "platform/win32/CodePage.h"

namespace {

constexpr int kDefaultCapacity = 10000;

QString LineText(const TLogStringList& lines, int index) {
  return QString::fromUtf8(lines.Get(index));
}

QColor Complement(const QColor& c) {
  return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue());
}

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// ---- TViewStringsExt ------------------------------------------------------------------------

TViewStringsExt::TViewStringsExt(TCustomLogView& view, int capacity)
    : TLogStringList(capacity), FView(view) {}

int TViewStringsExt::AddObject(std::string_view s, void* object) {
  const bool wasFull = FWasFull;
  const int index = TLogStringList::AddObject(s, object);
  FWasFull = Count() == Capacity();
  if (!FUpdating) FView.LineAdded(index, wasFull);
  return index;
}

void TViewStringsExt::Put(int index, std::string_view s) {
  TLogStringList::Put(index, s);
  if (!FUpdating) FView.LinePut(index);
}

void TViewStringsExt::Delete(int index) {
  const int countBefore = Count();
  TLogStringList::Delete(index);
  FWasFull = false;
  FView.LineDeleted(index, countBefore);
}

void TViewStringsExt::Clear() {
  BeginUpdate();
  TLogStringList::Clear();
  FWasFull = false;
  FView.LinesCleared();
  EndUpdate();
}

void TViewStringsExt::SetCapacity(int capacity) {
  BeginUpdate();
  TLogStringList::SetCapacity(capacity);
  FWasFull = Count() == Capacity();
  EndUpdate();
}

void TViewStringsExt::NotifyBeginUpdate() {
  FUpdating = true;
  TLogStringList::NotifyBeginUpdate();
}

void TViewStringsExt::NotifyEndUpdate() {
  FUpdating = false;
  FView.UpdateEnded();
  TLogStringList::NotifyEndUpdate();
}

// ---- TCustomLogView::TClipboardExt ----------------------------------------------------------

void TCustomLogView::TClipboardExt::SetText(const std::string& text) {
  if (text.empty()) return;
  const TOpening opening(*this);
  QMimeData& data = EmptiedData();
  data.setText(QString::fromUtf8(text));
  data.setData(kAnsiTextFormat, QByteArray::fromStdString(Utf8ToAnsi(text)));
}

// ---- TCustomLogView -------------------------------------------------------------------------

TCustomLogView::TCustomLogView(QWidget* parent)
    : TCustomLineView(parent), FLines(std::make_unique<TViewStringsExt>(*this, kDefaultCapacity)) {
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);  // paintEvent fills it; lets scrolls blit
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setMouseTracking(true);
  SetColor(Qt::white);
  SetFontColor(Qt::black);
  resize(100, 75);
  UpdateScrollRanges();
}

TCustomLogView::~TCustomLogView() = default;

void TCustomLogView::SetLines(const std::vector<std::string>& lines) {
  FLines->BeginUpdate();
  FLines->Clear();
  for (const std::string& line : lines) FLines->Add(line);
  FLines->EndUpdate();
}

int TCustomLogView::TextWidth(int index) const {
  return fontMetrics().horizontalAdvance(LineText(*FLines, index));
}

void TCustomLogView::RecalcMaxWidth() {
  FMaxWidth = 0;
  for (int i = 0; i < FLines->Count(); ++i) FMaxWidth = std::max(FMaxWidth, TextWidth(i));
}

void TCustomLogView::UpdateScrollRanges() {
  QScrollBar* vertical = verticalScrollBar();
  vertical->setSingleStep(1);
  vertical->setPageStep(std::max(1, VisibleRows()));
  vertical->setRange(0, std::max(0, FLines->Count() - VisibleRows()));
  QScrollBar* horizontal = horizontalScrollBar();
  horizontal->setSingleStep(CharWidth());
  horizontal->setPageStep(std::max(1, viewport()->width()));
  horizontal->setRange(0, std::max(0, FMaxWidth + 2 * Fill() - viewport()->width()));
}

QRect TCustomLogView::TextArea() const {
  const int rows = std::max(1, VisibleRows());
  return QRect(Fill(), Fill(), viewport()->width() - 2 * Fill(),
               (rows - 1) * RowPitch() + LineHeight());
}

void TCustomLogView::RepaintLines(int first, int last) {
  const int top = TopLine();
  const int from = std::max(first, top) - top;
  const int to = std::min(last, top + VisibleRows() - 1) - top;
  for (int row = from; row <= to; ++row) viewport()->update(RowRect(row));
}

void TCustomLogView::MoveTopSilently(int top) {
  FSilentScroll = true;
  verticalScrollBar()->setValue(top);
  FSilentScroll = false;
}

void TCustomLogView::NotifyScroll() {
  if (OnScroll) OnScroll(*this);
}

// ---- line list notifications ----------------------------------------------------------------

void TCustomLogView::LineAdded(int index, bool wasFull) {
  FMaxWidth = std::max(FMaxWidth, TextWidth(index));
  // With a full ring only the width can change the ranges; the line count stays.
  const int top = TopLine();
  UpdateScrollRanges();
  const int rows = VisibleRows();
  const int count = FLines->Count();
  if (wasFull && FKeepPos && top > 0) {
    // The oldest line went: one line up keeps the same text in view.
    MoveTopSilently(top - 1);
    return;
  }
  if (wasFull && (FKeepPos || top + rows == count)) {
    // Everything in view moved up by one line: scroll the pixels, draw the new bottom row.
    viewport()->scroll(0, -RowPitch(), TextArea());
    viewport()->update(RowRect(rows - 1));
    return;
  }
  RepaintLines(index, index);
}

void TCustomLogView::LinePut(int index) {
  FMaxWidth = std::max(FMaxWidth, TextWidth(index));
  UpdateScrollRanges();
  RepaintLines(index, index);
}

void TCustomLogView::LineDeleted(int index, int countBefore) {
  if (FHasSelection) {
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
      FSelEnd.Column = static_cast<int>(LineText(*FLines, FSelEnd.Line).size());
    }
  }
  if (FLines->Updating()) return;
  const int top = TopLine();
  const bool atBottom = top + VisibleRows() >= countBefore;
  RecalcMaxWidth();
  UpdateScrollRanges();
  if (index < top) {
    if (!atBottom) MoveTopSilently(top - 1);
  } else if (index < top + VisibleRows()) {
    if (atBottom) {
      viewport()->update();
    } else {
      const QRect from = RowRect(index - top);
      viewport()->update(
          QRect(0, from.top(), viewport()->width(), viewport()->height() - from.top()));
    }
  }
}

void TCustomLogView::LinesCleared() {
  FHasSelection = false;
  FDragging = false;
  FSelStart = FSelEnd = FAnchor = {};
  if (OnChngSel) OnChngSel(*this, false);
}

void TCustomLogView::UpdateEnded() {
  RecalcMaxWidth();
  UpdateScrollRanges();
  viewport()->update();
}

// ---- selection ------------------------------------------------------------------------------

std::pair<int, int> TCustomLogView::SelectedRange(int index) const {
  if (!FHasSelection || index < FSelStart.Line || index > FSelEnd.Line) return {0, 0};
  const int length = static_cast<int>(LineText(*FLines, index).size());
  const int from = index == FSelStart.Line ? std::max(FSelStart.Column, 1) - 1 : 0;
  const int to = index == FSelEnd.Line ? FSelEnd.Column : length;
  return {std::min(from, length), std::clamp(to, 0, length)};
}

std::string TCustomLogView::GetSelectedText() const {
  if (!FHasSelection || FSelStart.Line < 0 || FSelStart.Line >= FLines->Count()) return {};
  if (FSelStart.Line == FSelEnd.Line) {
    const auto [from, to] = SelectedRange(FSelStart.Line);
    return LineText(*FLines, FSelStart.Line).mid(from, std::max(0, to - from)).toStdString();
  }
  std::string text;
  for (int i = FSelStart.Line; i <= FSelEnd.Line && i < FLines->Count(); ++i) {
    const auto [from, to] = SelectedRange(i);
    text += LineText(*FLines, i).mid(from, std::max(0, to - from)).toStdString();
    text += "\r\n";
  }
  return text;
}

void TCustomLogView::DropSelection() {
  if (!FHasSelection) return;
  FHasSelection = false;
  RepaintLines(FSelStart.Line, FSelEnd.Line);
  if (OnChngSel) OnChngSel(*this, false);
}

void TCustomLogView::CopySelection() {
  if (FHasSelection) FClipboard.SetText(GetSelectedText());
}

void TCustomLogView::SelectText(int line, int column, int length, bool scrollIntoView) {
  FSelStart = FAnchor = {line, column};
  FSelEnd = {line, column + length - 1};
  FHasSelection = length > 0;
  if (scrollIntoView) {
    const int rows = VisibleRows();
    const int top = TopLine();
    const int newTop = line < top || line >= top + rows ? std::max(0, line - rows / 4) : top;
    const int leftColumn = horizontalScrollBar()->value() / CharWidth();
    const int columns = VisibleColumns();
    const bool inView = column >= leftColumn + 1 && column + length - 1 <= leftColumn + columns;
    const int newLeft = inView ? leftColumn : std::max(0, column - columns / 4);
    verticalScrollBar()->setValue(newTop);
    horizontalScrollBar()->setValue(newLeft * CharWidth());
  }
  viewport()->update();
}

bool TCustomLogView::FindText(std::string_view text, int& line, int& column, bool caseSensitive) {
  const Qt::CaseSensitivity sensitivity = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  const QString wanted = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (!wanted.isEmpty()) {
    for (int i = std::max(line, 0); i < FLines->Count(); ++i) {
      const int from = i == line && column >= 2 ? column - 1 : 0;
      const qsizetype p = LineText(*FLines, i).indexOf(wanted, from, sensitivity);
      if (p < 0) continue;
      SelectText(i, static_cast<int>(p) + 1, static_cast<int>(wanted.size()), true);
      line = i;
      column = static_cast<int>(p + wanted.size()) + 1;
      return true;
    }
  }
  line = FLines->Count();
  return false;
}

void TCustomLogView::ScrollToEnd() {
  verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
}

// ---- painting and geometry events -----------------------------------------------------------

void TCustomLogView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QColor background = Color();
  painter.fillRect(viewport()->rect(), background);
  const QColor selectionBackground = Complement(background);
  const int x = Fill() - horizontalScrollBar()->value();
  const int bottomLimit = viewport()->height() - Fill();
  for (int i = TopLine(), row = 0; i < FLines->Count(); ++i, ++row) {
    TCanvasFont canvas{font(), FontColor()};
    if (OnFont) OnFont(i, canvas);
    const QRect rowRect = RowRect(row);
    if (rowRect.bottom() + 1 > bottomLimit) break;
    painter.save();
    painter.setClipRect(rowRect);
    painter.setFont(canvas.Font);
    const QFontMetrics metrics(canvas.Font);
    const QString text = LineText(*FLines, i);
    const int baseline = rowRect.top() - 1 + metrics.ascent();
    painter.setPen(canvas.Color);
    painter.drawText(x, baseline, text);
    const auto [from, to] = SelectedRange(i);
    if (to > from) {
      const int left = x + metrics.horizontalAdvance(text.left(from));
      const QString piece = text.mid(from, to - from);
      painter.fillRect(
          QRect(left, rowRect.top(), metrics.horizontalAdvance(piece), rowRect.height()),
          selectionBackground);
      painter.setPen(Complement(canvas.Color));
      painter.drawText(left, baseline, piece);
    }
    painter.restore();
  }
}

void TCustomLogView::resizeEvent(QResizeEvent* event) {
  TCustomLineView::resizeEvent(event);
  UpdateScrollRanges();
  NotifyScroll();
}

void TCustomLogView::scrollContentsBy(int dx, int dy) {
  if (FSilentScroll) return;
  NotifyScroll();
  if (dx == 0 && (dy == 1 || dy == -1)) {
    viewport()->scroll(0, dy * RowPitch(), TextArea());
  } else if (dy == 0 && (dx == CharWidth() || dx == -CharWidth())) {
    viewport()->scroll(dx, 0, TextArea());
  } else {
    viewport()->update();
  }
}

// ---- mouse ----------------------------------------------------------------------------------

TCustomLogView::TTextPoint TCustomLogView::PointAt(const QPoint& position,
                                                   bool clampBelowLast) const {
  TTextPoint point;
  point.Line = std::max(0, TopLine() + FloorDiv(position.y() - Fill(), RowPitch()));
  const int distance = horizontalScrollBar()->value() + position.x() - Fill();
  point.Column = distance > 0 ? distance / CharWidth() + 1 : 0;
  if (clampBelowLast && point.Line >= FLines->Count()) {
    if (FLines->Count() == 0) return {0, 0};
    point.Line = FLines->Count() - 1;
    point.Column = static_cast<int>(LineText(*FLines, point.Line).size());
  }
  return point;
}

void TCustomLogView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    TCustomLineView::mousePressEvent(event);
    return;
  }
  setFocus(Qt::MouseFocusReason);
  FDragging = true;
  viewport()->setCursor(Qt::ArrowCursor);
  DropSelection();
  FAnchor = FSelStart = FSelEnd = FLastMouse = PointAt(event->position().toPoint(), true);
}

void TCustomLogView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint position = event->position().toPoint();
  if (!FDragging) {
    const TTextPoint point = PointAt(position, false);
    const auto [from, to] =
        point.Line < FLines->Count() ? SelectedRange(point.Line) : std::pair{0, 0};
    const bool overSelection = point.Column - 1 >= from && point.Column - 1 < to;
    viewport()->setCursor(overSelection ? Qt::ArrowCursor : Qt::IBeamCursor);
    return;
  }
  const TTextPoint point = PointAt(position, false);
  if (point < FAnchor || (point.Line == FAnchor.Line && point.Column <= FAnchor.Column)) {
    FSelStart = point;
    FSelEnd = FAnchor;
  } else {
    FSelStart = FAnchor;
    FSelEnd = point;
  }
  FHasSelection = FSelStart.Line < FSelEnd.Line ||
                  (FSelStart.Line == FSelEnd.Line && FSelStart.Column < FSelEnd.Column);
  const int rows = VisibleRows();
  const QRect text = TextArea();
  QScrollBar* vertical = verticalScrollBar();
  QScrollBar* horizontal = horizontalScrollBar();
  const int v = vertical->value(), h = horizontal->value();
  FSilentScroll = true;  // one full repaint below covers the step
  if (position.y() < Fill())
    vertical->setValue(v - 1);
  else if (position.y() >= Fill() + rows * RowPitch())
    vertical->setValue(v + 1);
  if (position.x() < text.left())
    horizontal->setValue((h / CharWidth() - 1) * CharWidth());
  else if (position.x() > text.right())
    horizontal->setValue((h / CharWidth() + 1) * CharWidth());
  FSilentScroll = false;
  if (vertical->value() != v || horizontal->value() != h) {
    NotifyScroll();
    viewport()->update();
  } else {
    RepaintLines(std::min(FLastMouse.Line, point.Line), std::max(FLastMouse.Line, point.Line));
  }
  FLastMouse = point;
}

void TCustomLogView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !FDragging) {
    TCustomLineView::mouseReleaseEvent(event);
    return;
  }
  FDragging = false;
  if (OnChngSel) OnChngSel(*this, FHasSelection);
}

void TCustomLogView::wheelEvent(QWheelEvent* event) {
  QScrollBar* vertical = verticalScrollBar();
  if (event->angleDelta().y() <= 0) {
    if (!LastLineInView()) vertical->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  } else if (TopLine() > 0) {
    vertical->triggerAction(QAbstractSlider::SliderSingleStepSub);
  }
  event->accept();
}

// ---- keys -----------------------------------------------------------------------------------

void TCustomLogView::keyPressEvent(QKeyEvent* event) {
  const bool handled = ScrollLineViewByKey(*event, *verticalScrollBar(), *horizontalScrollBar(),
                                           TopLine() <= 0, LastLineInView());
  // The scroll area's own key handling would scroll too; other keys go to the widget's.
  if (handled)
    event->accept();
  else
    QWidget::keyPressEvent(event);
}

int TCustomLogView::LineCount() const { return FLines->Count(); }

int TCustomLogView::MeasureCharWidth() const { return fontMetrics().averageCharWidth(); }
