// Where script values meet automation: conversions between script values and VARIANTs,
// outside IDispatch objects as script objects, and script objects as IDispatch.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/script/Runtime.h"

namespace vbs {

// The conversions of one engine. Script objects handed out keep `owner` (the engine) alive.
class Bridge {
 public:
  Bridge(Runtime& rt, IUnknown* owner) : FRuntime(rt), FOwner(owner) {}

  Value FromVariant(const VARIANT& v);
  // `out` must be empty (VariantInit'ed or cleared).
  void ToVariant(const Value& v, VARIANT* out);
  Value WrapDispatch(IDispatch* dispatch);
  // The script error for a failed outside call, with the error info the call gave.
  ScriptError CallError(HRESULT hr, EXCEPINFO& info, const u16& member);

  Runtime& Rt() { return FRuntime; }
  IUnknown* Owner() { return FOwner; }

 private:
  Runtime& FRuntime;
  IUnknown* FOwner;
};

// A New RegExp object for an automation client outside any script: it lives in a runtime of
// its own, which every object it hands out (Execute's matches) keeps alive.
ComPtr<IUnknown> CreateRegExpObject();

// Converts an engine failure into an EXCEPINFO (strings allocated; the caller frees them).
void FillExcepInfo(const ScriptError& e, EXCEPINFO* info);
// The HRESULT that a script error number stands for.
HRESULT ScriptErrorHResult(const ScriptError& e);

// Runs `body` and turns a script error into DISP_E_EXCEPTION with the error in `info`.
template <class Body>
HRESULT ScriptCall(EXCEPINFO* info, Body&& body) noexcept {
  try {
    body();
    return S_OK;
  } catch (const ScriptError& e) {
    if (!info) return ScriptErrorHResult(e);
    FillExcepInfo(e, info);
    return DISP_E_EXCEPTION;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// Turns the DISPPARAMS of an incoming call into script arguments (natural order) and
// writes changed by-reference arguments back into the caller's variants.
class IncomingArgs {
 public:
  IncomingArgs(Bridge& bridge, DISPPARAMS* params, bool put);
  Value** Data() { return FPtrs.data(); }
  int Count() const { return static_cast<int>(FValues.size()); }
  const Value* Put() const { return FHasPut ? &FPut : nullptr; }
  void WriteBack();

 private:
  Bridge& FBridge;
  DISPPARAMS* FParams;
  std::vector<Value> FValues;
  std::vector<Value*> FPtrs;
  Value FPut;
  bool FHasPut = false;
};

}  // namespace vbs
