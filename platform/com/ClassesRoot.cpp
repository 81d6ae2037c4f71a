#include "platform/com/ClassesRoot.h"

#include "platform/registry/TRegistry.h"
#include "platform/win32/Errors.h"

namespace {
std::string Absolute(const std::string& key) { return "\\" + key; }
}  // namespace

std::optional<std::string> ReadClassesRootDefault(const std::string& key) {
  try {
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_CLASSES_ROOT);
    if (!registry.OpenKeyReadOnly(Absolute(key)) || !registry.ValueExists("")) return std::nullopt;
    return registry.ReadString("");
  } catch (const ERegistryException&) {
    return std::nullopt;
  }
}

void WriteClassesRootDefault(const std::string& key, const std::string& value,
                             const std::string& name, const std::string& namedValue) {
  TRegistry registry;
  registry.SetRootKey(HKEY_CLASSES_ROOT);
  if (!registry.OpenKey(Absolute(key), true)) throw ERegistryException("Cannot create key " + key);
  registry.WriteString("", value);
  if (!name.empty()) registry.WriteString(name, namedValue);
}

bool DeleteClassesRootKey(const std::string& key) {
  const LSTATUS status = RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
  if (status == ERROR_SUCCESS) return true;
  if (status == ERROR_FILE_NOT_FOUND) return false;
  throw ERegistryException("Cannot delete key " + key + ": " + SysErrorMessage(status));
}
