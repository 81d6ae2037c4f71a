// The site of one VBScript host: answers the engine's questions about named items and
// receives its error reports. It holds a plain reference to its script; its life ends when
// the engine and the script release it.
#pragma once

#include <string>

#include "platform/com/ComObject.h"
#include "tools/script/ssVBIntfTypes.h"

class TCustomVBScript;

// How a name given to the engine is supplied.
enum class TScriptItemKind { Unknown, HostObject, ClassId, ProgId };

class TActiveScriptSite : public ComObject<TActiveScriptSite, IActiveScriptSite> {
 public:
  explicit TActiveScriptSite(TCustomVBScript* script) : FScript(script) {}
  // The script is going: later callbacks find nothing.
  void DetachScript() { FScript = nullptr; }

  HRESULT GetLCID(LCID* lcid) override;
  HRESULT GetItemInfo(LPCOLESTR name, DWORD returnMask, IUnknown** item,
                      ITypeInfo** typeInfo) override;
  HRESULT GetDocVersionString(BSTR* version) override;
  HRESULT OnScriptTerminate(const VARIANT* result, const EXCEPINFO* excepInfo) override;
  HRESULT OnStateChange(SCRIPTSTATE state) override;
  HRESULT OnScriptError(IActiveScriptError* error) override;
  HRESULT OnEnterScript() override;
  HRESULT OnLeaveScript() override;

 protected:
  // Finds how `name` is supplied; `value` receives the class identifier or ProgID text.
  virtual TScriptItemKind FindItem(const std::string& name, std::string& value);
  virtual void GetHostObject(const std::string& name, OleVariant& object, HRESULT& result);
  virtual void ReportScriptError(DWORD sourceContext, ULONG lineNumber, LONG sourcePosition,
                                 const std::u16string& sourceLine, const EXCEPINFO& exceptInfo);

  TCustomVBScript* FScript;
};

// The site of a TCustomVBScript: every question goes to the script.
class TCompActiveScriptSite : public TActiveScriptSite {
 public:
  using TActiveScriptSite::TActiveScriptSite;

 protected:
  TScriptItemKind FindItem(const std::string& name, std::string& value) override;
  void GetHostObject(const std::string& name, OleVariant& object, HRESULT& result) override;
  void ReportScriptError(DWORD sourceContext, ULONG lineNumber, LONG sourcePosition,
                         const std::u16string& sourceLine, const EXCEPINFO& exceptInfo) override;
};
