// The settings server Prefstore: interface IPrefstoreObject, class PrefstoreObject and its
// creator, and the server's type library.
//
// Values live below HKEY_CURRENT_USER\<root>\<section> (sections nest on "\"), or, after
// SetStorage, in a tree document below <path>\<section>. A value never written reads back
// as the default.
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TypeLib.h"

inline constexpr GUID LIBID_Prefstore = MakeGuid("{D70CF760-E35A-11D4-A319-B112AC514E6A}");
inline constexpr CLSID CLASS_PrefstoreObject = MakeGuid("{D70CF763-E35A-11D4-A319-B112AC514E6A}");
inline constexpr const char* kPrefstoreProgId = "Prefstore.PrefstoreObject";

struct IPrefstoreObject : IDispatch {
  virtual HRESULT SetRoot(BSTR Root) = 0;
  virtual HRESULT ReadValue(BSTR Section, BSTR Name, VARIANT Default, VARIANT* Value) = 0;
  virtual HRESULT WriteValue(BSTR Section, BSTR Name, VARIANT Value) = 0;
  virtual HRESULT ReadInteger(BSTR Section, BSTR Name, LONG Default, LONG* Value) = 0;
  virtual HRESULT WriteInteger(BSTR Section, BSTR Name, LONG Value) = 0;
  virtual HRESULT ReadBool(BSTR Section, BSTR Name, VARIANT_BOOL Default, VARIANT_BOOL* Value) = 0;
  virtual HRESULT WriteBool(BSTR Section, BSTR Name, VARIANT_BOOL Value) = 0;
  // Keeps the sections in a tree document (an object with the document's GetValue and
  // SetValue members) below the node path; a null document returns to the registry.
  virtual HRESULT SetStorage(IUnknown* Storage, LONG Reserved, BSTR Path) = 0;
};
COM_INTERFACE(IPrefstoreObject, IDispatch, "{D70CF761-E35A-11D4-A319-B112AC514E6A}")
DISPATCH_TABLE(IPrefstoreObject,
               DISP_METHOD(SetRoot, 1) DISP_METHOD(ReadValue, 2) DISP_METHOD(WriteValue, 3)
                   DISP_METHOD(ReadInteger, 4) DISP_METHOD(WriteInteger, 5) DISP_METHOD(ReadBool, 6)
                       DISP_METHOD(WriteBool, 7) DISP_METHOD(SetStorage, 8))

struct CoPrefstoreObject {
  static ComPtr<IPrefstoreObject> Create() {
    return CreateComObjectAs<IPrefstoreObject>(CLASS_PrefstoreObject, "libPrefstore.so");
  }
};

inline const TypeLibInfo kPrefstoreTypeLib{
    LIBID_Prefstore, "Prefstore Library", 1, 0, {{"IPrefstoreObject", IID_IPrefstoreObject}}, {}};
