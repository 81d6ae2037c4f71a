// A host's list of user tests, held in memory, for the database windows that offer them.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
#include "typelibs/KsScriptEngineIntf.h"

class TestUserTest : public ComObject<TestUserTest, IUserTest> {
 public:
  TestUserTest(LONG id, LONG scriptId, std::u16string name)
      : FId(id), FScriptId(scriptId), FName(std::move(name)) {}
  HRESULT get_Id(LONG* Value) override { return *Value = FId, S_OK; }
  HRESULT get_ScriptId(LONG* Value) override { return *Value = FScriptId, S_OK; }
  HRESULT get_Name(BSTR* Value) override { return *Value = AllocBstr(FName), S_OK; }

 private:
  LONG FId, FScriptId;
  std::u16string FName;
};

// The tests and how often the host was asked to edit them.
class TestUserTests : public ComObject<TestUserTests, IUserTests> {
 public:
  HRESULT get_Items(LONG AIndex, IUserTest** Value) override {
    return Tests.at(static_cast<std::size_t>(AIndex)).CopyTo(Value);
  }
  HRESULT ById(LONG AId, IUserTest** Value) override {
    *Value = nullptr;
    for (const ComPtr<IUserTest>& test : Tests) {
      LONG id = 0;
      test->get_Id(&id);
      if (id == AId) return test.CopyTo(Value);
    }
    return S_OK;
  }
  HRESULT get_Count(LONG* Value) override { return *Value = static_cast<LONG>(Tests.size()), S_OK; }
  HRESULT Edit() override { return ++Edits, S_OK; }

  std::vector<ComPtr<IUserTest>> Tests;
  int Edits = 0;
};
