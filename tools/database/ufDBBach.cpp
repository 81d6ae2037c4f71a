/*
 * Runs one long database request behind a modal progress window. A class function builds the
 * window, and Execute posts the operation message to the window and enters the modal loop.
 * WindowProc picks that message up, and RunOperation registers a progress sink with the database,
 * creates the matching TDBThread, runs it, and then unregisters the sink, detaches it and posts
 * WM_CLOSE. While the worker runs, the sink sends server text to PostLine, which carries it to the
 * window's thread in pooled buffers on WM_DBBACH_LINE, and it answers the server's cancel
 * questions from FCancelled. A failure is stored as FErrorText, and Execute raises it after the
 * window has closed.
 */
#include "tools/database/ufDBBach.h"

#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

#include "common/ExceptionW.h"
#include "common/ssDlgExtW.h"
#include "common/ssFormat.h"
#include "common/uCommonLang.h"
#include "platform/com/Com.h"
#include "platform/win32/ScopeExit.h"
#include "tools/database/uDBFailures.h"

namespace {

// These are the pool size and the timeout each buffer is created with; when Acquire returns no
// buffer, PostLine drops the line.
constexpr int kPoolBuffers = 10;
constexpr DWORD kBufferTimeout = 10000;

// Gives the window title for each operation; the last two are fixed English text.
std::u16string CaptionOf(TfrmDBBach::TOperation operation) {
  switch (operation) {
    case TfrmDBBach::opImport: return lngImportToDatabase();
    case TfrmDBBach::opPackageInfo: return lngResourceFileInformationRetriving();
    case TfrmDBBach::opExport: return lngExportResourcesFromDatabase();
    case TfrmDBBach::opBackup: return lngBackupDatabase();
    case TfrmDBBach::opRestore: return lngRestoreDatabase();
    case TfrmDBBach::opSearch: return lngSearchInProgress_10292();
    case TfrmDBBach::opDatabaseInfo: return u"Obtain database info";
    case TfrmDBBach::opSeekIncrement: return u"Seek database increment";
  }
  return {};
}

// Either slash counts as a separator, so "C:\data/pack.ksp" shows as "pack.ksp".
std::u16string FileNameOnly(const std::u16string& file) {
  const std::size_t slash = file.find_last_of(u"\\/");
  return slash == std::u16string::npos ? file : file.substr(slash + 1);
}

}  // namespace

// --- TSearchClient2BaseImpl ------------------------------------------------------------------

HRESULT TSearchClient2BaseImpl::Notify(LONG AKind, VARIANT AData) {
  return SafeCall([&] {
    const std::lock_guard lock(FLock);
    // Only kind 0 reaches the window, as a message line. The lock stops Detach from clearing
    // FTarget while a line is being posted.
    if (FTarget && AKind == 0) FTarget->PostLine(TMsgBuf::mkMessage, OleVariant(AData).ToWide());
  });
}

HRESULT TSearchClient2BaseImpl::Request(LONG AKind, VARIANT* AData, LONG* Value) {
  return SafeCall([&] {
    LONG& answer = OutSlot(Value);
    // The answer starts at 0, so a detached sink answers "not cancelled". Kind 0 is shown as a
    // line and kind 3 carries statistics. Any kind returns 1 once Stop has been pressed, which is
    // how the server learns to stop.
    answer = 0;
    const std::lock_guard lock(FLock);
    if (!FTarget) return;
    const OleVariant data = AData ? OleVariant(*AData) : OleVariant();
    if (AKind == 0) FTarget->PostLine(TMsgBuf::mkMessage, data.ToWide());
    if (AKind == 3) FTarget->NoteStatistics(data);
    answer = FTarget->Cancelled() ? 1 : 0;
  });
}

HRESULT TSearchClient2BaseImpl::get_Tag(LONG* Value) {
  return SafeCall([&] { OutSlot(Value) = FTag; });
}

HRESULT TSearchClient2BaseImpl::put_Tag(LONG Value) {
  FTag = Value;
  return S_OK;
}

void TSearchClient2BaseImpl::Detach() {
  // It takes the same lock as Notify and Request, so once it returns, no sink call can still reach
  // the window.
  const std::lock_guard lock(FLock);
  FTarget = nullptr;
}

// --- TfrmDBBach ------------------------------------------------------------------------------

