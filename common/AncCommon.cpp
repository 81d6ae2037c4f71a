#include "common/AncCommon.h"

#include <QApplication>
#include <QMainWindow>

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMdiSubWindow>
#include <QScreen>

#include "common/ssGraphics.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"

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
  setGeometry(screen->availableGeometry());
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
