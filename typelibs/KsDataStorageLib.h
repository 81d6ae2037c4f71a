// The outside resource database server KsDataStorage (storage generation): its server object
// IKsDataServerObject2 and the database IDatabase, in vtable order. Positions the database's
// clients never call are kept as reserved slots so that every member sits where the server has
// it. Folders, modules, collections and sinks travel as IDispatch.
//
// The folders, modules and settings that travel as IDispatch answer IDataFolder,
// IDataModule and IDatabaseSettings; the clients' notification sinks are IDBClient and
// IDBClient2.
//
// Members are safecall: a failure comes back as an error result with its message.
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TypeLib.h"
#include "typelibs/DBClientSinkIntf.h"

inline constexpr GUID LIBID_KsDataStorage = MakeGuid("{FCC11924-A175-491C-BB67-EABCE3669752}");
inline constexpr CLSID CLASS_KsDataServerObject =
    MakeGuid("{C3ACD2EE-1D2E-42B8-BF0E-56D9F183A64B}");

// A folder of the database; Id 0 is the root above the top-level folders.
struct IDataFolder : IDispatch {
  virtual HRESULT get_Id(LONG* Value) = 0;
  virtual HRESULT get_Name(BSTR* Value) = 0;
  virtual HRESULT put_Name(BSTR Value) = 0;
  virtual HRESULT Save() = 0;
  // Variant arrays: [0] id, [1] name, [4] folder kind (its depth: 1 for a top-level folder).
  virtual HRESULT get_ChildFolders(IDispatch** Value) = 0;
  virtual HRESULT Reserved12() = 0;
  // A module of this folder, stored by its first Save.
  virtual HRESULT NewModule(IDispatch** Value) = 0;
  // A child folder, stored at once.
  virtual HRESULT NewFolder(IDispatch** Value) = 0;
  virtual HRESULT get_Parent(IDispatch** Value) = 0;
  virtual HRESULT MoveTo(IDispatch* AFolder) = 0;
  // Variant arrays: [0] id, [1] name, [3] size, [4] created, [5] modified, [6] kind.
  virtual HRESULT get_Modules(IDispatch** Value) = 0;
  // The ids of the folders above, top down.
  virtual HRESULT get_Path(VARIANT* Value) = 0;
  virtual HRESULT get_FullName(BSTR* Value) = 0;
  virtual HRESULT Delete() = 0;
  virtual HRESULT get_FolderKey(BSTR* Value) = 0;
  virtual HRESULT Reserved22() = 0;
  virtual HRESULT Reserved23() = 0;
  virtual HRESULT Reserved24() = 0;
  virtual HRESULT Reserved25() = 0;
  virtual HRESULT Reserved26() = 0;
  virtual HRESULT get_LastModified(DATE* Value) = 0;
  virtual HRESULT Reserved28() = 0;
  virtual HRESULT Reserved29() = 0;
  virtual HRESULT get_LastExported(DATE* Value) = 0;
  virtual HRESULT put_LastExported(DATE Value) = 0;
};
COM_INTERFACE(IDataFolder, IDispatch, "{5B0E9C31-6F2A-4D8B-A1C7-3E94D2F0B611}")
DISPATCH_TABLE(IDataFolder,
               DISP_GET(Id, 7) DISP_GET(Name, 8) DISP_PUT(Name, 8) DISP_METHOD(Save, 10)
                   DISP_GET(ChildFolders, 11) DISP_METHOD(NewModule, 13) DISP_METHOD(NewFolder, 14)
                       DISP_GET(Parent, 15) DISP_METHOD(MoveTo, 16) DISP_GET(Modules, 17)
                           DISP_GET(Path, 18) DISP_GET(FullName, 19) DISP_METHOD(Delete, 20)
                               DISP_GET(FolderKey, 21) DISP_GET(LastModified, 27)
                                   DISP_GET(LastExported, 30) DISP_PUT(LastExported, 30))

