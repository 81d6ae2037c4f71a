/*
 * Implements the Win32-style registry functions on top of HiveStore. Each A or W entry point
 * forwards to a template over its character type. The template checks arguments, parses the key
 * path and turns names into UTF-8 through Encoding. It then runs one store operation in a lambda
 * passed to HiveSession::WithKey with the handle and an access mask; the lambda receives the
 * HiveStore and the KeyId behind that handle. Results are converted back into the caller's
 * encoding and copied out under the registry's buffer-size rules.
 */
#include "platform/registry/Registry.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/registry/HiveSession.h"
#include "platform/registry/RegistryText.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Errors.h"

using registry::HiveSession;
using registry::HiveStore;
using registry::KeyId;
using registry::KeyPath;

namespace {

constexpr REGSAM kDeleteRight = 0x00010000;
// Removing keys is allowed through a handle opened for any kind of writing.
constexpr REGSAM kAnyWriteRight = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | kDeleteRight;

// Only these three types are re-encoded between the caller's form and the stored form; data of
// every other type passes byte for byte.
bool IsStringType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Names reach the hive as UTF-8 and string data as UTF-16LE, whichever variant was called.
template <class Char>
struct Encoding;

template <>
struct Encoding<char> {
  // A null name is treated as the empty name, so both reach the store as "".
  static std::string Name(const char* text) { return text ? text : ""; }
  static std::string ToCaller(const std::string& name) { return name; }
  static std::vector<BYTE> DataIn(DWORD type, const BYTE* data, DWORD size) {
    if (!IsStringType(type)) return {data, data + size};
    // All size bytes of the caller's UTF-8 go through the conversion, including a terminating zero
    // when the caller counted it, and are stored as UTF-16LE.
    return registry::Utf16ToBytes(Utf8ToWide({reinterpret_cast<const char*>(data), size}));
  }
  static std::vector<BYTE> DataOut(DWORD type, std::vector<BYTE> stored) {
    if (!IsStringType(type)) return stored;
    // The reverse conversion, so an A caller gets UTF-8 and a size in UTF-8 bytes, which can
    // differ from the stored size.
    const std::string text = WideToUtf8(registry::BytesToUtf16(stored.data(), stored.size()));
    return {text.begin(), text.end()};
  }
};

template <>
struct Encoding<WCHAR> {
  static std::string Name(const WCHAR* text) { return text ? WideToUtf8(text) : ""; }
  static std::u16string ToCaller(const std::string& name) { return Utf8ToWide(name); }
  // A wide caller's data is already in the stored UTF-16LE form, so nothing is converted.
  static std::vector<BYTE> DataIn(DWORD, const BYTE* data, DWORD size) {
    return {data, data + size};
  }
  static std::vector<BYTE> DataOut(DWORD, std::vector<BYTE> stored) { return stored; }
};

// Splits "A\B\C"; trailing backslashes are allowed, a leading or doubled one is not.
LSTATUS ParseKeyPath(std::string_view text, KeyPath& path) {
  path.clear();
  // Empty text gives an empty path, meaning the starting key itself.
  if (!text.empty() && text.front() == '\\') return ERROR_BAD_PATHNAME;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\\', start), text.size());
    // An empty segment ends parsing when only backslashes remain, so "A\\" gives {A}; any other
    // empty segment, as in "A\\\\B", is an error.
    if (end == start) {
      if (text.find_first_not_of('\\', start) == std::string_view::npos) break;
      return ERROR_BAD_PATHNAME;
    }
    path.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// The size protocol of value data: no buffer asks for the size; a short one gets
// ERROR_MORE_DATA and the size needed.
LSTATUS CopyData(std::span<const BYTE> bytes, BYTE* data, LPDWORD dataSize) {
  // With no size pointer there is nothing to report, which is allowed only when no buffer was
  // given either.
  if (!dataSize) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  const auto needed = static_cast<DWORD>(bytes.size());
  // For example, 10 bytes of data into a 4-byte buffer set *dataSize to 10 and return
  // ERROR_MORE_DATA without copying; a null buffer only gets the size.
  if (data && *dataSize < needed) {
    *dataSize = needed;
    return ERROR_MORE_DATA;
  }
  if (data && needed > 0) std::memcpy(data, bytes.data(), needed);
  *dataSize = needed;
  return ERROR_SUCCESS;
}

// Names are returned zero-terminated; the size is in characters, with room for the zero on
// the way in and without it on the way out.
template <class Char>
LSTATUS CopyName(const std::basic_string<Char>& name, Char* buffer, LPDWORD size) {
  // The name needs one more character for the zero: "abcde" needs *size of at least 6, and 5
  // returns ERROR_MORE_DATA with *size unchanged.
  if (*size <= name.size()) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = Char{};
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

void ToFileTime(ULONGLONG ticks, FILETIME* time) {
  // Splits the 64-bit tick count into the two 32-bit halves of FILETIME.
  time->dwLowDateTime = static_cast<DWORD>(ticks);
  time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

template <class Char>
LSTATUS OpenKey(HKEY key, const Char* subKey, REGSAM access, PHKEY result) {
  // The result is cleared first, so on every failure after this point the caller holds a null
  // handle.
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  KeyPath path;
  // A null subKey becomes an empty path, so it opens the base key again as a new handle.
  if (const LSTATUS status = ParseKeyPath(Encoding<Char>::Name(subKey), path)) return status;
  HiveSession& session = HiveSession::Instance();
  // Opening asks WithKey for no access right; the new handle gets the caller's access mask
  // instead.
  return session.WithKey(key, 0, [&](HiveStore& store, KeyId base) {
    KeyId opened = 0;
    const LSTATUS status = store.OpenKey(base, path, opened);
    if (status == ERROR_SUCCESS) *result = session.NewHandle(opened, access);
    return status;
  });
}

template <class Char>
LSTATUS CreateKey(HKEY key, const Char* subKey, REGSAM access, PHKEY result, LPDWORD disposition) {
  // Unlike opening, creating refuses a null subKey.
  if (!result || !subKey) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  KeyPath path;
  if (const LSTATUS status = ParseKeyPath(Encoding<Char>::Name(subKey), path)) return status;
  HiveSession& session = HiveSession::Instance();
  return session.WithKey(key, KEY_CREATE_SUB_KEY, [&](HiveStore& store, KeyId base) {
    KeyId opened = 0;
    bool created = false;
    const LSTATUS status = store.CreateKey(base, path, opened, created);
    if (status != ERROR_SUCCESS) return status;
    *result = session.NewHandle(opened, access);
    // The disposition comes from the store's own created flag, so an existing key reports
    // REG_OPENED_EXISTING_KEY.
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return status;
  });
}

template <class Char>
LSTATUS QueryValue(HKEY key, const Char* valueName, LPDWORD reserved, LPDWORD type, BYTE* data,
                   LPDWORD dataSize) {
  // reserved must be null, and a buffer needs a size to say how large it is.
  if (reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  const std::string name = Encoding<Char>::Name(valueName);
  registry::StoredValue value;
  const LSTATUS status = HiveSession::Instance().WithKey(
      key, KEY_QUERY_VALUE,
      [&](HiveStore& store, KeyId id) { return store.QueryValue(id, name, value); });
  if (status != ERROR_SUCCESS) return status;
  if (type) *type = value.type;
  // The data is converted before CopyData, so the size needed is measured in the caller's
  // encoding.
  return CopyData(Encoding<Char>::DataOut(value.type, std::move(value.data)), data, dataSize);
}

template <class Char>
LSTATUS SetValue(HKEY key, const Char* valueName, DWORD type, const BYTE* data, DWORD dataSize) {
  // A null buffer is allowed only for zero bytes of data.
  if (!data && dataSize > 0) return ERROR_NOACCESS;
  const std::string name = Encoding<Char>::Name(valueName);
  // The conversion happens before WithKey, so the store operation only writes bytes already in
  // stored form.
  const std::vector<BYTE> bytes = Encoding<Char>::DataIn(type, data, dataSize);
  return HiveSession::Instance().WithKey(key, KEY_SET_VALUE, [&](HiveStore& store, KeyId id) {
    return store.SetValue(id, name, type, bytes);
  });
}

template <class Char>
LSTATUS DeleteValue(HKEY key, const Char* valueName) {
  const std::string name = Encoding<Char>::Name(valueName);
  return HiveSession::Instance().WithKey(
      key, KEY_SET_VALUE, [&](HiveStore& store, KeyId id) { return store.DeleteValue(id, name); });
}

template <class Char>
LSTATUS DeleteKey(HKEY key, const Char* subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  KeyPath path;
  if (const LSTATUS status = ParseKeyPath(Encoding<Char>::Name(subKey), path)) return status;
  return HiveSession::Instance().WithKey(
      key, kAnyWriteRight, [&](HiveStore& store, KeyId id) { return store.DeleteKey(id, path); });
}

// Without a subkey name only the key's contents go; the key itself stays.
template <class Char>
LSTATUS DeleteTree(HKEY key, const Char* subKey) {
  KeyPath path;
  if (const LSTATUS status = ParseKeyPath(Encoding<Char>::Name(subKey), path)) return status;
  return HiveSession::Instance().WithKey(key, kAnyWriteRight, [&](HiveStore& store, KeyId id) {
    // An empty path keeps the top key, so RegDeleteTree with no subkey name clears that key's
    // subkeys and values.
    return store.DeleteTree(id, path, path.empty());
  });
}

template <class Char>
LSTATUS EnumKey(HKEY key, DWORD index, Char* name, LPDWORD nameSize, Char* keyClass,
                LPDWORD classSize, FILETIME* lastWrite) {
  // A class buffer needs its size pointer, but the name and its size are always required.
  if (!name || !nameSize || (keyClass && !classSize)) return ERROR_INVALID_PARAMETER;
  registry::StoredKey subkey;
  const LSTATUS status = HiveSession::Instance().WithKey(
      key, KEY_ENUMERATE_SUB_KEYS,
      [&](HiveStore& store, KeyId id) { return store.EnumKey(id, index, subkey); });
  if (status != ERROR_SUCCESS) return status;
  if (const LSTATUS copied = CopyName(Encoding<Char>::ToCaller(subkey.name), name, nameSize)) {
    return copied;
  }
  // Keys carry no class.
  if (keyClass && *classSize > 0) keyClass[0] = Char{};
  // A size of zero is reported for the class in every case.
  if (classSize) *classSize = 0;
  if (lastWrite) ToFileTime(subkey.lastWrite, lastWrite);
  return ERROR_SUCCESS;
}

template <class Char>
LSTATUS EnumValue(HKEY key, DWORD index, Char* name, LPDWORD nameSize, LPDWORD type, BYTE* data,
                  LPDWORD dataSize) {
  // The same argument rules as EnumKey, with the data buffer needing its size pointer.
  if (!name || !nameSize || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  registry::StoredValue value;
  const LSTATUS status = HiveSession::Instance().WithKey(
      key, KEY_QUERY_VALUE,
      [&](HiveStore& store, KeyId id) { return store.EnumValue(id, index, value); });
  if (status != ERROR_SUCCESS) return status;
  if (const LSTATUS copied = CopyName(Encoding<Char>::ToCaller(value.name), name, nameSize)) {
    return copied;
  }
  if (type) *type = value.type;
  return CopyData(Encoding<Char>::DataOut(value.type, std::move(value.data)), data, dataSize);
}

}  // namespace

// The options argument is ignored, as it is in all the entry points below.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  return OpenKey(key, subKey, access, result);
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
  return OpenKey(key, subKey, access, result);
}

// The class, options and security arguments are ignored.
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, void*,
                        PHKEY result, LPDWORD disposition) {
  return CreateKey(key, subKey, access, result, disposition);
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access, void*,
                        PHKEY result, LPDWORD disposition) {
  return CreateKey(key, subKey, access, result, disposition);
}

// Closing is handled wholly by the session, without the store.
LSTATUS RegCloseKey(HKEY key) { return HiveSession::Instance().CloseHandle(key); }

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, BYTE* data,
                         LPDWORD dataSize) {
  return QueryValue(key, valueName, reserved, type, data, dataSize);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, BYTE* data,
                         LPDWORD dataSize) {
  return QueryValue(key, valueName, reserved, type, data, dataSize);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD dataSize) {
  return SetValue(key, valueName, type, data, dataSize);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD dataSize) {
  return SetValue(key, valueName, type, data, dataSize);
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) { return DeleteValue(key, valueName); }
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) { return DeleteValue(key, valueName); }
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) { return DeleteKey(key, subKey); }
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) { return DeleteKey(key, subKey); }
LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey) { return DeleteTree(key, subKey); }
LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) { return DeleteTree(key, subKey); }

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR keyClass,
                      LPDWORD classSize, FILETIME* lastWrite) {
  return EnumKey(key, index, name, nameSize, keyClass, classSize, lastWrite);
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD,
                      LPWSTR keyClass, LPDWORD classSize, FILETIME* lastWrite) {
  return EnumKey(key, index, name, nameSize, keyClass, classSize, lastWrite);
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type,
                      BYTE* data, LPDWORD dataSize) {
  return EnumValue(key, index, name, nameSize, type, data, dataSize);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type,
                      BYTE* data, LPDWORD dataSize) {
  return EnumValue(key, index, name, nameSize, type, data, dataSize);
}

// Each store call is already its own transaction, so flushing only checks that the key behind the
// handle is still there.
LSTATUS RegFlushKey(HKEY key) {
  return HiveSession::Instance().WithKey(
      key, 0, [](HiveStore& store, KeyId id) { return store.CheckKey(id); });
}

std::string RegistryHiveFailure() { return HiveSession::Instance().LastFailure(); }

std::string RegistryHiveProblem() {
  // Using the current-user root makes the session open the hive, so any failure of the file shows
  // up here.
  const LSTATUS status = RegFlushKey(HKEY_CURRENT_USER);
  if (status == ERROR_SUCCESS) return "";
  // The session's recorded failure already names the file; the generic message is built only when
  // there is none.
  const std::string failure = RegistryHiveFailure();
  return failure.empty() ? "The registry hive \"" + registry::HivePath() +
                               "\" cannot be used: " + SysErrorMessage(status)
                         : failure;
}
