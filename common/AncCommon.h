// TAncCommonForm: the base of the program's windows. It keeps the form in the system's
// message-box font, opens it inside the desktop's work area (a form designed larger than the
// screen is made smaller), can fit the form to the work area and repairs the frame of a
// maximised MDI child when it is activated. It answers messages sent to its window handle.
#pragma once

#include <QDialog>

#include "platform/win32/Messages.h"

class TAncCommonForm : public QDialog, public WindowProcedure {
 public:
  explicit TAncCommonForm(QWidget* owner = nullptr);
  ~TAncCommonForm() override;

  // The form takes the desktop's work area (the screen without panels).
  virtual void FitToWorkArea();
  // A maximised window without a system menu lays its frame out again.
  virtual void RefreshMaximized();

  HWND Handle();
  // The form shows the system-menu icon in its border.
  bool SystemMenuIcon = true;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  void setVisible(bool visible) override;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // The form lives inside an MDI area.
  bool IsMDIChild() const;

 private:
  HWND FHandle = nullptr;
};

// The application's main window while it is shown, else nullptr: dialogs centre on it.
QWidget* MainForm();