TfrmDBBach::TfrmDBBach(TOperation operation, IUnknown* target, const std::u16string& file)
    : TAncCommonWForm(MainForm()),
      FOperation(operation),
      FFileName(file),
      FPool(kPoolBuffers, 1, kBufferTimeout, [](int dataSize, DWORD timeout) {
        return std::make_unique<TMsgBuf>(dataSize, timeout);
      }) {
  setObjectName(QStringLiteral("frmDBBach"));
  setWindowTitle(QString::fromStdU16String(CaptionOf(operation)));
  // Package information talks to the server object, and every other operation needs the database
  // interface. A target without it raises here, before the window is shown.
  if (operation == opPackageInfo)
    OleCheck(target->QueryInterface(IidOf<IKsDataServerObject2>(), FServer.AsOut()));
  else
    OleCheck(target->QueryInterface(IidOf<IDatabase>(), FDatabase.AsOut()));

  lbMSG = new QLabel(this);
  lbMSG->setObjectName(QStringLiteral("lbMSG"));
  lbFileNname = new QLabel(QString::fromStdU16String(FileNameOnly(file)), this);
  lbFileNname->setObjectName(QStringLiteral("lbFileNname"));
  QFont bold = lbFileNname->font();
  bold.setBold(true);
  lbFileNname->setFont(bold);
  for (QLabel* line : {lbMSG, lbFileNname})
    line->setMinimumWidth(fontMetrics().averageCharWidth() * 60);
  btStop = new QPushButton(QString::fromStdU16String(lngCancel()), this);
  btStop->setObjectName(QStringLiteral("btStop"));
  connect(btStop, &QPushButton::clicked, this, [this] { btStopClick(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btStop);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbMSG);
  layout->addWidget(lbFileNname);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Backup and restore cannot be stopped; search and information have no file.
  btStop->setVisible(operation != opBackup && operation != opRestore);
  lbFileNname->setVisible(operation != opSearch && operation != opDatabaseInfo);
  FHandle = Handle();
}

void TfrmDBBach::Execute() {
  // The run is started by a posted message rather than a direct call, so it happens inside exec's
  // event loop with the window already shown.
  PostMessage(FHandle, WM_DBBACH_OPERATION + FOperation, 0, 0);
  exec();
  // The failure is raised only after exec has returned, so the caller sees it with the window
  // gone.
  if (!FErrorText.empty()) throw ExceptionW(FErrorText);
}

LRESULT TfrmDBBach::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DBBACH_LINE) {
    auto* buffer = reinterpret_cast<TMsgBuf*>(lParam);
    // The buffer goes back to the pool even if ShowLine throws.
    const TScopeExit giveBack([buffer] { buffer->Release(); });
    ShowLine(buffer->Kind, buffer->Text);
    return 0;
  }
  // Each operation has its own message id, and only the id of this window's operation starts the
  // run.
  if (message == WM_DBBACH_OPERATION + FOperation) {
    RunOperation();
    return 0;
  }
  return TAncCommonWForm::WindowProc(message, wParam, lParam);
}

// The order matters: the sink is registered, the thread runs, then the sink is unregistered and
// detached, so the server stops reaching the window before it closes.
void TfrmDBBach::RunOperation() {
  const ComPtr<TSearchClient2BaseImpl> sink = MakeComObject<TSearchClient2BaseImpl>(*this);
  IDispatch* const sinkDispatch = static_cast<IDBClient2*>(sink.Get());
  // This records whether AddClient succeeded, so that RemoveClient is called only in that case.
  bool registered = false;
  try {
    if (FDatabase) {
      OleCheck(FDatabase->AddClient(sinkDispatch));
      registered = true;
    }
    const std::unique_ptr<TDBThread> thread = MakeThread(sinkDispatch);
    // Only the seek thread is exposed to Stop through Terminate; the other operations learn of
    // Stop through the sink's Request answer.
    if (FOperation == opSeekIncrement) FSeekThread = thread.get();
    thread->Run();
    FSeekThread = nullptr;
    FResult = thread->Result();
  } catch (const std::exception& error) {
    FSeekThread = nullptr;
    FErrorText = DBFailureText(error);
    // An empty failure text becomes "Error", so Execute treats any non-empty FErrorText as a
    // failure.
    if (FErrorText.empty()) FErrorText = u"Error";
  }
  if (registered) {
    const HRESULT removed = FDatabase->RemoveClient(sinkDispatch);
    // A refusal to drop the sink is reported only when no earlier failure was recorded.
    if (FAILED(removed) && FErrorText.empty())
      FErrorText = u"The database refused to drop the progress sink";
  }
  sink->Detach();
  // The flag is cleared before the close is posted, because reject refuses to close while it is
  // set.
  FRunning = false;
  PostMessage(FHandle, WM_CLOSE, 0, 0);
}

