// The configuration program: the test bench's options dialog outside the test bench, on the
// test bench's own settings. It shows no window of its own and ends when the dialog closes.
#include <QApplication>
#include <cstdio>

#include "bench/start/uProgramStart.h"
#include "common/ssDlgExt.h"
#include "config/Main.h"

int main(int argc, char** argv) {
  if (const std::string missing = DisplayProblem("DriveBenchCFG", argc, argv); !missing.empty()) {
    std::fprintf(stderr, "%s\n", missing.c_str());
    return 1;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName(QString::fromLatin1(kConfigTitle));
  CoInitialize(nullptr);
  int result = 1;
  if (StartProgramParts("DriveBenchCFG", QApplication::applicationDirPath().toStdString())) {
    result = 0;
    try {
      TfrmConfigMain main;
      main.Configure();
    } catch (const std::exception& failure) {
      MessageDlgEx(failure.what(), mtError, MsgDlgBtn(mbOK), 0);
      result = 1;
    }
  }
  CoUninitialize();
  return result;
}
