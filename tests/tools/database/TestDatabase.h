// A resource database of the storage server on an SQLite file in a temporary folder, with
// helpers that add folders and modules, and the host client the database windows are handed.
// The test program registers libKsDataStorage.so, libCollection.so and libArbor.so.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include <stdlib.h>

#include "harness/TempFolder.h"
#include "platform/com/Bstr.h"
#include "platform/com/Com.h"
#include "platform/win32/CodePage.h"
#include "tests/support/ResourceDbItems.h"
#include "tests/support/StorageDatabase.h"
#include "typelibs/ArborLib.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataStorageLib.h"

// The requester tests' name for As.
template <class I>
ComPtr<I> QueryAs(IUnknown* object) {
  return As<I>(object);
}

// Owns a temporary folder and a storage database opened on resources.kdb inside it, and adds
// folders and modules to that database for tests.
class TTestDatabase {
 public:
  // Members are initialized before this body runs, so FFolder already holds the temporary path
  // here; FFile keeps the same path as UTF-16.
  TTestDatabase() {
    FFile = Utf8ToUtf16((FFolder / "resources.kdb").string());
    FDb = OpenStorageDatabase(FFolder / "resources.kdb");
  }
  // The database is closed here in the body, before any member is destroyed, so it is shut while
  // its file and the temporary folder still exist.
  ~TTestDatabase() {
    FDb->Close();
    FDb = nullptr;
  }
  // Copies are deleted because two copies would both close the same database.
  TTestDatabase(const TTestDatabase&) = delete;
  TTestDatabase& operator=(const TTestDatabase&) = delete;

  IDatabase* Db() const { return FDb.Get(); }
  const std::u16string& File() const { return FFile; }

  ComPtr<IDataFolder> TopFolder(const char16_t* name, const char16_t* key) const {
    return NewTopFolder<IDataFolder>(*FDb, name, key);
  }
  static ComPtr<IDataFolder> ChildFolder(IDataFolder* parent, const char16_t* name) {
    return NewChildFolder(*parent, name);
  }
  // Creates a module of kind 1 holding `data` and writes each profile pair into its profile table,
  // in list order. It then saves the module and returns its id; an empty profile list just saves.
  static LONG AddModule(
      IDataFolder* folder, const char16_t* name, const std::string& data,
      std::initializer_list<std::pair<const char16_t*, OleVariant>> profile = {}) {
    ComPtr<IDataModule> module = NewModule<IDataModule>(*folder, name, 1, data);
    ComPtr<IDispatch> table;
    OleCheck(module->get_Profile(&table));
    for (const auto& [entry, value] : profile)
      OleCheck(As<IVBTable>(table.Get())->SetEntry(BStr(entry), value));
    OleCheck(module->Save());
    return ::IdOf(*module.Get());
  }
  static LONG IdOf(IDataFolder* folder) { return ::IdOf(*folder); }
  // Looks the folder up by its id and returns its name as UTF-16.
  std::u16string NameOf(LONG folderId) const {
    ComPtr<IDispatch> folder;
    OleCheck(FDb->FolderById(folderId, &folder));
    BStr name;
    OleCheck(As<IDataFolder>(folder.Get())->get_Name(&name));
    return std::u16string(name.View());
  }

 private:
  // FTemp is declared first because FFolder's initializer reads FTemp.Path(), and declaration
  // order sets initialization order.
  TempFolder FTemp;
  const std::filesystem::path FFolder{FTemp.Path()};
  std::u16string FFile;
  ComPtr<IDatabase> FDb;
};

// The host: its drive's folder name, hex-editor settings, clipboard and tree storage.
class TTestHostClient : public ComObject<TTestHostClient, IDBClientClient3> {
 public:
  HRESULT get_DBServerHost(BSTR* Value) override { return Text(u"", Value); }
  HRESULT put_DBServerHost(BSTR) override { return S_OK; }
  HRESULT get_UtlFolderName(BSTR* Value) override { return Text(u"Utility", Value); }
  HRESULT get_UtlFolderId(BSTR* Value) override { return Text(UtilityKey, Value); }
  // Hands out an empty variant as the user data.
  HRESULT get_UserData(VARIANT* Value) override { return OleVariant().Detach(Value), S_OK; }
  HRESULT get_HESettings(LONG_PTR* Value) override { return *Value = Settings, S_OK; }
  HRESULT get_HEClipboard(LONG_PTR* Value) override { return *Value = Clipboard, S_OK; }
  // Counts each call in Closes so tests can check how often the window asked the host to close.
  HRESULT Close() override { return ++Closes, S_OK; }
  HRESULT get_Storage(IDispatch** Value) override {
    return ComPtr<IDispatch>(Storage).CopyTo(Value);
  }
  HRESULT get_UserActions(IDispatch** Value) override { return *Value = nullptr, S_OK; }
  HRESULT get_ScriptEngine(IDispatch** Value) override { return *Value = nullptr, S_OK; }
  HRESULT get_AliasName(BSTR* Value) override { return Text(u"Lab", Value); }
  HRESULT get_HDDInfo(IDispatch** Value) override { return *Value = nullptr, S_OK; }
  HRESULT get_HDDFolderName(BSTR* Value) override { return Text(HDDFolder, Value); }

  // UtilityKey, HDDFolder, Settings, Clipboard and Storage are returned by the getters above and
  // can be set by a test before the window reads them.
  std::u16string UtilityKey = u"UTL-1";
  std::u16string HDDFolder;
  LONG_PTR Settings = 0;
  LONG_PTR Clipboard = 0;
  ComPtr<IArborData> Storage;
  int Closes = 0;

 private:
  // Detach passes the newly allocated BSTR to the caller, who must free it.
  static HRESULT Text(const std::u16string& text, BSTR* Value) {
    *Value = BStr(text).Detach();
    return S_OK;
  }
};
