/*
 * TRegistry keeps a root key, at most one open current key and that key's path text, and works
 * through the Reg* functions. Opening goes through OpenAt, which picks the base key, opens or
 * creates below it and builds the new path; ChangeKey then releases the old handle. Value readers
 * first query type and size, check the type, then read the raw bytes. Writers and most readers
 * throw ERegistryException when a call fails.
 */
#include "platform/registry/TRegistry.h"

#include <cstring>

#include "platform/win32/Errors.h"

namespace {

// REG_MULTI_SZ, REG_QWORD and every other type map to rdUnknown.
TRegDataType DataTypeOf(DWORD type) {
  switch (type) {
    case REG_SZ: return rdString;
    case REG_EXPAND_SZ: return rdExpandString;
    case REG_DWORD: return rdInteger;
    case REG_BINARY: return rdBinary;
    default: return rdUnknown;
  }
}

[[noreturn]] void RaiseInvalidType(const std::string& name) {
  throw ERegistryException("Invalid data type for '" + name + "'");
}

// Collects names from an enumeration call, growing the buffer when a name does not fit.
template <class Enumerate>
std::vector<std::string> CollectNames(Enumerate enumerate) {
  std::vector<std::string> names;
  std::vector<char> buffer(256);
  for (DWORD index = 0;;) {
    auto size = static_cast<DWORD>(buffer.size());
    const LSTATUS status = enumerate(index, buffer.data(), &size);
    // A name that does not fit retries the same index with the buffer doubled, 256 then 512 and so
    // on.
    if (status == ERROR_MORE_DATA) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // The list ends at the first status other than success or ERROR_MORE_DATA.
    if (status != ERROR_SUCCESS) break;
    names.emplace_back(buffer.data(), size);
    ++index;
  }
  return names;
}

}  // namespace

TRegistry::TRegistry(REGSAM access) : FAccess(access) {}

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY root) {
  // Setting the same root keeps the current key; a different root closes it.
  if (root == FRootKey) return;
  FRootKey = root;
  CloseKey();
}

HKEY TRegistry::BaseKey(bool relative) const {
  return FCurrentKey && relative ? FCurrentKey : FRootKey;
}

LSTATUS TRegistry::OpenAt(const std::string& key, REGSAM access, bool canCreate, HKEY& opened,
                          std::string& path) const {
  // A leading backslash makes the name absolute from the root: "\\Software\\X" opens "Software\\X"
  // below FRootKey.
  const bool relative = key.empty() || key.front() != '\\';
  const std::string subKey = relative ? key : key.substr(1);
  const HKEY base = BaseKey(relative);
  const LSTATUS status =
      canCreate && !subKey.empty()
          ? RegCreateKeyExA(base, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                            nullptr, &opened, nullptr)
          : RegOpenKeyExA(base, subKey.c_str(), 0, access, &opened);
  if (!relative || !FCurrentKey || FCurrentPath.empty()) {
    path = subKey;
  } else if (subKey.empty()) {
    path = FCurrentPath;
  } else {
    // With current path "Software" and key "X" the new path is "Software\\X"; a current path
    // already ending in a backslash gets no second one.
    path = FCurrentPath + (FCurrentPath.back() == '\\' ? "" : "\\") + subKey;
  }
  return status;
}

void TRegistry::ChangeKey(HKEY key, std::string path) {
  // The previous handle is closed before the new one is adopted, so at most one handle is held.
  CloseKey();
  FCurrentKey = key;
  FCurrentPath = std::move(path);
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  HKEY opened = nullptr;
  std::string path;
  if (OpenAt(key, FAccess, canCreate, opened, path) != ERROR_SUCCESS) return false;
  ChangeKey(opened, std::move(path));
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  HKEY opened = nullptr;
  std::string path;
  if (OpenAt(key, KEY_READ, false, opened, path) != ERROR_SUCCESS) return false;
  // Later OpenKey calls also use KEY_READ from now on.
  FAccess = KEY_READ;
  ChangeKey(opened, std::move(path));
  return true;
}

void TRegistry::CloseKey() {
  if (FCurrentKey) RegCloseKey(FCurrentKey);
  FCurrentKey = nullptr;
  FCurrentPath.clear();
}

bool TRegistry::CreateKey(const std::string& key) {
  HKEY created = nullptr;
  std::string path;
  // An empty name always raises; the created handle is closed at once and the current key stays as
  // it was.
  if (key.empty() || OpenAt(key, FAccess, true, created, path) != ERROR_SUCCESS) {
    throw ERegistryException("Failed to create key " + key);
  }
  RegCloseKey(created);
  return true;
}

bool TRegistry::DeleteKey(const std::string& key) {
  const bool relative = key.empty() || key.front() != '\\';
  const std::string subKey = relative ? key : key.substr(1);
  // An empty name would clear the base key itself.
  if (subKey.empty()) return false;
  // RegDeleteTreeA removes the key together with all its subkeys.
  return RegDeleteTreeA(BaseKey(relative), subKey.c_str()) == ERROR_SUCCESS;
}

