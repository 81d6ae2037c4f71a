// The Active Scripting interfaces through which a host drives a script engine, and the
// class identifier of our VBScript engine.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"

// The state a host requests through SetScriptState and the engine reports through GetScriptState
// and OnStateChange. The values do not follow the order of a script's life: INITIALIZED is 5,
// after CLOSED. Compare states for equality, never with < or >.
enum SCRIPTSTATE : int {
  SCRIPTSTATE_UNINITIALIZED = 0,
  SCRIPTSTATE_STARTED = 1,
  SCRIPTSTATE_CONNECTED = 2,
  SCRIPTSTATE_DISCONNECTED = 3,
  SCRIPTSTATE_CLOSED = 4,
  SCRIPTSTATE_INITIALIZED = 5,
};

// The answer of GetScriptThreadState: whether the given script thread is running script code at
// that moment.
enum SCRIPTTHREADSTATE : int { SCRIPTTHREADSTATE_NOTINSCRIPT = 0, SCRIPTTHREADSTATE_RUNNING = 1 };
using SCRIPTTHREADID = DWORD;
// Pseudo thread ids, accepted wherever a SCRIPTTHREADID is taken besides the ids GetScriptThreadID
// returns. They name the calling thread, the engine's base thread, and every thread at once, as
// InterruptScriptThread uses them.
constexpr SCRIPTTHREADID SCRIPTTHREADID_CURRENT = 0xFFFFFFFDu;
constexpr SCRIPTTHREADID SCRIPTTHREADID_BASE = 0xFFFFFFFEu;
constexpr SCRIPTTHREADID SCRIPTTHREADID_ALL = 0xFFFFFFFFu;

// AddNamedItem flags.
constexpr DWORD SCRIPTITEM_ISVISIBLE = 0x02;
// The flags are distinct bits and are combined with OR, for example SCRIPTITEM_ISVISIBLE |
// SCRIPTITEM_GLOBALMEMBERS for an item whose members script calls without naming the item.
constexpr DWORD SCRIPTITEM_ISSOURCE = 0x04;
constexpr DWORD SCRIPTITEM_GLOBALMEMBERS = 0x08;
constexpr DWORD SCRIPTITEM_ISPERSISTENT = 0x40;
constexpr DWORD SCRIPTITEM_CODEONLY = 0x200;
constexpr DWORD SCRIPTITEM_NOCODE = 0x400;

// GetItemInfo return mask.
constexpr DWORD SCRIPTINFO_IUNKNOWN = 0x01;
// Bits of GetItemInfo's returnMask. Only the out-pointers whose bits are set are asked for.
constexpr DWORD SCRIPTINFO_ITYPEINFO = 0x02;

// ParseScriptText flags.
constexpr DWORD SCRIPTTEXT_ISVISIBLE = 0x02;
// With SCRIPTTEXT_ISEXPRESSION the text is evaluated as one expression, and its value is placed in
// ParseScriptText's result.
constexpr DWORD SCRIPTTEXT_ISEXPRESSION = 0x20;
constexpr DWORD SCRIPTTEXT_ISPERSISTENT = 0x40;

// The error was handed to the site's OnScriptError, which accepted it.
constexpr HRESULT SCRIPT_E_REPORTED = static_cast<HRESULT>(0x80020101u);

// Handed to the site's OnScriptError. It describes one failure: its EXCEPINFO, the source context
// with line and character, and the text of that line.
struct IActiveScriptError : IUnknown {
  virtual HRESULT GetExceptionInfo(EXCEPINFO* info) = 0;
  virtual HRESULT GetSourcePosition(DWORD* sourceContext, ULONG* lineNumber,
                                    LONG* charPosition) = 0;
  virtual HRESULT GetSourceLineText(BSTR* sourceLine) = 0;
};
COM_INTERFACE(IActiveScriptError, IUnknown, "{EAE1BA61-A4ED-11CF-8F20-00805F2CD064}")

