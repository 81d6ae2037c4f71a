// IClassFactory and the class table of an in-process server: each creatable class of a
// server library is listed once with its CLSID, ProgID and creator; the library's four
// exports (COM_SERVER_EXPORTS) answer from that table.
//
//   // in one source file of the server:
//   static const ComClassRegistration<TPrefstoreObject> gPrefstoreClass{
//       CLSID_PrefstoreObject, "Prefstore.PrefstoreObject", "Settings store object"};
//   static const ComTypeLibRegistration gPrefstoreLib{kPrefstoreTypeLib};
//   COM_SERVER_EXPORTS()
#pragma once

#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/TypeLib.h"

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};
COM_INTERFACE(IClassFactory, IUnknown, "{00000001-0000-0000-C000-000000000046}")

// One creatable class of the calling module.
struct ComClassInfo {
  CLSID clsid;
  std::string progId;       // "" for none
  std::string description;  // default value of the CLSID key
  ComPtr<IUnknown> (*create)();
};

// The calling module's classes and type libraries (per shared library).
__attribute__((visibility("hidden"))) void ComModuleAddClass(const ComClassInfo& info);
__attribute__((visibility("hidden"))) void ComModuleAddTypeLib(const TypeLibInfo& info);

// Lists class T (default-constructible, derived from ComObject) in the module's class table.
template <class T>
struct ComClassRegistration {
  ComClassRegistration(const CLSID& clsid, std::string progId, std::string description) {
    ComModuleAddClass(ComClassInfo{clsid, std::move(progId), std::move(description), [] {
                                     return ComPtr<IUnknown>(MakeComObject<T>()->Identity());
                                   }});
  }
};

// Lists a class whose objects `create` makes (a class that is no default-constructible
// ComObject).
struct ComCreatorRegistration {
  ComCreatorRegistration(const CLSID& clsid, std::string progId, std::string description,
                         ComPtr<IUnknown> (*create)()) {
    ComModuleAddClass(ComClassInfo{clsid, std::move(progId), std::move(description), create});
  }
};

// Lists a type library in the module's table; it is registered with the classes.
struct ComTypeLibRegistration {
  explicit ComTypeLibRegistration(const TypeLibInfo& info) { ComModuleAddTypeLib(info); }
};

// What the module's exports do, over its tables.
__attribute__((visibility("hidden"))) HRESULT ComServerGetClassObject(REFCLSID clsid, REFIID iid,
                                                                      void** object);
__attribute__((visibility("hidden"))) HRESULT ComServerCanUnloadNow();
// Writes HKEY_CLASSES_ROOT\CLSID\{clsid} (description, InprocServer32 = this library's
// absolute path, ThreadingModel Apartment, ProgID), HKEY_CLASSES_ROOT\<ProgID>\CLSID and
// the type libraries; the unregistering removes the same keys.
__attribute__((visibility("hidden"))) HRESULT ComServerRegister();
__attribute__((visibility("hidden"))) HRESULT ComServerUnregister();

using DllGetClassObjectFunc = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFunc = HRESULT (*)();
using DllRegisterServerFunc = HRESULT (*)();

// The four exports of an in-process server library.
#define COM_SERVER_EXPORTS()                                                        \
  extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(      \
      REFCLSID clsid, REFIID iid, void** object) {                                  \
    return ComServerGetClassObject(clsid, iid, object);                             \
  }                                                                                 \
  extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {     \
    return ComServerCanUnloadNow();                                                 \
  }                                                                                 \
  extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {   \
    return ComServerRegister();                                                     \
  }                                                                                 \
  extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() { \
    return ComServerUnregister();                                                   \
  }
