/*
 * Runs each long database request on its own worker thread. The constructor marshals the target
 * interface on the creating thread. DoWork then enters a single-threaded apartment, runs the
 * subclass's Job, and afterwards drops every interface and the marshaler before leaving the
 * apartment. Job reaches the server only through Database() or Server(), which unmarshal the
 * target on first use and query the needed interface. Results are kept in fields that Result()
 * returns once the thread has ended.
 */
#include "tools/database/uDBThreads.h"

#include "platform/com/Com.h"
#include "platform/win32/ScopeExit.h"
#include "tools/database/uDBIncrement.h"

namespace {

// Raises with `what` when the object is nil, lacks the interface, or hands back a null pointer, so
// callers never get an empty ComPtr.
template <class I>
ComPtr<I> Query(IUnknown* object, const char* what) {
  ComPtr<I> result;
  if (!object || FAILED(object->QueryInterface(IidOf<I>(), result.AsOut())) || !result)
    throw Exception(std::string("The database server handed no ") + what);
  return result;
}

// FolderById hands out only an IDispatch; it is narrowed here, and a failure raises naming
// "folder".
ComPtr<IDataFolder> Folder(IDatabase& database, LONG id) {
  ComPtr<IDispatch> folder;
  OleCheck(database.FolderById(id, &folder));
  return Query<IDataFolder>(folder.Get(), "folder");
}

std::u16string NameOf(IDataFolder& folder) {
  BStr name;
  OleCheck(folder.get_Name(&name));
  return std::u16string(name.View());
}

// The ids of a folder's children, in the server's order (element 0 of each item).
std::vector<LONG> ChildIds(IDataFolder& folder) {
  ComPtr<IDispatch> children;
  OleCheck(folder.get_ChildFolders(&children));
  const ComPtr<IVBCollection> items = Query<IVBCollection>(children.Get(), "list of child folders");
  LONG count = 0;
  OleCheck(items->get_Count(&count));
  std::vector<LONG> ids;
  for (LONG i = 0; i < count; ++i) {
    OleVariant item;
    OleCheck(items->get_Items(i, item.Out()));
    // The first element is read at the array's own low bound, so both zero- and one-based item
    // arrays work.
    ids.push_back(item.ArrayGet(item.ArrayLowBound()).ToInt());
  }
  return ids;
}

}  // namespace

// --- TApartmentMarshaler ---------------------------------------------------------------------

void TApartmentMarshaler::Marshal(IUnknown* object, REFIID iid) {
  // The old stream is dropped and the taken flag reset before marshalling, so a new marshalling is
  // never blocked by an earlier take.
  FIid = iid;
  FStream = nullptr;
  FTaken = false;
  OleCheck(CoMarshalInterThreadInterfaceInStream(iid, object, &FStream));
}

ComPtr<IUnknown> TApartmentMarshaler::Unmarshal() {
  // A second call returns nil instead of unmarshalling a consumed stream.
  if (!FStream || FTaken) return nullptr;
  // Marked as taken before the call, so a failed unmarshalling is not tried again on the released
  // stream.
  FTaken = true;
  FStream->AddRef();  // the unmarshalling releases one reference; ours goes with the marshaler
  ComPtr<IUnknown> object;
  OleCheck(CoGetInterfaceAndReleaseStream(FStream.Get(), FIid, object.AsOut()));
  return object;
}

// --- TDBThread -------------------------------------------------------------------------------

TDBThread::TDBThread(TDBProgress& progress, IUnknown* target, REFIID iid)
    : FProgress(progress), FMarshaler(std::make_unique<TApartmentMarshaler>()) {
  // The marshalling happens on the creating thread, the apartment the target belongs to.
  FMarshaler->Marshal(target, iid);
}

