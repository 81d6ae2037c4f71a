/*
 * Wraps a hex editor frame in a window whose data belongs to a host reached through a COM client.
 * Reads and writes run on a worker thread between the client's Lock and Unlock, while the window
 * waits in RunThread and watches whether it still exists. Data can also be handed to the window
 * from any thread: TResourceTransfers queues each transfer, posts WM_RESOURCE_TRANSFER, and
 * ServeTransfer applies it on the window's thread. Every state change ends in RefreshState, which
 * sets action enablement, the read-only flag, status text and navigation hints from FBusy, FLocked
 * and the client's answers.
 */
#include "tools/hexedit/ufResourceEdit.h"

#include <sys/stat.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>
#include <vector>

#include "common/ssActions.h"
#include "common/ssDlgExtW.h"
#include "common/ssQtText.h"
#include "common/ssStrProcs.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Guid.h"
#include "platform/com/Variant.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/FileIo.h"
#include "platform/win32/ScopeExit.h"
#include "tools/hexedit/KsBinaryDataImpl.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"
#include "tools/hexedit/uEmbeddedForm.h"
#include "tools/hexedit/uHEPlugins.h"
#include "typelibs/KsDataRequesterIntf.h"
#include "typelibs/KsProfileIntf.h"
#include "typelibs/Prefstore.h"

namespace {

// Strips leading and trailing characters below 33, which covers spaces and control codes. Inner
// characters stay, so "  a b\r\n" becomes "a b".
std::u16string TrimControls(const std::u16string& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && text[first] < 33) ++first;
  while (last > first && text[last - 1] < 33) --last;
  return text.substr(first, last - first);
}

// Built each time it is raised, so every failed transfer carries its own copy of the same message.
Exception TransferClosed() {
  return Exception("The resource editor's window is closed: no data was transferred");
}

}  // namespace

// --- Transfers -------------------------------------------------------------------------------

void TResourceTransfers::Run(TResourceTransfer& transfer) {
  // On the window's thread the transfer is served at once: queueing it and waiting would block the
  // very thread that has to serve it.
  if (TThread::IsMainThread()) {
    if (Closed()) throw TransferClosed();
    FServe(transfer);
    return;
  }
  // Shared because the queue and this waiting caller both hold the item; Close or ServePending may
  // finish it after it has left the queue.
  auto item = std::make_shared<TItem>(TItem{&transfer, false, nullptr});
  {
    std::lock_guard guard(FLock);
    if (FClosed) throw TransferClosed();
    FQueue.push_back(item);
  }
  // If the post fails, the window may still have served the item through an earlier message. Only
  // an item that is not yet done is withdrawn and failed; a done one falls through to the wait,
  // which returns at once.
  if (!PostMessage(FWindow, WM_RESOURCE_TRANSFER, 0, 0)) {
    std::lock_guard guard(FLock);
    if (!item->Done) {
      std::erase(FQueue, item);
      throw TransferClosed();
    }
  }
  // The predicate is checked under FLock, the same lock ServePending and Close take to set Done,
  // so no wake-up is lost.
  std::unique_lock lock(FLock);
  FDoneSignal.wait(lock, [&] { return item->Done; });
  if (item->Failure) std::rethrow_exception(item->Failure);
}

// Takes one item at a time under the lock and serves it without holding the lock. A transfer that
// itself calls Run from this thread is served directly instead of deadlocking.
void TResourceTransfers::ServePending() {
  for (;;) {
    std::shared_ptr<TItem> item;
    {
      std::lock_guard guard(FLock);
      // After Close the queue is empty and its items have already failed, so nothing is served.
      if (FClosed || FQueue.empty()) return;
      item = FQueue.front();
      FQueue.pop_front();
    }
    std::exception_ptr failure;
    try {
      FServe(*item->Transfer);
    } catch (...) {
      failure = std::current_exception();
    }
    // The result is published under the lock before notify_all, so the waiter in Run sees Done and
    // Failure together.
    std::lock_guard guard(FLock);
    item->Failure = failure;
    item->Done = true;
    FDoneSignal.notify_all();
  }
}

// Fails every queued item and wakes all waiters. An item that ServePending has already popped is
// not in the queue; it finishes normally.
void TResourceTransfers::Close() {
  std::lock_guard guard(FLock);
  FClosed = true;
  for (const auto& item : FQueue) {
    item->Failure = std::make_exception_ptr(TransferClosed());
    item->Done = true;
  }
  FQueue.clear();
  FDoneSignal.notify_all();
}

