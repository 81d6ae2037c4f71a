/*
 * Implements the engine's COM side: the host sets a site, calls InitNew, then ParseScriptText,
 * which runs text in the engine's Runtime and converts values through its Bridge. Each ScriptError
 * caught goes to Report, which offers it to the site's OnScriptError and otherwise puts it into an
 * EXCEPINFO or an HRESULT. The runtime calls back through the hooks set in Start, to resolve named
 * items through the site and to create objects by ProgID. GlobalDispatch exposes the global names
 * to the host, and ErrorReport carries one error together with its source line. Close drops the
 * runtime and the site, and none of these functions leaves the closed state.
 */
#include "platform/script/Engine.h"

#include "platform/com/ComApi.h"
#include "platform/com/TypeLib.h"
#include "platform/script/RegExp.h"

namespace vbs {

namespace {

// One script error as the site reads it.
class ErrorReport : public com_detail::ComObjectCore<ErrorReport, IActiveScriptError> {
 public:
  // The line text is captured here, so a later parse does not change what this report shows.
  ErrorReport(const ScriptError& e, DWORD_PTR cookie, u16 lineText)
      : FError(e), FCookie(cookie), FLineText(std::move(lineText)) {}

  HRESULT GetExceptionInfo(EXCEPINFO* info) override {
    if (!info) return E_POINTER;
    FillExcepInfo(FError, info);
    return S_OK;
  }
  HRESULT GetSourcePosition(DWORD* context, ULONG* line, LONG* position) override {
    if (context) *context = static_cast<DWORD>(FCookie);
    // Negative line or column numbers are reported as 0, since the outputs are unsigned or must
    // not go below zero.
    if (line) *line = static_cast<ULONG>(std::max(FError.line, 0));
    if (position) *position = std::max(FError.column, 0);
    return S_OK;
  }
  HRESULT GetSourceLineText(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = AllocBstr(FLineText);
    return S_OK;
  }

