// The setup launcher: runs the installation package it carries with its own arguments. It
// shows no window but the license window and the wait window, and reports a failure in a
// message dialog.
#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "common/ssDlgExt.h"
#include "setup/uSetup.h"

int main(int argc, char** argv) {
  // Without a display the application object could only abort.
  if (!HasDisplay()) {
    std::cerr << NoDisplayMessage("DriveBenchSetup") << '\n';
    return 1;
  }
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
