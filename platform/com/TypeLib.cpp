/*
 * Writes, removes and reads back type-library registrations under HKEY_CLASSES_ROOT. Default
 * values and whole subtrees go through WriteClassesRootDefault and DeleteClassesRootKey, and the
 * named constant values through a TRegistry rooted at HKEY_CLASSES_ROOT. The version key comes
 * from VersionText in all three functions, so the same major and minor always find the same key. A
 * std::exception from the registry becomes error info text and a TYPE_E_ result.
 */
#include "platform/com/TypeLib.h"

#include <cstdio>
#include <filesystem>

#include "platform/com/ClassesRoot.h"
#include "platform/com/ErrorInfo.h"
#include "platform/registry/TRegistry.h"

namespace {

std::string VersionText(WORD major, WORD minor) {
  char text[16];
  // Hex digits with no padding: major 1 and minor 10 give "1.a". Two four-digit WORDs and the dot
  // fit in 16 bytes.
  std::snprintf(text, sizeof text, "%x.%x", major, minor);
  return text;
}

std::string LibKey(REFGUID libid) { return "TypeLib\\" + GuidToString(libid); }

// Universal marshaller: what dual interfaces name as their proxy.
constexpr const char* kAutomationProxy = "{00020424-0000-0000-C000-000000000046}";

}  // namespace

HRESULT RegisterTypeLibInfo(const TypeLibInfo& info, const std::string& path) {
  try {
    const std::string version = VersionText(info.major, info.minor);
    const std::string key = LibKey(info.libid) + "\\" + version;
    // The version key's default is the library name; FLAGS, HELPDIR (the folder of path) and
    // 0\win32 (the path itself) follow.
    WriteClassesRootDefault(key, info.name);
    WriteClassesRootDefault(key + "\\FLAGS", "0");
    WriteClassesRootDefault(key + "\\HELPDIR", std::filesystem::path(path).parent_path().string());
    WriteClassesRootDefault(key + "\\0\\win32", path);
    // The Constants key is deleted and recreated so values from an earlier registration of the
    // same version do not remain.
    DeleteClassesRootKey(key + "\\0\\Constants");
    TRegistry registry;
    registry.SetRootKey(HKEY_CLASSES_ROOT);
    // OpenKey with true creates the key; if it cannot be created, registration stops with
    // TYPE_E_CANTLOADLIBRARY after the keys above are already written.
    if (!registry.OpenKey("\\" + key + "\\0\\Constants", true)) return TYPE_E_CANTLOADLIBRARY;
    for (const TypeLibConstant& constant : info.constants)
      registry.WriteInteger(constant.name, constant.value);
    for (const TypeLibInterface& intf : info.interfaces) {
      const std::string intfKey = "Interface\\" + GuidToString(intf.iid);
      WriteClassesRootDefault(intfKey, intf.name);
      WriteClassesRootDefault(intfKey + "\\ProxyStubClsid32", kAutomationProxy);
      // The interface's TypeLib key names the libid as its default, with a Version value of this
      // version.
      WriteClassesRootDefault(intfKey + "\\TypeLib", GuidToString(info.libid), "Version", version);
    }
    return S_OK;
  } catch (const std::exception& e) {
    SetErrorInfoText(Utf8ToUtf16(e.what()));
    return TYPE_E_CANTLOADLIBRARY;
  }
}

HRESULT UnregisterTypeLibInfo(const TypeLibInfo& info) {
  try {
    const std::string libKey = LibKey(info.libid);
    // Only this version's subtree is removed first.
    DeleteClassesRootKey(libKey + "\\" + VersionText(info.major, info.minor));
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_CLASSES_ROOT);
    // The library key goes only when no other version subkey remains; a key that cannot be opened
    // counts as having none.
    const bool otherVersions =
        registry.OpenKeyReadOnly("\\" + libKey) && !registry.GetKeyNames().empty();
    registry.CloseKey();
    if (!otherVersions) DeleteClassesRootKey(libKey);
    // Interface keys are removed even when other versions of the library stay registered.
    for (const TypeLibInterface& intf : info.interfaces)
      DeleteClassesRootKey("Interface\\" + GuidToString(intf.iid));
    return S_OK;
  } catch (const std::exception& e) {
    SetErrorInfoText(Utf8ToUtf16(e.what()));
    return TYPE_E_LIBNOTREGISTERED;
  }
}

HRESULT LoadRegTypeLibInfo(REFGUID libid, WORD major, WORD minor, RegisteredTypeLib& out) {
  try {
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_CLASSES_ROOT);
    const std::string key = "\\" + LibKey(libid) + "\\" + VersionText(major, minor);
    // A missing version key gives TYPE_E_LIBNOTREGISTERED before anything is read.
    if (!registry.OpenKeyReadOnly(key)) return TYPE_E_LIBNOTREGISTERED;
    RegisteredTypeLib lib;
    lib.name = registry.ReadString("");
    // The path and the constants are optional: absent subkeys leave them empty.
    if (registry.OpenKeyReadOnly(key + "\\0\\win32")) lib.path = registry.ReadString("");
    if (registry.OpenKeyReadOnly(key + "\\0\\Constants"))
      for (const std::string& name : registry.GetValueNames())
        lib.constants.push_back({name, registry.ReadInteger(name)});
    // out is assigned only after everything has been read, so a failure leaves it unchanged.
    out = std::move(lib);
    return S_OK;
  } catch (const std::exception& e) {
    SetErrorInfoText(Utf8ToUtf16(e.what()));
    return TYPE_E_LIBNOTREGISTERED;
  }
}