// A module: named data of a kind with a quick-search key and a profile of named values.
struct IDataModule : IDispatch {
  virtual HRESULT get_Id(LONG* Value) = 0;
  virtual HRESULT get_Name(BSTR* Value) = 0;
  virtual HRESULT put_Name(BSTR Value) = 0;
  virtual HRESULT Reserved10() = 0;
  // The CRC-32 of the data.
  virtual HRESULT get_Crc(LONG* Value) = 0;
  virtual HRESULT get_Size(LONG* Value) = 0;
  virtual HRESULT get_Created(DATE* Value) = 0;
  virtual HRESULT get_Modified(DATE* Value) = 0;
  // A byte-array variant.
  virtual HRESULT get_Data(VARIANT* Value) = 0;
  virtual HRESULT put_Data(VARIANT Value) = 0;
  virtual HRESULT Reserved17() = 0;
  virtual HRESULT Save() = 0;
  virtual HRESULT Reserved19() = 0;
  virtual HRESULT get_Folder(IDispatch** Value) = 0;
  virtual HRESULT Reserved21() = 0;
  virtual HRESULT Reserved22() = 0;
  // An IVBTable, kept with the module by Save.
  virtual HRESULT get_Profile(IDispatch** Value) = 0;
  virtual HRESULT get_Kind(LONG* Value) = 0;
  virtual HRESULT put_Kind(LONG Value) = 0;
  virtual HRESULT Reserved26() = 0;
  virtual HRESULT get_Key(BSTR* Value) = 0;
  virtual HRESULT put_Key(BSTR Value) = 0;
};
COM_INTERFACE(IDataModule, IDispatch, "{5B0E9C32-6F2A-4D8B-A1C7-3E94D2F0B611}")
DISPATCH_TABLE(IDataModule,
               DISP_GET(Id, 7) DISP_GET(Name, 8) DISP_PUT(Name, 8) DISP_GET(Crc, 11)
                   DISP_GET(Size, 12) DISP_GET(Created, 13) DISP_GET(Modified, 14)
                       DISP_GET(Data, 15) DISP_PUT(Data, 15) DISP_METHOD(Save, 18)
                           DISP_GET(Folder, 20) DISP_GET(Profile, 23) DISP_GET(Kind, 24)
                               DISP_PUT(Kind, 24) DISP_GET(Key, 27) DISP_PUT(Key, 27))

// Where the database lives and how it is backed up; Apply keeps the values for later sessions.
struct IDatabaseSettings : IDispatch {
  virtual HRESULT get_DatabaseFile(BSTR* Value) = 0;
  virtual HRESULT put_DatabaseFile(BSTR Value) = 0;
  virtual HRESULT get_BackupFolder(BSTR* Value) = 0;
  virtual HRESULT put_BackupFolder(BSTR Value) = 0;
  virtual HRESULT get_AutoBackup(VARIANT_BOOL* Value) = 0;
  virtual HRESULT put_AutoBackup(VARIANT_BOOL Value) = 0;
  virtual HRESULT get_BackupMode(LONG* Value) = 0;
  virtual HRESULT put_BackupMode(LONG Value) = 0;
  virtual HRESULT get_BackupCount(LONG* Value) = 0;
  virtual HRESULT put_BackupCount(LONG Value) = 0;
  virtual HRESULT get_BackupTime(DATE* Value) = 0;
  virtual HRESULT put_BackupTime(DATE Value) = 0;
  virtual HRESULT Apply() = 0;
  virtual HRESULT get_LastBackup(DATE* Value) = 0;
  virtual HRESULT get_LastBackupState(BSTR* Value) = 0;
};
COM_INTERFACE(IDatabaseSettings, IDispatch, "{5B0E9C33-6F2A-4D8B-A1C7-3E94D2F0B611}")
DISPATCH_TABLE(IDatabaseSettings,
               DISP_GET(DatabaseFile, 7) DISP_PUT(DatabaseFile, 7) DISP_GET(BackupFolder, 9)
                   DISP_PUT(BackupFolder, 9) DISP_GET(AutoBackup, 11) DISP_PUT(AutoBackup, 11)
                       DISP_GET(BackupMode, 13) DISP_PUT(BackupMode, 13) DISP_GET(BackupCount, 15)
                           DISP_PUT(BackupCount, 15) DISP_GET(BackupTime, 17)
                               DISP_PUT(BackupTime, 17) DISP_METHOD(Apply, 19)
                                   DISP_GET(LastBackup, 20) DISP_GET(LastBackupState, 21))

