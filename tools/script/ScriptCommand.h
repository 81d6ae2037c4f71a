// How the script windows run a command: a failure is shown by the standard error message and
// the window stays open; and how their dialogs refuse an empty name.
#pragma once

#include <QLineEdit>
#include <exception>
#include <string>

#include "common/ExceptionW.h"
#include "common/ssDlgExt.h"
#include "common/ssDlgExtW.h"
#include "common/ssVisibleText.h"

template <class Body>
void RunCommand(Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), mbOK);
  }
}

// Whether the edit holds a name. One with nothing visible (empty, blanks, zero-width or other
// invisible characters) is refused with `request` as a warning, and the edit gets the focus:
// the dialog stays open with its input.
inline bool NameGiven(QLineEdit& edit, const std::string& request) {
  if (!ShowsNothing(edit.text().toStdU16String())) return true;
  MessageDlgEx(request, mtWarning, MsgDlgBtn(mbOK), mbOK);
  edit.setFocus();
  return false;
}
