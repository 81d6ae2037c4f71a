// The process set-up of the window tests: the settings server registered in the test's hive,
// COM on the main thread and one Qt application.
#include "tests/bench/window/BenchWindowTestEnvironment.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>
#include <memory>

#include "platform/com/ComApi.h"
#include "platform/registry/Registry.h"
#include "platform/win32/Modules.h"

namespace {

// Creates the Qt application, starts COM and registers the settings server once for the whole run,
// and undoes this at the end.
class BenchWindowTestEnvironment : public ::testing::Environment {
 public:
  // QApplication keeps references to argc and argv, so they are members that live as long as it
  // does.
  void SetUp() override {
    FApplication = std::make_unique<QApplication>(FArgc, FArgv);
    CoInitialize(nullptr);
    // Registering through the library's DllRegisterServer lets CoPrefstoreObject::Create find the
    // server. The library is freed once registration is done.
    const HMODULE server = LoadLibraryA(PREFSTORE_LIBRARY);
    ASSERT_TRUE(server);
    auto registerServer =
        reinterpret_cast<HRESULT (*)()>(GetProcAddress(server, "DllRegisterServer"));
    ASSERT_TRUE(registerServer);
    ASSERT_EQ(registerServer(), S_OK);
    FreeLibrary(server);
  }
  // Undoes SetUp in reverse order.
  void TearDown() override {
    CoUninitialize();
    FApplication.reset();
  }

 private:
  int FArgc = 1;
  char FName[16] = "benchwindow";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QApplication> FApplication;
};

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new BenchWindowTestEnvironment);

}  // namespace

ComPtr<IPrefstoreObject> FreshSettingsStore() {
  // Deleting the whole tree first means no value from an earlier test can be read back.
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Marlow Lab\\KestrelSys");
  ComPtr<IPrefstoreObject> store = CoPrefstoreObject::Create();
  OleCheck(store->SetRoot(BStr(u"Software\\Marlow Lab\\KestrelSys").Get()));
  return store;
}

bool WhileModal(const std::function<bool()>& show, const std::function<void(QDialog&)>& drive) {
  // Captures by reference: the lambda runs while show() is still executing, inside its modal loop.
  // If no dialog is active the failure is recorded and nothing closes a dialog.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      ADD_FAILURE() << "no dialog is shown";
      return;
    }
    drive(*dialog);
    // Rejecting a dialog left open ends the modal loop, so show() returns false.
    if (dialog->isVisible()) dialog->reject();
  });
  return show();
}
