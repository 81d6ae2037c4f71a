/*
 * Tests the module layer over shared libraries. ModulesTest loads the test library by bare name
 * for each test and frees it afterwards, which exercises name lookup beside the program, reference
 * counting, file names, exports and error codes. LoadStringW and LoadStringA read the string
 * tables of the library and of the program, while FindResourceA, LoadResource and LockResource
 * read binary resources. Version information is read straight from files. The last test runs the
 * resource compiler as a child process on bad scripts and expects each to fail.
 */
#include "platform/win32/Modules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "harness/TempFolder.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Resources.h"
#include "platform/win32/Shell.h"

namespace {

// A bare file name; LoadLibraryA has to find it in the program's own folder.
constexpr char kLibraryFile[] = "libwin32_test_resources.so";

std::string BinFolder() {
  // ModuleFileName(nullptr) is the running program's path, and its folder is where the test
  // library is built.
  return std::filesystem::path(ModuleFileName(nullptr)).parent_path().string();
}
std::string LibraryPath() { return BinFolder() + "/" + kLibraryFile; }

// The test library, loaded for one test.
class ModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loaded by bare name, so this assertion also covers lookup beside the program.
    FLibrary = LoadLibraryA(kLibraryFile);
    ASSERT_NE(FLibrary, nullptr) << "the test library is built into " << BinFolder();
  }
  // Gives back SetUp's reference, so each test starts and ends with one load.
  void TearDown() override { FreeLibrary(FLibrary); }

  HMODULE FLibrary = nullptr;
};

TEST_F(ModulesTest, BareNamesAreFoundBesideTheProgramAndNameOneModule) {
  EXPECT_EQ(GetModuleHandleA(kLibraryFile), FLibrary);
  // The Windows-style name, without the lib prefix and ending in .dll, names the same module.
  EXPECT_EQ(GetModuleHandleA("win32_test_resources.dll"), FLibrary);
  EXPECT_EQ(ModuleFileName(FLibrary), LibraryPath());

  char name[8];
  // An 8-char buffer truncates the path: the call returns the buffer size, sets
  // ERROR_INSUFFICIENT_BUFFER and keeps 7 chars plus the terminator.
  EXPECT_EQ(GetModuleFileNameA(FLibrary, name, sizeof name), sizeof name);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(name), LibraryPath().substr(0, 7));

  // A second load is one more reference: the module stays until both are given back.
  HMODULE again = LoadLibraryA(LibraryPath().c_str());
  // A second load by full path returns the same handle, not a second copy.
  EXPECT_EQ(again, FLibrary);
  EXPECT_TRUE(FreeLibrary(again));
  // Still loaded after one FreeLibrary, because SetUp's reference remains.
  EXPECT_EQ(GetModuleHandleA(kLibraryFile), FLibrary);

  // An exported function's address maps back to the library, and an address inside the test
  // program maps to GetModuleHandleA(nullptr).
  const void* function = GetProcAddress(FLibrary, ResourceDirectorySymbol);
  EXPECT_EQ(ModuleFromAddress(function), FLibrary);
  EXPECT_EQ(ModuleFromAddress(reinterpret_cast<const void*>(&BinFolder)),
            GetModuleHandleA(nullptr));
}

TEST_F(ModulesTest, FailuresSetTheirCodes) {
  struct Case {
    const char* what;
    std::function<bool()> fails;
    DWORD code;
  };
  int local = 0;
  // The address of a local variable stands in for a handle that names no module.
  const auto bogus = reinterpret_cast<HMODULE>(&local);
  const Case cases[] = {
      {"missing library", [] { return LoadLibraryA("libno_such_library.so") == nullptr; },
       ERROR_MOD_NOT_FOUND},
      {"missing export", [&] { return GetProcAddress(FLibrary, "NoSuchExport") == nullptr; },
       ERROR_PROC_NOT_FOUND},
      // dlsym would find it in the C library the test library depends on.
      {"export of a dependency", [&] { return GetProcAddress(FLibrary, "malloc") == nullptr; },
       ERROR_PROC_NOT_FOUND},
      {"ordinal", [&] { return GetProcAddress(FLibrary, MAKEINTRESOURCEA(1)) == nullptr; },
       ERROR_PROC_NOT_FOUND},
      {"not a module", [&] { return GetProcAddress(bogus, "malloc") == nullptr; },
       ERROR_MOD_NOT_FOUND},
      {"free not a module", [&] { return !FreeLibrary(bogus); }, ERROR_INVALID_HANDLE},
      {"module not loaded", [] { return GetModuleHandleA("libno_such_library.so") == nullptr; },
       ERROR_MOD_NOT_FOUND},
  };
  for (const auto& c : cases) {
    // Reset so that each case has to set its own code.
    SetLastError(ERROR_SUCCESS);
    EXPECT_TRUE(c.fails()) << c.what;
    EXPECT_EQ(GetLastError(), c.code) << c.what;
  }
}