bool TResourceTransfers::Closed() const {
  std::lock_guard guard(FLock);
  return FClosed;
}

std::size_t TResourceTransfers::Pending() const {
  std::lock_guard guard(FLock);
  return FQueue.size();
}

// --- Worker threads --------------------------------------------------------------------------

void TReadThreadExt::DoWork() {
  CallWithThreadObject(*this, [&](IKsThread* thread) {
    // A size of zero or below means the host has no size to give; ReadResource is then called with
    // a null buffer and a length of zero.
    OleCheck(FClient->GetDataSize(FResourceInfo, &FSize));
    if (FSize <= 0) {
      OleCheck(FClient->ReadResource(FResourceInfo, 0, 0, thread));
      return;
    }
    // resize zero-fills, so with an odd size the last byte stays 0. For FSize 5 the loop fills
    // bytes 0 to 3 and stops at i = 4, because 4 + 1 < 5 fails.
    FBuffer.resize(static_cast<std::size_t>(FSize));
    // Bytes the host leaves alone show up as DE AD.
    for (std::size_t i = 0; i + 1 < FBuffer.size(); i += 2) {
      FBuffer[i] = 0xDE;
      FBuffer[i + 1] = 0xAD;
    }
    OleCheck(FClient->ReadResource(FResourceInfo, reinterpret_cast<LONG_PTR>(FBuffer.data()), FSize,
                                   thread));
  });
}

void TWriteThreadExt::DoWork() {
  CallWithThreadObject(*this, [&](IKsThread* thread) {
    // FData is owned by the thread object, so the pointer stays valid for the whole call even if
    // the editor's data changes meanwhile.
    OleCheck(FClient->WriteResource(FResourceInfo, FWritingInformation,
                                    reinterpret_cast<LONG_PTR>(FData.data()),
                                    static_cast<LONG>(FData.size()), thread));
  });
}

// --- Creation --------------------------------------------------------------------------------

TfrmResourceEdit::TfrmResourceEdit() : TAncCommonWForm(nullptr) {
  setObjectName(QStringLiteral("frmResourceEdit"));
  // WA_DeleteOnClose means closing destroys the window. Code that can outlive a close holds a
  // QPointer to it.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_DeleteOnClose);
  fmHexEditor = new TframeHexEditor(this);
  fmHexEditor->setObjectName(QStringLiteral("fmHexEditor"));
  // The data size is fixed from the start; LoadDataFile relies on this to refuse files of another
  // size.
  fmHexEditor->SetNoSizeChange(true);
  fmHexEditor->SetStatusPanelWidths({80, 50, 350, 200});
  CreateActions();
  CreateToolBar();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tbForm);
  layout->addWidget(fmHexEditor, 1);
  resize(900, 500);
  // Handle() must be valid here because every worker-side Run posts to it.
  FTransfers = std::make_shared<TResourceTransfers>(
      Handle(), [this](TResourceTransfer& transfer) { ServeTransfer(transfer); });
}

// Qt deletes child widgets only after this body has run, so the frame's callbacks, which capture
// this, are cleared first to keep the frame from calling into a half-destroyed window.
TfrmResourceEdit::~TfrmResourceEdit() {
  // A worker waiting on a transfer, or about to start one, fails now instead of waiting for a
  // window that is going.
  FTransfers->Close();
  if (FThread) FThread->Terminate();
  fmHexEditor->OnStatusText = nullptr;
  fmHexEditor->heMain()->OnGetCellColors = nullptr;
  // Detached only if Bind attached one, so the frame is never asked to drop a clipboard it was not
  // given.
  if (FClipboardAttached) fmHexEditor->DetachClipboard();
  fmHexEditor->SettingsStore = nullptr;
  FSettings = nullptr;
  // Interfaces are released in reverse order of acquisition, the optional ones before the main
  // client.
  FClient3 = nullptr;
  FClient2 = nullptr;
  FClient = nullptr;
}

