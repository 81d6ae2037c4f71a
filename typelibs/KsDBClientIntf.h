// The resource database client objects of the tools server (KsDBClient for the first-generation
// server, KsDBClient2 for the storage generation) and what their host programs implement for
// them: the host client IDBClientClient to IDBClientClient4, its actions IDBAction and its
// searches IResourceSearch.
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"

inline constexpr CLSID CLASS_KsDBClient = MakeGuid("{3ACECE62-B335-11D8-8A84-008048196D8C}");
inline constexpr CLSID CLASS_KsDBClient2 = MakeGuid("{87C85CCB-0E95-478D-BA93-943B0E87B904}");

// GetActions kinds.
inline constexpr LONG DAT_FOLDER = 1;

// What the host program tells the database client and its windows.
struct IDBClientClient : IDispatch {
  // The computer of the first-generation server; empty: this computer.
  virtual HRESULT get_DBServerHost(BSTR* Value) = 0;
  virtual HRESULT put_DBServerHost(BSTR Value) = 0;
  // The name and key of the host's own top-level folder.
  virtual HRESULT get_UtlFolderName(BSTR* Value) = 0;
  virtual HRESULT get_UtlFolderId(BSTR* Value) = 0;
  // Handed to the database after every connection.
  virtual HRESULT get_UserData(VARIANT* Value) = 0;
  // Addresses inside this process: the hex-editor view settings record and the shared binary
  // clipboard object.
  virtual HRESULT get_HESettings(LONG_PTR* Value) = 0;
  virtual HRESULT get_HEClipboard(LONG_PTR* Value) = 0;
  // Asked by an embedded window's Close command to close it.
  virtual HRESULT Close() = 0;
  // The host's tree storage (IArborData), user tests (IUserTests) and script engine.
  virtual HRESULT get_Storage(IDispatch** Value) = 0;
  virtual HRESULT get_UserActions(IDispatch** Value) = 0;
  virtual HRESULT get_ScriptEngine(IDispatch** Value) = 0;
};
COM_INTERFACE(IDBClientClient, IDispatch, "{3ACECE61-B335-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IDBClientClient,
               DISP_GET(DBServerHost, 1) DISP_PUT(DBServerHost, 1) DISP_GET(UtlFolderName, 2)
                   DISP_GET(UtlFolderId, 3) DISP_GET(UserData, 4) DISP_GET(HESettings, 5)
                       DISP_GET(HEClipboard, 6) DISP_METHOD(Close, 7) DISP_GET(Storage, 8)
                           DISP_GET(UserActions, 9) DISP_GET(ScriptEngine, 10))

struct IDBClientClient2 : IDBClientClient {
  // The alias of the database to open; also the first part of a backup's default name.
  virtual HRESULT get_AliasName(BSTR* Value) = 0;
};
COM_INTERFACE(IDBClientClient2, IDBClientClient, "{5B0E9C51-6F2A-4D8B-A1C7-3E94D2F0B611}")
DISPATCH_TABLE_EXTENDS(IDBClientClient2, IDBClientClient, DISP_GET(AliasName, 11))

struct IDBClientClient3 : IDBClientClient2 {
  // An IVBTable of the host's drive information.
  virtual HRESULT get_HDDInfo(IDispatch** Value) = 0;
  virtual HRESULT get_HDDFolderName(BSTR* Value) = 0;
};
COM_INTERFACE(IDBClientClient3, IDBClientClient2, "{5B0E9C52-6F2A-4D8B-A1C7-3E94D2F0B611}")
DISPATCH_TABLE_EXTENDS(IDBClientClient3, IDBClientClient2,
                       DISP_GET(HDDInfo, 12) DISP_GET(HDDFolderName, 13))

struct IDBClientClient4 : IDBClientClient3 {
  // An IVBCollection of IResourceSearch objects.
  virtual HRESULT get_ResourceSearches(IDispatch** Value) = 0;
  // An IVBCollection of IDBAction objects of the kind (DAT_FOLDER).
  virtual HRESULT GetActions(LONG AKind, IDispatch** Value) = 0;
};
COM_INTERFACE(IDBClientClient4, IDBClientClient3, "{5B0E9C53-6F2A-4D8B-A1C7-3E94D2F0B611}")
DISPATCH_TABLE_EXTENDS(IDBClientClient4, IDBClientClient3,
                       DISP_GET(ResourceSearches, 14) DISP_METHOD(GetActions, 15))

