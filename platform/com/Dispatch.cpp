/*
 * Implements both sides of late binding. On the server side, DispTable finds members by name, or
 * by DISPID and kind, falling back to its base table. DispInvoke checks the DISPPARAMS, runs the
 * entry's thunk and turns failures into EXCEPINFO. On the client side, the Disp* calls resolve a
 * name through GetIDsOfNames, reverse the arguments into DISPPARAMS, call Invoke and raise
 * failures as exceptions. The dispatch_detail helpers read and write the variants that thunks
 * convert.
 */
#include "platform/com/Dispatch.h"

#include <cstring>
#include <vector>

namespace {

// Only ASCII letters match without case: both sides fold a–z to upper case, and each byte of name
// is widened unchanged. "add" matches u"ADD"; "Add" against u"Adds" ends the loop at i == 3 and
// fails the length check.
bool SameNameNoCase(const char* name, std::u16string_view wanted) {
  std::size_t i = 0;
  for (; name[i]; ++i) {
    if (i >= wanted.size()) return false;
    char16_t a = static_cast<unsigned char>(name[i]);
    char16_t b = wanted[i];
    if (a >= u'a' && a <= u'z') a -= 32;
    if (b >= u'a' && b <= u'z') b -= 32;
    if (a != b) return false;
  }
  return i == wanted.size();
}

}  // namespace

// Own entries are searched before the base table's, so a derived member hides a base member with
// the same name.
const DispEntry* DispTable::FindName(std::u16string_view name) const {
  for (const DispEntry& e : FEntries)
    if (SameNameNoCase(e.name, name)) return &e;
  return FBase ? FBase->FindName(name) : nullptr;
}

// Needs both the DISPID and a kind bit in flags. With DISP_GET and DISP_PUT both at DISPID_VALUE,
// flags DISPATCH_PROPERTYPUT pick the put entry. When flags hold several kinds, the first match in
// table order wins.
const DispEntry* DispTable::Find(DISPID id, WORD flags) const {
  for (const DispEntry& e : FEntries)
    if (e.id == id && (e.kind & flags)) return &e;
  return FBase ? FBase->Find(id, flags) : nullptr;
}

bool DispTable::HasId(DISPID id) const {
  for (const DispEntry& e : FEntries)
    if (e.id == id) return true;
  return FBase && FBase->HasId(id);
}

// Zeroing afterwards makes a second call harmless, since freeing null strings does nothing.
void ClearExcepInfo(EXCEPINFO* info) {
  if (!info) return;
  SysFreeString(info->bstrSource);
  SysFreeString(info->bstrDescription);
  SysFreeString(info->bstrHelpFile);
  std::memset(info, 0, sizeof *info);
}

// Only names[0] is a member name. Every later name is a parameter name and gets DISPID_UNKNOWN.
HRESULT DispGetIDsOfNames(const DispTable& table, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!names || !ids) return E_INVALIDARG;
  if (count == 0) return S_OK;
  HRESULT hr = S_OK;
  const DispEntry* member = names[0] ? table.FindName(names[0]) : nullptr;
  ids[0] = member ? member->id : DISPID_UNKNOWN;
  if (!member) hr = DISP_E_UNKNOWNNAME;
  // Parameter names are not part of the tables: named arguments are not supported.
  for (UINT i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispInvoke(IDispatch* self, const DispTable& table, DISPID id, WORD flags,
                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
  // Lets a null params act as a call with no arguments, so thunks always get a reference.
  static DISPPARAMS noParams{nullptr, nullptr, 0, 0};
  if (!params) params = &noParams;
  if ((params->cArgs && !params->rgvarg) || (params->cNamedArgs && !params->rgdispidNamedArgs))
    return E_INVALIDARG;
  const bool isPut = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  // The only named argument there is: the value of a property put.
  if (params->cNamedArgs > (isPut ? 1u : 0u)) return DISP_E_NONAMEDARGS;
  // A put's one named argument must be DISPID_PROPERTYPUT (-3); a put naming id 0 is refused.
  if (params->cNamedArgs == 1 && params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
    return DISP_E_NONAMEDARGS;
  // A put carries its value as an argument, so with zero arguments there is nothing to assign.
  if (isPut && params->cArgs == 0) return DISP_E_PARAMNOTOPTIONAL;
  const DispEntry* member = table.Find(id, flags);
  if (!member) return DISP_E_MEMBERNOTFOUND;
  // Clears the result before the thunk runs, so a failing member leaves a defined VARIANT.
  if (result) VariantInit(result);
  HRESULT hr;
  try {
    hr = member->thunk(self, *params, result, argErr);
  } catch (...) {
    // A member that let an exception out fails like one that caught it.
    hr = HandleSafeCallException();
  }
  if (SUCCEEDED(hr) || !excepInfo) return hr;
  if (hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW ||
      hr == DISP_E_PARAMNOTOPTIONAL) {
    // Argument errors belong to the call, not to the member.
    return hr;
  }
  std::memset(excepInfo, 0, sizeof *excepInfo);
  // scode keeps the member's HRESULT while the call itself reports DISP_E_EXCEPTION. The strings
  // come from the thread's error object, if the member set one.
  excepInfo->scode = hr;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) == S_OK && info) {
    info->GetSource(&excepInfo->bstrSource);
    info->GetDescription(&excepInfo->bstrDescription);
    info->GetHelpFile(&excepInfo->bstrHelpFile);
    info->GetHelpContext(&excepInfo->dwHelpContext);
  }
  // A member that set no description still gets the message for its HRESULT.
  if (!excepInfo->bstrDescription) excepInfo->bstrDescription = AllocBstrUtf8(OleErrorMessage(hr));
  return DISP_E_EXCEPTION;
}

