// The outside resource database server KsDataServer (first generation): its server object
// IKsDataServerObject, the database IDatabase and the folder, module, settings and data-result
// objects it hands out as IDispatch, in vtable order. Positions its clients never call are
// reserved slots, so every member sits where the server has it. The clients' sink is IDBClient,
// which both generations of the server call the same way.
//
// The names clash with the storage generation's (KsDataStorageLib.h), so this library lives in
// its own namespace, as each imported type library does.
//
// Members are safecall: a failure comes back as an error result with its message.
#pragma once

#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Streams.h"
#include "platform/com/TypeLib.h"
#include "typelibs/DBClientSinkIntf.h"

namespace KsDataServerLib {

inline constexpr GUID LIBID_KsDataServer = MakeGuid("{15167BEF-8489-11D7-8A84-008048196D8C}");
inline constexpr CLSID CLASS_KsDataServerObject =
    MakeGuid("{15167BF2-8489-11D7-8A84-008048196D8C}");

// A folder; Id 0 is the database root above the top-level folders.
struct IDataFolder : IDispatch {
  virtual HRESULT get_Id(LONG* Value) = 0;
  virtual HRESULT get_Name(BSTR* Value) = 0;
  virtual HRESULT put_Name(BSTR Value) = 0;
  virtual HRESULT Save() = 0;
  // Variant arrays: [0] id, [1] name.
  virtual HRESULT get_ChildFolders(IDispatch** Value) = 0;
  virtual HRESULT Reserved12() = 0;
  // A module of this folder, stored by its first Save.
  virtual HRESULT NewModule(IDispatch** Value) = 0;
  // A child folder, stored at once.
  virtual HRESULT NewFolder(IDispatch** Value) = 0;
  // Nil at the root.
  virtual HRESULT get_Parent(IDispatch** Value) = 0;
  virtual HRESULT MoveTo(IDispatch* AFolder) = 0;
  // Variant arrays: [0] id, [1] name, [3] size, [4] created, [5] modified, [6] kind.
  virtual HRESULT get_Modules(IDispatch** Value) = 0;
  // The ids of the folders between the root and this folder, top down, both excluded.
  virtual HRESULT get_Path(VARIANT* Value) = 0;
  virtual HRESULT get_FullName(BSTR* Value) = 0;
  virtual HRESULT Delete() = 0;
  virtual HRESULT get_FolderKey(BSTR* Value) = 0;
};
COM_INTERFACE(IDataFolder, IDispatch, "{15167BFB-8489-11D7-8A84-008048196D8C}")
DISPATCH_TABLE(IDataFolder,
               DISP_GET(Id, 7) DISP_GET(Name, 8) DISP_PUT(Name, 8) DISP_METHOD(Save, 10)
                   DISP_GET(ChildFolders, 11) DISP_METHOD(NewModule, 13) DISP_METHOD(NewFolder, 14)
                       DISP_GET(Parent, 15) DISP_METHOD(MoveTo, 16) DISP_GET(Modules, 17)
                           DISP_GET(Path, 18) DISP_GET(FullName, 19) DISP_METHOD(Delete, 20)
                               DISP_GET(FolderKey, 21))

// A module: named data of a kind (0 to 7) with a profile of named values.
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
  // Reads a file of the computer the server runs on into the data.
  virtual HRESULT LoadFromFile(BSTR AFileName) = 0;
  virtual HRESULT get_Folder(IDispatch** Value) = 0;
  // Takes effect with the next Save.
  virtual HRESULT MoveTo(IDispatch* AFolder) = 0;
  virtual HRESULT Reserved22() = 0;
  // An IVBTable, kept with the module by Save.
  virtual HRESULT get_Profile(IDispatch** Value) = 0;
  virtual HRESULT get_Kind(LONG* Value) = 0;
  virtual HRESULT put_Kind(LONG Value) = 0;
};
COM_INTERFACE(IDataModule, IDispatch, "{5B0E9C41-6F2A-4D8B-A1C7-3E94D2F0B611}")
DISPATCH_TABLE(IDataModule, DISP_GET(Id, 7) DISP_GET(Name, 8) DISP_PUT(Name, 8) DISP_GET(Crc, 11)
                                DISP_GET(Size, 12) DISP_GET(Created, 13) DISP_GET(Modified, 14)
                                    DISP_GET(Data, 15) DISP_PUT(Data, 15) DISP_METHOD(Save, 18)
                                        DISP_METHOD(LoadFromFile, 19) DISP_GET(Folder, 20)
                                            DISP_METHOD(MoveTo, 21) DISP_GET(Profile, 23)
                                                DISP_GET(Kind, 24) DISP_PUT(Kind, 24))

// Where the database lives: a folder of the computer that holds it. Apply keeps it.
struct IDatabaseSettings : IDispatch {
  virtual HRESULT get_DatabaseFolder(BSTR* Value) = 0;
  virtual HRESULT put_DatabaseFolder(BSTR Value) = 0;
  virtual HRESULT Reserved9() = 0;
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT Reserved11() = 0;
  virtual HRESULT Apply() = 0;
};
COM_INTERFACE(IDatabaseSettings, IDispatch, "{5B0E9C42-6F2A-4D8B-A1C7-3E94D2F0B611}")
DISPATCH_TABLE(IDatabaseSettings,
               DISP_GET(DatabaseFolder, 7) DISP_PUT(DatabaseFolder, 7) DISP_METHOD(Apply, 12))

