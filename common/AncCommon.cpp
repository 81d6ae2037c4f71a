#include "common/AncCommon.h"

#include <QApplication>
#include <QMainWindow>

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMdiSubWindow>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <algorithm>

#include "common/ssGraphics.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"

namespace {

// The work area of the window's screen and the window's frame, as far as it is known.
QRect WorkArea(const QWidget& window) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

QMargins FrameOf(const QWidget& window) {
  return window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
}

}  // namespace

TAncCommonForm::TAncCommonForm(QWidget* owner) : QDialog(owner) { setFont(CreateMessageFont()); }

TAncCommonForm::~TAncCommonForm() {
  if (FHandle) UnregisterWindow(FHandle);
}

HWND TAncCommonForm::Handle() {
  if (!FHandle) FHandle = RegisterWindow(this, this);
  return FHandle;
}

void TAncCommonForm::FitToWorkArea() {
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) RaiseLastOSError(ERROR_INVALID_HANDLE);
  // The frame, title bar included, must fit as well, or the window manager pushes the title bar
  // down and the bottom rows off the screen. A window manager tells the frame's size only once
  // the window is shown, so the window opens maximised, which it fits to the work area; where
  // the frame is known already (a window shown before), the restored size fits too.
  if (!isWindow()) {
    setGeometry(screen->availableGeometry());
    return;
  }
  winId();
  setGeometry(screen->availableGeometry().marginsRemoved(FrameOf(*this)));
  setWindowState(windowState() | Qt::WindowMaximized);
}

void TAncCommonForm::setVisible(bool visible) {
  // A window opens no larger than the work area, its frame included.
  if (visible && isWindow() && !isVisible() &&
      !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
    const QRect area = WorkArea(*this);
    winId();
    const QSize room = area.marginsRemoved(FrameOf(*this)).size();
    if (!area.isEmpty() && (width() > room.width() || height() > room.height()))
      resize(std::min(width(), room.width()), std::min(height(), room.height()));
  }
  QDialog::setVisible(visible);
}

void TAncCommonForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Placed partly off the work area (a centre over a large owner, a stored place): moved in.
  if (!isWindow() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
  const QRect area = WorkArea(*this);
  const QRect frame = frameGeometry();
  if (area.isEmpty() || area.contains(frame)) return;
  const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
  const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
  move(x, y);
}

bool TAncCommonForm::IsMDIChild() const {
  return qobject_cast<QMdiSubWindow*>(parentWidget()) != nullptr;
}

void TAncCommonForm::RefreshMaximized() {
  const QWidget* frame = IsMDIChild() ? parentWidget() : this;
  if (frame->isMaximized() && !(frame->windowFlags() & Qt::WindowSystemMenuHint))
    SendMessage(Handle(), WM_SIZE, SIZE_RESTORED, 0);
}

LRESULT TAncCommonForm::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MDIACTIVATE: {
      if (IsMDIChild() && reinterpret_cast<HWND>(lParam) == Handle() && SystemMenuIcon)
        RefreshMaximized();
      break;
    }
    case WM_SIZE:
      if (layout()) layout()->activate();
      break;
  }
  return DefWindowProc(Handle(), message, wParam, lParam);
}

bool TAncCommonForm::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  if (event->type() == QEvent::ApplicationFontChange) setFont(CreateMessageFont());
  return handled;
}

QWidget* MainForm() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(widget) && widget->isVisible()) return widget;
  return nullptr;
}