 private:
  ScriptError FError;
  DWORD_PTR FCookie;
  u16 FLineText;
};

// The script's global names as a dispatch object; DISPIDs are global slots plus one, so a
// name parsed after the object was handed out is found all the same.
class GlobalDispatch : public com_detail::ComObjectCore<GlobalDispatch, IDispatch> {
 public:
  // Holds the engine through a ComPtr, so the engine stays alive as long as any dispatch object
  // handed out.
  explicit GlobalDispatch(Engine& engine) : FEngine(&engine) {}

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    if (FEngine->IsClosed()) return E_UNEXPECTED;
    // Only the first name is looked up, lowercased, so lookup ignores case. Named arguments are
    // not supported: any extra names get DISPID_UNKNOWN, and the call returns DISP_E_UNKNOWNNAME.
    int index = FEngine->Rt().GlobalIndex(LowerName(u16(names[0])));
    ids[0] = index < 0 ? DISPID_UNKNOWN : index + 1;
    for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return index < 0 || count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* info, UINT*) override {
    if (result) VariantInit(result);
    if (FEngine->IsClosed()) return E_UNEXPECTED;
    Runtime& rt = FEngine->Rt();
    // Reverses the plus one from GetIDsOfNames.
    GlobalEntry* g = rt.GlobalAt(id - 1);
    if (!g) return DISP_E_MEMBERNOTFOUND;
    // PROPERTYPUTREF becomes Set and PROPERTYPUT becomes Let. A method call and a property get are
    // both Get.
    bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    InvokeKind kind = flags & DISPATCH_PROPERTYPUTREF ? InvokeKind::Set
                      : put                           ? InvokeKind::Let
                                                      : InvokeKind::Get;
    // Keeps the engine alive if the host releases its last reference while the script runs.
    ComPtr<IActiveScript> keep(FEngine);
    try {
      IncomingArgs args(FEngine->Conversions(), params, put);
      Value r = rt.InvokeGlobal(*g, kind, args.Data(), args.Count(), args.Put());
      // By-reference arguments are written back only when the call succeeds.
      args.WriteBack();
      if (result) FEngine->Conversions().ToVariant(r, result);
      return S_OK;
    } catch (const ScriptError& e) {
      HRESULT hr = FEngine->Report(e, info);
      // The caller hears of the failure in any case; the site has it in detail.
      if (hr == SCRIPT_E_REPORTED && info) {
        FillExcepInfo(e, info);
        return DISP_E_EXCEPTION;
      }
      // Report has already filled `info` (DISP_E_EXCEPTION), or has chosen an HRESULT when there
      // is no `info`.
      return hr;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  ComPtr<Engine> FEngine;
};

// CR, LF and CRLF each end a line. The result always holds at least one line, and a trailing line
// break adds an empty one: "a\r\nb\n" gives "a", "b", "".
std::vector<u16> SplitLines(const u16& text) {
  std::vector<u16> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

}  // namespace

Engine::Engine() { Start(); }

Engine::~Engine() {
  // Script objects go first, while the site and the bridge their Class_Terminate code may
  // reach are still there.
  FRuntime->Reset();
}

void Engine::Start() {
  FRuntime = std::make_unique<Runtime>();
  // The bridge gets the engine's identity as its owner, so script objects it hands out keep the
  // engine alive.
  FBridge = std::make_unique<Bridge>(*FRuntime, Identity());
  FRuntime->SetHooks({[this](const u16& name) { return ResolveItem(name); },
                      [this](const u16& progId) { return CreateByProgId(progId); }});
}

Value Engine::ResolveItem(const u16& name) {
  // Without a site, every item resolves to an empty value.
  if (!FSite) return Value();
  ComPtr<IUnknown> item;
  HRESULT hr =
      FSite->GetItemInfo(name.c_str(), SCRIPTINFO_IUNKNOWN, item.ReleaseAndGetAddressOf(), nullptr);
  if (FAILED(hr)) {
    // A site that failed with a message (error info) passes the message to the script.
    ComPtr<IErrorInfo> errorInfo;
    // GetErrorInfo returns S_OK only when the failing site left error info on this thread.
    if (GetErrorInfo(0, errorInfo.ReleaseAndGetAddressOf()) == S_OK && errorInfo) {
      BStr description;
      errorInfo->GetDescription(&description);
      // Only a non-empty description becomes a script error, with its number taken from the site's
      // HRESULT. Otherwise the item resolves to empty.
      if (!description.Empty()) throw ScriptError(ErrorNumberOf(hr), description.Wide());
    }
    return Value();
  }
  if (!item) return Value();
  // One without IDispatch is held like any such object: it can be passed on and compared.
  VARIANT unknown;
  unknown.vt = VT_UNKNOWN;
  unknown.punkVal = item.Get();
  return FBridge->FromVariant(unknown);
}

Value Engine::CreateByProgId(const u16& progId) {
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(progId.c_str(), &clsid))) Raise(err::CantCreateObject, progId);
  // The engine's own RegExp class is the script's New RegExp, in this runtime.
  if (clsid == CLSID_VBScriptRegExp) return NewRegExp();
  ComPtr<IDispatch> object;
  // Both in-process and local servers are accepted. IDispatch is requested, so an object without
  // it fails with CantCreateObject.
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IDispatch, object.AsOut())))
    Raise(err::CantCreateObject, progId);
  return FBridge->WrapDispatch(object.Get());
}

HRESULT Engine::Report(const ScriptError& e, EXCEPINFO* info) {
  u16 lineText;
  // Error lines are mapped back to the latest parsed text, which starts at FFirstLine. Errors from
  // any other text get an empty line.
  long index = static_cast<long>(e.line) - static_cast<long>(FFirstLine);
  if (index >= 0 && index < static_cast<long>(FLines.size())) lineText = FLines[index];
  if (FSite) {
    ComPtr<IActiveScriptError> report(MakeComObject<ErrorReport>(e, FCookie, lineText));
    // Only S_OK means the site took the error; any other return falls through to `info`.
    if (FSite->OnScriptError(report.Get()) == S_OK) return SCRIPT_E_REPORTED;
  }
  if (info) FillExcepInfo(e, info);
  // Without `info`, the error number becomes the HRESULT.
  return info ? DISP_E_EXCEPTION : ScriptErrorHResult(e);
}

HRESULT Engine::SetScriptSite(IActiveScriptSite* site) {
  if (!site) return E_POINTER;
  // A second site is refused while one is set; Close clears it.
  if (FSite) return E_UNEXPECTED;
  FSite = site;
  return S_OK;
}

HRESULT Engine::GetScriptSite(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // With no site, returns S_FALSE and a null pointer.
  if (!FSite) return S_FALSE;
  return FSite->QueryInterface(iid, object);
}

HRESULT Engine::SetScriptState(SCRIPTSTATE state) {
  if (IsClosed()) return E_UNEXPECTED;
  // Closing through the state goes through Close, which refuses while a script runs.
  if (state == SCRIPTSTATE_CLOSED) return Close();
  FState = state;
  return S_OK;
}

HRESULT Engine::GetScriptState(SCRIPTSTATE* state) {
  if (!state) return E_POINTER;
  *state = FState;
  return S_OK;
}

