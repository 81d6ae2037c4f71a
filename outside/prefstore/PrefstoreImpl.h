// TPrefstoreObject: the settings object of the Prefstore server. Keeps values in the
// registry below HKEY_CURRENT_USER\<root>\<section>, or in a tree document bound by
// SetStorage.
#pragma once

#include <string>

#include "platform/com/ComObject.h"
#include "typelibs/Prefstore.h"

class TPrefstoreObject : public ComObject<TPrefstoreObject, IPrefstoreObject> {
 public:
  HRESULT SetRoot(BSTR Root) override;
  HRESULT ReadValue(BSTR Section, BSTR Name, VARIANT Default, VARIANT* Value) override;
  HRESULT WriteValue(BSTR Section, BSTR Name, VARIANT Value) override;
  HRESULT ReadInteger(BSTR Section, BSTR Name, LONG Default, LONG* Value) override;
  HRESULT WriteInteger(BSTR Section, BSTR Name, LONG Value) override;
  HRESULT ReadBool(BSTR Section, BSTR Name, VARIANT_BOOL Default, VARIANT_BOOL* Value) override;
  HRESULT WriteBool(BSTR Section, BSTR Name, VARIANT_BOOL Value) override;
  HRESULT SetStorage(IUnknown* Storage, LONG Reserved, BSTR Path) override;

 private:
  // The stored value, or Empty when there is none.
  OleVariant Load(BSTR section, BSTR name) const;
  void Store(BSTR section, BSTR name, const VARIANT& value);
  // "<root>\<section>" with empty parts and stray backslashes dropped.
  std::string KeyPath(BSTR section) const;
  std::u16string NodePath(BSTR section) const;

  std::string FRoot;
  ComPtr<IDispatch> FDocument;  // the bound tree document, if any
  std::u16string FDocumentPath;
};
