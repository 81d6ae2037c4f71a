// The VBScript engine as a COM object behind IActiveScript and IActiveScriptParse: owns one
// runtime, the host's site, and reports script errors to the site.
#pragma once

#include <memory>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/script/ActiveScript.h"
#include "platform/script/ComBridge.h"

namespace vbs {

class Engine : public com_detail::ComObjectCore<Engine, IActiveScript, IActiveScriptParse> {
 public:
  Engine();
  ~Engine() override;

  // IActiveScript
  HRESULT SetScriptSite(IActiveScriptSite* site) override;
  HRESULT GetScriptSite(REFIID iid, void** object) override;
  HRESULT SetScriptState(SCRIPTSTATE state) override;
  HRESULT GetScriptState(SCRIPTSTATE* state) override;
  HRESULT Close() override;
  HRESULT AddNamedItem(LPCOLESTR name, DWORD flags) override;
  HRESULT AddTypeLib(REFGUID libid, DWORD major, DWORD minor, DWORD flags) override;
  HRESULT GetScriptDispatch(LPCOLESTR itemName, IDispatch** dispatch) override;
  HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID* id) override;
  HRESULT GetScriptThreadID(DWORD win32ThreadId, SCRIPTTHREADID* id) override;
  HRESULT GetScriptThreadState(SCRIPTTHREADID id, SCRIPTTHREADSTATE* state) override;
  HRESULT InterruptScriptThread(SCRIPTTHREADID id, const EXCEPINFO* excepInfo,
                                DWORD flags) override;
  HRESULT Clone(IActiveScript** clone) override;

  // IActiveScriptParse
  HRESULT InitNew() override;
  HRESULT AddScriptlet(LPCOLESTR defaultName, LPCOLESTR code, LPCOLESTR itemName,
                       LPCOLESTR subItemName, LPCOLESTR eventName, LPCOLESTR delimiter,
                       DWORD_PTR sourceContextCookie, ULONG startingLine, DWORD flags, BSTR* name,
                       EXCEPINFO* excepInfo) override;
  HRESULT ParseScriptText(LPCOLESTR code, LPCOLESTR itemName, IUnknown* context,
                          LPCOLESTR delimiter, DWORD_PTR sourceContextCookie, ULONG startingLine,
                          DWORD flags, VARIANT* result, EXCEPINFO* excepInfo) override;

  // For the engine's global dispatch object.
  bool IsClosed() const { return FState == SCRIPTSTATE_CLOSED; }
  Runtime& Rt() { return *FRuntime; }
  Bridge& Conversions() { return *FBridge; }
  // Hands a script error to the site; SCRIPT_E_REPORTED when the site took it, else
  // DISP_E_EXCEPTION with the error in `info`.
  HRESULT Report(const ScriptError& e, EXCEPINFO* info);

 private:
  void Start();
  Value ResolveItem(const u16& name);
  Value CreateByProgId(const u16& progId);

  // The bridge outlives the runtime: Class_Terminate code may still call outside objects
  // while the runtime goes.
  std::unique_ptr<Bridge> FBridge;
  std::unique_ptr<Runtime> FRuntime;
  ComPtr<IActiveScriptSite> FSite;
  SCRIPTSTATE FState = SCRIPTSTATE_UNINITIALIZED;
  // The latest text parsed, by line, for the line text of an error.
  std::vector<u16> FLines;
  ULONG FFirstLine = 0;
  DWORD_PTR FCookie = 0;
};

}  // namespace vbs