// ---------------------------------------------------------------------------------------
// Late-bound calls

namespace {

// For DISP_E_EXCEPTION the deferred fill-in runs first, and the strings are copied before
// ClearExcepInfo frees them. A zero scode becomes E_FAIL, and an empty description becomes that
// code's message. Other failures clear the info and go to OleError.
[[noreturn]] void RaiseInvokeFailure(HRESULT hr, EXCEPINFO& info) {
  if (hr == DISP_E_EXCEPTION) {
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    std::string message = Utf16ToUtf8(BstrView(info.bstrDescription));
    std::string source = Utf16ToUtf8(BstrView(info.bstrSource));
    const HRESULT code = info.scode ? info.scode : E_FAIL;
    ClearExcepInfo(&info);
    throw EOleException(message.empty() ? OleErrorMessage(code) : message, code, source);
  }
  ClearExcepInfo(&info);
  OleError(hr);
}

// Copies the name so GetIDsOfNames gets a writable, null-terminated string. On failure the
// thread's error info is cleared, and the name is added to the message.
DISPID IdOfName(IDispatch* object, std::u16string_view name) {
  if (!object) throw EOleSysError(OleErrorMessage(E_POINTER), E_POINTER);
  std::u16string text(name);
  LPOLESTR names[] = {text.data()};
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) {
    SetErrorInfo(0, nullptr);
    throw EOleSysError(OleErrorMessage(hr) + ": " + Utf16ToUtf8(name), hr);
  }
  return id;
}

}  // namespace

OleVariant DispInvokeId(IDispatch* object, DISPID id, WORD flags,
                        std::initializer_list<OleVariant> args) {
  if (!object) throw EOleSysError(OleErrorMessage(E_POINTER), E_POINTER);
  // Arguments travel last first.
  std::vector<VARIANT> reversed;
  reversed.reserve(args.size());
  // Walks from the end: for args {a, b, c}, reversed holds c, b, a, so rgvarg[0] is the last
  // argument.
  for (auto it = args.end(); it != args.begin();) reversed.push_back(*--it);
  DISPID putId = DISPID_PROPERTYPUT;
  const bool isPut = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  // A put sends its value under the one named id DISPID_PROPERTYPUT, the form DispInvoke requires,
  // and asks for no result.
  DISPPARAMS params{reversed.data(), isPut ? &putId : nullptr, static_cast<UINT>(reversed.size()),
                    isPut ? 1u : 0u};
  OleVariant result;
  EXCEPINFO info{};
  UINT argErr = 0;
  const HRESULT hr = object->Invoke(id, IID_NULL, 0, flags, &params, isPut ? nullptr : result.Out(),
                                    &info, &argErr);
  if (FAILED(hr)) RaiseInvokeFailure(hr, info);
  return result;
}

OleVariant DispCall(IDispatch* object, std::u16string_view name,
                    std::initializer_list<OleVariant> args, WORD flags) {
  // Resolves the name on each call, then invokes by DISPID.
  return DispInvokeId(object, IdOfName(object, name), flags, args);
}

