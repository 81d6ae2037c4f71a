// KsScriptEngine, the script engine object of host programs: keeps script projects in the
// host's tree document, runs them with the host's objects, hands compiled projects out, and
// keeps user tests. THDDScriptEngine is the project storage bound to the host's client and to
// the help adapter; TScriptObjectImpl is a started project handed to a host; TUserTestsImpl
// and TUserTestImpl are the user-test lists.
#pragma once

#include <memory>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"
#include "tools/script/ScriptTypes.h"
#include "tools/script/uUserTestTypes.h"
#include "typelibs/HelpBridge.h"
#include "typelibs/KsScriptEngineIntf.h"

class THDDScriptEngine : public TStorageScriptEngine {
 public:
  THDDScriptEngine(ComPtr<IArborData> document, ComPtr<IScriptEngineClient> client,
                   ComPtr<IScriptEngineClient2> client2);

  bool HasHelp() override;
  void ShowHelpContents() override { ShowHelp(); }
  void ShowHelp() override;
  void ShowHelpKeyword(const std::string& word) override;
  void FillInternalNames(TVBStrings& list) override;
  void GetInternalObject(const std::string& name, OleVariant& object, HRESULT& result) override;
  IScriptEngineClient* Client() const { return FClient.Get(); }

 private:
  IHelpBridgeObject& Help();
  std::u16string HelpFileName() const;

  ComPtr<IScriptEngineClient> FClient;
  ComPtr<IScriptEngineClient2> FClient2;
  ComPtr<IHelpBridgeObject> FHelp;
};

class TScriptObjectImpl : public ComObject<TScriptObjectImpl, IScriptObject> {
 public:
  explicit TScriptObjectImpl(std::unique_ptr<TMyProject> project) : FProject(std::move(project)) {}
  HRESULT get_Id(LONG* Value) override;
  HRESULT get_Dispatch(VARIANT* Value) override;

 private:
  std::unique_ptr<TMyProject> FProject;
};

class TKsScriptEngine;

class TUserTestsImpl : public ComObject<TUserTestsImpl, IUserTests> {
 public:
  TUserTestsImpl(ComPtr<TKsScriptEngine> engine, ComPtr<IArborData> document,
                 const std::string& path);
  HRESULT get_Items(LONG AIndex, IUserTest** Value) override;
  HRESULT ById(LONG AId, IUserTest** Value) override;
  HRESULT get_Count(LONG* Value) override;
  HRESULT Edit() override;
  TUserTests& Tests() { return FTests; }

 private:
  ComPtr<TKsScriptEngine> FEngine;
  TUserTests FTests;
};

class TUserTestImpl : public ComObject<TUserTestImpl, IUserTest> {
 public:
  TUserTestImpl(ComPtr<TUserTestsImpl> list, std::int32_t id) : FList(std::move(list)), FId(id) {}
  HRESULT get_Id(LONG* Value) override;
  HRESULT get_ScriptId(LONG* Value) override;
  HRESULT get_Name(BSTR* Value) override;

 private:
  // The test as the list holds it now; a test deleted in the window fails.
  const TUserTest& Test() const;
  ComPtr<TUserTestsImpl> FList;
  std::int32_t FId;
};

class TKsScriptEngine : public ComObject<TKsScriptEngine, IKsScriptEngine> {
 public:
  HRESULT Init(IDispatch* AStorage, IScriptEngineClient* AClient) override;
  HRESULT ShowWizard() override;
  HRESULT ExecuteScript(LONG AScriptId, VARIANT* Value) override;
  HRESULT SelectScript(BSTR ACaption, LONG* AScriptId, VARIANT_BOOL* Value) override;
  HRESULT ProjectNameById(LONG AId, BSTR* Value) override;
  HRESULT CreateUserTests(BSTR ANode, IUserTests** Value) override;
  HRESULT ExecuteScriptExt(LONG AScriptId, VARIANT AData, VARIANT* Value) override;
  HRESULT SetScript(LONG AId, BSTR AScript, VARIANT ATypeLibs) override;
  HRESULT SelectScriptNew(BSTR ACaption, LONG* AId, VARIANT_BOOL* Value) override;
  HRESULT GetScriptDispatch(LONG AId, IScriptObject** Value) override;
  HRESULT CreateUserTestsExt(IDispatch* AStorage, BSTR ANode, IUserTests** Value) override;
  HRESULT GetScript(LONG AId, VARIANT* Value) override;
  HRESULT EditScript(BSTR ACaption, IDispatch* AScriptData, VARIANT_BOOL* Value) override;
  HRESULT GetScriptDispatchExt(VARIANT AScript, IScriptObject** Value) override;
  HRESULT ExecuteScriptProgId(BSTR AProgId, VARIANT AParam, VARIANT* Value) override;

  // The storage engine; raises "Missing call Init method" before Init.
  THDDScriptEngine& Storage() const;
  IScriptEngineClient* Client() const { return FClient.Get(); }

 private:
  OleVariant Run(TMyProject& project, OleVariant argument);
  ComPtr<IScriptObject> Started(std::unique_ptr<TMyProject> project);
  bool Select(BSTR caption, LONG* id, bool orCreate);

  ComPtr<IScriptEngineClient> FClient;
  ComPtr<IScriptEngineClient2> FClient2;
  std::unique_ptr<THDDScriptEngine> FEngine;
};

std::vector<ComClassInfo> ScriptClasses();