void TfrmResourceEdit::CreateActions() {
  // Runner wraps every action's handler in Guarded, so a failing command shows an error box
  // instead of escaping into the Qt event loop.
  const QList<QAction*> actions = AddActions(
      *this,
      {.AddTo = {this},
       .Context = Qt::WidgetWithChildrenShortcut,
       .Runner = [this](const std::function<void()>& run) { Guarded(run); }},
      {
          {"actGoto", Q(lngSelectData()), QKeySequence(Qt::CTRL | Qt::Key_Return),
           QStyle::SP_FileDialogContentsView, [this] { SelectData(); }},
          {"actStop", Q(lngBreak()), QKeySequence(), QStyle::SP_BrowserStop, [this] { Stop(); }},
          {"actSave", Q(lngWriteDataToHDD()), QKeySequence(), QStyle::SP_DialogSaveButton,
           [this] { WriteResource(); }},
          {"actCancel", Q(lngCancel()), QKeySequence(), QStyle::SP_BrowserReload,
           [this] { Reread(); }},
          {"actFromFile", Q(lngLoad_10018()), QKeySequence(), QStyle::SP_DialogOpenButton,
           [this] { LoadFromFile(); }},
          {"actToFile", Q(lngSave_10019()), QKeySequence(), QStyle::SP_DriveFDIcon,
           [this] { SaveToFile(); }},
          {"actClose", Q(lngClose_10003()), QKeySequence(), QStyle::SP_DialogCloseButton,
           [this] {
             // The host is told before the window closes; if Close fails, OleCheck raises and the
             // window stays open.
             if (FClient) OleCheck(FClient->Close());
             close();
           }},
          {"actNext", QStringLiteral("Next"), QKeySequence(Qt::CTRL | Qt::Key_Right),
           QStyle::SP_ArrowRight, [this] { GoNext(true); }},
          {"actPrior", QStringLiteral("Prior"), QKeySequence(Qt::CTRL | Qt::Key_Left),
           QStyle::SP_ArrowLeft, [this] { GoNext(false); }},
      });
  // Registered by object name; Action() looks them up here, and every later lookup by name
  // dereferences the result, so each name used elsewhere must be in this list.
  for (QAction* action : actions) FActions[action->objectName().toStdString()] = action;
  // The frame's popup starts with the selection and navigation commands and the file commands.
  QMenu* menu = fmHexEditor->FrameMenu();
  // Each item is inserted before the same original first entry, so the list lands at the top in
  // the order written. In an empty menu first is null and insertAction appends.
  QAction* first = menu->actions().value(0);
  for (QAction* action : {Action("actGoto"), static_cast<QAction*>(nullptr), Action("actPrior"),
                          Action("actNext"), static_cast<QAction*>(nullptr), Action("actFromFile"),
                          Action("actToFile"), static_cast<QAction*>(nullptr)}) {
    if (action)
      menu->insertAction(first, action);
    else
      menu->insertSeparator(first);
  }
}

void TfrmResourceEdit::CreateToolBar() {
  tbForm = new QToolBar(this);
  tbForm->setObjectName(QStringLiteral("tbForm"));
  tbForm->setIconSize(QSize(16, 16));
  tbForm->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // The filter catches a double-click on the tool bar; see eventFilter.
  tbForm->installEventFilter(this);
  tbPlugins = new QToolButton(this);
  tbPlugins->setObjectName(QStringLiteral("tbPlugins"));
  tbPlugins->setText(QStringLiteral("Plugins"));
  tbPlugins->setPopupMode(QToolButton::MenuButtonPopup);
  tbPlugins->setMenu(fmHexEditor->PluginsPopup());
  // A plain click reruns the last plug-in; the arrow part opens the menu.
  connect(tbPlugins, &QToolButton::clicked, this, [this] { Guarded([this] { RunPlugins(); }); });
  const auto a = [this](const char* name) { return Action(name); };
  const auto f = [this](const char* name) { return fmHexEditor->Action(name); };
  // A null entry in the list below stands for a separator.
  QAction* const separator = nullptr;
  for (QAction* action : {a("actClose"),
                          separator,
                          a("actPrior"),
                          a("actGoto"),
                          a("actNext"),
                          a("actStop"),
                          separator,
                          a("actSave"),
                          a("actCancel"),
                          separator,
                          a("actToFile"),
                          a("actFromFile"),
                          separator,
                          f("actCopy"),
                          f("actPaste"),
                          separator,
                          f("actCompareWithClpbrd"),
                          separator,
                          f("actAddIns"),
                          f("actFill"),
                          f("actIntBits"),
                          separator,
                          f("actGotoOffset"),
                          separator,
                          f("actCHPrior"),
                          f("actCHNext"),
                          separator,
                          f("actFind"),
                          f("actFindAgain"),
                          separator}) {
    if (action)
      tbForm->addAction(action);
    else
      tbForm->addSeparator();
  }
  tbForm->addWidget(tbPlugins)->setObjectName(QStringLiteral("tbPluginsAction"));
  tbForm->addSeparator();
  tbForm->addAction(f("actTemplate"));
  // The tool bar shows short names; menus keep the full captions.
  const std::pair<const char*, const char*> shortNames[] = {
      {"actCompareWithClpbrd", "Compare"}, {"actAddIns", "Add/Ins"},    {"actIntBits", "Bits"},
      {"actGotoOffset", "Offset"},         {"actCHPrior", "Prior ch."}, {"actCHNext", "Next ch."},
      {"actFindAgain", "Again"},           {"actTemplate", "Template"}};
  for (const auto& [name, text] : shortNames) f(name)->setIconText(QString::fromLatin1(text));
  a("actSave")->setIconText(QStringLiteral("Write"));
  a("actCancel")->setIconText(QStringLiteral("Re-read"));
}

