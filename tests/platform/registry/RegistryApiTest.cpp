/*
 * Tests the Win32-style registry functions against the fixture's fresh hive. Names compare without
 * case, including Cyrillic and Greek, and keep the case first written. Narrow and wide calls read
 * one stored string form, each converted to its own encoding. Failures return the expected Win32
 * codes, and a handle to a deleted key stays closable but unusable. The rest covers enumeration
 * order, RegDeleteKeyA against RegDeleteTreeA, separate roots, and switching the hive file through
 * the environment variable. Small helpers wrap set, query and enumerate calls so that each test
 * reads as lists of names and numbers.
 */
#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/win32/Errors.h"
#include "tests/platform/registry/HiveFixture.h"

namespace {

using RegistryApi = HiveFixture;

// The names RegEnumKeyExA or RegEnumValueA give, in their order.
template <class Enumerate>
std::vector<std::string> NamesOf(HKEY key, Enumerate enumerate) {
  // Calls enumerate with indexes 0, 1, 2… until it returns anything but ERROR_SUCCESS, so an error
  // ends the list the same way ERROR_NO_MORE_ITEMS does. The size is in and out: the loop resets
  // it to the buffer size before each call, and on return it holds the name length without the
  // zero, which emplace_back uses.
  std::vector<std::string> names;
  char name[256];
  DWORD size = sizeof name;
  for (DWORD i = 0;
       enumerate(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
       ++i, size = sizeof name) {
    names.emplace_back(name, size);
  }
  return names;
}

// RegEnumKeyExA and RegEnumValueA take their leading arguments in the same shape, so both fit
// NamesOf.
std::vector<std::string> SubkeyNames(HKEY key) { return NamesOf(key, RegEnumKeyExA); }
std::vector<std::string> ValueNames(HKEY key) { return NamesOf(key, RegEnumValueA); }

// Returns the status, leaving the check to the caller.
LSTATUS SetDword(HKEY key, const char* name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof value);
}

// Records a failure and returns 0 if the value cannot be read.
DWORD GetDword(HKEY key, const char* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS)
      << name;
  return value;
}

