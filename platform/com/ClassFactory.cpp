#include "platform/com/ClassFactory.h"

#include <filesystem>
#include <new>

#include "platform/com/ClassesRoot.h"
#include "platform/win32/Modules.h"

namespace {

// This module's creatable classes and type libraries.
struct ModuleTables {
  std::vector<ComClassInfo> classes;
  std::vector<TypeLibInfo> typeLibs;
};

ModuleTables& Tables() {
  static ModuleTables tables;
  return tables;
}

class TClassFactory : public ComObject<TClassFactory, IClassFactory> {
 public:
  explicit TClassFactory(const ComClassInfo& info) : FInfo(info) {}

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<IUnknown> created;
    // A constructor that throws fails the creation with its message.
    const HRESULT hr = SafeCall([&] { created = FInfo.create(); });
    if (FAILED(hr)) return hr;
    return created->QueryInterface(iid, object);
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      ComModuleLock();
    else
      ComModuleUnlock();
    return S_OK;
  }

 private:
  ComClassInfo FInfo;
};

// The absolute path of the library this code is linked into.
std::string ThisModulePath() {
  const std::string path =
      ModuleFileName(ModuleFromAddress(reinterpret_cast<const void*>(&Tables)));
  std::error_code error;
  const auto absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
  return error ? path : absolute.string();
}

std::string ClsidKey(const CLSID& clsid) { return "CLSID\\" + GuidToString(clsid); }

void RegisterClass(const ComClassInfo& info, const std::string& path) {
  const std::string key = ClsidKey(info.clsid);
  WriteClassesRootDefault(key, info.description);
  WriteClassesRootDefault(key + "\\InprocServer32", path, "ThreadingModel", "Apartment");
  if (info.progId.empty()) return;
  WriteClassesRootDefault(key + "\\ProgID", info.progId);
  WriteClassesRootDefault(info.progId, info.description);
  WriteClassesRootDefault(info.progId + "\\CLSID", GuidToString(info.clsid));
}

void UnregisterClass(const ComClassInfo& info) {
  DeleteClassesRootKey(ClsidKey(info.clsid));
  // The ProgID goes only while it still names this class.
  if (info.progId.empty()) return;
  const auto named = ReadClassesRootDefault(info.progId + "\\CLSID");
  if (named && StringToGuid(*named) == info.clsid) DeleteClassesRootKey(info.progId);
}

}  // namespace

void ComModuleAddClass(const ComClassInfo& info) { Tables().classes.push_back(info); }
void ComModuleAddTypeLib(const TypeLibInfo& info) { Tables().typeLibs.push_back(info); }

HRESULT ComServerGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  for (const ComClassInfo& info : Tables().classes) {
    if (info.clsid != clsid) continue;
    try {
      return MakeComObject<TClassFactory>(info)->QueryInterface(iid, object);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComServerCanUnloadNow() { return ComModuleLockCount() == 0 ? S_OK : S_FALSE; }

HRESULT ComServerRegister() {
  std::string path;
  try {
    path = ThisModulePath();
    for (const ComClassInfo& info : Tables().classes) RegisterClass(info, path);
  } catch (const std::exception& e) {
    SetErrorInfoText(Utf8ToUtf16(e.what()));
    return SELFREG_E_CLASS;
  }
  for (const TypeLibInfo& lib : Tables().typeLibs)
    if (FAILED(RegisterTypeLibInfo(lib, path))) return SELFREG_E_TYPELIB;
  return S_OK;
}

HRESULT ComServerUnregister() {
  try {
    for (const ComClassInfo& info : Tables().classes) UnregisterClass(info);
  } catch (const std::exception& e) {
    SetErrorInfoText(Utf8ToUtf16(e.what()));
    return SELFREG_E_CLASS;
  }
  for (const TypeLibInfo& lib : Tables().typeLibs)
    if (FAILED(UnregisterTypeLibInfo(lib))) return SELFREG_E_TYPELIB;
  return S_OK;
}
