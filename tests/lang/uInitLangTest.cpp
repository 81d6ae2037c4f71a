/*
 * Checks how a language-init COM object hands a resource library to the shared string lookup. A
 * handle set through it serves later lookups without any registry read. A second handle replaces
 * the first, whether it is set directly or through dispatch. The tools server can also create the
 * object by its class. Each test starts with the common language unloaded and its registry key
 * deleted, and it holds both libraries loaded for its whole run.
 */
#include <gtest/gtest.h>

#include "common/uCommonLang.h"
#include "harness/ComTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Modules.h"
#include "tools/foundation/uInitLang.h"

namespace {

class LanguageInit : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unloading first and deleting the key means neither an earlier test's library nor its
    // registry entry can answer a lookup here.
    UnloadCommonLang();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kCommonLangKey);
    FHost = LoadLibraryA(HOST_LANG_LIBRARY);
    FStock = LoadLibraryA(LANG_LIBRARY);
    ASSERT_TRUE(FHost && FStock);
  }
  void TearDown() override {
    UnloadCommonLang();
    FreeLibrary(FHost);
    FreeLibrary(FStock);
  }

  HMODULE FHost = nullptr;
  HMODULE FStock = nullptr;
};

TEST_F(LanguageInit, HandedInLibraryServesEveryLaterLookup) {
  {
    // The object is released at the closing brace, before the lookup, so the handle it was given
    // must keep serving after the object is gone.
    ComPtr<ILanguageInit> init = MakeComObject<TLanguageInit>();
    EXPECT_EQ(init->SetLanguageDLL(reinterpret_cast<LONG_PTR>(FHost)), S_OK);
  }
  EXPECT_EQ(lngCancel(), u"Abbrechen");
  // Nothing was looked up in the registry.
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCommonLangKey, 0, KEY_READ, &key), ERROR_SUCCESS);
}

TEST_F(LanguageInit, SecondHandleReplacesTheFirstThroughEitherRoad) {
  ComPtr<ILanguageInit> init = MakeComObject<TLanguageInit>();
  init->SetLanguageDLL(reinterpret_cast<LONG_PTR>(FHost));
  DispCall(init.Get(), u"SetLanguageDLL",
           {OleVariant(static_cast<LONGLONG>(reinterpret_cast<LONG_PTR>(FStock)))});
  EXPECT_EQ(lngCancel(), u"Cancel");
  EXPECT_EQ(GetCommonLangHandle(), FStock);
}

TEST_F(LanguageInit, ToolsServerCreatesItByItsClass) {
  ASSERT_EQ(CallRegistration(TOOLS_LIBRARY, "DllRegisterServer"), S_OK);

  CoInitialize(nullptr);
  {
    ComPtr<ILanguageInit> init = CoLanguageInit::Create();
    EXPECT_EQ(init->SetLanguageDLL(reinterpret_cast<LONG_PTR>(FHost)), S_OK);
    EXPECT_EQ(init->SetLanguageDLL(0), S_OK);
  }
  CoUninitialize();
}

}  // namespace
