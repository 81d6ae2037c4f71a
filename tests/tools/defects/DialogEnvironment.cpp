// The dialog tests run with one Qt application and with the common texts of the language
// library of this build, handed in the way a host hands in its own.
#include <QApplication>

#include "common/uCommonLang.h"
#include "platform/win32/Modules.h"
#include "tests/support/QtApplicationEnvironment.h"

namespace {

class CommonTextsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    FLibrary = LoadLibraryA(LANG_LIBRARY);
    ASSERT_NE(FLibrary, nullptr);
    SetCommonLangHandle(FLibrary);
  }
  void TearDown() override {
    UnloadCommonLang();
    FreeLibrary(FLibrary);
  }

 private:
  HMODULE FLibrary = nullptr;
};

[[maybe_unused]] ::testing::Environment* const gApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment<QApplication>("defectDialogTests"));
[[maybe_unused]] ::testing::Environment* const gTexts =
    ::testing::AddGlobalTestEnvironment(new CommonTextsEnvironment);

}  // namespace