TEST_F(ModulesTest, LoadStringReadsTheStringTable) {
  const struct {
    UINT id;
    std::u16string text;
  } cases[] = {
      {10002, u"Cancel"},
      {10033, u"Sector Edit can save data.\nDo you \"really\" wish to launch it?"},
      {20000, u"Тест ✓ 😀 \\ end"},
  };
  for (const auto& c : cases) {
    WCHAR buffer[4096];
    // The returned count is in UTF-16 units, without the terminator.
    EXPECT_EQ(LoadStringW(FLibrary, c.id, buffer, 4096), static_cast<int>(c.text.size()));
    EXPECT_EQ(std::u16string(buffer), c.text) << c.id;
  }

  WCHAR small[4];
  // Four units hold "Can" plus the terminator, so the count is 3.
  EXPECT_EQ(LoadStringW(FLibrary, 10002, small, 4), 3);
  EXPECT_EQ(std::u16string(small), u"Can");
  LPCWSTR direct = nullptr;
  // A size of 0 makes the buffer receive a pointer into the table instead of a copy; the text is
  // read with the returned length 7, not up to a terminator.
  EXPECT_EQ(LoadStringW(FLibrary, 10006, reinterpret_cast<LPWSTR>(&direct), 0), 7);
  EXPECT_EQ(std::u16string(direct, 7), u"unnamed");

  char utf8[64];
  const char* expected = "Тест ✓ 😀 \\ end";
  // LoadStringA returns UTF-8, and the count is in bytes.
  EXPECT_EQ(LoadStringA(FLibrary, 20000, utf8, sizeof utf8),
            static_cast<int>(std::strlen(expected)));
  EXPECT_STREQ(utf8, expected);
  char cut[4];  // room for "Т" (2 bytes) but not the whole of "е"
  // Four bytes leave room for 3 bytes of text: "Т" takes 2, "е" would need 2 more, so only whole
  // characters are copied and the count is 2.
  EXPECT_EQ(LoadStringA(FLibrary, 20000, cut, sizeof cut), 2);
  EXPECT_STREQ(cut, "Т");
}

TEST_F(ModulesTest, MissingStringGivesZeroAndAnError) {
  for (HMODULE module : {FLibrary, static_cast<HMODULE>(nullptr)}) {
    // Pre-filled, so the test shows that a miss leaves an empty string.
    WCHAR buffer[16] = u"stale";
    SetLastError(ERROR_SUCCESS);
    // Checked both for the library and for the program (nullptr).
    EXPECT_EQ(LoadStringW(module, 10031, buffer, 16), 0);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  }
}

// Module nullptr is the program, whose table is its own and not that of a loaded library.
TEST_F(ModulesTest, ProgramResources) {
  WCHAR buffer[64];
  // "Completted %d %%" is 16 units long.
  EXPECT_EQ(LoadStringW(nullptr, 1000, buffer, 64), 16);
  EXPECT_EQ(std::u16string(buffer), u"Completted %d %%");
  // 10002 exists in the library's table but not in the program's, and 1000 only in the program's.
  EXPECT_EQ(LoadStringW(nullptr, 10002, buffer, 64), 0);
  EXPECT_EQ(LoadStringW(FLibrary, 1000, buffer, 64), 0);

  const std::string program = ModuleFileName(nullptr);
  // The size is asked for first, then a block of exactly that size is filled.
  std::vector<BYTE> block(GetFileVersionInfoSizeA(program.c_str(), nullptr));
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(GetFileVersionInfoA(program.c_str(), 0, block.size(), block.data()));
  void* value = nullptr;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, nullptr));
  EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileType, VFT_APP);
  EXPECT_EQ(static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileVersionMS, 0x00030000u);
  ASSERT_TRUE(
      VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\ProductName", &value, nullptr));
  EXPECT_STREQ(static_cast<const char*>(value), "Test program");
}

