// What the edits with a button inside their right edge share: the button's place and the key
// that clicks it.
#pragma once

#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <algorithm>

// Makes the button square, as high as the edit's client area, at its right edge, and keeps the
// text short of it.
inline void PlaceEditButton(QLineEdit& edit, QWidget& button) {
  const int frame = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &edit);
  const int side = std::max(0, edit.height() - 2 * frame);
  button.setGeometry(edit.width() - frame - side, frame, side, side);
  edit.setTextMargins(0, 0, side, 0);
}

// True for a key combination that names no key.
inline bool IsNoKey(QKeyCombination key) {
  return key.key() == Qt::Key(0) || key.key() == Qt::Key_unknown;
}

// The pressed key with only Shift, Ctrl and Alt as modifiers, to compare with a shortcut.
inline QKeyCombination PressedKey(const QKeyEvent& event) {
  const Qt::KeyboardModifiers modifiers =
      event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  return QKeyCombination(modifiers, Qt::Key(event.key()));
}
