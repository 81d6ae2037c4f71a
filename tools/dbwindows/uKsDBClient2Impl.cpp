/*
 * Implements the database client object a host drives: Init takes the host's client interfaces,
 * ConnectStep creates the server, opens the database under the host's alias and checks the utility
 * folder, and ConnectLoop hands that step to RunConnectLoop with a handler that offers the
 * settings dialog. GetDatabase opens the database once and keeps it in FDatabase, registering the
 * long-lived TDBClient2Impl sink, so the windows, imports and connection steps all share that
 * database and sink. CheckUpdates and ImportFilesToDB both feed package files to ImportFiles; only
 * CheckUpdates wraps the run in a batch with a progress window and deletes each imported file. The
 * destructor removes the sink and closes the database.
 */
#include "tools/dbwindows/uKsDBClient2Impl.h"

#include <QApplication>
#include <QScreen>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/ssAppWindow.h"
#include "common/ssDlgExtW.h"
#include "common/ssSysExt.h"
#include "common/ssWaitTypesW.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/win32/Exceptions.h"
#include "tools/database/uDBSinkTypeLib.h"
#include "tools/database/ufBackupConfirm.h"
#include "tools/database/ufDBBach.h"
#include "tools/database/ufDBConfig2.h"
#include "tools/database/ufDBInfoView.h"
#include "tools/dbwindows/ufDBWizard2.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/TallyLib.h"

namespace {

// Calls EndBatch on every road out of a run of imports.
class TBatchScope {
 public:
  // BeginBatch runs in the constructor, so when it fails the object never exists and no EndBatch
  // follows.
  explicit TBatchScope(IDatabase& database) : FDatabase(database) {
    OleCheck(FDatabase.BeginBatch());
  }
  // The HRESULT is dropped here, so a failing EndBatch during an unwind cannot replace the
  // exception already under way.
  ~TBatchScope() {
    if (!FEnded) FDatabase.EndBatch();
  }
  TBatchScope(const TBatchScope&) = delete;
  TBatchScope& operator=(const TBatchScope&) = delete;
  // FEnded is set before EndBatch so that a failing EndBatch is not called a second time by the
  // destructor.
  void End() {
    FEnded = true;
    OleCheck(FDatabase.EndBatch());
  }

 private:
  IDatabase& FDatabase;
  bool FEnded = false;
};

// The progress window of CheckUpdates: one line "Imported %d/%d", hidden when it goes.
class TImportProgress {
 public:
  static constexpr LONG kWidth = 250;

  // The item's range is the number of files and each Step adds one, so the message reads "Imported
  // 1/3", "Imported 2/3" and so on.
  explicit TImportProgress(int files) : FWindow(CoMultiProgress::Create()) {
    OleCheck(FWindow->Init(reinterpret_cast<LONG_PTR>(ServerAppWindow())));
    OleCheck(FWindow->AddSub(&FItem));
    OleCheck(FItem->put_AutoMessage(VARIANT_TRUE));
    OleCheck(FItem->put_MessageToAuto(BStr(u"Imported %d/%d").Get()));
    OleCheck(FWindow->put_Caption(BStr(u"Importing").Get()));
    OleCheck(FWindow->put_Width(kWidth));
    OleCheck(FWindow->put_PBHeight(15));
    OleCheck(FWindow->put_VSpace(5));
    OleCheck(FWindow->put_ButtonAlign(MPC_AL_NONE));
    const QRect screen =
        QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry() : QRect();
    // Centred across and a quarter down the primary screen: on a 1920x1080 screen the window sits
    // at x (1920-250)/2 = 835, y 270; with no primary screen the empty rect puts it at x -125, y
    // 0.
    OleCheck(FWindow->ShowForm((screen.width() - kWidth) / 2, screen.height() / 4));
    OleCheck(FItem->put_Range(files));
    OleCheck(FItem->Start());
  }
  // Results are ignored so that hiding the window cannot throw from a destructor.
  ~TImportProgress() {
    FItem->Stop();
    FWindow->Hide();
  }
  TImportProgress(const TImportProgress&) = delete;
  TImportProgress& operator=(const TImportProgress&) = delete;
  void Step() { OleCheck(FItem->IncProgress()); }

 private:
  ComPtr<IMultiProgress> FWindow;
  ComPtr<IProgressItem> FItem;
};

// The "*.ksr" files directly in the folder, hidden ones left out, full names.
std::vector<std::u16string> PackageFiles(const std::u16string& folder) {
  TStringLines lines;
  TStringsFinderData data;
  data.Root = Utf16ToUtf8(folder);
  data.Mask = "*.ksr";
  // fmNoDescend keeps the search to the folder itself, and NoDirs drops folders whose names match
  // the mask.
  data.Mode = TFileFinder::fmNoDescend;
  data.NoDirs = true;
  TStringsFinder::FindToList(lines, data);
  std::vector<std::u16string> files;
  for (const TStringLine& line : lines) files.push_back(Utf8ToUtf16(line.Text));
  return files;
}

// Raised by Server() whenever no server object has been created yet.
constexpr char kNeedsConnect[] = "The database client is not connected: call Connect first";

}  // namespace

