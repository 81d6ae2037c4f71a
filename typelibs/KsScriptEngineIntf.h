// The script engine object KsScriptEngine of the tools server: IKsScriptEngine, the compiled
// project IScriptObject, the user-test lists IUserTests and IUserTest, and the host's client
// interfaces IScriptEngineClient and IScriptEngineClient2.
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"

// The class id that CoKsScriptEngine::Create below passes to CreateComObjectAs.
inline constexpr CLSID CLASS_KsScriptEngine = MakeGuid("{FA0DCFC2-E9F8-11D8-8A84-008048196D8C}");
// The program name registered for the same class, for creating it by name instead of by CLSID.
inline constexpr const char* kKsScriptEngineProgId = "KsHDDTools.KsScriptEngine";

// Implemented by the host.
struct IScriptEngineClient : IDispatch {
  // The names come back packed in one VARIANT, which is this method's dispatch result under id 1.
  virtual HRESULT GetInternalObjectNames(VARIANT* Value) = 0;
  // Both outputs are parameters: the object goes in AObject and a separate status in AResult. Its
  // table entry is DISP_METHOD_NORESULT, so no parameter is taken as the dispatch return value.
  virtual HRESULT GetInternalInterface(BSTR AObjName, VARIANT* AObject, HRESULT* AResult) = 0;
  // AForm is a window address carried as a pointer-width integer, so it means something only
  // inside this process.
  virtual HRESULT PlaceForm(LONG_PTR AForm) = 0;
};
// Binds the struct to this IID, with IDispatch as its base.
COM_INTERFACE(IScriptEngineClient, IDispatch, "{FA0DCFC4-E9F8-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IScriptEngineClient,
               DISP_METHOD(GetInternalObjectNames, 1) DISP_METHOD_NORESULT(GetInternalInterface, 2)
                   DISP_METHOD(PlaceForm, 3))

struct IScriptEngineClient2 : IScriptEngineClient {
  // The one member added by version 2. Its dispatch id 4 follows the base's ids 1 to 3, so the
  // extended table reuses none of them.
  virtual HRESULT get_HelpFileName(BSTR* Value) = 0;
};
// Derives from IScriptEngineClient, so any host that implements version 2 also implements all
// three base members.
COM_INTERFACE(IScriptEngineClient2, IScriptEngineClient, "{DCF10F80-1A6E-4495-B3E2-1BC0D05D8189}")
DISPATCH_TABLE_EXTENDS(IScriptEngineClient2, IScriptEngineClient, DISP_GET(HelpFileName, 4))

struct IScriptObject : IDispatch {
  virtual HRESULT get_Id(LONG* Value) = 0;
  // The object's IDispatch comes back wrapped in a VARIANT, not as a typed pointer.
  virtual HRESULT get_Dispatch(VARIANT* Value) = 0;
};
COM_INTERFACE(IScriptObject, IDispatch, "{2B874512-972E-4FEF-842D-46F6DDE28DED}")
DISPATCH_TABLE(IScriptObject, DISP_GET(Id, 1) DISP_GET(Dispatch, 2))