QWidget* TfrmResourceEdit::StatusBar() const {
  return fmHexEditor->findChild<QWidget*>(QStringLiteral("sbFrame"));
}

// Returns null for a name that was not registered.
QAction* TfrmResourceEdit::Action(const char* name) const {
  const auto found = FActions.find(name);
  return found == FActions.end() ? nullptr : found->second;
}

// --- Binding ---------------------------------------------------------------------------------

void TfrmResourceEdit::Bind(IResourceEditClient* client) {
  // Only the base interface is required; the queries below leave FClient2 or FClient3 null when
  // the host lacks them, and cell colours, navigation and hints check for null before use.
  if (!client) throw Exception("The resource editor needs a client");
  FClient = ComPtr<IResourceEditClient>(client);
  if (FAILED(client->QueryInterface(IidOf<IResourceEditClient2>(), FClient2.AsOut())))
    FClient2 = nullptr;
  if (FAILED(client->QueryInterface(IidOf<IResourceEditClient3>(), FClient3.AsOut())))
    FClient3 = nullptr;
  FExtNavigation = Navigable(REO_EXT_NAVIGATION);
  Action("actNext")->setVisible(FExtNavigation);
  Action("actPrior")->setVisible(FExtNavigation);

  fmHexEditor->Platform = GetPlatformName();
  // Next and Prior are left out because RefreshState sets their tool tips from the client's hints.
  for (const auto& [name, action] : FActions)
    if (name != "actNext" && name != "actPrior") action->setToolTip(action->text());
  LONG_PTR clipboard = 0;
  // The host passes the clipboard as a raw pointer value; zero means there is none to share.
  if (SUCCEEDED(FClient->get_Clipboard(&clipboard)) && clipboard) {
    fmHexEditor->AttachClipboard(reinterpret_cast<TClipboardExt*>(clipboard));
    FClipboardAttached = true;
  }
  fmHexEditor->SetStatusPanels(TframeHexEditor::kPanelOffset | TframeHexEditor::kPanelMode |
                               TframeHexEditor::kPanelValues);
  fmHexEditor->OnStatusText = [this](const std::u16string&, const std::u16string&,
                                     const std::u16string&, const std::u16string&) {
    // RefreshState can run while status text is changing; the flag keeps it from re-entering
    // itself.
    if (!FRefreshing) RefreshState();
  };
  fmHexEditor->heMain()->OnGetCellColors = [this](TColor& text, TColor& background, THexEditor&,
                                                  BYTE value, std::int64_t offset, bool inTextArea,
                                                  bool changed, bool oddGroup, bool selected) {
    GetCellColors(text, background, value, offset, inTextArea, changed, oddGroup, selected);
  };
  // Host settings go to the frame before the settings store and template layout are set, and
  // before plug-ins and state are applied.
  ApplyClientSettings();
  FSettings = CoPrefstoreObject::Create();
  OleCheck(FSettings->SetRoot(BStr(u"Software\\Marlow Lab\\Kestrel\\Settings\\")));
  fmHexEditor->SettingsStore = FSettings;
  fmHexEditor->LoadTemplateLayout(FSettings.Get());
  ApplyPlugins();
  RefreshState();
}

void TfrmResourceEdit::ApplyClientSettings() {
  if (!FClient) return;
  LONG_PTR settings = 0;
  OleCheck(FClient->get_Settings(&settings));
  if (!settings) return;
  THexEditSettings copy;
  // The host's value must point to a full THexEditSettings record; exactly sizeof copy bytes are
  // copied at once.
  std::memcpy(&copy, reinterpret_cast<const void*>(settings),
              sizeof copy);  // the host's record at once
  fmHexEditor->ApplySettings(copy);
}