// What a backup or an export yields: a stream of its bytes, read to the end.
struct IDataResult : IDispatch {
  virtual HRESULT get_Stream(IUnknown** Value) = 0;
};
COM_INTERFACE(IDataResult, IDispatch, "{5B0E9C43-6F2A-4D8B-A1C7-3E94D2F0B611}")
DISPATCH_TABLE(IDataResult, DISP_GET(Stream, 7))

// What this computer's data results offer besides their stream: the server writes the backup or
// package into a file itself, as the storage generation writes its own: refused while a session
// holds the file or SQLite's files lie beside it, and read back there before it succeeds.
struct IDataResultFile : IUnknown {
  virtual HRESULT SaveToFile(BSTR AFileName) = 0;
};
COM_INTERFACE(IDataResultFile, IUnknown, "{5B0E9C45-6F2A-4D8B-A1C7-3E94D2F0B611}")

struct IDatabase : IDispatch {
  virtual HRESULT Reserved7() = 0;
  virtual HRESULT get_RootFolder(IDispatch** Value) = 0;
  virtual HRESULT FolderById(LONG AId, IDispatch** Value) = 0;
  // Fails when no module has the id.
  virtual HRESULT ModuleById(LONG AId, IDispatch** Value) = 0;
  // A package of the folders (a collection or array of ids) as an IDataResult.
  virtual HRESULT ExportFolders(VARIANT AFolderIds, IDispatch** Value) = 0;
  virtual HRESULT get_Settings(IDispatch** Value) = 0;
  virtual HRESULT Open() = 0;
  virtual HRESULT Close() = 0;
  // The whole database as an IDataResult.
  virtual HRESULT Backup(IDispatch** Value) = 0;
  // Replaces the database with a backup read from the stream, once the backup is checked whole.
  virtual HRESULT Restore(IUnknown* AStream) = 0;
  virtual HRESULT AddClient(IDispatch* ASink) = 0;
  // Ends the notifications to the sinks added so far.
  virtual HRESULT EndOpen() = 0;
  // Criteria: the search record as a collection; result: a collection of variant arrays.
  virtual HRESULT Search(VARIANT ACriteria, IDispatch** Value) = 0;
  // Imports a package read from the stream.
  virtual HRESULT ImportFile(IUnknown* AStream) = 0;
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
};
COM_INTERFACE(IDatabase, IDispatch, "{8ED7C627-8581-11D7-8A84-008048196D8C}")
DISPATCH_TABLE(IDatabase,
               DISP_GET(RootFolder, 8) DISP_METHOD(FolderById, 9) DISP_METHOD(ModuleById, 10)
                   DISP_METHOD(ExportFolders, 11) DISP_GET(Settings, 12) DISP_METHOD(Open, 13)
                       DISP_METHOD(Close, 14) DISP_METHOD(Backup, 15) DISP_METHOD(Restore, 16)
                           DISP_METHOD(AddClient, 17) DISP_METHOD(EndOpen, 18)
                               DISP_METHOD(Search, 19) DISP_METHOD(ImportFile, 20)
                                   DISP_METHOD(FindFolder, 21) DISP_METHOD(CreateFolder, 22)
                                       DISP_METHOD(DeleteModule, 23) DISP_METHOD(SetClientData, 24)
                                           DISP_METHOD(ModuleInfoById, 28) DISP_METHOD(Reindex, 29))

struct IKsDataServerObject : IDispatch {
  virtual HRESULT get_Database(IDatabase** Value) = 0;
};
COM_INTERFACE(IKsDataServerObject, IDispatch, "{15167BF0-8489-11D7-8A84-008048196D8C}")
DISPATCH_TABLE(IKsDataServerObject, DISP_GET(Database, 7))

// How a server object created for a named computer learns that computer: its database is the
// one of the PostgreSQL server there. Set once, before the database is first asked for.
struct IKsDataServerPlacement : IUnknown {
  virtual HRESULT PlaceOnHost(BSTR AHost) = 0;
};
COM_INTERFACE(IKsDataServerPlacement, IUnknown, "{5B0E9C44-6F2A-4D8B-A1C7-3E94D2F0B611}")

inline constexpr const char* kKsDataServerObjectProgId = "KsDataServer.KsDataServerObject";

// The creators of the server object: on this computer, or on a named one.
struct CoKsDataServerObject {
  static ComPtr<IKsDataServerObject> Create() {
    return CreateComObjectAs<IKsDataServerObject>(CLASS_KsDataServerObject, "libKsDataServer.so");
  }
  static ComPtr<IKsDataServerObject> CreateRemote(const std::u16string& host) {
    ComPtr<IKsDataServerObject> server = Create();
    ComPtr<IKsDataServerPlacement> placement;
    OleCheck(server->QueryInterface(IidOf<IKsDataServerPlacement>(), placement.AsOut()));
    OleCheck(placement->PlaceOnHost(BStr(host).Get()));
    return server;
  }
  // The server of the host a client names: an empty name is this computer.
  static ComPtr<IKsDataServerObject> CreateOn(const std::u16string& host) {
    return host.empty() ? Create() : CreateRemote(host);
  }
};

inline const TypeLibInfo kKsDataServerTypeLib{LIBID_KsDataServer,
                                              "KsDataServer Library",
                                              1,
                                              0,
                                              {{"IKsDataServerObject", IID_IKsDataServerObject},
                                               {"IDatabase", IID_IDatabase},
                                               {"IDataFolder", IID_IDataFolder},
                                               {"IDataModule", IID_IDataModule},
                                               {"IDatabaseSettings", IID_IDatabaseSettings},
                                               {"IDataResult", IID_IDataResult},
                                               {"IDBClient", IID_IDBClient}},
                                              {}};

}  // namespace KsDataServerLib