struct IUserTest : IDispatch {
  virtual HRESULT get_Id(LONG* Value) = 0;
  virtual HRESULT get_ScriptId(LONG* Value) = 0;
  virtual HRESULT get_Name(BSTR* Value) = 0;
};
COM_INTERFACE(IUserTest, IDispatch, "{FF8E3C21-EAC8-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IUserTest, DISP_GET(Id, 1) DISP_GET(ScriptId, 2) DISP_GET(Name, 3))

struct IUserTests : IDispatch {
  // An indexed getter: AIndex picks the entry, and Count gives how many entries there are.
  virtual HRESULT get_Items(LONG AIndex, IUserTest** Value) = 0;
  // Finds an entry by its Id instead of by its position.
  virtual HRESULT ById(LONG AId, IUserTest** Value) = 0;
  virtual HRESULT get_Count(LONG* Value) = 0;
  virtual HRESULT Edit() = 0;
};
// Items takes an argument but is still registered with DISP_GET, like a plain property.
COM_INTERFACE(IUserTests, IDispatch, "{FF8E3C23-EAC8-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IUserTests,
               DISP_GET(Items, 1) DISP_METHOD(ById, 2) DISP_GET(Count, 3) DISP_METHOD(Edit, 4))

struct IKsScriptEngine : IDispatch {
  // AStorage arrives as a plain IDispatch, and the table entry returns no result.
  virtual HRESULT Init(IDispatch* AStorage, IScriptEngineClient* AClient) = 0;
  virtual HRESULT ShowWizard() = 0;
  // The outcome comes back through Value; ExecuteScriptExt below adds an AData argument.
  virtual HRESULT ExecuteScript(LONG AScriptId, VARIANT* Value) = 0;
  // AScriptId is passed by pointer and Value is a VARIANT_BOOL flag; SelectScriptNew below has the
  // same shape.
  virtual HRESULT SelectScript(BSTR ACaption, LONG* AScriptId, VARIANT_BOOL* Value) = 0;
  virtual HRESULT ProjectNameById(LONG AId, BSTR* Value) = 0;
  // This variant takes only a node name, while CreateUserTestsExt also takes its own storage.
  virtual HRESULT CreateUserTests(BSTR ANode, IUserTests** Value) = 0;
  virtual HRESULT ExecuteScriptExt(LONG AScriptId, VARIANT AData, VARIANT* Value) = 0;
  // ATypeLibs is a VARIANT, so its contents are agreed by convention, not checked by type.
  virtual HRESULT SetScript(LONG AId, BSTR AScript, VARIANT ATypeLibs) = 0;
  virtual HRESULT SelectScriptNew(BSTR ACaption, LONG* AId, VARIANT_BOOL* Value) = 0;
  // Finds a script by its id; GetScriptDispatchExt takes the script itself as a VARIANT.
  virtual HRESULT GetScriptDispatch(LONG AId, IScriptObject** Value) = 0;
  virtual HRESULT CreateUserTestsExt(IDispatch* AStorage, BSTR ANode, IUserTests** Value) = 0;
  virtual HRESULT GetScript(LONG AId, VARIANT* Value) = 0;
  virtual HRESULT EditScript(BSTR ACaption, IDispatch* AScriptData, VARIANT_BOOL* Value) = 0;
  virtual HRESULT GetScriptDispatchExt(VARIANT AScript, IScriptObject** Value) = 0;
  // Names the script by a program-id string instead of a numeric id.
  virtual HRESULT ExecuteScriptProgId(BSTR AProgId, VARIANT AParam, VARIANT* Value) = 0;
};
// Dispatch ids 1 to 15 follow the declaration order, so a member appended later takes 16.
COM_INTERFACE(IKsScriptEngine, IDispatch, "{FA0DCFC0-E9F8-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IKsScriptEngine,
               DISP_METHOD_NORESULT(Init, 1) DISP_METHOD_NORESULT(ShowWizard, 2)
                   DISP_METHOD(ExecuteScript, 3) DISP_METHOD(SelectScript, 4)
                       DISP_METHOD(ProjectNameById, 5) DISP_METHOD(CreateUserTests, 6)
                           DISP_METHOD(ExecuteScriptExt, 7) DISP_METHOD_NORESULT(SetScript, 8)
                               DISP_METHOD(SelectScriptNew, 9) DISP_METHOD(GetScriptDispatch, 10)
                                   DISP_METHOD(CreateUserTestsExt, 11) DISP_METHOD(GetScript, 12)
                                       DISP_METHOD(EditScript, 13)
                                           DISP_METHOD(GetScriptDispatchExt, 14)
                                               DISP_METHOD(ExecuteScriptProgId, 15))

struct CoKsScriptEngine {
  // Creates the engine from its CLSID alone, unlike the Create helpers that also name
  // libKsHDDTools.so.
  static ComPtr<IKsScriptEngine> Create() {
    return CreateComObjectAs<IKsScriptEngine>(CLASS_KsScriptEngine);
  }
};
