// The process set-up of the window tests: a registry hive and runtime folder of their own, the
// settings server registered in that hive, COM on the main thread and one Qt application.
#include "tests/bench/window/BenchWindowTestEnvironment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <QTimer>

#include "platform/com/ComApi.h"
#include "platform/registry/Registry.h"
#include "platform/win32/Modules.h"

namespace {

class BenchWindowTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    FFolder = std::filesystem::temp_directory_path() /
              ("drivebench-window-" + std::to_string(::getpid()));
    std::filesystem::create_directories(FFolder);
    setenv("DRIVEBENCH_RUNTIME_DIR", (FFolder / "run").c_str(), 1);
    setenv(kRegistryHiveVariable, (FFolder / "hive.db").c_str(), 1);
    FApplication = std::make_unique<QApplication>(FArgc, FArgv);
    CoInitialize(nullptr);
    const HMODULE server = LoadLibraryA(PREFSTORE_LIBRARY);
    ASSERT_TRUE(server);
    auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(server, "DllRegisterServer"));
    ASSERT_TRUE(registerServer);
    ASSERT_EQ(registerServer(), S_OK);
    FreeLibrary(server);
  }
  void TearDown() override {
    CoUninitialize();
    FApplication.reset();
    std::filesystem::remove_all(FFolder);
  }

 private:
  int FArgc = 1;
  char FName[16] = "benchwindow";
  char* FArgv[2] = {FName, nullptr};
  std::filesystem::path FFolder;
  std::unique_ptr<QApplication> FApplication;
};

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new BenchWindowTestEnvironment);

}  // namespace

ComPtr<IPrefstoreObject> FreshSettingsStore() {
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Marlow Lab\\KestrelSys");
  ComPtr<IPrefstoreObject> store = CoPrefstoreObject::Create();
  OleCheck(store->SetRoot(BStr(u"Software\\Marlow Lab\\KestrelSys").Get()));
  return store;
}

void SaveScreenshot(QWidget& widget, const char* name) {
  std::filesystem::create_directories(SCREENSHOT_DIR);
  widget.grab().save(QString::fromUtf8(SCREENSHOT_DIR) + "/" + name + ".png");
}

bool WhileModal(const std::function<bool()>& show, const std::function<void(QDialog&)>& drive) {
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      ADD_FAILURE() << "no dialog is shown";
      return;
    }
    drive(*dialog);
    if (dialog->isVisible()) dialog->reject();
  });
  return show();
}