namespace uKsDBClient2Impl {

TDBNotifyImpl::TDBNotifyImpl() : TDBNotify(LIBID_KsDataStorage, "KsDataStorage") {}

TDBClientImpl::TDBClientImpl() { RequireRegisteredTypeLib(LIBID_KsDataStorage, "KsDataStorage"); }

// Every notification is accepted and ignored.
HRESULT TDBClientImpl::Notify(LONG, VARIANT) { return S_OK; }

TDBClient2Impl::TDBClient2Impl() { RequireRegisteredTypeLib(LIBID_KsDataStorage, "KsDataStorage"); }

HRESULT TDBClient2Impl::Notify(LONG, VARIANT) { return S_OK; }

// The answer goes back in AData and the returned value is the kind handled; -1 means no AData or a
// kind with no answer.
HRESULT TDBClient2Impl::Request(LONG AKind, VARIANT* AData, LONG* Value) {
  return SafeGet(Value, [&] {
    if (!AData) return LONG{-1};
    // AData is cleared first so its earlier contents are freed before the answer is copied in.
    const auto answer = [&](const OleVariant& given) {
      OleCheck(VariantClear(AData));
      OleCheck(VariantCopy(AData, &given));
    };
    switch (AKind) {
      case 2: {
        TBackupAnswer backup;
        TfrmBackupConfirm::Execute(backup);
        // The delay is sent only for baLater: "later, 30" gives [baLater, 30], any other choice
        // gives [action, 0].
        answer(OleVariant::ArrayOf(
            {OleVariant(backup.Action),
             OleVariant(backup.Action == TBackupAnswer::baLater ? backup.Delay : LONG{0})}));
        return AKind;
      }
      case 4:  // a question of the server, such as whether to repair the database
        // AData holds the question's text and is replaced by a boolean that is true only when Yes
        // is chosen.
        answer(OleVariant(MessageDlgW(OleVariant(*AData).ToWide(), mtConfirmation,
                                      MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbYes) == mrYes));
        return AKind;
      case 5:  // what the server did on such an answer
        // The report is only shown; AData is left as it was.
        MessageDlgW(OleVariant(*AData).ToWide(), mtInformation, MsgDlgBtn(mbOK), mbOK);
        return AKind;
      default: return LONG{-1};
    }
  });
}

HRESULT TDBClient2Impl::get_Tag(LONG* Value) {
  return SafeGet(Value, [&] { return FTag; });
}

HRESULT TDBClient2Impl::put_Tag(LONG Value) {
  FTag = Value;
  return S_OK;
}

}  // namespace uKsDBClient2Impl

// --- TKsDBClient2 ----------------------------------------------------------------------------

TKsDBClient2::~TKsDBClient2() {
  // The sink is removed before the database closes, and only when both exist.
  if (FDatabase && FSink) FDatabase->RemoveClient(FSink.Get());
  if (FDatabase) FDatabase->Close();
}

IDBClientClient2& TKsDBClient2::Client() const {
  // Every call that needs the host raises until Init has succeeded.
  if (!FClient) throw Exception("Missing call \"Init\"");
  return *FClient;
}

IKsDataServerObject2& TKsDBClient2::Server() const {
  if (!FServer) throw Exception(kNeedsConnect);
  return *FServer;
}

// The database and sink are stored only after AddClient succeeds, so a failed open leaves both
// empty and the next call opens again; FSink keeps the sink from being added twice.
ComPtr<IDatabase> TKsDBClient2::GetDatabase() {
  if (FDatabase) return FDatabase;
  ComPtr<IDatabase> database;
  BStr alias;
  OleCheck(Client().get_AliasName(&alias));
  OleCheck(Server().OpenDatabase(alias.Get(), &database));
  if (!FSink) {
    const ComPtr<IDBClient2> sink = MakeComObject<uKsDBClient2Impl::TDBClient2Impl>();
    OleCheck(database->AddClient(sink.Get()));
    FSink = sink;
  }
  FDatabase = database;
  return FDatabase;
}