TEST_F(ModulesTest, BinaryResources) {
  HRSRC resource = FindResourceA(FLibrary, MAKEINTRESOURCEA(1000), RT_RCDATA);
  ASSERT_NE(resource, nullptr);
  // LoadResource and LockResource give the bytes in place; they must equal the fixture file byte
  // for byte.
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(FLibrary, resource)));
  std::ifstream fixture(WIN32_TEST_FIXTURES "/package.bin", std::ios::binary);
  const std::string expected{std::istreambuf_iterator<char>(fixture), {}};
  ASSERT_EQ(SizeofResource(FLibrary, resource), expected.size());
  EXPECT_EQ(std::string(bytes, expected.size()), expected);

  HRSRC empty = FindResourceA(FLibrary, MAKEINTRESOURCEA(1001), RT_RCDATA);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SizeofResource(FLibrary, empty), 0u);
  // An empty resource still yields a non-null pointer.
  EXPECT_NE(LockResource(LoadResource(FLibrary, empty)), nullptr);

  EXPECT_EQ(FindResourceA(FLibrary, MAKEINTRESOURCEA(999), RT_RCDATA), nullptr);
  // A missing name and a missing type set different codes.
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResourceA(FLibrary, MAKEINTRESOURCEA(1000), MAKEINTRESOURCEA(23)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

// Version information comes from the file; the library need not be loaded.
TEST(VersionInfoTest, ReadsFixedInfoTranslationAndStrings) {
  const std::string path = LibraryPath();
  // Pre-set to 1 to show that the call clears it to 0.
  DWORD handle = 1;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(handle, 0u);
  std::vector<BYTE> block(size);
  // A buffer one byte short of the reported size fails.
  EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, size - 1, block.data()));
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
  // The root query "\\" gives the fixed block, and its length is exactly sizeof(VS_FIXEDFILEINFO).
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x0000000Fu);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, VFT_DLL);

  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(*static_cast<const DWORD*>(value), 0x04E40409u);

  const struct {
    const char* query;
    const char* text;
  } strings[] = {
      {"\\StringFileInfo\\040904E4\\CompanyName", "Test Company"},
      {"\\StringFileInfo\\040904e4\\FileDescription", "Test library ✓"},
      {"\\StringFileInfo\\040904E4\\FileVersion", "1.2.0.15"},
  };
  // The lower-case "040904e4" key matches too, and each length counts the terminator.
  for (const auto& s : strings) {
    ASSERT_TRUE(VerQueryValueA(block.data(), s.query, &value, &length)) << s.query;
    EXPECT_STREQ(static_cast<const char*>(value), s.text);
    EXPECT_EQ(length, std::strlen(s.text) + 1);
  }
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(
      VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\LegalTrademarks", &value, &length));
  // Only failure with some code is required, not a particular one.
  EXPECT_NE(GetLastError(), ERROR_SUCCESS);
}

TEST(VersionInfoTest, FilesWithoutVersionInformation) {
  const struct {
    std::string path;
    DWORD code;
  } cases[] = {
      {"/bin/sh", ERROR_RESOURCE_TYPE_NOT_FOUND},  // a binary without it
      {WIN32_TEST_FIXTURES "/TestResources.txt", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {BinFolder() + "/no_such_file", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SetLastError(ERROR_SUCCESS);
    // A size of 0 for each path, with the code telling a file without version information apart
    // from a missing file.
    EXPECT_EQ(GetFileVersionInfoSizeA(c.path.c_str(), nullptr), 0u) << c.path;
    EXPECT_EQ(GetLastError(), c.code) << c.path;
  }
}

// The resource compiler refuses a bad script with the place of the fault.
TEST(ResourceCompilerTest, BadScriptsFailTheBuild) {
  const std::string scripts[] = {
      "1 \"one\"\n1 \"again\"\n",    // a number twice
      "1 \"not closed\n",            // no closing quote
      "1 \"bad \\q escape\"\n",      // unknown escape
      "1 \"\xC3\x28\"\n",            // invalid UTF-8
      "RCDATA 5 \"missing.bin\"\n",  // no such file
      "FILEVERSION 1.2.3\n",         // three numbers
      "STRINGS 1 \"unknown entry\"\n",
      "1 \"good\" trailing\n",
  };
  TempFolder folder;
  for (const auto& script : scripts) {
    // The same script file is overwritten for each case.
    std::ofstream(folder / "bad.txt") << script;
    auto compiler = ChildProcess::Start(
        BinFolder() + "/win32_rescomp",
        {"--output", folder / "out.cpp", "--name", "bad", "--kind", "dll", folder / "bad.txt"});
    ASSERT_NE(compiler, nullptr);
    ASSERT_TRUE(compiler->Wait());
    // Exit code 1 for every bad script.
    EXPECT_EQ(compiler->ExitCode(), 1u) << script;
  }
}

}  // namespace