void TDBThread::DoWork() {
  // The worker gets an apartment of its own; the interfaces unmarshalled below belong to it.
  OleCheck(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  // Runs also when Job raises. It releases the cached interfaces and the marshaler's stream inside
  // the apartment, before CoUninitialize, since releasing them after uninitialising would be
  // outside their apartment.
  const TScopeExit apartment([this] {
    FDatabase = nullptr;
    FServer = nullptr;
    FTarget = nullptr;
    FMarshaler.reset();
    CoUninitialize();
  });
  Job();
}

ComPtr<IUnknown> TDBThread::Target() {
  // Unmarshalled once and cached. After the marshaler is gone, or once the stream was taken, a nil
  // target makes Query raise.
  if (!FTarget && FMarshaler) FTarget = FMarshaler->Unmarshal();
  return FTarget;
}

IDatabase& TDBThread::Database() {
  // Each interface is queried once from the shared target and cached for the rest of the job.
  if (!FDatabase) FDatabase = Query<IDatabase>(Target().Get(), "database");
  return *FDatabase.Get();
}

IKsDataServerObject2& TDBThread::Server() {
  if (!FServer) FServer = Query<IKsDataServerObject2>(Target().Get(), "server object");
  return *FServer.Get();
}

// --- the operations --------------------------------------------------------------------------

TImportThread::TImportThread(TDBProgress& progress, IDatabase* database, std::u16string file)
    : TDBThread(progress, database, IID_IDatabase), FFile(std::move(file)) {}

void TImportThread::Job() { OleCheck(Database().ImportFile(BStr(FFile).Get())); }

TInfoThread::TInfoThread(TDBProgress& progress, IKsDataServerObject2* server, std::u16string file,
                         IDispatch* sink)
    : TDBThread(progress, server, IID_IKsDataServerObject2), FFile(std::move(file)), FSink(sink) {}

void TInfoThread::Job() {
  // FSink is passed to the server with the call; the server fills FInfo, which Result returns.
  OleCheck(Server().GetFileInfo(BStr(FFile).Get(), FSink.Get(), FInfo.Out()));
}

TExportThread::TExportThread(TDBProgress& progress, IDatabase* database, IVBCollection* folderIds,
                             std::u16string file)
    : TDBThread(progress, database, IID_IDatabase), FFolderIds(folderIds), FFile(std::move(file)) {}

void TExportThread::Job() {
  // The collection of folder ids travels as an IDispatch inside a variant.
  OleCheck(Database().ExportFolders(OleVariant(static_cast<IDispatch*>(FFolderIds.Get())),
                                    BStr(FFile).Get()));
}

TBackupThread::TBackupThread(TDBProgress& progress, IDatabase* database, std::u16string file)
    : TDBThread(progress, database, IID_IDatabase), FFile(std::move(file)) {}

void TBackupThread::Job() {
  // The object Backup hands out is not used.
  ComPtr<IDispatch> unused;
  OleCheck(Database().Backup(BStr(FFile).Get(), &unused));
}

TRestoreThread::TRestoreThread(TDBProgress& progress, IDatabase* database, std::u16string file)
    : TDBThread(progress, database, IID_IDatabase), FFile(std::move(file)) {}

void TRestoreThread::Job() { OleCheck(Database().Restore(BStr(FFile).Get())); }

TSearchThread::TSearchThread(TDBProgress& progress, IDatabase* database, TFindData criteria,
                             std::u16string text)
    : TDBThread(progress, database, IID_IDatabase),
      FCriteria(std::move(criteria)),
      FText(std::move(text)) {}

void TSearchThread::Job() {
  ComPtr<IDispatch> found;
  // The criteria are turned into the server's collection form inside the worker, in its apartment.
  const ComPtr<IVBCollection> criteria = FindDataToCollection(FCriteria);
  OleCheck(Database().Search(OleVariant(static_cast<IDispatch*>(criteria.Get())),
                             OleVariant::Null(), BStr(FText).Get(), &found));
  // FResult stays Empty when the server found nothing to return.
  FResult = found ? OleVariant(found.Get()) : OleVariant();
}

TObtainInfoThread::TObtainInfoThread(TDBProgress& progress, IDatabase* database)
    : TDBThread(progress, database, IID_IDatabase) {}

void TObtainInfoThread::Job() { OleCheck(Database().GetInfo(FInfo.Out())); }

TSeekIncThread::TSeekIncThread(TDBProgress& progress, IDatabase* database, TRootNode& tree)
    : TDBThread(progress, database, IID_IDatabase), FTree(tree) {}

// Walks three levels: the root's children are utilities, theirs are families, and theirs are
// drives. Terminated is checked before each folder is fetched, so a stop returns after the current
// folder and skips Prune.
void TSeekIncThread::Job() {
  IDatabase& database = Database();
  ComPtr<IDispatch> rootFolder;
  OleCheck(database.get_RootFolder(&rootFolder));
  const ComPtr<IDataFolder> root = Query<IDataFolder>(rootFolder.Get(), "root folder");
  for (const LONG utilityId : ChildIds(*root)) {
    if (Terminated()) return;
    const ComPtr<IDataFolder> utilityFolder = Folder(database, utilityId);
    // The utility enters the tree and the caption is posted before its families are read, so
    // partial trees keep it even without families.
    TUtlNode& utility = FTree.AddUtility(NameOf(*utilityFolder));
    PostCaption(utility.Name);
    for (const LONG familyId : ChildIds(*utilityFolder)) {
      if (Terminated()) return;
      const ComPtr<IDataFolder> familyFolder = Folder(database, familyId);
      TFamilyNode& family = utility.AddFamily(familyId, NameOf(*familyFolder));
      PostText(family.Name);
      DATE exported = 0;
      // One export date per family is compared with each of its drives. Both are OLE day counts:
      // exported 100.0 and modified 100.5 adds the drive, while equal values do not.
      OleCheck(familyFolder->get_LastExported(&exported));
      for (const LONG driveId : ChildIds(*familyFolder)) {
        if (Terminated()) return;
        const ComPtr<IDataFolder> driveFolder = Folder(database, driveId);
        DATE modified = 0;
        OleCheck(driveFolder->get_LastModified(&modified));
        if (exported < modified) family.AddDrive(driveId, NameOf(*driveFolder));
      }
    }
  }
  FTree.Prune();
}