// `context` always names the step under way, so a failure raised below can be reported with it;
// the wait box shows only while the server or the database still has to be set up.
void TKsDBClient2::ConnectStep(std::u16string& context) {
  context.clear();
  std::optional<TWaitScopeW> wait;
  if (!FServerCreated || !FDatabaseConnected) wait.emplace(lngConnectingToDatabase());
  // Each flag is set only once its step has succeeded, so a retry resumes at the step that failed.
  if (!FServerCreated) {
    context = lngConnectToDatabaseServer();
    // A server created by an earlier, failed attempt is reused.
    if (!FServer)
      FServer =
          CreateComObjectAs<IKsDataServerObject2>(CLASS_KsDataServerObject, "libKsDataStorage.so");
    FServerCreated = true;
  }
  ComPtr<IDatabase> database;
  if (!FDatabaseConnected) {
    context = lngRetrievalOfDatabaseInterface();
    database = GetDatabase();
    context = lngConnectingToTheDatabase();
    {
      // This notify sink listens only while Open runs; on failure EndOpen and RemoveClient still
      // run, their results ignored, and the original exception is rethrown.
      const ComPtr<IDBClient> sink = MakeComObject<uKsDBClient2Impl::TDBNotifyImpl>();
      OleCheck(database->AddClient(sink.Get()));
      try {
        OleCheck(database->Open());
      } catch (...) {
        database->EndOpen();
        database->RemoveClient(sink.Get());
        throw;
      }
      OleCheck(database->EndOpen());
      OleCheck(database->RemoveClient(sink.Get()));
    }
    FDatabaseConnected = true;
  } else {
    // Once connected, only the cached database is taken.
    database = GetDatabase();
  }
  context = lngRootFolderChecking();
  // The utility folder is checked on every step, connected or not.
  FindUtilityFolder(*database, Client(), context);
}

// Failures getting the database are swallowed so the settings dialog can be shown without one;
// when the dialog is not confirmed the handler returns false, and when a database was at hand its
// settings are applied before the next try.
void TKsDBClient2::ConnectLoop() {
  RunConnectLoop([this](std::u16string& context) { ConnectStep(context); },
                 [this](std::function<void()>& beforeRetry) {
                   // A server whose database cannot be had offers the settings without it.
                   ComPtr<IDatabase> database;
                   try {
                     if (FServer) database = GetDatabase();
                   } catch (const std::exception&) {
                   }
                   if (!TfrmDBConfig2::Execute(Identity(), database.Get())) return false;
                   if (database)
                     beforeRetry = [database] {
                       ComPtr<IDispatch> settings;
                       OleCheck(database->get_Settings(&settings));
                       ComPtr<IDatabaseSettings> kept;
                       OleCheck(settings->QueryInterface(IidOf<IDatabaseSettings>(), kept.AsOut()));
                       OleCheck(kept->Apply());
                     };
                   return true;
                 });
  // Runs only after the loop returns, with the database it left connected.
  HandClientData(*GetDatabase(), Client());
}

// IDBClientClient2 is required and IDBClientClient3 optional; both fields change only after the
// required query succeeds, so a failed Init keeps the earlier clients.
HRESULT TKsDBClient2::Init(IDispatch* AClient) {
  return SafeCall([&] {
    ComPtr<IDBClientClient2> client;
    if (!AClient || FAILED(AClient->QueryInterface(IidOf<IDBClientClient2>(), client.AsOut())) ||
        !client)
      throw Exception("The host client does not offer IDBClientClient2");
    ComPtr<IDBClientClient3> client3;
    if (FAILED(AClient->QueryInterface(IidOf<IDBClientClient3>(), client3.AsOut())))
      client3 = nullptr;
    FClient = client;
    FClient3 = client3;
  });
}

// Either way GetDatabase opens the database if it is not open yet; the non-MDI window gets a null
// owner.
std::unique_ptr<TfrmDBWizard2> TKsDBClient2::NewWindow(bool mdi) {
  if (mdi)
    return std::unique_ptr<TfrmDBWizard2>(
        TfrmDBWizard2::CreateMDI(this, GetDatabase().Get(), FClient3.Get(), &Client()));
  return std::make_unique<TfrmDBWizard2>(this, nullptr, GetDatabase().Get(), FClient3.Get(),
                                         &Client());
}

// Another alias is opened straight through the server: neither cached nor given a sink.
HRESULT TKsDBClient2::QueryDatabase(BSTR AAlias, IDispatch** Value) {
  return SafeCall([&] {
    OutSlot(Value);
    ComPtr<IDatabase> database;
    OleCheck(Server().OpenDatabase(AAlias, &database));
    OutSlot(Value) = ComPtr<IDispatch>(database).Detach();
  });
}

HRESULT TKsDBClient2::get_Server(IDispatch** Value) {
  // Unlike Server(), this does not raise before a server exists; the slot then gets a null
  // pointer.
  return SafeCall([&] { OutSlot(Value) = ComPtr<IDispatch>(FServer).Detach(); });
}

