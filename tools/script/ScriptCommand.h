// How the script windows run a command: a failure is shown by the standard error message and
// the window stays open.
#pragma once

#include <exception>

#include "common/ExceptionW.h"
#include "common/ssDlgExtW.h"

template <class Body>
void RunCommand(Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), mbOK);
  }
}
