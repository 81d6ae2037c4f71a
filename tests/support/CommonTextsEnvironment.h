// A test program's environment for the common texts: the language library of this build, handed
// to the tools server's units the way a host hands in its own (LANG_LIBRARY names its file).
#pragma once

#include <gtest/gtest.h>

#include "common/uCommonLang.h"
#include "platform/win32/Modules.h"

class CommonTextsEnvironment : public ::testing::Environment {
 public:
  explicit CommonTextsEnvironment(const char* library) : FFileName(library) {}
  void SetUp() override {
    FLibrary = LoadLibraryA(FFileName);
    ASSERT_NE(FLibrary, nullptr) << FFileName;
    SetCommonLangHandle(FLibrary);
  }
  void TearDown() override {
    UnloadCommonLang();
    FreeLibrary(FLibrary);
  }

 private:
  const char* FFileName;
  HMODULE FLibrary = nullptr;
};