// Request kind 0: a progress text; kind 2: whether to make the automatic backup now; kind 3: the
// import statistics (added, copied, skipped); kind 4: a question for the user (the text), Yes
// answered as True in the data; kind 5: a report for the user (the text). A client that
// answers kinds 2, 4 and 5 gives the kind back; a result of 1 to kind 0 asks the server to stop
// the running operation.
struct IDBClient2 : IDBClient {
  virtual HRESULT Request(LONG AKind, VARIANT* AData, LONG* Value) = 0;
  virtual HRESULT get_Tag(LONG* Value) = 0;
  virtual HRESULT put_Tag(LONG Value) = 0;
};
COM_INTERFACE(IDBClient2, IDBClient, "{801CA6CF-C534-425E-82A6-2C60F8D2A58A}")
DISPATCH_TABLE(IDBClient2,
               DISP_METHOD(Notify, 7) DISP_METHOD(Request, 8) DISP_GET(Tag, 9) DISP_PUT(Tag, 9))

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
  virtual HRESULT SearchFolders(LONG AFolderId, LONG AKind, DATE AFrom, DATE ATo, BSTR AName,
                                VARIANT* Value) = 0;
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
DISPATCH_TABLE(
    IDatabase,
    DISP_GET(RootFolder, 8) DISP_METHOD(FolderById, 9) DISP_METHOD(ModuleById, 10)
        DISP_METHOD(ExportFolders, 11) DISP_GET(Settings, 12) DISP_METHOD(Open, 13)
            DISP_METHOD(Close, 14) DISP_METHOD(Backup, 15) DISP_METHOD(Restore, 16)
                DISP_METHOD(AddClient, 17) DISP_METHOD(EndOpen, 18) DISP_METHOD(ImportFile, 20)
                    DISP_METHOD(FindFolder, 21) DISP_METHOD(CreateFolder, 22)
                        DISP_METHOD(DeleteModule, 23) DISP_METHOD(SetClientData, 24)
                            DISP_METHOD(ModuleInfoById, 28) DISP_METHOD(Reindex, 29)
                                DISP_METHOD(Search, 30) DISP_METHOD(RemoveClient, 31)
                                    DISP_METHOD(SearchFolders, 32) DISP_METHOD(GetInfo, 33)
                                        DISP_METHOD(ModuleEntry, 37) DISP_METHOD(FolderKeys, 38)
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
DISPATCH_TABLE(IKsDataServerObject2, DISP_GET(DefaultDatabase, 7) DISP_METHOD(OpenDatabase, 9)
                                         DISP_METHOD(GetFileInfo, 11))

inline constexpr const char* kKsDataServerObjectProgId = "KsDataStorage.KsDataServerObject";

inline const TypeLibInfo kKsDataStorageTypeLib{LIBID_KsDataStorage,
                                               "KsDataStorage Library",
                                               1,
                                               0,
                                               {{"IKsDataServerObject2", IID_IKsDataServerObject2},
                                                {"IDatabase", IID_IDatabase},
                                                {"IDataFolder", IID_IDataFolder},
                                                {"IDataModule", IID_IDataModule},
                                                {"IDatabaseSettings", IID_IDatabaseSettings},
                                                {"IDBClient", IID_IDBClient},
                                                {"IDBClient2", IID_IDBClient2}},
                                               {}};
