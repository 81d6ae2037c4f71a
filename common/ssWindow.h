// TWindow: an object that owns a hidden window of its own for receiving messages. Windows of
// one class name share their class; each object gets only its own window's messages.
#pragma once

#include <string>

#include "platform/win32/Messages.h"

class TWindow : private MessageWindow {
 public:
  TWindow() = default;
  ~TWindow() override { DestroyHandle(); }

  virtual std::string GetWndClassName() const { return "CustomWndClass"; }
  // Creates the window unless there is one; a failure raises the platform error.
  void CreateHandle();
  void DestroyHandle() { MessageWindow::DestroyHandle(); }
  HWND Handle() const { return MessageWindow::Handle(); }

  // Descendants override it for their messages; the default is the platform's handling.
  virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(Handle(), message, wParam, lParam);
  }

 private:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) final {
    return WndProc(message, wParam, lParam);
  }
};
