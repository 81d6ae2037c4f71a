// The language library's own code: registration tells the readers of the common texts where
// this library lies. The texts themselves are the library's string table (KestrelLngCommon.txt).
#include <string>

#include "common/uCommonLang.h"
#include "platform/com/Hresult.h"
#include "platform/registry/Registry.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Modules.h"

namespace {

// The value name as the library has always written it; readers ask for "None", and value
// names compare without case.
constexpr char kLocationValueName[] = "NONE";

class TRegistryKeyOwner {
 public:
  TRegistryKeyOwner() = default;
  ~TRegistryKeyOwner() {
    if (FKey) RegCloseKey(FKey);
  }
  TRegistryKeyOwner(const TRegistryKeyOwner&) = delete;
  TRegistryKeyOwner& operator=(const TRegistryKeyOwner&) = delete;
  PHKEY Out() { return &FKey; }
  HKEY Get() const { return FKey; }

 private:
  HKEY FKey = nullptr;
};

[[noreturn]] void RaiseKeyCreationError(LSTATUS status) {
  throw EOSError(static_cast<DWORD>(status),
                 "Registry key <" + std::string(kCommonLangKey) + "><" + kLocationValueName +
                     "> creation error: " + SysErrorMessage(static_cast<DWORD>(status)));
}

void WriteLibraryLocation() {
  const std::string path =
      ModuleFileName(ModuleFromAddress(reinterpret_cast<const void*>(&WriteLibraryLocation)));
  if (path.empty()) RaiseLastOSError();
  TRegistryKeyOwner key;
  LSTATUS status = RegCreateKeyExA(
      HKEY_LOCAL_MACHINE, kCommonLangKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
      KEY_QUERY_VALUE | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, key.Out(), nullptr);
  if (status != ERROR_SUCCESS) RaiseKeyCreationError(status);
  // The stored size counts the terminating zero.
  status = RegSetValueExA(key.Get(), kLocationValueName, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(path.c_str()),
                          static_cast<DWORD>(path.size() + 1));
  if (status != ERROR_SUCCESS) RaiseKeyCreationError(status);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  try {
    WriteLibraryLocation();
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

// The location stays registered, so readers go on finding the library.
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() { return S_OK; }
