#include "common/ssAppWindow.h"

#include <QWidget>

#include "common/AncCommon.h"
#include "platform/win32/Messages.h"

namespace {
HWND gAppWindow = nullptr;
}  // namespace

void SetServerAppWindow(HWND window) { gAppWindow = window; }

HWND ServerAppWindow() { return gAppWindow; }

QWidget* ServerAppOwner() {
  if (gAppWindow && IsWindow(gAppWindow))
    if (auto* widget = qobject_cast<QWidget*>(WindowObject(gAppWindow))) return widget->window();
  return MainForm();
}
