#include "common/ssLineView.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QScrollBar>
#include <algorithm>

void TCustomLineView::SetFill(int fill) {
  FFill = std::max(0, fill);
  UpdateScrollRanges();
  viewport()->update();
}

QColor TCustomLineView::Color() const { return palette().color(QPalette::Base); }

void TCustomLineView::SetColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::Base, color);
  setPalette(p);
  viewport()->update();
}

QColor TCustomLineView::FontColor() const { return palette().color(QPalette::Text); }

void TCustomLineView::SetFontColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::Text, color);
  setPalette(p);
  viewport()->update();
}

int TCustomLineView::LineHeight() const {
  if (FLineHeight < 0) FLineHeight = std::max(1, fontMetrics().height());
  return FLineHeight;
}

int TCustomLineView::CharWidth() const {
  if (FCharWidth < 0) FCharWidth = std::max(1, MeasureCharWidth());
  return FCharWidth;
}

int TCustomLineView::VisibleRows() const {
  return std::max(0, (viewport()->height() - 2 * FFill + 1) / RowPitch());
}

int TCustomLineView::VisibleColumns() const { return viewport()->width() / CharWidth(); }

int TCustomLineView::TopLine() const {
  return LineCount() > VisibleRows() ? verticalScrollBar()->value() : 0;
}

bool TCustomLineView::LastLineInView() const { return TopLine() + VisibleRows() >= LineCount(); }

QRect TCustomLineView::RowRect(int row) const {
  return QRect(FFill, FFill + row * RowPitch(), viewport()->width() - 2 * FFill, LineHeight());
}

void TCustomLineView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    FLineHeight = FCharWidth = -1;
    RecalcMaxWidth();
    UpdateScrollRanges();
    viewport()->update();
  }
}

bool ScrollLineViewByKey(const QKeyEvent& event, QScrollBar& vertical, QScrollBar& horizontal,
                         bool atTop, bool lastLineInView) {
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  const bool control = modifiers & Qt::ControlModifier;
  const bool plain = modifiers == Qt::NoModifier;
  const auto act = [](QScrollBar& bar, QAbstractSlider::SliderAction action) {
    bar.triggerAction(action);
    return true;
  };
  switch (event.key()) {
    case Qt::Key_Up: return plain && !atTop && act(vertical, QAbstractSlider::SliderSingleStepSub);
    case Qt::Key_PageUp:
      return plain && !atTop && act(vertical, QAbstractSlider::SliderPageStepSub);
    case Qt::Key_Down:
      return plain && !lastLineInView && act(vertical, QAbstractSlider::SliderSingleStepAdd);
    case Qt::Key_PageDown:
      return plain && !lastLineInView && act(vertical, QAbstractSlider::SliderPageStepAdd);
    case Qt::Key_Left:
      return act(horizontal, control ? QAbstractSlider::SliderPageStepSub
                                     : QAbstractSlider::SliderSingleStepSub);
    case Qt::Key_Right:
      return act(horizontal, control ? QAbstractSlider::SliderPageStepAdd
                                     : QAbstractSlider::SliderSingleStepAdd);
    case Qt::Key_Home:
      if (!control) return act(horizontal, QAbstractSlider::SliderToMinimum);
      return !atTop && act(vertical, QAbstractSlider::SliderToMinimum);
    case Qt::Key_End:
      if (!control) return act(horizontal, QAbstractSlider::SliderToMaximum);
      return !lastLineInView && act(vertical, QAbstractSlider::SliderToMaximum);
    default: return false;
  }
}
