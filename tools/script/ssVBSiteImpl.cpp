/*
 * Implements the site through which a VBScript engine asks about named items and reports errors.
 * GetItemInfo and OnScriptError pass through three virtual hooks: FindItem, GetHostObject and
 * ReportScriptError. The base versions of these hooks know no items and drop errors.
 * TCompActiveScriptSite forwards the hooks to its script while FScript is set. Exceptions raised
 * during a callback are handed to the script's KeepCallbackFailure.
 */
#include "tools/script/ssVBSiteImpl.h"

#include "platform/com/ComApi.h"
#include "tools/script/ssVBTypes.h"

HRESULT TActiveScriptSite::GetLCID(LCID*) { return E_NOTIMPL; }

HRESULT TActiveScriptSite::GetDocVersionString(BSTR*) { return E_NOTIMPL; }

HRESULT TActiveScriptSite::GetItemInfo(LPCOLESTR name, DWORD returnMask, IUnknown** item,
                                       ITypeInfo** typeInfo) {
  // The out parameters are cleared first, so the engine sees nulls whenever the name is not
  // supplied.
  if (item) *item = nullptr;
  if (typeInfo) *typeInfo = nullptr;
  // The result stays TYPE_E_ELEMENTNOTFOUND unless one of the branches below supplies an object.
  HRESULT result = TYPE_E_ELEMENTNOTFOUND;
  try {
    const std::string itemName = Utf16ToUtf8(name ? name : u"");
    std::string value;
    OleVariant object;
    switch (FindItem(itemName, value)) {
      case TScriptItemKind::HostObject: GetHostObject(itemName, object, result); break;
      case TScriptItemKind::ClassId:
        // An object is created only when the engine asks for its IUnknown. A request for type
        // information alone gets nothing.
        if (returnMask & SCRIPTINFO_IUNKNOWN) {
          // A value that does not parse as a GUID leaves the name unknown.
          if (auto clsid = StringToGuid(value)) {
            try {
              ComPtr<IDispatch> dispatch = CreateComObjectAs<IDispatch>(*clsid);
              object = OleVariant(dispatch.Get());
              result = S_OK;
            } catch (const Exception&) {
              // The name stays unknown to the script.
            }
          }
        }
        break;
      case TScriptItemKind::ProgId:
        if (returnMask & SCRIPTINFO_IUNKNOWN) {
          try {
            object = OleVariant(CreateOleObject(value).Get());
            result = S_OK;
          } catch (const Exception&) {
          }
        }
        break;
      case TScriptItemKind::Unknown: break;
    }
    if (result == S_OK && item) {
      IUnknown* unknown = object.Unknown();
      // *item is an out parameter that the engine releases, and `object` drops its own reference
      // when it leaves scope, so an extra reference is added here.
      if (unknown) unknown->AddRef();
      *item = unknown;
    }
    return result;
  } catch (...) {
    // The exception is kept for the script to see later, and the engine gets an error HRESULT
    // instead.
    if (FScript) FScript->KeepCallbackFailure(std::current_exception());
    return HandleSafeCallException();
  }
}

HRESULT TActiveScriptSite::OnScriptTerminate(const VARIANT*, const EXCEPINFO*) { return S_OK; }
HRESULT TActiveScriptSite::OnStateChange(SCRIPTSTATE) { return S_OK; }
HRESULT TActiveScriptSite::OnEnterScript() { return S_OK; }
HRESULT TActiveScriptSite::OnLeaveScript() { return S_OK; }

HRESULT TActiveScriptSite::OnScriptError(IActiveScriptError* error) {
  if (!error) return E_POINTER;
  EXCEPINFO info{};
  try {
    // The getters' results are not checked. Whatever they filled in is reported, and the rest
    // stays zero or empty.
    error->GetExceptionInfo(&info);
    DWORD context = 0;
    ULONG line = 0;
    LONG position = 0;
    error->GetSourcePosition(&context, &line, &position);
    BStr lineText;
    error->GetSourceLineText(&lineText);
    ReportScriptError(context, line, position, lineText.Wide(), info);
  } catch (...) {
    if (FScript) FScript->KeepCallbackFailure(std::current_exception());
  }
  // The strings in `info` are freed whether or not reporting threw.
  ClearExcepInfo(&info);
  return S_OK;
}

TScriptItemKind TActiveScriptSite::FindItem(const std::string&, std::string&) {
  return TScriptItemKind::Unknown;
}

void TActiveScriptSite::GetHostObject(const std::string&, OleVariant&, HRESULT&) {}

void TActiveScriptSite::ReportScriptError(DWORD, ULONG, LONG, const std::u16string&,
                                          const EXCEPINFO&) {}

TScriptItemKind TCompActiveScriptSite::FindItem(const std::string& name, std::string& value) {
  // Without a script, every name is unknown.
  return FScript ? FScript->FindItem(name, value) : TScriptItemKind::Unknown;
}

void TCompActiveScriptSite::GetHostObject(const std::string& name, OleVariant& object,
                                          HRESULT& result) {
  if (FScript) FScript->GetHostObject(name, object, result);
}

void TCompActiveScriptSite::ReportScriptError(DWORD sourceContext, ULONG lineNumber,
                                              LONG sourcePosition, const std::u16string& sourceLine,
                                              const EXCEPINFO& exceptInfo) {
  if (FScript)
    FScript->DoScriptError(sourceContext, lineNumber, sourcePosition, sourceLine, exceptInfo);
}
