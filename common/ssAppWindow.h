// The application window of an in-process server: the host hands its own window handle to the
// server's Init, and the server's windows then belong to the host's window. Each server library
// keeps its own: the calls are hidden, so no library reaches another one's.
#pragma once

#include "platform/win32/Types.h"

class QWidget;

__attribute__((visibility("hidden"))) void SetServerAppWindow(HWND window);
__attribute__((visibility("hidden"))) HWND ServerAppWindow();
// The widget the handle names when it names a live one, else the program's main form (null
// when there is none): the owner the server's windows take.
__attribute__((visibility("hidden"))) QWidget* ServerAppOwner();