struct IActiveScriptSite : IUnknown {
  virtual HRESULT GetLCID(LCID* lcid) = 0;
  // The engine calls this back for each name given to AddNamedItem. returnMask says whether it
  // wants the object, the type information, or both.
  virtual HRESULT GetItemInfo(LPCOLESTR name, DWORD returnMask, IUnknown** item,
                              ITypeInfo** typeInfo) = 0;
  virtual HRESULT GetDocVersionString(BSTR* version) = 0;
  // Called when the script has finished running, with its result and any exception that ended it.
  virtual HRESULT OnScriptTerminate(const VARIANT* result, const EXCEPINFO* excepInfo) = 0;
  virtual HRESULT OnStateChange(SCRIPTSTATE state) = 0;
  virtual HRESULT OnScriptError(IActiveScriptError* error) = 0;
  virtual HRESULT OnEnterScript() = 0;
  virtual HRESULT OnLeaveScript() = 0;
};
COM_INTERFACE(IActiveScriptSite, IUnknown, "{DB01A1E3-A42B-11CF-8F20-00805F2CD064}")

struct IActiveScript : IUnknown {
  // Must be called before the engine is started, because the engine calls the site for named
  // items, errors and state changes.
  virtual HRESULT SetScriptSite(IActiveScriptSite* site) = 0;
  virtual HRESULT GetScriptSite(REFIID iid, void** object) = 0;
  virtual HRESULT SetScriptState(SCRIPTSTATE state) = 0;
  virtual HRESULT GetScriptState(SCRIPTSTATE* state) = 0;
  virtual HRESULT Close() = 0;
  // Registers a name that script code may use. The object behind the name is fetched lazily
  // through the site's GetItemInfo.
  virtual HRESULT AddNamedItem(LPCOLESTR name, DWORD flags) = 0;
  virtual HRESULT AddTypeLib(REFGUID libid, DWORD major, DWORD minor, DWORD flags) = 0;
  // A null item name gives the dispatch of the global script, through which its procedures and
  // variables are reached.
  virtual HRESULT GetScriptDispatch(LPCOLESTR itemName, IDispatch** dispatch) = 0;
  virtual HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID* id) = 0;
  virtual HRESULT GetScriptThreadID(DWORD win32ThreadId, SCRIPTTHREADID* id) = 0;
  virtual HRESULT GetScriptThreadState(SCRIPTTHREADID id, SCRIPTTHREADSTATE* state) = 0;
  // Stops a running script thread, given a real id or one of the SCRIPTTHREADID_ pseudo ids. The
  // EXCEPINFO describes the error the script sees.
  virtual HRESULT InterruptScriptThread(SCRIPTTHREADID id, const EXCEPINFO* excepInfo,
                                        DWORD flags) = 0;
  virtual HRESULT Clone(IActiveScript** clone) = 0;
};
COM_INTERFACE(IActiveScript, IUnknown, "{BB1A2AE1-A4F9-11CF-8F20-00805F2CD064}")

struct IActiveScriptParse : IUnknown {
  // Puts the engine into the initialized state. It must come before AddScriptlet or
  // ParseScriptText.
  virtual HRESULT InitNew() = 0;
  virtual HRESULT AddScriptlet(LPCOLESTR defaultName, LPCOLESTR code, LPCOLESTR itemName,
                               LPCOLESTR subItemName, LPCOLESTR eventName, LPCOLESTR delimiter,
                               DWORD_PTR sourceContextCookie, ULONG startingLine, DWORD flags,
                               BSTR* name, EXCEPINFO* excepInfo) = 0;
  // The source context cookie and starting line come back in IActiveScriptError::GetSourcePosition
  // when this text fails.
  virtual HRESULT ParseScriptText(LPCOLESTR code, LPCOLESTR itemName, IUnknown* context,
                                  LPCOLESTR delimiter, DWORD_PTR sourceContextCookie,
                                  ULONG startingLine, DWORD flags, VARIANT* result,
                                  EXCEPINFO* excepInfo) = 0;
};
COM_INTERFACE(IActiveScriptParse, IUnknown, "{BB1A2AE2-A4F9-11CF-8F20-00805F2CD064}")

// Our VBScript engine's class and ProgID.
inline constexpr CLSID CLSID_VBScript = MakeGuid("{B54F3741-5B07-11CF-A4B0-00AA004A55E8}");
// The ProgID under which the engine's CLSID_VBScript class is registered.
inline constexpr const char* kVBScriptProgId = "VBScript";
// The engine's RegExp (New RegExp) as a class of its server, for CreateObject and any
// automation client.
inline constexpr CLSID CLSID_VBScriptRegExp = MakeGuid("{3F4DACA4-160D-11D2-A8E9-00104B365C9F}");
inline constexpr const char* kVBScriptRegExpProgId = "VBScript.RegExp";
