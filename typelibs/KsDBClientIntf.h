// What a host program implements for the resource database client: IDBClientClient (both
// generations), IDBClientClient2 (the storage generation), and the optional IDBClientClient3
// (the host's drive) and IDBClientClient4 (the host's own searches and folder actions), with the
// action and search objects the host hands out.
//
// HESettings and HEClipboard are raw addresses valid inside this process only.
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"

// Where a host's actions apply (IDBClientClient4::GetActions).
enum TDBActionTarget : LONG {
  DAT_FOLDER = 0,
  DAT_MODULE = 1,
};

// A command a host offers on a folder or module.
struct IDBAction : IDispatch {
  virtual HRESULT get_Id(LONG* Value) = 0;
  virtual HRESULT get_ActionName(BSTR* Value) = 0;
  // AData: the folder or module (IDispatch) the action runs on.
  virtual HRESULT Perform(VARIANT AData) = 0;
};
COM_INTERFACE(IDBAction, IDispatch, "{8F7950AF-2A82-4CD8-95CF-C58CAD942598}")
DISPATCH_TABLE(IDBAction,
  DISP_GET(Id, 1)
  DISP_GET(ActionName, 2)
  DISP_METHOD(Perform, 3))

// A search a host knows how to ask for.
struct IResourceSearch : IDispatch {
  virtual HRESULT get_About(BSTR* Value) = 0;
  // Value true when the user confirmed; ACriteria is then the criteria collection.
  virtual HRESULT AskParams(IDispatch** ACriteria, VARIANT_BOOL* Value) = 0;
};
COM_INTERFACE(IResourceSearch, IDispatch, "{0BEA8AC2-388C-455E-B217-7BDBF07A2304}")
DISPATCH_TABLE(IResourceSearch,
  DISP_GET(About, 1)
  DISP_METHOD(AskParams, 2))

struct IDBClientClient : IDispatch {
  // The computer of the first generation's server; empty for this one.
  virtual HRESULT get_DBServerHost(BSTR* Value) = 0;
  virtual HRESULT put_DBServerHost(BSTR Value) = 0;
  // The name and the key of the host's own top-level folder.
  virtual HRESULT get_UtlFolderName(BSTR* Value) = 0;
  virtual HRESULT get_UtlFolderId(BSTR* Value) = 0;
  // Handed to the database after every connection.
  virtual HRESULT get_UserData(VARIANT* Value) = 0;
  // The address of the host's THexEditSettings record, or 0.
  virtual HRESULT get_HESettings(LONG_PTR* Value) = 0;
  // The address of the host's shared binary clipboard, or 0.
  virtual HRESULT get_HEClipboard(LONG_PTR* Value) = 0;
  // The embedded database window asks to be closed.
  virtual HRESULT Close() = 0;
  // The host's tree storage (IArborData).
  virtual HRESULT get_Storage(IDispatch** Value) = 0;
  // The host's user tests (IUserTests), or nil.
  virtual HRESULT get_UserActions(IDispatch** Value) = 0;
  // The host's script engine (IKsScriptEngine), or nil.
  virtual HRESULT get_ScriptEngine(IDispatch** Value) = 0;
};
COM_INTERFACE(IDBClientClient, IDispatch, "{4628FC91-2B63-4C4E-AFEF-A29F84733F03}")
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
  // The alias of the database to open; also the first part of backup file names.
  virtual HRESULT get_AliasName(BSTR* Value) = 0;
};
COM_INTERFACE(IDBClientClient2, IDBClientClient, "{DB822D8C-58F9-4D2E-A700-830CDCA498FE}")
DISPATCH_TABLE_EXTENDS(IDBClientClient2, IDBClientClient,
  DISP_GET(AliasName, 11))

struct IDBClientClient3 : IDBClientClient2 {
  // The host's drive information (IVBTable), or nil.
  virtual HRESULT get_HDDInfo(IDispatch** Value) = 0;
  // The folder name the host gives its drive.
  virtual HRESULT get_HDDFolderName(BSTR* Value) = 0;
};
COM_INTERFACE(IDBClientClient3, IDBClientClient2, "{0FFE0174-D9F4-465E-8929-6349F24BBBA7}")
DISPATCH_TABLE_EXTENDS(IDBClientClient3, IDBClientClient2,
  DISP_GET(HDDInfo, 12)
  DISP_GET(HDDFolderName, 13))

struct IDBClientClient4 : IDBClientClient3 {
  // An IVBCollection of IResourceSearch, or nil.
  virtual HRESULT get_ResourceSearches(IDispatch** Value) = 0;
  // An IVBCollection of the IDBAction objects for that target (TDBActionTarget).
  virtual HRESULT GetActions(LONG ATarget, IDispatch** Value) = 0;
};
COM_INTERFACE(IDBClientClient4, IDBClientClient3, "{D7434F72-A011-486B-927D-9087C43A1BF0}")
DISPATCH_TABLE_EXTENDS(IDBClientClient4, IDBClientClient3,
  DISP_GET(ResourceSearches, 14)
  DISP_METHOD(GetActions, 15))