// An action of the host on a folder or module of the database.
struct IDBAction : IDispatch {
  virtual HRESULT get_Id(LONG* Value) = 0;
  virtual HRESULT get_ActionName(BSTR* Value) = 0;
  virtual HRESULT Perform(VARIANT AData) = 0;
};
COM_INTERFACE(IDBAction, IDispatch, "{5B0E9C54-6F2A-4D8B-A1C7-3E94D2F0B611}")
DISPATCH_TABLE(IDBAction, DISP_GET(Id, 1) DISP_GET(ActionName, 2) DISP_METHOD(Perform, 3))

// A search of the host: its caption, and criteria it asks the user for (a collection in the
// layout of IDatabase.Search; Value True when the user confirmed).
struct IResourceSearch : IDispatch {
  virtual HRESULT get_About(BSTR* Value) = 0;
  virtual HRESULT AskParams(IDispatch** ACriteria, VARIANT_BOOL* Value) = 0;
};
COM_INTERFACE(IResourceSearch, IDispatch, "{5B0E9C55-6F2A-4D8B-A1C7-3E94D2F0B611}")
DISPATCH_TABLE(IResourceSearch, DISP_GET(About, 1) DISP_METHOD(AskParams, 2))

// The first-generation client object. Every member but Init connects first.
struct IKsDBClient : IDispatch {
  // The host's IDBClientClient (IDBClientClient2 for KsDBClient2).
  virtual HRESULT Init(IDispatch* AClient) = 0;
  // A new database window over the host's utility folder, for the host to embed.
  virtual HRESULT GetForm(LONG_PTR* Value) = 0;
  virtual HRESULT Connect(VARIANT_BOOL* Value) = 0;
  virtual HRESULT get_Database(IDispatch** Value) = 0;
  // The host's own top-level folder, created when missing.
  virtual HRESULT get_UtilityDataFolder(IDispatch** Value) = 0;
  // The database window as an MDI child over the whole database.
  virtual HRESULT ShowWizard() = 0;
};
COM_INTERFACE(IKsDBClient, IDispatch, "{3ACECE60-B335-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IKsDBClient,
               DISP_METHOD(Init, 1) DISP_METHOD(GetForm, 3) DISP_METHOD(Connect, 2)
                   DISP_GET(Database, 4) DISP_GET(UtilityDataFolder, 5) DISP_METHOD(ShowWizard, 6))

// The storage-generation client object.
struct IKsDBClient2 : IKsDBClient {
  virtual HRESULT QueryDatabase(BSTR AAlias, IDispatch** Value) = 0;
  // Imports the "*.ksr" files of the folder, asking first.
  virtual HRESULT CheckUpdates(BSTR AUpdateFolder) = 0;
  // Imports the files an IVBCollection names, in order.
  virtual HRESULT ImportFilesToDB(IDispatch* AFilesCollection) = 0;
  virtual HRESULT get_Server(IDispatch** Value) = 0;
  // The package information view of a file, for the caller to free.
  virtual HRESULT GetInfoView(BSTR AFile, VARIANT AInfo, LONG_PTR* Value) = 0;
  // The package information of the file, or Null when the user stopped the reading.
  virtual HRESULT GetResourceInfo(IDispatch* AServer, BSTR AFileName, VARIANT* Value) = 0;
};
COM_INTERFACE(IKsDBClient2, IKsDBClient, "{1BA874CB-4816-4BDF-96D9-5789F8365BD6}")
DISPATCH_TABLE_EXTENDS(IKsDBClient2, IKsDBClient,
                       DISP_METHOD(QueryDatabase, 7) DISP_METHOD(CheckUpdates, 8)
                           DISP_METHOD(ImportFilesToDB, 9) DISP_GET(Server, 10)
                               DISP_METHOD(GetInfoView, 11) DISP_METHOD(GetResourceInfo, 12))

inline constexpr const char* kKsDBClientProgId = "KsHDDTools.KsDBClient";
inline constexpr const char* kKsDBClient2ProgId = "KsHDDTools.KsDBClient2";
