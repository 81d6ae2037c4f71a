#include "common/ssLineViewKeys.h"

#include <QKeyEvent>
#include <QScrollBar>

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
    case Qt::Key_Up:
      return plain && !atTop && act(vertical, QAbstractSlider::SliderSingleStepSub);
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
    default:
      return false;
  }
}