template <class Imported>
OleVariant TKsDBClient2::ImportFiles(IDatabase& database, const std::vector<std::u16string>& files,
                                     Imported&& imported) {
  // Each package's three counts are added from its array's low bound: [2,1,0] and [3,0,1] give
  // [5,1,1], narrowed to LONG; Null when no package returned an array.
  std::array<std::int64_t, 3> totals{};
  bool counted = false;
  for (const std::u16string& file : files) {
    OleVariant statistics;
    // A package whose import returns false stops the run; later files are neither imported nor
    // reported.
    if (!TfrmDBBach::ImportPackage(&database, file, statistics)) break;
    imported(file);
    if (statistics.IsArray()) {
      counted = true;
      const LONG low = statistics.ArrayLowBound();
      for (LONG i = 0; i < 3; ++i)
        totals[static_cast<std::size_t>(i)] += statistics.ArrayGet(low + i).ToInt();
    }
  }
  if (!counted) return OleVariant::Null();
  return OleVariant::ArrayOf({OleVariant(static_cast<LONG>(totals[0])),
                              OleVariant(static_cast<LONG>(totals[1])),
                              OleVariant(static_cast<LONG>(totals[2]))});
}

// The batch starts before the files are listed and End runs on both paths so its failure raises;
// if an import throws, the batch's destructor ends it quietly.
HRESULT TKsDBClient2::CheckUpdates(BSTR AUpdateFolder) {
  return SafeCall([&] {
    const ComPtr<IDatabase> database = GetDatabase();
    TBatchScope batch(*database);
    const std::vector<std::u16string> files = PackageFiles(std::u16string(BstrView(AUpdateFolder)));
    if (files.empty() || MessageDlgW(lngResourceFilesFoundWouldYouLikeToImport(), mtConfirmation,
                                     MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbYes) != mrYes) {
      batch.End();
      return;
    }
    OleVariant result;
    {
      // The inner block hides the progress window before the result is shown.
      TImportProgress progress(static_cast<int>(files.size()));
      result = ImportFiles(*database, files, [&](const std::u16string& file) {
        // Only a package that was imported goes.
        std::error_code ignored;
        // A file that cannot be deleted does not stop the import.
        std::filesystem::remove(std::filesystem::path(Utf16ToUtf8(file)), ignored);
        progress.Step();
      });
    }
    batch.End();
    TfrmDBBach::ShowImportResult(result);
  });
}

// Items are read at indexes 0 to Count-1 and imported in that order, with no batch or progress and
// no file deleted.
HRESULT TKsDBClient2::ImportFilesToDB(IDispatch* AFilesCollection) {
  return SafeCall([&] {
    ComPtr<IVBCollection> collection;
    if (!AFilesCollection ||
        FAILED(AFilesCollection->QueryInterface(IidOf<IVBCollection>(), collection.AsOut())) ||
        !collection)
      throw Exception("The files to import are expected as a collection");
    const ComPtr<IDatabase> database = GetDatabase();
    LONG count = 0;
    OleCheck(collection->get_Count(&count));
    std::vector<std::u16string> files;
    for (LONG i = 0; i < count; ++i) {
      OleVariant item;
      OleCheck(collection->get_Items(i, item.Out()));
      files.push_back(item.ToWide());
    }
    TfrmDBBach::ShowImportResult(ImportFiles(*database, files, [](const std::u16string&) {}));
  });
}

HRESULT TKsDBClient2::GetInfoView(BSTR AFile, VARIANT AInfo, LONG_PTR* Value) {
  return SafeGet(Value, [&] {
    auto view =
        std::make_unique<TfrmDBInfoView>(std::u16string(BstrView(AFile)), OleVariant(AInfo));
    return reinterpret_cast<LONG_PTR>(view.release());  // the caller owns and frees the form
  });
}

HRESULT TKsDBClient2::GetResourceInfo(IDispatch* AServer, BSTR AFileName, VARIANT* Value) {
  return SafeCall([&] {
    VARIANT& slot = OutSlot(Value);
    ComPtr<IKsDataServerObject2> server;
    if (!AServer ||
        FAILED(AServer->QueryInterface(IidOf<IKsDataServerObject2>(), server.AsOut())) || !server)
      throw Exception("The server object is expected as IKsDataServerObject2");
    OleVariant info;
    // A package whose information cannot be read yields Null.
    if (!TfrmDBBach::GetPackageInfo(server.Get(), std::u16string(BstrView(AFileName)), info))
      info = OleVariant::Null();
    VariantInit(&slot);
    info.Detach(&slot);
  });
}

// The factory makes a new client for each creation and hands out its identity.
std::vector<ComClassInfo> DBClient2Classes() {
  return {{CLASS_KsDBClient2, kKsDBClient2ProgId, "Resource database client",
           [] { return ComPtr<IUnknown>(MakeComObject<TKsDBClient2>()->Identity()); }}};
}