// Tests one bit of the client's options by position. With options 0b0100 and bit 2 the result is
// true. A missing FClient3 or a failed call counts as false.
bool TfrmResourceEdit::Navigable(LONG bit) const {
  if (!FClient3) return false;
  LONG options = 0;
  if (FAILED(FClient3->get_Options(&options))) return false;
  return (options >> bit) & 1;
}

void TfrmResourceEdit::ApplyPlugins() {
  // A non-empty list of plug-in categories from the host takes precedence over the client's single
  // category.
  if (const auto names = PluginCategoryNames(FPlugins); names && !names->empty()) {
    fmHexEditor->SetPluginCategories(*names, OleVariant(0));
    tbPlugins->setVisible(true);
    return;
  }
  BStr category;
  OleCheck(FClient->get_PluginCategory(&category));
  // With no category the plug-in menus are cleared and the button is hidden.
  if (category.View().empty()) {
    fmHexEditor->ClearPluginMenus();
  } else {
    fmHexEditor->LoadCategoryPlugins(WideToUtf8(category.View()), OleVariant(0));
  }
  tbPlugins->setVisible(!category.View().empty());
}

// --- Host operations -------------------------------------------------------------------------

void TfrmResourceEdit::ViewResource(const OleVariant& resourceInfo, const OleVariant& plugins,
                                    bool readOnly) {
  // Stored before reading, so StatusText and a later Reread use this resource.
  FResourceInfo = resourceInfo;
  FReadOnly = readOnly;
  FPlugins = plugins;
  ApplyPlugins();
  ReadResource();
}

void TfrmResourceEdit::Lock() {
  FLocked = true;
  RefreshState();
}

void TfrmResourceEdit::Unlock() {
  FLocked = false;
  RefreshState();
}

void TfrmResourceEdit::SetSaveActionAvl(bool value) {
  FSaveActionAvl = value;
  RefreshState();
}

void TfrmResourceEdit::SetSaveAction(const QString& caption) {
  Action("actSave")->setText(caption);
  Action("actSave")->setToolTip(caption);
  Action("actSave")->setIconText(caption);
}

void TfrmResourceEdit::ServeTransfer(TResourceTransfer& transfer) {
  // Rejects a negative size and a non-empty transfer without a buffer; the exception reaches the
  // waiting caller through Run.
  if (transfer.Size < 0 || (transfer.Size > 0 && !transfer.Data))
    throw Exception("Invalid resource data argument");
  if (transfer.Get) {
    // Cut at the end of the data.
    if (transfer.Size > 0 && fmHexEditor->heMain()->GetDataSize() > 0)
      fmHexEditor->ReadData(transfer.Data, transfer.Size, 0);
    return;
  }
  // A Set replaces the data and stops asking the client for status text, so StatusText shows Msg3
  // and Msg4 until the next read.
  fmHexEditor->SetDataBuffer(transfer.Data, transfer.Size);
  FReadOnly = transfer.ReadOnly;
  FText3 = transfer.Msg3;
  FText4 = transfer.Msg4;
  FStatusFromClient = false;
  RefreshState();
}

LRESULT TfrmResourceEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Only WM_RESOURCE_TRANSFER is handled here; every other message goes to the base class.
  if (message != WM_RESOURCE_TRANSFER) return TAncCommonWForm::WindowProc(message, wParam, lParam);
  FTransfers->ServePending();
  return 1;
}

// --- Reading and writing ---------------------------------------------------------------------

bool TfrmResourceEdit::RunThread(TToolsLifeThread& thread) {
  // The window can be destroyed while the thread runs, for example by a close. self turns null
  // then, and members must not be touched.
  const QPointer<TfrmResourceEdit> self(this);
  // The client outlives the window should the host free it during the run.
  const ComPtr<IResourceEditClient> client = FClient;
  OleCheck(client->Lock(BStr(FOperation)));
  FBusy = true;
  FThread = &thread;
  RefreshState();
  FocusGrid();
  std::exception_ptr failure;
  try {
    // Any failure is held so that Unlock always runs before anything is raised.
    thread.Run();
  } catch (...) {
    failure = std::current_exception();
  }
  const HRESULT unlocked = client->Unlock();
  // With the window gone the thread's failure is dropped and false is returned; callers then stop
  // without touching the window.
  if (!self) return false;
  FThread = nullptr;
  FBusy = false;
  // The thread's failure is raised in preference to a failed Unlock.
  if (failure) std::rethrow_exception(failure);
  OleCheck(unlocked);
  return true;
}

