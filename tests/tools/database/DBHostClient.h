// A host program's client of the database client objects: the utility folder, the server's
// computer and the alias as a test sets them; counts what the client reads.
#pragma once

#include <string>

#include "platform/com/Com.h"
#include "typelibs/KsDBClientIntf.h"

// Stands in for the host side of IDBClientClient2. A test sets the public fields before a call and
// reads them afterwards. The settings, clipboard, storage, user-action and script-engine getters
// answer zero or null with S_OK, so a client sees an empty host rather than an error.
class TestDBHostClient : public ComObject<TestDBHostClient, IDBClientClient2> {
 public:
  HRESULT get_DBServerHost(BSTR* Value) override { return Text(DBServerHost, Value); }
  HRESULT put_DBServerHost(BSTR Value) override {
    DBServerHost = std::u16string(BstrView(Value));
    return S_OK;
  }
  HRESULT get_UtlFolderName(BSTR* Value) override { return Text(UtlFolderName, Value); }
  HRESULT get_UtlFolderId(BSTR* Value) override { return Text(UtlFolderId, Value); }
  // Each read is counted so a test can check how often the client asked for the user data.
  // VariantCopy clears what Value held before copying into it, so the caller must pass an
  // initialized variant.
  HRESULT get_UserData(VARIANT* Value) override {
    ++UserDataReads;
    return VariantCopy(Value, &UserData);
  }
  HRESULT get_HESettings(LONG_PTR* Value) override { return *Value = 0, S_OK; }
  HRESULT get_HEClipboard(LONG_PTR* Value) override { return *Value = 0, S_OK; }
  HRESULT Close() override { return S_OK; }
  HRESULT get_Storage(IDispatch** Value) override { return *Value = nullptr, S_OK; }
  HRESULT get_UserActions(IDispatch** Value) override { return *Value = nullptr, S_OK; }
  HRESULT get_ScriptEngine(IDispatch** Value) override { return *Value = nullptr, S_OK; }
  HRESULT get_AliasName(BSTR* Value) override { return Text(AliasName, Value); }

  std::u16string DBServerHost;
  std::u16string UtlFolderName;
  std::u16string UtlFolderId;
  // The alias stays "Default" unless a test assigns another.
  std::u16string AliasName = u"Default";
  OleVariant UserData = OleVariant(42);
  int UserDataReads = 0;

 private:
  // Each call hands the caller a new BSTR of the text, as a COM out parameter expects, so the
  // fields themselves are never given away.
  static HRESULT Text(const std::u16string& text, BSTR* Value) {
    *Value = AllocBstr(text);
    return S_OK;
  }
};
