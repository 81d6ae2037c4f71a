// A test program's environment that hands the language library of this build (LANG_LIBRARY)
// to the common texts, the way a host hands in its own, and frees it at the end.
#pragma once

#include <gtest/gtest.h>

#include "common/uCommonLang.h"
#include "platform/win32/Modules.h"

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
