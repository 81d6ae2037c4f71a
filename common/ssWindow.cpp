#include "common/ssWindow.h"

#include "platform/win32/Exceptions.h"

void TWindow::CreateHandle() {
  if (!MessageWindow::CreateHandle(GetWndClassName())) RaiseLastOSError();
}
