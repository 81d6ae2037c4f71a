// What the database client's windows ask of their host program: IDBClientClient (both
// generations), IDBClientClient2 (the storage generation's alias) and the optional
// IDBClientClient3 (the host's drive).
//
// Raw addresses (the hex-editor settings record, the shared binary clipboard) travel at pointer
// width and are valid inside this process only.
//
// Every member returns an HRESULT; a failure carries its message in the error info.
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"
#include "typelibs/ArborLib.h"

struct IDBClientClient : IDispatch {
  // The computer of the first-generation server; empty for this one.
  virtual HRESULT get_DBServerHost(BSTR* Value) = 0;
  virtual HRESULT put_DBServerHost(BSTR Value) = 0;
  // The name and the key of the host's own top-level folder.
  virtual HRESULT get_UtlFolderName(BSTR* Value) = 0;
  virtual HRESULT get_UtlFolderId(BSTR* Value) = 0;
  // Handed to the database after every connection.
  virtual HRESULT get_UserData(VARIANT* Value) = 0;
  // The address of the host's THexEditSettings record, or 0.
  virtual HRESULT get_HESettings(LONG_PTR* Value) = 0;
  // The address of the shared binary clipboard (TClipboardExt), or 0.
  virtual HRESULT get_HEClipboard(LONG_PTR* Value) = 0;
  // Asks the host to close the embedded database window.
  virtual HRESULT Close() = 0;
  // The host's tree storage.
  virtual HRESULT get_Storage(IArborData** Value) = 0;
  // The host's user tests (IUserTests) and script engine (IKsScriptEngine), or nil.
  virtual HRESULT get_UserActions(IDispatch** Value) = 0;
  virtual HRESULT get_ScriptEngine(IDispatch** Value) = 0;
};
COM_INTERFACE(IDBClientClient, IDispatch, "{A495C556-66D0-4C68-8A69-529D46DD5DA8}")
DISPATCH_TABLE(IDBClientClient,
  DISP_GET(DBServerHost, 1)
  DISP_PUT(DBServerHost, 1)
  DISP_GET(UtlFolderName, 2)
  DISP_GET(UtlFolderId, 3)
  DISP_GET(UserData, 4)
  DISP_GET(HESettings, 5)
  DISP_GET(HEClipboard, 6)
  DISP_METHOD(Close, 7)
  DISP_GET(Storage, 8)
  DISP_GET(UserActions, 9)
  DISP_GET(ScriptEngine, 10))

struct IDBClientClient2 : IDBClientClient {
  // The alias of the database to open; also the start of the default backup name.
  virtual HRESULT get_AliasName(BSTR* Value) = 0;
};
COM_INTERFACE(IDBClientClient2, IDBClientClient, "{FA8A0C7B-91DE-45BD-88EC-09CA79A8A968}")
DISPATCH_TABLE_EXTENDS(IDBClientClient2, IDBClientClient,
  DISP_GET(AliasName, 11))

struct IDBClientClient3 : IDBClientClient2 {
  // The host drive's information, an IVBTable.
  virtual HRESULT get_HDDInfo(IDispatch** Value) = 0;
  // The name of the host drive's folder in the database, or empty.
  virtual HRESULT get_HDDFolderName(BSTR* Value) = 0;
};
COM_INTERFACE(IDBClientClient3, IDBClientClient2, "{6B1CCA92-4151-478A-B531-A8F9B037163C}")
DISPATCH_TABLE_EXTENDS(IDBClientClient3, IDBClientClient2,
  DISP_GET(HDDInfo, 12)
  DISP_GET(HDDFolderName, 13))
