#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/uCommonLang.h"
#include "harness/TempFolder.h"
#include "platform/com/Hresult.h"
#include "platform/registry/Registry.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Modules.h"

namespace {

using RegisterFunction = HRESULT (*)();

// The library loaded for one test.
class LoadedModule {
 public:
  explicit LoadedModule(const std::string& path) : FModule(LoadLibraryA(path.c_str())) {}
  ~LoadedModule() {
    if (FModule) FreeLibrary(FModule);
  }
  HMODULE Get() const { return FModule; }
  HRESULT Call(const char* entry) const {
    auto function = reinterpret_cast<RegisterFunction>(GetProcAddress(FModule, entry));
    return function ? function() : E_NOTIMPL;
  }

 private:
  HMODULE FModule;
};

struct StoredValue {
  DWORD type = REG_NONE;
  std::string data;  // as stored, terminating zero included
};

StoredValue StoredLocation() {
  StoredValue value;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCommonLangKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return value;
  DWORD size = 0;
  RegQueryValueExA(key, kCommonLangValueName, nullptr, &value.type, nullptr, &size);
  value.data.resize(size);
  RegQueryValueExA(key, kCommonLangValueName, nullptr, &value.type,
                   reinterpret_cast<BYTE*>(value.data.data()), &size);
  RegCloseKey(key);
  return value;
}

std::string WithZero(const std::string& text) { return text + '\0'; }

class LanguageLibrary : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kCommonLangKey); }
  const std::string FPath = std::filesystem::canonical(LANG_LIBRARY).string();
};

TEST_F(LanguageLibrary, StringTableHoldsTheTextsAsWritten) {
  LoadedModule library(FPath);
  ASSERT_TRUE(library.Get());
  const struct {
    UINT id;
    std::u16string text;
  } cases[] = {
      {10000, u"Editing"},
      {10002, u"Cancel"},
      {10006, u"unnamed"},
      {10033,
       u"Sector Edit can save data directly to HDD surface. That may result in damage "
       u"or corruption of user data.\nDo you really wish to launch Sector Edit?"},
      {10074, u"Really delete profile \"%s\"?"},
      {10160, u"CHS file (*.chs)|*.chs|Any file (*.*)|*.*"},
      {10358, u"Connecting to database\u2026"},
      {10438, u"Increeze size at"},
      {10454, u"Last week  modified"},
      {10460, u"Name contains"},
      {10464, u"HDD folder..."},
  };
  for (const auto& [id, text] : cases) {
    WCHAR buffer[512];
    const int length = LoadStringW(library.Get(), id, buffer, 512);
    EXPECT_EQ(std::u16string(buffer, length), text) << id;
  }
  for (UINT gap : {10031u, 10052u, 10053u, 10098u, 10113u, 10167u, 10168u, 10183u, 10209u, 10287u,
                   10327u, 10373u, 10376u, 10401u, 10422u, 9999u, 10465u}) {
    WCHAR buffer[16];
    EXPECT_EQ(LoadStringW(library.Get(), gap, buffer, 16), 0) << gap;
  }
}

TEST_F(LanguageLibrary, RegisteringRecordsWhereTheLibraryLies) {
  {
    LoadedModule library(FPath);
    EXPECT_EQ(library.Call("DllRegisterServer"), S_OK);
    EXPECT_EQ(library.Call("DllRegisterServer"), S_OK);
    const StoredValue stored = StoredLocation();
    EXPECT_EQ(stored.type, REG_SZ);
    EXPECT_EQ(stored.data, WithZero(FPath));
  }

  // A copy that lies elsewhere moves the location to itself.
  const TempFolder folder;
  const std::string copy = folder / "libKestrelLngCommon.so";
  std::filesystem::copy_file(FPath, copy);
  {
    LoadedModule library(copy);
    ASSERT_TRUE(library.Get());
    EXPECT_EQ(library.Call("DllRegisterServer"), S_OK);
    EXPECT_EQ(StoredLocation().data, WithZero(copy));

    // Unregistering leaves the location, so readers still find the library.
    EXPECT_EQ(library.Call("DllUnregisterServer"), S_OK);
    EXPECT_EQ(StoredLocation().data, WithZero(copy));
  }
}

}  // namespace
