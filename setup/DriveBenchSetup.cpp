// The setup launcher: runs the installation package it carries with its own arguments. It
// shows no window but the wait window, and reports a failure in a message dialog.
#include <QApplication>
#include <string>
#include <vector>

#include "common/ssDlgExt.h"
#include "setup/uSetup.h"

int main(int argc, char** argv) {
  // Taken before the application object removes the arguments it knows itself.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  QApplication application(argc, argv);
  try {
    RunSetup(kSetupResourceId, arguments);
  } catch (const std::exception& failure) {
    MessageDlgEx(failure.what(), mtError, MsgDlgBtn(mbOK), 0);
    return 1;
  }
  return 0;
}