bool TRegistry::KeyExists(const std::string& key) {
  HKEY opened = nullptr;
  std::string path;
  if (OpenAt(key, KEY_READ, false, opened, path) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

std::vector<std::string> TRegistry::GetKeyNames() const {
  // Without a current key there is nothing to list.
  if (!FCurrentKey) return {};
  return CollectNames([this](DWORD index, char* name, DWORD* size) {
    return RegEnumKeyExA(FCurrentKey, index, name, size, nullptr, nullptr, nullptr, nullptr);
  });
}

std::vector<std::string> TRegistry::GetValueNames() const {
  if (!FCurrentKey) return {};
  return CollectNames([this](DWORD index, char* name, DWORD* size) {
    return RegEnumValueA(FCurrentKey, index, name, size, nullptr, nullptr, nullptr, nullptr);
  });
}

bool TRegistry::QueryInfo(const std::string& name, ValueInfo& info) const {
  // Passing no data buffer returns only the type and size of the value.
  return RegQueryValueExA(FCurrentKey, name.c_str(), nullptr, &info.type, nullptr, &info.size) ==
         ERROR_SUCCESS;
}

bool TRegistry::ValueExists(const std::string& name) const {
  ValueInfo info{};
  return QueryInfo(name, info);
}

bool TRegistry::DeleteValue(const std::string& name) {
  return RegDeleteValueA(FCurrentKey, name.c_str()) == ERROR_SUCCESS;
}

int TRegistry::GetDataSize(const std::string& name) const {
  ValueInfo info{};
  // A missing value gives -1.
  return QueryInfo(name, info) ? static_cast<int>(info.size) : -1;
}

TRegDataType TRegistry::GetDataType(const std::string& name) const {
  ValueInfo info{};
  return QueryInfo(name, info) ? DataTypeOf(info.type) : rdUnknown;
}

DWORD TRegistry::ReadRaw(const std::string& name, void* buffer, DWORD size) const {
  if (RegQueryValueExA(FCurrentKey, name.c_str(), nullptr, nullptr, static_cast<BYTE*>(buffer),
                       &size) != ERROR_SUCCESS) {
    throw ERegistryException("Failed to get data for '" + name + "'");
  }
  return size;
}

DWORD TRegistry::GetData(const std::string& name, void* buffer, DWORD size,
                         TRegDataType expected) const {
  ValueInfo info{};
  if (!QueryInfo(name, info)) throw ERegistryException("Failed to get data for '" + name + "'");
  if (DataTypeOf(info.type) != expected) RaiseInvalidType(name);
  return ReadRaw(name, buffer, size);
}

void TRegistry::PutData(const std::string& name, const void* data, DWORD size, DWORD type) {
  if (RegSetValueExA(FCurrentKey, name.c_str(), 0, type, static_cast<const BYTE*>(data), size) !=
      ERROR_SUCCESS) {
    throw ERegistryException("Failed to set data for '" + name + "'");
  }
}

std::string TRegistry::ReadString(const std::string& name) const {
  ValueInfo info{};
  // A missing or empty value reads as "" before its type is checked.
  if (!QueryInfo(name, info) || info.size == 0) return {};
  const TRegDataType type = DataTypeOf(info.type);
  if (type != rdString && type != rdExpandString) RaiseInvalidType(name);
  std::string text(info.size, '\0');
  text.resize(ReadRaw(name, text.data(), info.size));
  // Cuts at the first zero, so stored "abc" followed by three zero bytes reads as "abc".
  text.resize(std::strlen(text.c_str()));  // up to the terminating zero
  return text;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  // The size counts the terminating zero: "abc" is stored as 4 bytes.
  PutData(name, value.c_str(), static_cast<DWORD>(value.size() + 1), REG_SZ);
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& value) {
  PutData(name, value.c_str(), static_cast<DWORD>(value.size() + 1), REG_EXPAND_SZ);
}

int TRegistry::ReadInteger(const std::string& name) const {
  DWORD value = 0;
  GetData(name, &value, sizeof value, rdInteger);
  return static_cast<int>(value);
}

void TRegistry::WriteInteger(const std::string& name, int value) {
  // A negative value keeps its bits: -1 is stored as 0xFFFFFFFF and reads back as -1.
  const auto stored = static_cast<DWORD>(value);
  PutData(name, &stored, sizeof stored, REG_DWORD);
}

bool TRegistry::ReadBool(const std::string& name) const { return ReadInteger(name) != 0; }

void TRegistry::WriteBool(const std::string& name, bool value) {
  WriteInteger(name, value ? 1 : 0);
}

double TRegistry::ReadFloat(const std::string& name) const {
  double value = 0;
  // A binary value of any other length than a double is refused; a longer one already fails inside
  // ReadRaw with too small a buffer.
  if (GetData(name, &value, sizeof value, rdBinary) != sizeof value) RaiseInvalidType(name);
  return value;
}

void TRegistry::WriteFloat(const std::string& name, double value) {
  PutData(name, &value, sizeof value, REG_BINARY);
}

int TRegistry::ReadBinaryData(const std::string& name, void* buffer, int bufferSize) const {
  ValueInfo info{};
  if (!QueryInfo(name, info)) return 0;
  const TRegDataType type = DataTypeOf(info.type);
  // Binary and unknown types are accepted; a value larger than the buffer, or a negative buffer
  // size, raises instead of copying.
  if ((type != rdBinary && type != rdUnknown) || bufferSize < 0 ||
      info.size > static_cast<DWORD>(bufferSize)) {
    RaiseInvalidType(name);
  }
  return static_cast<int>(ReadRaw(name, buffer, info.size));
}

void TRegistry::WriteBinaryData(const std::string& name, const void* buffer, int size) {
  PutData(name, buffer, static_cast<DWORD>(size), REG_BINARY);
}