OleVariant DispGetProperty(IDispatch* object, std::u16string_view name,
                           std::initializer_list<OleVariant> args) {
  return DispInvokeId(object, IdOfName(object, name), DISPATCH_PROPERTYGET, args);
}

void DispSetProperty(IDispatch* object, std::u16string_view name, const OleVariant& value) {
  DispInvokeId(object, IdOfName(object, name), DISPATCH_PROPERTYPUT, {value});
}

// ---------------------------------------------------------------------------------------
// Argument conversions of the thunks

namespace dispatch_detail {

// Follows one level only, and keeps the argument itself when the reference is null.
const VARIANT& Deref(const VARIANT& arg) {
  return arg.vt == (VT_BYREF | VT_VARIANT) && arg.pvarVal ? *arg.pvarVal : arg;
}

// Empty, Null and null references all yield a null pointer with S_OK. An object lacking iid counts
// as a type mismatch.
HRESULT ReadInterface(const VARIANT& argIn, REFIID iid, void** out) {
  *out = nullptr;
  const VARIANT& arg = Deref(argIn);
  IUnknown* unknown = nullptr;
  switch (arg.vt) {
    case VT_EMPTY:
    case VT_NULL: return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH: unknown = arg.punkVal; break;
    case VT_BYREF | VT_UNKNOWN:
    case VT_BYREF | VT_DISPATCH: unknown = *arg.ppunkVal; break;
    default: return DISP_E_TYPEMISMATCH;
  }
  if (!unknown) return S_OK;
  return FAILED(unknown->QueryInterface(iid, out)) ? DISP_E_TYPEMISMATCH : S_OK;
}

// Borrows the caller's array without copying it. Empty gives null, and a non-array type is a type
// mismatch.
HRESULT ReadArray(const VARIANT& argIn, SAFEARRAY** out) {
  const VARIANT& arg = Deref(argIn);
  *out = nullptr;
  if (arg.vt == VT_EMPTY) return S_OK;
  if (!(arg.vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
  *out = (arg.vt & VT_BYREF) ? *arg.pparray : arg.parray;
  return S_OK;
}

// A by-reference VARIANT receives a copy. Any other target first converts the value to its own
// type, then stores it in the caller's storage. For example, a VT_BYREF | VT_I2 target given VT_I4
// 5 converts to VT_I2 5 and copies two bytes.
HRESULT WriteBack(VARIANT& target, const VARIANT& value) {
  if (target.vt == (VT_BYREF | VT_VARIANT)) return VariantCopy(target.pvarVal, &value);
  const VARTYPE vt = static_cast<VARTYPE>(target.vt & ~VT_BYREF);
  OleVariant converted;
  HRESULT hr = VariantChangeType(&converted, &value, 0, vt);
  if (FAILED(hr)) return hr;
  if (vt & VT_ARRAY) {
    // The caller's old array, string or interface is released before the new one takes its place.
    // Resetting converted.vt keeps its destructor from freeing the moved value.
    SafeArrayDestroy(*target.pparray);
    *target.pparray = std::exchange(converted.parray, nullptr);
    converted.vt = VT_EMPTY;
    return S_OK;
  }
  switch (vt) {
    case VT_BSTR:
      SysFreeString(*target.pbstrVal);
      *target.pbstrVal = std::exchange(converted.bstrVal, nullptr);
      converted.vt = VT_EMPTY;
      return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (*target.ppunkVal) (*target.ppunkVal)->Release();
      *target.ppunkVal = std::exchange(converted.punkVal, nullptr);
      converted.vt = VT_EMPTY;
      return S_OK;
    case VT_DECIMAL: {
      DECIMAL dec = converted.decVal;
      dec.wReserved = 0;
      *target.pdecVal = dec;
      return S_OK;
    }
    // Scalars are copied by width into byref (1, 2, 4 or 8 bytes), each read from the start of the
    // value union.
    case VT_I1:
    case VT_UI1: std::memcpy(target.byref, &converted.bVal, 1); return S_OK;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: std::memcpy(target.byref, &converted.iVal, 2); return S_OK;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: std::memcpy(target.byref, &converted.lVal, 4); return S_OK;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
    case VT_CY: std::memcpy(target.byref, &converted.llVal, 8); return S_OK;
    // Any other target type is refused, even after a successful conversion.
    default: return DISP_E_BADVARTYPE;
  }
}

}  // namespace dispatch_detail
