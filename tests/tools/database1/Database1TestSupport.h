// What the first-generation window tests share: a module object kept in memory.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "tests/support/TestUserTests.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataServerLib.h"
#include "typelibs/KsScriptEngineIntf.h"

// A module of the first-generation server held in memory, with a real profile table.
class TestModule : public ComObject<TestModule, KsDataServerLib::IDataModule> {
 public:
  TestModule(std::u16string name, LONG kind, std::string data)
      : Name(std::move(name)),
        Kind(kind),
        Data(OleVariant::FromBytes(data.data(), data.size())),
        Profile(CoVBTable::Create()) {}

  // Every module answers id 1, whatever its name, kind or data.
  HRESULT get_Id(LONG* Value) override {
    return SafeGet(Value, [] { return 1; });
  }
  HRESULT get_Name(BSTR* Value) override {
    return SafeGet(Value, [&] { return AllocBstr(Name); });
  }
  // Renames made by the editor land in Name, which the tests read back after EditModule to see
  // what OK wrote.
  HRESULT put_Name(BSTR Value) override {
    return SafeCall([&] { Name = BStr(Value).Wide(); });
  }
  // The members that answer E_NOTIMPL give the editor nothing; only the name, kind, data and
  // profile carry state in this module.
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT get_Crc(LONG*) override { return E_NOTIMPL; }
  HRESULT get_Size(LONG*) override { return E_NOTIMPL; }
  HRESULT get_Created(DATE*) override { return E_NOTIMPL; }
  HRESULT get_Modified(DATE*) override { return E_NOTIMPL; }
  // VariantCopy gives the caller its own copy, so changes to the returned variant leave Data as it
  // was.
  HRESULT get_Data(VARIANT* Value) override { return VariantCopy(Value, &Data); }
  HRESULT put_Data(VARIANT Value) override {
    return SafeCall([&] { Data = OleVariant(Value); });
  }
  HRESULT Reserved17() override { return E_NOTIMPL; }
  HRESULT Save() override { return E_NOTIMPL; }
  HRESULT LoadFromFile(BSTR) override { return E_NOTIMPL; }
  HRESULT get_Folder(IDispatch**) override { return E_NOTIMPL; }
  HRESULT MoveTo(IDispatch*) override { return E_NOTIMPL; }
  HRESULT Reserved22() override { return E_NOTIMPL; }
  // Each call hands out the one table made in the constructor, cast into the IDispatch slot, so
  // the editor and the tests read and write the same profile.
  HRESULT get_Profile(IDispatch** Value) override {
    return Profile.CopyTo(reinterpret_cast<IVBTable**>(Value));
  }
  HRESULT get_Kind(LONG* Value) override {
    return SafeGet(Value, [&] { return Kind; });
  }
  HRESULT put_Kind(LONG Value) override {
    return SafeCall([&] { Kind = Value; });
  }

  // The bytes come back one for one, so tests can compare exact contents, line breaks and embedded
  // high bytes included; for example, the four bytes 01 02 03 FF give a string of length four.
  std::string DataText() const {
    const std::vector<BYTE> bytes = Data.ToBytes();
    return {bytes.begin(), bytes.end()};
  }

  std::u16string Name;
  LONG Kind;
  OleVariant Data;
  ComPtr<IVBTable> Profile;
};

// A host of the database windows: the computer of its database server, its utility folder, and
// how often it was asked to close.
class TestHost : public ComObject<TestHost, IDBClientClient> {
 public:
  HRESULT get_DBServerHost(BSTR* Value) override {
    return SafeGet(Value, [&] { return AllocBstr(DBServerHost); });
  }
  HRESULT put_DBServerHost(BSTR Value) override {
    // The text is stored as given; the empty string stands for this computer.
    return SafeCall([&] { DBServerHost = std::u16string(BstrView(Value)); });
  }
  HRESULT get_UtlFolderName(BSTR* Value) override {
    // The folder name and its key are fixed texts, the same on every call.
    return SafeGet(Value, [] { return AllocBstr(u"Utilities"); });
  }
  HRESULT get_UtlFolderId(BSTR* Value) override {
    return SafeGet(Value, [] { return AllocBstr(u"{UTL-KEY}"); });
  }
  HRESULT get_UserData(VARIANT*) override { return E_NOTIMPL; }
  // The settings and clipboard handles both answer 0.
  HRESULT get_HESettings(LONG_PTR* Value) override {
    return SafeGet(Value, [] { return LONG_PTR{0}; });
  }
  HRESULT get_HEClipboard(LONG_PTR* Value) override {
    return SafeGet(Value, [] { return LONG_PTR{0}; });
  }
  // The comma expression counts the request in Closed first and then reports success, so a test
  // can check how many times the host was asked to close.
  HRESULT Close() override { return ++Closed, S_OK; }
  HRESULT get_Storage(IDispatch** Value) override {
    // The storage is always a null dispatch.
    return SafeGet(Value, [] { return static_cast<IDispatch*>(nullptr); });
  }
  // UserActions and ScriptEngine are handed out as the test set them.
  HRESULT get_UserActions(IDispatch** Value) override { return UserActions.CopyTo(Value); }
  HRESULT get_ScriptEngine(IDispatch** Value) override { return ScriptEngine.CopyTo(Value); }

  std::u16string DBServerHost;  // empty: this computer
  int Closed = 0;
  ComPtr<IDispatch> UserActions;   // an IUserTests, or nil
  ComPtr<IDispatch> ScriptEngine;  // an IKsScriptEngine, or nil
};

// A script engine that records what it was asked to run.
class TestScriptEngine : public ComObject<TestScriptEngine, IKsScriptEngine> {
 public:
  HRESULT Init(IDispatch*, IScriptEngineClient*) override { return E_NOTIMPL; }
  HRESULT ShowWizard() override { return E_NOTIMPL; }
  HRESULT ExecuteScript(LONG, VARIANT*) override { return E_NOTIMPL; }
  HRESULT SelectScript(BSTR, LONG*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT ProjectNameById(LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT CreateUserTests(BSTR, IUserTests**) override { return E_NOTIMPL; }
  // Only this entry point does any work: it appends the script id and a copy of its data to Runs
  // and succeeds, and it never writes the result variant.
  HRESULT ExecuteScriptExt(LONG AScriptId, VARIANT AData, VARIANT*) override {
    Runs.push_back({AScriptId, OleVariant(AData)});
    return S_OK;
  }
  HRESULT SetScript(LONG, BSTR, VARIANT) override { return E_NOTIMPL; }
  HRESULT SelectScriptNew(BSTR, LONG*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetScriptDispatch(LONG, IScriptObject**) override { return E_NOTIMPL; }
  HRESULT CreateUserTestsExt(IDispatch*, BSTR, IUserTests**) override { return E_NOTIMPL; }
  HRESULT GetScript(LONG, VARIANT*) override { return E_NOTIMPL; }
  HRESULT EditScript(BSTR, IDispatch*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetScriptDispatchExt(VARIANT, IScriptObject**) override { return E_NOTIMPL; }
  HRESULT ExecuteScriptProgId(BSTR, VARIANT, VARIANT*) override { return E_NOTIMPL; }

  // The runs are kept in call order, one pair of script id and data for each ExecuteScriptExt.
  std::vector<std::pair<LONG, OleVariant>> Runs;
};
