// The test bench program: the application, the image data module and the main window on the
// drive the command line names, then the message loop.
#include <QApplication>
#include <cstdio>
#include <memory>

#include "bench/start/uProgramStart.h"
#include "bench/window/dmImg.h"
#include "bench/window/fmStop.h"
#include "bench/window/uProfile.h"
#include "bench/window/ufMain.h"
#include "platform/com/ComApi.h"
#include "platform/storage/StorageLayer.h"

int main(int argc, char** argv) {
  if (const std::string missing = DisplayProblem("DriveBench", argc, argv); !missing.empty()) {
    std::fprintf(stderr, "%s\n", missing.c_str());
    return 1;
  }
  QApplication application(argc, argv);
  InstallStorageLayer();
  InstallDeviceScanDialog();
  CoInitialize(nullptr);
  int result = 1;
  if (StartProgramParts("DriveBench", QApplication::applicationDirPath().toStdString())) {
    const QStringList arguments = QApplication::arguments();
    const TdmfImg images;
    TfrmMain main(CommandLineDevice(arguments), TSysProfileImpl::ForProgramFolder(), images,
                  CommandLineProblem(arguments));
    main.show();
    result = QApplication::exec();
  }
  CoUninitialize();
  return result;
}