TEST_F(RegistryApi, NamesCompareWithoutCaseAndKeepTheCaseFirstWritten) {
  struct Case {
    const char* parent;
    const char* written;  // the last part of the key path, and a value name
    const char* lookedUp;
  };
  // Each lookup differs from the written name only in letter case, including non-ASCII letters
  // whose upper and lower forms differ.
  const Case cases[] = {
      {"Software\\Marlow Lab", "KestrelSys", "KESTRELSYS"},
      {"Software\\Tools", "Tools_1", "tOOLS_1"},
      {"Software\\Кириллица", "Ёлка Ключ", "ёЛКА кЛЮЧ"},
      {"Software\\Ελληνικά", "Σύστημα", "σΎΣΤΗΜΑ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string written = std::string(c.parent) + "\\" + c.written;
    HKEY key = Create(written.c_str());
    ASSERT_EQ(SetDword(key, c.written, 1), ERROR_SUCCESS);
    // Writing under the other casing must overwrite the first value, so the read below gives 2 and
    // the value list holds one name.
    ASSERT_EQ(SetDword(key, c.lookedUp, 2), ERROR_SUCCESS);  // the same value

    HKEY again = nullptr;
    DWORD disposition = 0;
    const std::string lookedUp = std::string(c.parent) + "\\" + c.lookedUp;
    // The disposition shows that the differently cased path opened the existing key and did not
    // create a second one.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, lookedUp.c_str(), 0, nullptr, 0, KEY_READ, nullptr,
                              &again, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(GetDword(again, c.written), 2u);
    // The stored value name keeps the casing of the first write, not of the later overwrite.
    EXPECT_EQ(ValueNames(again), std::vector<std::string>{c.written});

    // Create opens the existing parent here; its subkey list also shows the first-written casing.
    HKEY parent = Create(c.parent);
    EXPECT_EQ(SubkeyNames(parent), std::vector<std::string>{c.written});
    for (HKEY h : {key, again, parent}) RegCloseKey(h);
  }
}

TEST_F(RegistryApi, WideAndNarrowCallsShareOneStringForm) {
  HKEY key = Create("Software\\Marlow Lab\\LanguageDLLs\\KestrelCommon");
  const std::string path = "/opt/Библиотека/KestrelLngCommon.so";
  ASSERT_EQ(RegSetValueExA(key, "None", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           static_cast<DWORD>(path.size() + 1)),
            ERROR_SUCCESS);

  // Narrow: the size asked with no buffer, a short buffer, then the data.
  DWORD type = 0;
  DWORD size = 0;
  // With no data buffer the call succeeds and reports the needed size; the value name matches
  // without case.
  ASSERT_EQ(RegQueryValueExA(key, "none", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // The narrow size counts UTF-8 bytes: 25 ASCII characters plus 10 Cyrillic letters at 2 bytes
  // each, plus the zero, gives 46.
  EXPECT_EQ(size, path.size() + 1);
  std::vector<BYTE> buffer(4);
  size = static_cast<DWORD>(buffer.size());
  // A 4-byte buffer is too short, so the call returns ERROR_MORE_DATA and reports the full size;
  // the resize then fits exactly.
  EXPECT_EQ(RegQueryValueExA(key, "None", nullptr, nullptr, buffer.data(), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, path.size() + 1);
  buffer.resize(size);
  ASSERT_EQ(RegQueryValueExA(key, "None", nullptr, nullptr, buffer.data(), &size), ERROR_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data()), path.c_str());

  // Wide: UTF-16 with its terminating zero, as the platform stores it.
  const std::u16string expected = u"/opt/Библиотека/KestrelLngCommon.so";
  size = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"NONE", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  // The wide size counts UTF-16 bytes: the same 35 characters plus the zero are 36 units, 72
  // bytes, where the narrow form needed 46.
  EXPECT_EQ(size, (expected.size() + 1) * sizeof(char16_t));
  // Filled with '?' so any unit the query leaves unwritten shows up in the comparison.
  std::u16string wide(size / sizeof(char16_t), u'?');
  ASSERT_EQ(
      RegQueryValueExW(key, u"None", nullptr, nullptr, reinterpret_cast<BYTE*>(wide.data()), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(wide, expected + u'\0');

  // A wide multi-string reads back narrow with the same zeros.
  const char16_t multi[] = u"a\0Ж\0";  // plus the array's own zero: a, Ж, end of list
  ASSERT_EQ(RegSetValueExW(key, u"List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi),
                           sizeof multi),
            ERROR_SUCCESS);
  char narrow[16] = {};
  size = sizeof narrow;
  ASSERT_EQ(RegQueryValueExA(key, "List", nullptr, &type, reinterpret_cast<BYTE*>(narrow), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_MULTI_SZ);
  // The narrow read gives 'a', 0, Ж as two UTF-8 bytes, 0 and 0: 6 bytes, and size reports 6.
  EXPECT_EQ(std::string(narrow, size), std::string("a\0Ж\0\0", 6));

  // Other types are bytes either way; the default value has the empty name.
  const ULONGLONG big = 0x0102030405060708ull;
  // A null name writes the default value, which the narrow read below reaches with "".
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&big), 8),
            ERROR_SUCCESS);
  ULONGLONG read = 0;
  size = sizeof read;
  ASSERT_EQ(RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_QWORD);
  // A QWORD reads back as the same eight bytes, with no conversion between the wide write and the
  // narrow read.
  EXPECT_EQ(read, big);
  RegCloseKey(key);
}

TEST_F(RegistryApi, FailuresGiveTheirWin32Codes) {
  HKEY key = Create("Software\\Marlow Lab\\KestrelSys");
  HKEY readOnly = nullptr;
  ASSERT_EQ(
      RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Marlow Lab\\KestrelSys", 0, KEY_READ, &readOnly),
      ERROR_SUCCESS);
  // A handle that has already been closed, used below for the invalid-handle cases.
  HKEY closed = Create("Software\\Closed");
  ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  HKEY opened = nullptr;
  DWORD size = 0;
  // A handle value the API never returned.
  const auto never = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7777));

  struct Case {
    const char* what;
    LSTATUS result;
    LSTATUS expected;
  };
  // The calls run as the array is built, in list order, so "closed handle" runs before "closing
  // twice" and both fail on the same handle.
  const Case cases[] = {
      {"missing key", RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nowhere", 0, KEY_READ, &opened),
       ERROR_FILE_NOT_FOUND},
      {"missing value", RegQueryValueExA(key, "Nothing", nullptr, nullptr, nullptr, &size),
       ERROR_FILE_NOT_FOUND},
      {"deleting a missing value", RegDeleteValueA(key, "Nothing"), ERROR_FILE_NOT_FOUND},
      {"handle never given", RegQueryValueExA(never, "x", nullptr, nullptr, nullptr, &size),
       ERROR_INVALID_HANDLE},
      {"closed handle", SetDword(closed, "x", 1), ERROR_INVALID_HANDLE},
      {"closing twice", RegCloseKey(closed), ERROR_INVALID_HANDLE},
      {"writing through a read-only key", SetDword(readOnly, "x", 1), ERROR_ACCESS_DENIED},
      {"deleting through a read-only key", RegDeleteTreeA(readOnly, nullptr), ERROR_ACCESS_DENIED},
      {"path from the root", RegOpenKeyExA(HKEY_CURRENT_USER, "\\Software", 0, KEY_READ, &opened),
       ERROR_BAD_PATHNAME},
      {"deleting a root", RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  // Also shows that the refused RegDeleteTreeA through the read-only handle reached nothing.
  EXPECT_EQ(ValueNames(key), std::vector<std::string>{});  // the refused write left nothing

  // A trailing backslash, as section strings carry, names the same key.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Marlow Lab\\", 0, KEY_READ, &opened),
            ERROR_SUCCESS);
  RegCloseKey(opened);
  RegCloseKey(readOnly);
  RegCloseKey(key);
}

TEST_F(RegistryApi, AHandleOutlivesItsDeletedKey) {
  HKEY first = Create("Software\\Marlow Lab\\Doomed");
  HKEY second = Create("Software\\Marlow Lab\\Doomed");
  ASSERT_EQ(SetDword(first, "Order", 3), ERROR_SUCCESS);
  // An empty subkey name deletes the key that the second handle names, while the first handle is
  // still open.
  ASSERT_EQ(RegDeleteKeyA(second, ""), ERROR_SUCCESS);

  DWORD size = 0;
  // The open handle now reports ERROR_KEY_DELETED, not ERROR_INVALID_HANDLE; it can still be
  // closed below.
  EXPECT_EQ(RegQueryValueExA(first, "Order", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(SetDword(first, "Order", 4), ERROR_KEY_DELETED);
  // A new key of the same name is another key.
  HKEY reborn = Create("Software\\Marlow Lab\\Doomed");
  // Re-creating the path makes a new key; the old handle stays bound to the deleted one.
  EXPECT_EQ(SetDword(first, "Order", 4), ERROR_KEY_DELETED);
  EXPECT_EQ(ValueNames(reborn), std::vector<std::string>{});
  for (HKEY h : {first, second, reborn}) EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
}

TEST_F(RegistryApi, EnumerationListsSubkeysByNameAndValuesInWrittenOrder) {
  HKEY vendors = Create("Software\\Vendors");
  for (const char* name : {"Seagate", "hitachi", "Fujitsu"}) {
    HKEY vendor = Create((std::string("Software\\Vendors\\") + name).c_str());
    RegCloseKey(vendor);
  }
  // 0u is ERROR_SUCCESS.
  for (const char* name : {"Order", "Dir", "ClassId"}) ASSERT_EQ(SetDword(vendors, name, 1), 0u);
  ASSERT_EQ(SetDword(vendors, "ORDER", 7), ERROR_SUCCESS);  // rewriting keeps the place

  // Subkeys come sorted by name without case, not in creation order; a byte-order sort would put
  // "hitachi" after "Seagate".
  EXPECT_EQ(SubkeyNames(vendors), (std::vector<std::string>{"Fujitsu", "hitachi", "Seagate"}));
  // Values come in order of their first write; the rewrite through "ORDER" kept both its place and
  // its first casing.
  EXPECT_EQ(ValueNames(vendors), (std::vector<std::string>{"Order", "Dir", "ClassId"}));

  char name[4];
  DWORD nameSize = sizeof name;
  // The 4-byte buffer holds 3 characters and a zero; "Fujitsu" needs 8, so the call returns
  // ERROR_MORE_DATA.
  EXPECT_EQ(RegEnumKeyExA(vendors, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  nameSize = sizeof name;
  // Index 3 is one past the three subkeys.
  EXPECT_EQ(RegEnumKeyExA(vendors, 3, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);

  char16_t wideName[16];
  // The wide name size counts char16_t units, not bytes; on return it holds 5 for "Order", without
  // the zero.
  DWORD wideSize = 16;
  DWORD type = 0;
  DWORD data = 0;
  DWORD dataSize = sizeof data;
  ASSERT_EQ(RegEnumValueW(vendors, 0, wideName, &wideSize, nullptr, &type,
                          reinterpret_cast<BYTE*>(&data), &dataSize),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(wideName, wideSize), u"Order");
  EXPECT_EQ(type, REG_DWORD);
  // Enumeration returns the data as well, and 7 shows the rewrite kept its place at index 0.
  EXPECT_EQ(data, 7u);
  wideSize = 16;
  EXPECT_EQ(RegEnumValueW(vendors, 3, wideName, &wideSize, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  RegCloseKey(vendors);
}

TEST_F(RegistryApi, DeleteKeyRefusesABranchThatDeleteTreeRemoves) {
  HKEY family = Create("Software\\Vendors\\Maxtor\\DiamondMax\\Models");
  ASSERT_EQ(SetDword(family, "M1", 1), ERROR_SUCCESS);
  RegCloseKey(family);
  HKEY vendors = Create("Software\\Vendors");
  ASSERT_EQ(SetDword(vendors, "Kept", 1), ERROR_SUCCESS);

  // RegDeleteKeyA refuses a key that has subkeys, and the branch stays as it was.
  EXPECT_EQ(RegDeleteKeyA(vendors, "Maxtor"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SubkeyNames(vendors), std::vector<std::string>{"Maxtor"});
  // The leaf deletes although it holds a value; only subkeys block RegDeleteKeyA.
  EXPECT_EQ(RegDeleteKeyA(vendors, "Maxtor\\DiamondMax\\Models"), ERROR_SUCCESS);

  // RegDeleteTreeA removes the whole branch, named here in another casing, and leaves the values
  // of the key it is called on.
  ASSERT_EQ(RegDeleteTreeA(vendors, "MAXTOR"), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(vendors), std::vector<std::string>{});
  EXPECT_EQ(ValueNames(vendors), std::vector<std::string>{"Kept"});
  HKEY gone = nullptr;
  EXPECT_EQ(
      RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Vendors\\Maxtor\\DiamondMax", 0, KEY_READ, &gone),
      ERROR_FILE_NOT_FOUND);

  // Without a subkey name the contents go and the key stays.
  Create("Software\\Vendors\\IBM");
  // With a null subkey name the key's subkeys and values go, while the key itself and the handle
  // to it remain usable.
  ASSERT_EQ(RegDeleteTreeA(vendors, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(vendors), std::vector<std::string>{});
  EXPECT_EQ(ValueNames(vendors), std::vector<std::string>{});
  EXPECT_EQ(SetDword(vendors, "Still", 1), ERROR_SUCCESS);
  RegCloseKey(vendors);
}

TEST_F(RegistryApi, RootsAreSeparateTrees) {
  HKEY user = Create("Software\\Shared");
  ASSERT_EQ(SetDword(user, "Where", 1), ERROR_SUCCESS);
  HKEY machine = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &machine, nullptr),
            ERROR_SUCCESS);
  DWORD size = 0;
  // The same path under HKEY_LOCAL_MACHINE is a separate key that does not hold the
  // HKEY_CURRENT_USER value.
  EXPECT_EQ(RegQueryValueExA(machine, "Where", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  HKEY classes = nullptr;
  // HKEY_CLASSES_ROOT has no Software key, although the two other roots now do.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Software", 0, KEY_READ, &classes),
            ERROR_FILE_NOT_FOUND);
  RegCloseKey(user);
  RegCloseKey(machine);
}

TEST_F(RegistryApi, ChangingTheHiveVariableSwitchesFiles) {
  HKEY key = Create("Software\\Switch");
  ASSERT_EQ(SetDword(key, "InFirst", 1), ERROR_SUCCESS);

  const std::string second = (folder / "second.db").string();
  // Later calls use the new, still empty file.
  setenv(kRegistryHiveVariable, second.c_str(), 1);
  HKEY opened = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Switch", 0, KEY_READ, &opened),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SetDword(key, "InFirst", 2), ERROR_INVALID_HANDLE);  // a key of the other file

  // Switching back makes the first file's key reachable again with its value unchanged.
  setenv(kRegistryHiveVariable, hivePath.c_str(), 1);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Switch", 0, KEY_READ, &opened),
            ERROR_SUCCESS);
  EXPECT_EQ(GetDword(opened, "InFirst"), 1u);
  RegCloseKey(opened);
}

}  // namespace
