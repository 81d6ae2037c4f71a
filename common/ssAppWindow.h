// The application window of an in-process server: the host hands its own window handle to the
// server's Init, and the server's windows then belong to the host's window. Each server library
// keeps its own.
#pragma once

#include "platform/win32/Types.h"

class QWidget;

void SetServerAppWindow(HWND window);
HWND ServerAppWindow();
// The widget the handle names when it names a live one, else the program's main form (null
// when there is none): the owner the server's windows take.
QWidget* ServerAppOwner();