HRESULT Engine::Close() {
  // Not from inside a running script (a host callback): its code would go under it. The
  // engine closes when its last reference goes.
  if (FRuntime->Running()) return E_UNEXPECTED;
  // Dropping the runtime releases host objects and breaks cycles through the site.
  FRuntime->Reset();
  FSite = nullptr;
  FLines.clear();
  FState = SCRIPTSTATE_CLOSED;
  return S_OK;
}

HRESULT Engine::AddNamedItem(LPCOLESTR name, DWORD) {
  if (!name) return E_POINTER;
  if (IsClosed()) return E_UNEXPECTED;
  FRuntime->AddNamedItem(u16(name));
  return S_OK;
}

HRESULT Engine::AddTypeLib(REFGUID libid, DWORD major, DWORD minor, DWORD) {
  if (IsClosed()) return E_UNEXPECTED;
  RegisteredTypeLib lib;
  // Only the library's constants are used, each added as a Long. The version numbers are truncated
  // to WORD.
  HRESULT hr = LoadRegTypeLibInfo(libid, static_cast<WORD>(major), static_cast<WORD>(minor), lib);
  if (FAILED(hr)) return hr;
  for (const TypeLibConstant& c : lib.constants)
    FRuntime->AddConstant(Widen(c.name), Value::Long(c.value));
  return S_OK;
}

HRESULT Engine::GetScriptDispatch(LPCOLESTR, IDispatch** dispatch) {
  if (!dispatch) return E_POINTER;
  *dispatch = nullptr;
  if (IsClosed()) return E_UNEXPECTED;
  *dispatch = MakeComObject<GlobalDispatch>(*this).Detach();
  return S_OK;
}

HRESULT Engine::GetCurrentScriptThreadID(SCRIPTTHREADID* id) {
  if (!id) return E_POINTER;
  *id = 0;
  return S_OK;
}

HRESULT Engine::GetScriptThreadID(DWORD, SCRIPTTHREADID* id) {
  return GetCurrentScriptThreadID(id);
}

HRESULT Engine::GetScriptThreadState(SCRIPTTHREADID, SCRIPTTHREADSTATE* state) {
  if (!state) return E_POINTER;
  *state = SCRIPTTHREADSTATE_NOTINSCRIPT;
  return S_OK;
}

HRESULT Engine::InterruptScriptThread(SCRIPTTHREADID, const EXCEPINFO*, DWORD) {
  FRuntime->Interrupt();
  return S_OK;
}

HRESULT Engine::Clone(IActiveScript** clone) {
  if (clone) *clone = nullptr;
  return E_NOTIMPL;
}

HRESULT Engine::InitNew() {
  if (IsClosed()) return E_UNEXPECTED;
  FState = SCRIPTSTATE_INITIALIZED;
  return S_OK;
}

HRESULT Engine::AddScriptlet(LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR,
                             DWORD_PTR, ULONG, DWORD, BSTR* name, EXCEPINFO*) {
  if (name) *name = nullptr;
  return E_NOTIMPL;
}

HRESULT Engine::ParseScriptText(LPCOLESTR code, LPCOLESTR, IUnknown*, LPCOLESTR, DWORD_PTR cookie,
                                ULONG startingLine, DWORD flags, VARIANT* result, EXCEPINFO* info) {
  if (result) VariantInit(result);
  // Parsing needs InitNew, or a state set through SetScriptState, first.
  if (IsClosed() || FState == SCRIPTSTATE_UNINITIALIZED) return E_UNEXPECTED;
  ComPtr<IActiveScript> keep(this);
  u16 text = code ? u16(code) : u16();
  // Stored before running, so that Report can find the text of an error's line.
  FLines = SplitLines(text);
  FFirstLine = startingLine;
  FCookie = cookie;
  // OnLeaveScript below also runs after a ScriptError or an out-of-memory failure, since both are
  // caught in between.
  if (FSite) FSite->OnEnterScript();
  HRESULT hr = S_OK;
  try {
    // An expression is evaluated and its value returned through `result`. Other text is executed
    // with its starting line, so error lines match the host's numbering.
    if (flags & SCRIPTTEXT_ISEXPRESSION) {
      Value v = FRuntime->Evaluate(text);
      if (result) FBridge->ToVariant(v, result);
    } else {
      FRuntime->Execute(text, static_cast<int>(startingLine));
    }
  } catch (const ScriptError& e) {
    hr = Report(e, info);
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported to the site like a script error.
    hr = Report(ScriptError(err::OutOfMemory, ErrorText(err::OutOfMemory)), info);
  }
  if (FSite) FSite->OnLeaveScript();
  return hr;
}

}  // namespace vbs