void TfrmResourceEdit::ReadResource() {
  FOperation = lngReading() + u"...";
  // Status text is taken from the client again until a Set transfer supplies its own.
  FStatusFromClient = true;
  TReadThreadExt thread(FClient, FResourceInfo);
  const QPointer<TfrmResourceEdit> self(this);
  try {
    if (!RunThread(thread)) return;
  } catch (...) {
    if (self) {
      // A failed read shows no stale data.
      fmHexEditor->SetDataBuffer(nullptr, 0);
      RefreshState();
      FocusGrid();
    }
    throw;
  }
  // A size of zero or below leaves the buffer as it is, possibly holding data the host handed in
  // through a transfer during the read.
  if (thread.Size() > 0) fmHexEditor->SetDataBuffer(thread.Buffer().data(), thread.Size());
  RefreshState();
  FocusGrid();
}

void TfrmResourceEdit::WriteResource() {
  if (FBusy || FLocked) return;
  VARIANT_BOOL goOn = VARIANT_FALSE;
  // The host may fill in writing information or cancel. goOn defaults to false, so a host that
  // leaves it unset cancels the write.
  OleCheck(FClient->RequestWritingInformation(&FWritingInformation, &goOn));
  if (goOn == VARIANT_FALSE) return;
  FOperation = lngWriting() + u"...";
  // The data is copied out before the thread starts, so edits made during the write do not change
  // what is written.
  std::vector<BYTE> data(static_cast<std::size_t>(fmHexEditor->heMain()->GetDataSize()));
  if (!data.empty()) fmHexEditor->ReadData(data.data(), static_cast<std::int64_t>(data.size()), 0);
  TWriteThreadExt thread(FClient, FResourceInfo, FWritingInformation, std::move(data));
  const QPointer<TfrmResourceEdit> self(this);
  bool written = false;
  try {
    written = RunThread(thread);
  } catch (...) {
    // The edits stay, still marked as modified, to be written again.
    if (self) RefreshState();
    throw;
  }
  if (!written) return;
  // The modified mark is cleared only after a write that succeeded and found the window still
  // there.
  fmHexEditor->SetModified(false);
  RefreshState();
  FocusGrid();
}

// --- Commands --------------------------------------------------------------------------------

void TfrmResourceEdit::SelectData() {
  if (FBusy || FLocked) return;
  VARIANT_BOOL readOnly = ToVariantBool(FReadOnly), chosen = VARIANT_FALSE;
  OleCheck(FClient->SelectResource(&FResourceInfo, &FPlugins, &readOnly, &chosen));
  // The read-only flag is taken from the host even when it cancels the choice.
  FReadOnly = readOnly != VARIANT_FALSE;
  if (chosen == VARIANT_FALSE) return;
  ApplyPlugins();
  ReadResource();
}

void TfrmResourceEdit::GoNext(bool forward) {
  if (FBusy || FLocked || !FClient3) return;
  VARIANT_BOOL moved = VARIANT_FALSE;
  // GoNext and GoPrior report through moved whether the host changed the resource; nothing is read
  // otherwise.
  OleCheck(forward ? FClient3->GoNext(&moved) : FClient3->GoPrior(&moved));
  if (moved == VARIANT_FALSE) return;
  ApplyPlugins();
  ReadResource();
}

void TfrmResourceEdit::Stop() {
  // Only asks the thread to end; RunThread clears FThread and FBusy when Run returns.
  if (FThread) FThread->Terminate();
  Action("actStop")->setEnabled(false);
}

void TfrmResourceEdit::Reread() {
  if (FBusy || FLocked) return;
  THexEditor& grid = *fmHexEditor->heMain();
  // The view position is saved so it can be restored after the data is read again.
  const std::int64_t top = grid.TopRow();
  const TGridCoord caret = grid.Caret();
  const QPointer<TfrmResourceEdit> self(this);
  ReadResource();
  if (!self) return;
  fmHexEditor->SetModified(false);
  // Positions are clamped to the new row count: with the caret on row 40 and 10 rows read, the
  // caret moves to row 9.
  grid.MoveCaret({caret.Col, std::min(caret.Row, grid.RowCount() - 1)});
  grid.SetTopRow(std::min(top, grid.RowCount() - 1));
  RefreshState();
}