std::unique_ptr<TDBThread> TfrmDBBach::MakeThread(IDispatch* sink) {
  switch (FOperation) {
    case opImport: return std::make_unique<TImportThread>(*this, FDatabase.Get(), FFileName);
    // Only TInfoThread receives the sink directly; for the other operations the sink was
    // registered through AddClient.
    case opPackageInfo: return std::make_unique<TInfoThread>(*this, FServer.Get(), FFileName, sink);
    case opExport:
      return std::make_unique<TExportThread>(*this, FDatabase.Get(), FFolderIds.Get(), FFileName);
    case opBackup: return std::make_unique<TBackupThread>(*this, FDatabase.Get(), FFileName);
    case opRestore: return std::make_unique<TRestoreThread>(*this, FDatabase.Get(), FFileName);
    case opSearch:
      return std::make_unique<TSearchThread>(*this, FDatabase.Get(), FCriteria, FSearchText);
    case opDatabaseInfo: return std::make_unique<TObtainInfoThread>(*this, FDatabase.Get());
    case opSeekIncrement: return std::make_unique<TSeekIncThread>(*this, FDatabase.Get(), *FTree);
  }
  // This line is reached only for a value outside the enumeration.
  throw Exception("Unknown database operation");
}

void TfrmDBBach::PostLine(TMsgBuf::TKind kind, const std::u16string& text) {
  // On the window's thread the label is set directly. From a worker, the text is copied into a
  // pooled buffer and posted, and WindowProc releases the buffer.
  if (TThread::IsMainThread()) return ShowLine(kind, text);
  auto* buffer = static_cast<TMsgBuf*>(FPool.Acquire());
  if (!buffer) return;  // the window is ten lines behind: this one is dropped
  buffer->Kind = kind;
  buffer->Text = text;
  // If the post fails, the buffer goes straight back to the pool, because WindowProc will never
  // see it.
  if (!PostMessage(FHandle, WM_DBBACH_LINE, 0, reinterpret_cast<LPARAM>(buffer))) buffer->Release();
}

void TfrmDBBach::ShowLine(TMsgBuf::TKind kind, const std::u16string& text) {
  (kind == TMsgBuf::mkFile ? lbFileNname : lbMSG)->setText(QString::fromStdU16String(text));
}

void TfrmDBBach::NoteStatistics(const OleVariant& statistics) {
  // Statistics arrive from a server thread, so the write is locked.
  const std::lock_guard lock(FStatisticsLock);
  FStatistics = statistics;
}

void TfrmDBBach::reject() {
  // Closing requests are ignored while the request runs.
  if (!FRunning) TAncCommonWForm::reject();
}

void TfrmDBBach::btStopClick() {
  // Stop only raises the flag and disables itself. The worker notices at its next Request, and the
  // seek thread is also told through Terminate.
  FCancelled = true;
  btStop->setEnabled(false);
  if (FSeekThread) FSeekThread->Terminate();
}

// --- the class functions ---------------------------------------------------------------------

bool TfrmDBBach::ImportPackage(IDatabase* database, const std::u16string& file,
                               OleVariant& statistics) {
  TfrmDBBach form(opImport, database, file);
  form.Execute();
  // A stopped import returns False and leaves statistics untouched.
  if (form.FCancelled) return false;
  statistics = form.FStatistics;
  return true;
}

bool TfrmDBBach::GetPackageInfo(IKsDataServerObject2* server, const std::u16string& file,
                                OleVariant& info) {
  TfrmDBBach form(opPackageInfo, server, file);
  form.Execute();
  if (form.FCancelled) return false;
  info = form.FResult;
  return true;
}

bool TfrmDBBach::ExportPackage(IDatabase* database, IVBCollection* folderIds,
                               const std::u16string& file) {
  TfrmDBBach form(opExport, database, file);
  form.FFolderIds = folderIds;
  form.Execute();
  return !form.FCancelled;
}

