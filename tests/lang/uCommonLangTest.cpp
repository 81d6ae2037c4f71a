#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/uCommonLang.h"
#include "harness/TempFolder.h"
#include "platform/registry/Registry.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Modules.h"

namespace {

namespace fs = std::filesystem;

bool LocationKeyExists() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCommonLangKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

void StoreLocation(const std::string& location) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kCommonLangKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, kCommonLangValueName, 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(location.c_str()),
                 static_cast<DWORD>(location.size() + 1));
  RegCloseKey(key);
}

class CommonTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    UnloadCommonLang();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kCommonLangKey);
  }
  void TearDown() override { UnloadCommonLang(); }

  const std::string FLibrary = fs::canonical(LANG_LIBRARY).string();
};

TEST_F(CommonTexts, AccessorsReadTheirNumbersFromTheRegisteredLibrary) {
  StoreLocation(FLibrary);
  const struct {
    std::u16string (*accessor)();
    std::u16string text;
  } cases[] = {
      {lngEditing_10000, u"Editing"},
      {lngCancel, u"Cancel"},
      {lngUnnamed, u"unnamed"},
      {lngNone, u"[none]"},
      {lngEditing_10036, u"Editing"},
      {lngCHSFileAnyFile, u"CHS file (*.chs)|*.chs|Any file (*.*)|*.*"},
      {lngDisplayDeskriptions, u"Display deskriptions"},
      {lngImportCompleteAddedCopiedSkipped,
       u"Import complete\n - Added: %d\n - Copied: %d\n - Skipped: %d"},
      {lngCaseSensetive, u"Case sensetive"},
      {lngTextNotFound, u"Text \"%s\" not found"},
      {lngHDDFolder, u"HDD folder..."},
  };
  for (const auto& [accessor, text] : cases) EXPECT_EQ(accessor(), text);
  // Numbers without an accessor are read by number.
  EXPECT_EQ(LoadCommonLangString(10452), u"Any");
  EXPECT_EQ(ModuleFileName(GetCommonLangHandle()), FLibrary);
}

TEST_F(CommonTexts, NegativeNumberIsEmptyAndLooksNothingUp) {
  EXPECT_EQ(LoadCommonLangString(-1), u"");
  EXPECT_EQ(LoadCommonLangString(-10002), u"");
  EXPECT_FALSE(LocationKeyExists());
}

TEST_F(CommonTexts, MissingNumberGivesTheFailureMessage) {
  StoreLocation(FLibrary);
  const std::u16string text = LoadCommonLangString(10031);
  EXPECT_NE(text.find(u"Code: 1814"), std::u16string::npos);
  EXPECT_NE(text, LoadCommonLangString(10030));
}

TEST_F(CommonTexts, WithoutRecordedLocationTheLibraryBesideOurModulesIsLoaded) {
  const HMODULE library = GetCommonLangHandle();
  ASSERT_TRUE(library);
  EXPECT_EQ(fs::path(ModuleFileName(library)).parent_path(),
            fs::path(ModuleFileName(nullptr)).parent_path());
  EXPECT_EQ(lngCancel(), u"Cancel");
}

TEST_F(CommonTexts, BareFileNameIsNotLookedForInTheCurrentFolder) {
  const TempFolder folder;
  fs::copy_file(FLibrary, folder / "KestrelStray.dll");
  const fs::path previous = fs::current_path();
  fs::current_path(folder.Path());
  StoreLocation("KestrelStray.dll");

  EXPECT_EQ(GetCommonLangHandle(), nullptr);
  EXPECT_NE(lngCancel(), u"Cancel");

  // A failed load is tried again on the next lookup.
  StoreLocation(FLibrary);
  EXPECT_EQ(lngCancel(), u"Cancel");

  fs::current_path(previous);
}

TEST_F(CommonTexts, HostLibraryHandedInIsReadAndStaysTheHosts) {
  const HMODULE host = LoadLibraryA(HOST_LANG_LIBRARY);
  ASSERT_TRUE(host);
  SetCommonLangHandle(host);
  EXPECT_EQ(lngCancel(), u"Abbrechen");
  EXPECT_EQ(lngUnnamed(), u"unbenannt");
  EXPECT_FALSE(LocationKeyExists());
  // A text longer than the lookup's buffer is cut to what fits.
  EXPECT_EQ(lngHDDFolder(), std::u16string(4095, u'x'));

  UnloadCommonLang();
  EXPECT_EQ(GetModuleHandleA(HOST_LANG_LIBRARY), host);
  FreeLibrary(host);
}

TEST_F(CommonTexts, HostLibraryReplacesOneLoadedHere) {
  StoreLocation(FLibrary);
  EXPECT_EQ(lngCancel(), u"Cancel");
  const HMODULE host = LoadLibraryA(HOST_LANG_LIBRARY);
  SetCommonLangHandle(host);
  EXPECT_EQ(GetCommonLangHandle(), host);
  EXPECT_EQ(lngCancel(), u"Abbrechen");
  UnloadCommonLang();
  EXPECT_EQ(GetModuleHandleA(HOST_LANG_LIBRARY), host);
  FreeLibrary(host);
}

}  // namespace