namespace {

// The host must provide a requester that supports IKsDataRequester; a null requester or a failed
// query raises.
ComPtr<IKsDataRequester> RequesterOf(IResourceEditClient& client) {
  ComPtr<IDispatch> requester;
  OleCheck(client.get_Requester(&requester));
  ComPtr<IKsDataRequester> typed;
  if (!requester || FAILED(requester->QueryInterface(IidOf<IKsDataRequester>(), typed.AsOut())) ||
      !typed)
    throw Exception("The host has no data requester for the file dialogs");
  return typed;
}

// The file the user chose, or "" when cancelled.
std::u16string AskFileName(IResourceEditClient& client, bool toSave, const std::u16string& caption,
                           const std::u16string& defaultExt) {
  const ComPtr<IKsDataRequester> requester = RequesterOf(client);
  BStr fileName;
  VARIANT_BOOL chosen = VARIANT_FALSE;
  OleCheck(requester->RequestFileName(ToVariantBool(toSave), PIK_DATA, BStr(caption),
                                      BStr(lngBinaryFileAnyFile()), BStr(u""), BStr(defaultExt),
                                      &fileName, &chosen));
  // On cancel an empty string is returned whatever the requester left in fileName.
  return chosen != VARIANT_FALSE ? std::u16string(fileName.View()) : std::u16string();
}

}  // namespace

void TfrmResourceEdit::SaveToFile() {
  if (FBusy || FLocked) return;
  const std::u16string name = AskFileName(*FClient, true, lngDataSaving(), u"bit");
  if (name.empty()) return;
  THexEditor& grid = *fmHexEditor->heMain();
  // SaveToFile on the grid may change the modified mark; it is restored below so the host's copy
  // still counts as unwritten.
  const bool changed = grid.Modified();
  const bool saved = grid.SaveToFile(WideToUtf8(name));
  // Written to a file, the data is still unwritten for the host.
  fmHexEditor->SetModified(changed);
  if (!saved)
    throw Exception(grid.LastSaveError().empty() ? "The data was not saved" : grid.LastSaveError());
}

void TfrmResourceEdit::LoadFromFile() {
  if (FBusy || FLocked) return;
  const std::u16string name = AskFileName(*FClient, false, lngDataLoading(), u"");
  if (!name.empty()) LoadDataFile(QString::fromStdU16String(name));
}

void TfrmResourceEdit::LoadDataFile(const QString& fileName) {
  const std::string name = fileName.toStdString();
  const TGateFile file = OpenRegularFile(name);
  struct stat info {};
  // fstat gives the file's size before anything is read.
  if (::fstat(file.Get(), &info) != 0) throw Exception("The file \"" + name + "\" cannot be read");
  const std::int64_t size = fmHexEditor->heMain()->GetDataSize();
  // A resource of fixed size is written back whole: a file of another size would change it.
  if (fmHexEditor->GetNoSizeChange() && info.st_size != size)
    throw Exception("The file \"" + name + "\" holds " + IntToGroupedStr(info.st_size) +
                    " bytes, the resource " + IntToGroupedStr(size) +
                    " bytes, and its size cannot change: nothing was loaded");
  std::vector<char> bytes(static_cast<std::size_t>(info.st_size));
  // A short read raises instead of loading a truncated file.
  if (ReadFully(file.Get(), bytes.data(), bytes.size()).done != bytes.size())
    throw Exception("The file \"" + name + "\" cannot be read");
  fmHexEditor->SetDataBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  // Loaded bytes count as an edit that still has to be written to the host.
  fmHexEditor->SetModified(true);
  RefreshState();
  FocusGrid();
}

void TfrmResourceEdit::RunPlugins() {
  // LastPluginAction is the plug-in run most recently; with none yet the menu opens so one can be
  // chosen.
  if (fmHexEditor->LastPluginAction)
    fmHexEditor->RunPlugin(fmHexEditor->LastPluginAction);
  else
    tbPlugins->showMenu();
}

QString TfrmResourceEdit::PluginListText() const {
  QStringList lines;
  for (QAction* action : fmHexEditor->PluginsPopup()->actions()) {
    // Entries with no plug-in unit, such as separators, show as a line of 21 dashes.
    const auto* unit = static_cast<const THEPluginUnit*>(action->data().value<void*>());
    lines << (unit ? QString::fromStdString(GuidToString(unit->ClassId))
                   : QString(21, QLatin1Char('-')));
  }
  return lines.join(QLatin1Char('\n'));
}

// --- State -----------------------------------------------------------------------------------

void TfrmResourceEdit::FocusGrid() {
  // Focus is not moved while the window is hidden.
  if (!isVisible()) return;
  if (fmHexEditor->heMain()->isEnabled())
    fmHexEditor->heMain()->setFocus();
  else
    fmHexEditor->setFocus();
}

