// The test bench program: the application, the image data module and the main window on the
// drive the command line names, then the message loop.
#include <QApplication>
#include <memory>

#include "bench/window/dmImg.h"
#include "bench/window/fmStop.h"
#include "bench/window/uProfile.h"
#include "bench/window/ufMain.h"
#include "platform/com/ComApi.h"
#include "platform/storage/StorageLayer.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  InstallStorageLayer();
  InstallDeviceScanDialog();
  CoInitialize(nullptr);
  int result = 0;
  {
    const TdmfImg images;
    TfrmMain main(CommandLineDevice(QApplication::arguments()), TSysProfileImpl::ForProgramFolder(), images);
    main.show();
    result = QApplication::exec();
  }
  CoUninitialize();
  return result;
}
