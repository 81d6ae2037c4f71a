// The outside resource database server KsDataStorage (storage generation): its server object
// IKsDataServerObject2 and the database IDatabase, in vtable order. Positions the database's
// clients never call are kept as reserved slots so that every member sits where the server has
// it. Folders, modules, collections and sinks travel as IDispatch.
//
// Members are safecall: a failure comes back as an error result with its message.
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"

inline constexpr GUID LIBID_KsDataStorage = MakeGuid("{FCC11924-A175-491C-BB67-EABCE3669752}");
inline constexpr CLSID CLASS_KsDataServerObject = MakeGuid("{C3ACD2EE-1D2E-42B8-BF0E-56D9F183A64B}");

struct IDatabase : IDispatch {
  virtual HRESULT Reserved7() = 0;
  virtual HRESULT get_RootFolder(IDispatch** Value) = 0;
  virtual HRESULT FolderById(LONG AId, IDispatch** Value) = 0;
  // Fails when no module has the id.
  virtual HRESULT ModuleById(LONG AId, IDispatch** Value) = 0;
  virtual HRESULT ExportFolders(VARIANT AFolderIds, BSTR AFile) = 0;
  virtual HRESULT get_Settings(IDispatch** Value) = 0;
  virtual HRESULT Open() = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT Backup(BSTR AFile, IDispatch** Value) = 0;
  virtual HRESULT Restore(BSTR AFile) = 0;
  virtual HRESULT AddClient(IDispatch* ASink) = 0;
  // Called right after Open, whatever its outcome.
  virtual HRESULT EndOpen() = 0;
  virtual HRESULT Reserved19() = 0;
  virtual HRESULT ImportFile(BSTR AFile) = 0;
  // The folder of the key, or nil.
  virtual HRESULT FindFolder(BSTR AKey, IDispatch** Value) = 0;
  virtual HRESULT CreateFolder(BSTR AName, BSTR AKey, IDispatch** Value) = 0;
  virtual HRESULT DeleteModule(LONG AId) = 0;
  virtual HRESULT SetClientData(VARIANT AData) = 0;
  // Read once after connecting; its value is not used.
  virtual HRESULT get_Reserved25(VARIANT* Value) = 0;
  virtual HRESULT Reserved26() = 0;
  virtual HRESULT Reserved27() = 0;
  virtual HRESULT ModuleInfoById(LONG AId, VARIANT* Value) = 0;
  virtual HRESULT Reindex() = 0;
  virtual HRESULT Search(VARIANT ACriteria, VARIANT AScope, BSTR AText, IDispatch** Value) = 0;
  virtual HRESULT RemoveClient(IDispatch* ASink) = 0;
  virtual HRESULT SearchFolders(LONG AFolderId, LONG AKind, DATE AFrom, DATE ATo, BSTR AName, VARIANT* Value) = 0;
  virtual HRESULT GetInfo(VARIANT* Value) = 0;
  virtual HRESULT Reserved34() = 0;
  virtual HRESULT Reserved35() = 0;
  virtual HRESULT Reserved36() = 0;
  virtual HRESULT ModuleEntry(LONG AId, VARIANT* Value) = 0;
  // One key, or one parameter name, a line.
  virtual HRESULT FolderKeys(VARIANT AFolderId, BSTR* Value) = 0;
  virtual HRESULT FolderProfileNames(VARIANT AFolderId, BSTR* Value) = 0;
  virtual HRESULT Reserved40() = 0;
  // Around a run of imports.
  virtual HRESULT BeginBatch() = 0;
  virtual HRESULT EndBatch() = 0;
};
COM_INTERFACE(IDatabase, IDispatch, "{A3362037-0BE1-46CB-9EEF-18700CA080F1}")
DISPATCH_TABLE(IDatabase,
  DISP_GET(RootFolder, 8)
  DISP_METHOD(FolderById, 9)
  DISP_METHOD(ModuleById, 10)
  DISP_METHOD(ExportFolders, 11)
  DISP_GET(Settings, 12)
  DISP_METHOD(Open, 13)
  DISP_METHOD(Close, 14)
  DISP_METHOD(Backup, 15)
  DISP_METHOD(Restore, 16)
  DISP_METHOD(AddClient, 17)
  DISP_METHOD(EndOpen, 18)
  DISP_METHOD(ImportFile, 20)
  DISP_METHOD(FindFolder, 21)
  DISP_METHOD(CreateFolder, 22)
  DISP_METHOD(DeleteModule, 23)
  DISP_METHOD(SetClientData, 24)
  DISP_METHOD(ModuleInfoById, 28)
  DISP_METHOD(Reindex, 29)
  DISP_METHOD(Search, 30)
  DISP_METHOD(RemoveClient, 31)
  DISP_METHOD(SearchFolders, 32)
  DISP_METHOD(GetInfo, 33)
  DISP_METHOD(ModuleEntry, 37)
  DISP_METHOD(FolderKeys, 38)
  DISP_METHOD(FolderProfileNames, 39)
  DISP_METHOD(BeginBatch, 41)
  DISP_METHOD(EndBatch, 42))

struct IKsDataServerObject2 : IDispatch {
  virtual HRESULT get_DefaultDatabase(IDatabase** Value) = 0;
  virtual HRESULT Reserved8() = 0;
  // A database by its alias, not yet connected.
  virtual HRESULT OpenDatabase(BSTR AAlias, IDatabase** Value) = 0;
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT GetFileInfo(BSTR AFile, IDispatch* ASink, VARIANT* Value) = 0;
};
COM_INTERFACE(IKsDataServerObject2, IDispatch, "{C824490F-3CA1-4587-8D5E-1FE336C0C40D}")
DISPATCH_TABLE(IKsDataServerObject2,
  DISP_GET(DefaultDatabase, 7)
  DISP_METHOD(OpenDatabase, 9)
  DISP_METHOD(GetFileInfo, 11))