QString TfrmResourceEdit::StatusText() {
  // While a read or write runs, only the operation's text is shown.
  if (FBusy) return Q(FOperation);
  std::u16string text3 = FText3, text4 = FText4;
  if (FStatusFromClient && FClient) {
    BStr three, four;
    // If the client fails to answer, the stored texts from the last transfer are used.
    if (SUCCEEDED(FClient->UpdateStatusBar(FResourceInfo, &three, &four))) {
      text3 = three.View();
      text4 = four.View();
    }
  }
  // Trimming drops the joining space when either text is empty: "abc" and "" give "abc".
  return Q(TrimControls(text3 + u" " + text4));
}

void TfrmResourceEdit::RefreshState() {
  // Guards against re-entry; TScopeExit resets the flag even if a step below raises.
  if (FRefreshing) return;
  FRefreshing = true;
  const TScopeExit done([this] { FRefreshing = false; });
  // Every command that starts work or changes data needs a window that is neither busy nor locked.
  const bool free = !FBusy && !FLocked;
  for (const char* name : {"actGoto", "actSave", "actCancel", "actFromFile", "actToFile"})
    Action(name)->setEnabled(free);
  Action("actStop")->setEnabled(FBusy);
  Action("actClose")->setEnabled(!FBusy);
  fmHexEditor->SetReadOnly(FReadOnly);
  fmHexEditor->SetPanelText(3, StatusText());
  // Next and Prior show only when the host offers navigation at all and currently allows that
  // step; each gets its caption from the host's hint getter, passed as a member pointer.
  const auto navigation = [&](const char* name, LONG bit,
                              HRESULT (IResourceEditClient3::*hint)(BSTR*)) {
    QAction* action = Action(name);
    const bool enabled = FClient3 && free && FExtNavigation && Navigable(bit);
    action->setEnabled(enabled);
    action->setVisible(enabled);
    if (!FClient3) return;
    BStr text;
    // On a failed hint the previous caption and tips stay.
    if (FAILED((FClient3.Get()->*hint)(&text))) return;
    action->setText(Q(std::u16string(text.View())));
    // The hint; a hidden tool button shows none.
    action->setStatusTip(enabled ? action->text() : QString());
    action->setToolTip(action->statusTip());
  };
  navigation("actNext", REO_ACT_NEXT_AVL, &IResourceEditClient3::get_HintNext);
  navigation("actPrior", REO_ACT_PRIOR_AVL, &IResourceEditClient3::get_HintPrior);
}

void TfrmResourceEdit::GetCellColors(TColor& text, TColor& background, BYTE value,
                                     std::int64_t offset, bool inTextArea, bool changed,
                                     bool oddGroup, bool selected) {
  if (!FClient2) return;
  // The frame's default colours go in as starting values; if the call fails they stay unchanged.
  LONG textColor = text, brushColor = background;
  if (FAILED(FClient2->GetValCol(&textColor, &brushColor, value, static_cast<LONG>(offset),
                                 ToVariantBool(inTextArea), ToVariantBool(changed),
                                 ToVariantBool(oddGroup), ToVariantBool(selected))))
    return;
  text = textColor;
  background = brushColor;
}

// Only exceptions derived from std::exception are shown here; anything else propagates.
void TfrmResourceEdit::Guarded(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& failure) {
    MessageDlgW(Utf8ToWide(failure.what()), mtError, MsgDlgBtn(mbOK), mbOK);
  }
}

bool TfrmResourceEdit::eventFilter(QObject* watched, QEvent* event) {
  // The double-click is consumed so the tool bar does not act on it as well.
  if (watched == tbForm && event->type() == QEvent::MouseButtonDblClick) {
    QApplication::clipboard()->setText(PluginListText());
    return true;
  }
  return TAncCommonWForm::eventFilter(watched, event);
}

void TfrmResourceEdit::closeEvent(QCloseEvent* event) {
  // Closing during a transfer: the worker's hand-overs fail from now on and the host sees the
  // thread terminated; the running read or write notices the window is gone when it returns.
  FTransfers->Close();
  if (FThread) FThread->Terminate();
  TAncCommonWForm::closeEvent(event);
}

void TfrmResourceEdit::changeEvent(QEvent* event) {
  TAncCommonWForm::changeEvent(event);
  // The base class handles the event first, then the window reacts to the same change.
  FollowHostParent(*this, *event);
}