bool TfrmDBBach::BackupDatabase(IDatabase* database, const std::u16string& file) {
  TfrmDBBach form(opBackup, database, file);
  form.Execute();
  return true;
}

bool TfrmDBBach::RestoreDatabase(IDatabase* database, const std::u16string& file) {
  TfrmDBBach form(opRestore, database, file);
  form.Execute();
  return true;
}

void TfrmDBBach::SearchDatabase(IDatabase* database, const TFindData& criteria,
                                ComPtr<IVBCollection>& results, const std::u16string& text) {
  TfrmDBBach form(opSearch, database, {});
  form.FCriteria = criteria;
  form.FSearchText = text;
  form.Execute();
  ComPtr<IVBCollection> found;
  // The server may answer with a variant array or with a collection object. Either way, the items
  // are copied one by one into a new collection, and the array's bounds are honoured, so bounds
  // 1..3 copy three items.
  if (form.FResult.IsArray()) {
    found = CoVBCollection::Create();
    for (LONG i = form.FResult.ArrayLowBound(); i <= form.FResult.ArrayHighBound(); ++i)
      OleCheck(found->Add(form.FResult.ArrayGet(i)));
  } else if (IDispatch* list = form.FResult.Dispatch()) {
    ComPtr<IVBCollection> served;
    // A dispatch that is no IVBCollection raises; a result that is neither an array nor a dispatch
    // raises below.
    if (FAILED(list->QueryInterface(IidOf<IVBCollection>(), served.AsOut())) || !served)
      throw Exception("The search result is no list");
    found = CoVBCollection::Create();
    LONG count = 0;
    OleCheck(served->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
      OleVariant item;
      OleCheck(served->get_Items(i, item.Out()));
      OleCheck(found->Add(item));
    }
  } else {
    throw Exception("The search result is no list");
  }
  results = found;
}

void TfrmDBBach::ObtainDatabaseInfo(IDatabase* database, OleVariant& info) {
  TfrmDBBach form(opDatabaseInfo, database, {});
  form.Execute();
  info = form.FResult;
}

bool TfrmDBBach::SeekIncrement(IDatabase* database, TRootNode& tree) {
  TfrmDBBach form(opSeekIncrement, database, {});
  form.FTree = &tree;
  form.Execute();
  return !form.FCancelled;
}

void TfrmDBBach::ShowImportResult(const OleVariant& statistics) {
  std::u16string text = lngImportComplete();
  if (statistics.IsArray()) {
    // The lower bound is honoured: with bound 0, items 0, 1 and 2 are read as added, copied and
    // skipped.
    const LONG low = statistics.ArrayLowBound();
    text = FormatW(lngImportCompleteAddedCopiedSkipped(),
                   {std::int64_t{statistics.ArrayGet(low).ToInt()},
                    std::int64_t{statistics.ArrayGet(low + 1).ToInt()},
                    std::int64_t{statistics.ArrayGet(low + 2).ToInt()}});
  }
  MessageDlgW(text, mtInformation, MsgDlgBtn(mbOK), mbOK);
}

OleVariant TfrmDBBach::ImportPackages(IDatabase* database, const std::vector<std::u16string>& files,
                                      bool deleteImported, const std::function<void()>& afterEach) {
  // These are the running totals of added, copied and skipped; counted records whether any import
  // returned statistics.
  std::array<LONG, 3> totals{};
  bool counted = false;
  for (const std::u16string& file : files) {
    OleVariant statistics;
    // With files a, b and c, where b is stopped, a is imported and perhaps deleted, b and c are
    // left untouched, and afterEach has run once.
    if (!ImportPackage(database, file, statistics)) break;
    if (deleteImported) QFile::remove(QString::fromStdU16String(file));
    if (statistics.IsArray()) {
      counted = true;
      // Statistics {2, 1, 0} and {3, 0, 4} add up to {5, 1, 4}.
      for (LONG i = 0; i < 3; ++i)
        totals[i] += statistics.ArrayGet(statistics.ArrayLowBound() + i).ToInt();
    }
    if (afterEach) afterEach();
  }
  // Null tells the caller that no import reported any statistics, which differs from totals of
  // zero.
  if (!counted) return OleVariant::Null();
  return OleVariant::ArrayOf({OleVariant(totals[0]), OleVariant(totals[1]), OleVariant(totals[2])});
}
