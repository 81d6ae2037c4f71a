// The setup launcher: runs the installation package it carries with its own arguments. It
// shows no window but the license window, the wait window with what it is doing, and the
// message it ends with: where the suite was installed, or why not. Each message also goes to
// the standard error, for a launcher started from a terminal.
#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "common/ssDlgExt.h"
#include "setup/uSetup.h"

namespace {

void Report(const TSetupMessage& message) {
  std::cerr << message.Text << std::endl;
  MessageDlgEx(message.Text, message.Type, MsgDlgBtn(mbOK), 0);
}

}  // namespace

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
    return RunSetup(kSetupResourceId, arguments, Report) == 0 ? 0 : 1;
  } catch (const std::exception& failure) {
    Report({mtError, failure.what()});
    return 1;
  }
}
