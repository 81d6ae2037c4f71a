/*
 * Shows a screen of the host's sectors in a hex editor frame that points straight at the host
 * client's sector buffer. Each navigation reads a screen through a worker thread into that buffer
 * and hands the buffer to the frame; Write copies the frame's bytes back into the buffer before a
 * write thread sends them. The actions and both toolbars are built once in the constructor.
 * RefreshState recomputes their enabled and visible state after each step from the busy, locked,
 * editing and read-only flags and from the client's sector count and drive size. TRunning counts
 * operations in progress, so a window that is released or closed mid-transfer lives until the
 * outermost operation returns.
 */
#include "tools/hexedit/ufSectorView.h"

#include <sys/stat.h>
#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMenu>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstring>
#include <vector>

#include "common/ssActions.h"
#include "common/ssDlgExtW.h"
#include "common/ssQtText.h"
#include "common/ssStrProcs.h"
#include "common/ssSysExt.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/FileIo.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"
#include "tools/hexedit/uEmbeddedForm.h"
#include "tools/hexedit/uHexFrameOps.h"
#include "tools/hexedit/uRequesterClientImpl.h"
#include "tools/hexedit/ufLBA.h"

namespace {

// Formats a number with digit grouping, for the LBA shown in the status panel and the Write
// tooltip.
QString Grouped(std::int64_t value) { return QString::fromStdString(IntToGroupedStr(value)); }

}  // namespace

// --- Transfers -------------------------------------------------------------------------------

void TReadThread::DoWork() {
  // An extended client gets the full 64-bit LBA and the running thread object; the plain interface
  // is used only when the query fails or yields nothing.
  ComPtr<IKsSectorViewClientExt> extended;
  if (SUCCEEDED(FClient->QueryInterface(IidOf<IKsSectorViewClientExt>(), extended.AsOut())) &&
      extended) {
    CallWithThreadObject(*this, [&](IKsThread* thread) {
      OleCheck(FWrite ? extended->WriteSectorExt(FLBA, thread)
                      : extended->ReadSectorExt(FLBA, thread));
    });
    return;
  }
  // The plain interface takes a 32-bit value: the LBA is cut to its low 32 bits and read as
  // signed, so 0x100000005 becomes 5 and 0xFFFFFFFF becomes -1.
  const auto low = static_cast<LONG>(static_cast<std::uint32_t>(FLBA));
  OleCheck(FWrite ? FClient->WriteSector(low) : FClient->ReadSector(low));
}

// An operation of the window is running: a window whose owner went meanwhile goes when the
// outermost operation ends.
class TfrmSectorView::TRunning {
 public:
  // LoadLBA, Write, EditOptions, LoadFromFile, SaveToFile and the close message each hold one of
  // these on the stack, and FRunning counts them.
  explicit TRunning(TfrmSectorView& form) : FForm(form) { ++FForm.FRunning; }
  ~TRunning() {
    // Only the outermost guard deletes. Nested guards, such as LoadLBA's inside EditOptions, only
    // decrement. deleteLater defers the deletion to the event loop, so the frames still unwinding
    // run on a live object.
    if (--FForm.FRunning == 0 && FForm.FOrphaned) FForm.deleteLater();
  }
  TRunning(const TRunning&) = delete;
  TRunning& operator=(const TRunning&) = delete;

 private:
  TfrmSectorView& FForm;
};

// --- Creation --------------------------------------------------------------------------------

TfrmSectorView::TfrmSectorView(ComPtr<IKsSectorViewClient> client)
    : TAncCommonForm(nullptr), FClient(std::move(client)) {
  setObjectName(QStringLiteral("frmSectorView"));
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  // Closing destroys the window, and the destructor then clears the owner's slot.
  setAttribute(Qt::WA_DeleteOnClose);
  fmHexEditor = new TframeHexEditor(this);
  fmHexEditor->setObjectName(QStringLiteral("fmHexEditor"));
  fmHexEditor->SetNoSizeChange(true);
  // RefreshState writes the LBA into panel 3 and the busy, editing or error word into panel 4.
  fmHexEditor->SetStatusPanelWidths({80, 50, 350, 150, 100});
  // One filter serves both dialogs, which keep their own folders between uses.
  const QString filter = Q(DialogFilterText(lngBinaryFileAnyFile()));
  OD = new QFileDialog(this, Q(lngLoadDataFromFile()), {}, filter);
  OD->setObjectName(QStringLiteral("OD"));
  OD->setAcceptMode(QFileDialog::AcceptOpen);
  OD->setFileMode(QFileDialog::ExistingFile);
  OD->setDefaultSuffix(QStringLiteral("bin"));
  SD = new QFileDialog(this, Q(lngSaveToFile()), {}, filter);
  SD->setObjectName(QStringLiteral("SD"));
  SD->setAcceptMode(QFileDialog::AcceptSave);
  SD->setDefaultSuffix(QStringLiteral("bin"));
  // Actions must exist before the toolbars, which look them up by name; CreateActions also needs
  // fmHexEditor for the popup menu.
  CreateActions();
  CreateToolBars();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tbForm);
  // Both toolbars sit in the layout, but only one is visible: CreateToolBars hides tbFormRO, and
  // SwitchToReadOnly swaps the two.
  layout->addWidget(tbFormRO);
  layout->addWidget(fmHexEditor, 1);
  resize(900, 560);
}

TfrmSectorView::~TfrmSectorView() {
  // The clipboard is attached only in the first showEvent, so it is detached only when both flags
  // say that happened.
  if (FInitialized && FClipboardAttached) fmHexEditor->DetachClipboard();
  FRequesterClient = nullptr;
  // FOwnerSlot is set only at the end of CreateView and is nulled by ReleaseFromOwner, so only a
  // window the owner still holds clears its pointer.
  if (FOwnerSlot) *FOwnerSlot = nullptr;
}

TfrmSectorView* TfrmSectorView::CreateView(IKsSectorViewClient* client,
                                           TfrmSectorView** ownerSlot) {
  if (!client) throw Exception("The sector view needs a client");
  bool readOnly = false;
  const int answer =
      MessageDlgCheckW(lngSectorEditCanSaveDataDirectlyToHDD(), lngLaunchSectorEditInReadOnlyMode(),
                       mtWarning, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), readOnly, mbYes);
  // The warning's checkbox sets readOnly; any answer but Yes returns null before a window exists.
  if (answer != mrYes) return nullptr;
  // The unique_ptr destroys the window if a later step throws or the LBA prompt is cancelled;
  // ownership passes to the caller only at the release.
  std::unique_ptr<TfrmSectorView> form(new TfrmSectorView(ComPtr<IKsSectorViewClient>(client)));
  LONG_PTR settings = 0;
  OleCheck(client->get_Settings(&settings));
  // The host's settings come as a pointer-sized integer; zero leaves the frame with its own
  // defaults.
  if (settings) form->ApplySettings(*reinterpret_cast<const THexEditSettings*>(settings));
  std::int64_t lba = 0;
  // The prompt starts at LBA 0; cancelling returns null, and the window is destroyed unseen.
  if (!form->AskLBA(lba)) return nullptr;
  form->LoadLBA(lba);
  // Read-only is applied after the first read, so both modes load the first screen the same way.
  if (readOnly) form->SwitchToReadOnly();
  TfrmSectorView* view = form.get();
  // Each status update of the frame also refreshes the window's actions, but only while the window
  // is visible.
  form->fmHexEditor->OnStatusText = [view](const std::u16string&, const std::u16string&,
                                           const std::u16string&, const std::u16string&) {
    if (view->isVisible()) view->RefreshState();
  };
  form->fmHexEditor->UpdateStatus();
  // The slot is set last, so a window destroyed by an earlier failure never writes into the
  // owner's slot.
  form->FOwnerSlot = ownerSlot;
  return form.release();
}

void TfrmSectorView::CreateActions() {
  // Every command runs through Guarded, so an exception from a transfer, a file check or the
  // client shows as an error box.
  const QList<QAction*> actions = AddActions(
      *this,
      {.AddTo = {this},
       .Context = Qt::WidgetWithChildrenShortcut,
       .Tips = TActionTips::Tool,
       .Runner = [this](const std::function<void()>& run) { Guarded(run); }},
      {
          {"actFirst", Q(lngInitial()), QKeySequence(Qt::CTRL | Qt::Key_Home),
           QStyle::SP_MediaSkipBackward, [this] { Navigate(0); }},
          {"actPriorScreen", Q(lngPreviousScreen()), QKeySequence(Qt::ALT | Qt::Key_Left),
           QStyle::SP_MediaSeekBackward,
           [this] {
             const std::int64_t n = ScreenSectors();
             // Steps back one screen, clamped at 0. With 8 sectors per screen, LBA 5 goes to 0 and
             // LBA 20 goes to 12.
             Navigate(FLBA < n ? 0 : FLBA - n);
           }},
          {"actPrior", Q(lngPrevious()), QKeySequence(Qt::CTRL | Qt::Key_Left),
           QStyle::SP_ArrowLeft, [this] { Navigate(FLBA - 1); }},
          {"actCustom", Q(lngGoto()), QKeySequence(Qt::CTRL | Qt::Key_G),
           QStyle::SP_FileDialogContentsView, [this] { GotoCommand(); }},
          {"actNext", Q(lngNext()), QKeySequence(Qt::CTRL | Qt::Key_Right), QStyle::SP_ArrowRight,
           [this] { Navigate(FLBA + 1); }},
          {"actNextScreen", Q(lngNextScreen()), QKeySequence(Qt::ALT | Qt::Key_Right),
           QStyle::SP_MediaSeekForward,
           [this] {
             const std::int64_t n = ScreenSectors();
             const std::int64_t last = DriveSize() - n;
             // Steps forward one screen but not past the last full screen. With a drive size of
             // 1000 and 8 sectors, LBA 100 goes to 108, and LBA 990 goes to 992.
             Navigate(FLBA + n > last ? last : FLBA + n);
           }},
          {"actLast", Q(lngFinal()), QKeySequence(Qt::CTRL | Qt::Key_End),
           QStyle::SP_MediaSkipForward,
           [this] { Navigate(DriveSize() - (Extended() ? ScreenSectors() : 1)); }},
          {"actSave", Q(lngWrite()), QKeySequence(Qt::CTRL | Qt::Key_S),
           QStyle::SP_DialogSaveButton, [this] { Write(); }},
          {"actCancel", Q(lngCancelEditingResults()), QKeySequence(Qt::CTRL | Qt::Key_R),
           QStyle::SP_DialogResetButton,
           [this] {
             fmHexEditor->SetModified(false);
             // Rereading the current LBA replaces the edited bytes with the drive's; the flag is
             // cleared first so the reread screen starts unmodified.
             Navigate(FLBA);
           }},
          {"actLoadFromFile", Q(lngLoadFromFile()), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_L),
           QStyle::SP_DialogOpenButton, [this] { LoadFromFile(); }},
          {"actSaveToFile", Q(lngSaveToFile()), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_S),
           QStyle::SP_DriveFDIcon, [this] { SaveToFile(); }},
          {"actClose", Q(lngClose_10050()), QKeySequence(), QStyle::SP_DialogCloseButton,
           [this] { PostMessage(Handle(), WM_USER, 0, 0); }},
          {"actOptions", Q(lngHDDReadWriteOptions()), QKeySequence(Qt::CTRL | Qt::Key_O),
           QStyle::SP_FileDialogDetailedView, [this] { EditOptions(); }},
      });
  // The map is keyed by object name; Action returns null for any name not listed above.
  for (QAction* action : actions) FActions[action->objectName().toStdString()] = action;

  // The frame's popup starts with the navigation, the file and the write commands; Goto takes
  // the place of the separator before the search commands.
  QMenu* menu = fmHexEditor->FrameMenu();
  // Each entry is inserted before the frame's original first item, which keeps the listed order,
  // and a null entry becomes a separator. On an empty menu, first is null and the entries are
  // appended.
  QAction* first = menu->actions().value(0);
  const auto insert = [&](std::initializer_list<const char*> names) {
    for (const char* name : names) {
      if (name)
        menu->insertAction(first, Action(name));
      else
        menu->insertSeparator(first);
    }
  };
  insert({"actFirst", "actPriorScreen", "actPrior", "actNext", "actNextScreen", "actLast", nullptr,
          "actSaveToFile", "actLoadFromFile", nullptr, "actSave", "actCancel", nullptr});
  QAction* find = fmHexEditor->Action("actFind");
  const QList<QAction*> items = menu->actions();
  // When a separator precedes Find, Goto is inserted before it and the separator is removed, so
  // Goto takes its place. Otherwise Goto goes just before Find, or at the end when Find is absent.
  const qsizetype at = items.indexOf(find);
  if (at > 0 && items[at - 1]->isSeparator()) {
    menu->insertAction(items[at - 1], Action("actCustom"));
    menu->removeAction(items[at - 1]);
  } else {
    menu->insertAction(find, Action("actCustom"));
  }
}

void TfrmSectorView::CreateToolBars() {
  // Builds an icon-only toolbar in list order, turning null entries into separators.
  const auto bar = [this](const char* name, std::initializer_list<QAction*> actions) {
    auto* made = new QToolBar(this);
    made->setObjectName(QString::fromLatin1(name));
    made->setIconSize(QSize(16, 16));
    made->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (QAction* action : actions) {
      if (action)
        made->addAction(action);
      else
        made->addSeparator();
    }
    return made;
  };
  const auto a = [this](const char* name) { return Action(name); };
  // Copy and Paste are the frame's own actions, so they follow the frame's enabled state.
  const auto f = [this](const char* name) { return fmHexEditor->Action(name); };
  tbForm = bar("tbForm", {a("actClose"),
                          nullptr,
                          a("actFirst"),
                          a("actPriorScreen"),
                          a("actPrior"),
                          a("actCustom"),
                          a("actNext"),
                          a("actNextScreen"),
                          a("actLast"),
                          nullptr,
                          a("actSave"),
                          a("actCancel"),
                          nullptr,
                          a("actLoadFromFile"),
                          a("actSaveToFile"),
                          nullptr,
                          f("actCopy"),
                          f("actPaste"),
                          nullptr,
                          a("actOptions")});
  // The read-only bar leaves out write, cancel, load and paste, and stays hidden until
  // SwitchToReadOnly.
  tbFormRO =
      bar("tbFormRO", {a("actClose"), nullptr, a("actFirst"), a("actPriorScreen"), a("actPrior"),
                       a("actCustom"), a("actNext"), a("actNextScreen"), a("actLast"), nullptr,
                       a("actSaveToFile"), nullptr, f("actCopy"), nullptr, a("actOptions")});
  tbFormRO->hide();
}

// Returns null for a name CreateActions did not register.
QAction* TfrmSectorView::Action(const char* name) const {
  const auto found = FActions.find(name);
  return found == FActions.end() ? nullptr : found->second;
}

void TfrmSectorView::SwitchToReadOnly() {
  FReadOnly = true;
  for (const char* name : {"actSave", "actCancel", "actLoadFromFile"}) {
    // The actions are hidden and disabled, so neither toolbar, popup nor shortcut reaches them;
    // RefreshState keeps them off through its FReadOnly checks.
    Action(name)->setVisible(false);
    Action(name)->setEnabled(false);
  }
  // Hides the frame's data-changing commands from its popup.
  for (const char* name : {"actPaste", "actDelete", "actIntBits", "actFill", "actAddIns",
                           "actPasteAsText", "actPasteCustomData"})
    fmHexEditor->Action(name)->setVisible(false);
  tbForm->hide();
  tbFormRO->show();
  // Read-only means read-only: no command of the frame changes the data either.
  fmHexEditor->SetReadOnly(true);
  RefreshState();
}

// --- Host operations -------------------------------------------------------------------------

void TfrmSectorView::ReleaseFromOwner() {
  FOwnerSlot = nullptr;
  // With an operation on the stack, the window is only hidden and marked; the outermost TRunning
  // deletes it later.
  if (FRunning > 0) {
    FOrphaned = true;
    hide();
    return;
  }
  // FOwnerSlot is already null, so the destructor leaves the owner's pointer alone.
  delete this;
}

void TfrmSectorView::ApplySettings(const THexEditSettings& settings) {
  THexEditSettings copy;
  std::memcpy(&copy, &settings, sizeof copy);  // the host's record, all of it at once
  fmHexEditor->ApplySettings(copy);
}

void TfrmSectorView::Lock() {
  // Busy() includes FLocked, so a lock disables every command and the frame through RefreshState.
  FLocked = true;
  RefreshState();
}

void TfrmSectorView::Unlock() {
  FLocked = false;
  RefreshState();
}

// --- The client ------------------------------------------------------------------------------

ComPtr<IKsSectorViewClientExt> TfrmSectorView::Extended() const {
  ComPtr<IKsSectorViewClientExt> extended;
  // The query runs on every call; a failed query means the plain client.
  if (FAILED(FClient->QueryInterface(IidOf<IKsSectorViewClientExt>(), extended.AsOut()))) return {};
  return extended;
}

std::int64_t TfrmSectorView::ScreenSectors() const {
  const ComPtr<IKsSectorViewClientExt> extended = Extended();
  // A plain client shows one sector per screen; an extended count of 0 or less is raised to 1.
  if (!extended) return 1;
  LONG count = 1;
  OleCheck(extended->get_SectorCount(&count));
  return std::max<LONG>(count, 1);
}

std::int64_t TfrmSectorView::DriveSize() const {
  if (const ComPtr<IKsSectorViewClientExt> extended = Extended()) {
    LONGLONG size = 0;
    OleCheck(extended->get_MaxLBAExt(&size));
    // An extended client reports a 64-bit value; the plain one reports 32 bits, read as unsigned,
    // so -1 becomes 4294967295.
    return size;
  }
  LONG size = 0;
  OleCheck(FClient->get_MaxLBA(&size));
  return static_cast<std::uint32_t>(size);
}

std::int64_t TfrmSectorView::SectorSize() const {
  LONG size = 0;
  OleCheck(FClient->get_SectorSize(&size));
  // A negative size becomes 0, which LoadLBA shows as an empty screen.
  return std::max<LONG>(size, 0);
}

BYTE* TfrmSectorView::SectorData() const {
  LONG_PTR address = 0;
  OleCheck(FClient->get_SectorData(&address));
  // A zero address from the host is refused here rather than handed to the frame.
  if (!address) throw Exception("The host has no sector buffer");
  return reinterpret_cast<BYTE*>(address);
}

bool TfrmSectorView::Transfer(TReadThread& thread) {
  try {
    // Any std::exception from the run is caught below, and the caller receives false.
    thread.Run();
    return true;
  } catch (const std::exception& failure) {
    // The host tells its own message; when it cannot, ours is shown.
    if (FAILED(FClient->ShowError()))
      MessageDlgW(Utf8ToWide(failure.what()), mtError, MsgDlgBtn(mbOK), mbOK);
    return false;
  }
}

// --- Commands --------------------------------------------------------------------------------

void TfrmSectorView::Guarded(const std::function<void()>& command) {
  // Any std::exception from the command becomes an error box, and the window stays usable.
  try {
    command();
  } catch (const std::exception& failure) {
    MessageDlgW(Utf8ToWide(failure.what()), mtError, MsgDlgBtn(mbOK), mbOK);
  }
}

void TfrmSectorView::LoadLBA(std::int64_t lba) {
  const TRunning running(*this);
  // The sector count and size are read before the transfer, which fixes the screen length passed
  // to the frame.
  const std::int64_t sectors = ScreenSectors();
  // The busy state is shown before the worker runs, so every command and the frame are disabled
  // while it waits.
  FBusy = true;
  RefreshState();
  FReadError = false;
  std::int64_t size = SectorSize();
  TReadThread thread(FClient, lba);
  if (!Transfer(thread)) {
    size = 0;
    FReadError = true;
  }
  FBusy = false;
  RefreshState();
  // A failed read shows an empty screen.
  fmHexEditor->SetDataBuffer(size > 0 ? SectorData() : nullptr, size * sectors);
  // The LBA is updated even after a failed read, so the panel shows the LBA that was attempted.
  FLBA = lba;
  RefreshState();
}

void TfrmSectorView::Navigate(std::int64_t lba) {
  // Navigation is refused while busy; a negative target, such as Prior at LBA 0, is clamped and
  // rereads LBA 0.
  if (Busy()) return;
  LoadLBA(std::max<std::int64_t>(lba, 0));
  if (fmHexEditor->heMain()->isEnabled()) fmHexEditor->heMain()->setFocus();
}

bool TfrmSectorView::AskLBA(std::int64_t& lba) {
  // The requester is made once and kept for later prompts.
  if (!FRequesterClient) FRequesterClient = MakeRequesterClient(*FClient);
  // lba goes in and out; false means the prompt was cancelled.
  return TfrmLBA::Execute(FRequesterClient.Get(), lngGoto(), u"LBA", lba, true, -1, -1);
}

void TfrmSectorView::GotoCommand() {
  // Goto is refused while edits are pending, so unwritten bytes are not replaced.
  if (Busy() || fmHexEditor->IsModified()) return;
  std::int64_t lba = FLBA;
  if (AskLBA(lba)) Navigate(lba);
}

void TfrmSectorView::Write() {
  if (FReadOnly || Busy() || !fmHexEditor->IsModified()) return;
  const TRunning running(*this);
  // Screen bytes are the sector size times the extended client's sector count, or one sector
  // otherwise: 512 × 8 = 4096.
  const std::int64_t screen = SectorSize() * (Extended() ? ScreenSectors() : 1);
  // The host writes its whole buffer: a shorter screen would send bytes nobody saw.
  const std::int64_t shown = fmHexEditor->heMain()->GetDataSize();
  if (shown != screen)
    throw Exception("The screen holds " + IntToGroupedStr(shown) + " bytes, its sectors " +
                    IntToGroupedStr(screen) + " bytes: nothing was written");
  // The frame's bytes go into the host's buffer before the worker sends it.
  fmHexEditor->ReadData(SectorData(), screen, 0);
  FBusy = true;
  RefreshState();
  // The write goes through the same Transfer path, with the same error reporting.
  TWriteThread thread(FClient, FLBA);
  const bool written = Transfer(thread);
  FBusy = false;
  // A failed write keeps the edits on screen, still to be written.
  if (written) fmHexEditor->SetModified(false);
  RefreshState();
  fmHexEditor->heMain()->setFocus();
}

void TfrmSectorView::EditOptions() {
  if (Busy()) return;
  const TRunning running(*this);
  // The count is taken before the client's dialog, which may change it.
  const std::int64_t before = ScreenSectors();
  VARIANT_BOOL accepted = VARIANT_FALSE;
  OleCheck(FClient->EditOptions(&accepted));
  if (accepted == VARIANT_FALSE) return;
  // The screen is reread below, so its edits are dropped.
  fmHexEditor->SetModified(false);
  const std::int64_t after = ScreenSectors();
  const std::int64_t size = DriveSize();
  // If a larger screen would run past the drive end, the screen moves back. With size 1000, 16
  // sectors and LBA 990, it loads 984; otherwise the current LBA is reread.
  if (Extended() && after > before && FLBA + after > size)
    LoadLBA(size - after);
  else
    LoadLBA(FLBA);
  RefreshState();
  fmHexEditor->heMain()->setFocus();
}

std::string TfrmSectorView::ProfileFolder(bool create) {
  // The member pointer chooses which profile folder the getter reads.
  const auto folder = [this](HRESULT (IKsProfileItem::*get)(BSTR*)) {
    ComPtr<IKsProfileItem> profile;
    OleCheck(FClient->get_Profile(&profile));
    if (!profile) throw Exception("The host has no profile");
    BStr dir;
    OleCheck((profile.Get()->*get)(&dir));
    return WideToUtf8(dir.View());
  };
  try {
    // The data folder is created when asked; if anything fails, the utility folder is tried and
    // never created.
    return FindExistingDir(create, folder(&IKsProfileItem::get_DirData));
  } catch (const std::exception&) {
    return FindExistingDir(false, folder(&IKsProfileItem::get_DirUtility));
  }
}

void TfrmSectorView::LoadFromFile() {
  if (FReadOnly || Busy()) return;
  const TRunning running(*this);
  // The open dialog starts in the profile's data folder, without creating it.
  OD->setDirectory(QString::fromStdString(ProfileFolder(false)));
  if (OD->exec() != QDialog::Accepted || OD->selectedFiles().isEmpty()) return;
  const QString name = OD->selectedFiles().front();
  // The file must fill the screen exactly: a shorter one would leave old bytes to be written.
  const std::int64_t screen = SectorSize() * (Extended() ? ScreenSectors() : 1);
  const TGateFile file = OpenRegularFile(name.toStdString());
  struct stat info {};
  // A failed fstat is also refused; info stays zeroed, so the message reports 0 bytes.
  if (::fstat(file.Get(), &info) != 0 || info.st_size != screen)
    throw Exception("The file \"" + name.toStdString() + "\" holds " +
                    IntToGroupedStr(info.st_size) + " bytes, the screen " +
                    IntToGroupedStr(screen) + " bytes: nothing was loaded");
  std::vector<char> bytes(static_cast<std::size_t>(screen));
  if (ReadFully(file.Get(), bytes.data(), bytes.size()).done != bytes.size())
    throw Exception("The file \"" + name.toStdString() + "\" cannot be read");
  fmHexEditor->SetDataBuffer(bytes.data(), screen);
  // The loaded bytes count as edits, which enables Write and Cancel.
  fmHexEditor->SetModified(true);
  RefreshState();
}

void TfrmSectorView::SaveToFile() {
  if (Busy()) return;
  const TRunning running(*this);
  // The profile's data folder, created if needed, is used only for the first save; afterwards the
  // folder of the last save is kept.
  if (!FSaveFolderSet) {
    SD->setDirectory(QString::fromStdString(ProfileFolder(true)));
    FSaveFolderSet = true;
  }
  // The default name is the decimal LBA, for example 2048.bin.
  SD->selectFile(QString::number(FLBA) + QStringLiteral(".bin"));
  if (SD->exec() != QDialog::Accepted || SD->selectedFiles().isEmpty()) return;
  const QString name = SD->selectedFiles().front();
  THexEditor& grid = *fmHexEditor->heMain();
  if (!grid.SaveToFile(name.toStdString()))
    throw Exception(grid.LastSaveError().empty() ? "The data was not saved" : grid.LastSaveError());
  SD->setDirectory(QFileInfo(name).absolutePath());
}

// --- State -----------------------------------------------------------------------------------

void TfrmSectorView::RefreshState() {
  const bool busy = Busy();
  const bool editing = fmHexEditor->IsModified();
  const ComPtr<IKsSectorViewClientExt> extended = Extended();
  std::int64_t sectors = 1, size = 0;
  bool displayOptions = false;
  // If the client cannot answer, sectors stays 1, size stays 0 and the Options command stays
  // disabled.
  try {
    sectors = ScreenSectors();
    size = DriveSize();
    VARIANT_BOOL display = VARIANT_FALSE;
    OleCheck(FClient->get_DisplayOptions(&display));
    displayOptions = display != VARIANT_FALSE;
  } catch (const std::exception&) {
    // A client that cannot tell leaves the commands that need it off.
  }
  const auto set = [this](const char* name, bool enabled) { Action(name)->setEnabled(enabled); };
  // The screen-step commands are shown only for screens of more than one sector.
  Action("actPriorScreen")->setVisible(sectors > 1);
  Action("actNextScreen")->setVisible(sectors > 1);
  const bool back = FLBA != 0 && !editing && !busy;
  // With an extended client, size 1000 and 8 sectors, Forward is enabled while LBA < 992; with a
  // plain client and size 1000, it is enabled up to LBA 998.
  const bool forward = !editing && !busy && (extended ? FLBA < size - sectors : FLBA != size - 1);
  for (const char* name : {"actFirst", "actPrior", "actPriorScreen"}) set(name, back);
  for (const char* name : {"actNext", "actNextScreen", "actLast"}) set(name, forward);
  set("actCustom", !editing && !busy);
  set("actSave", editing && !busy && !FReadOnly);
  set("actCancel", !busy && !FReadOnly);
  set("actLoadFromFile", !busy && !FReadOnly);
  set("actSaveToFile", !busy);
  set("actClose", !busy);
  set("actOptions", displayOptions && !busy);
  fmHexEditor->setEnabled(!busy);
  Action("actSave")->setToolTip(Q(lngWriteToHDDLBA()) + Grouped(FLBA));
  QString position = QStringLiteral("LBA : ") + Grouped(FLBA);
  // An extended client also shows its sector count, for example "LBA : 16 (8)".
  if (extended) position += QStringLiteral(" (%1)").arg(sectors);
  fmHexEditor->SetPanelText(3, position);
  // The word shown follows this priority: busy, then editing, then a failed read.
  fmHexEditor->SetPanelText(4, busy         ? Q(lngHDDAccess())
                               : editing    ? Q(lngEditing_10036())
                               : FReadError ? Q(lngError())
                                            : QString());
}

LRESULT TfrmSectorView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // actClose posts WM_USER, so the client's Close runs after the action has returned.
  if (message != WM_USER) return TAncCommonForm::WindowProc(message, wParam, lParam);
  // If the client releases the window during Close, TRunning defers the deletion until this
  // handler returns.
  const TRunning running(*this);
  Guarded([this] { OleCheck(FClient->Close()); });
  return 0;
}

void TfrmSectorView::showEvent(QShowEvent* event) {
  TAncCommonForm::showEvent(event);
  // The clipboard and the status panels are set up on the first show only.
  if (FInitialized) return;
  LONG_PTR clipboard = 0;
  // A failed query or a zero address leaves the frame without the host's clipboard.
  if (SUCCEEDED(FClient->get_Clipboard(&clipboard)) && clipboard) {
    fmHexEditor->AttachClipboard(reinterpret_cast<TClipboardExt*>(clipboard));
    FClipboardAttached = true;
  }
  fmHexEditor->SetStatusPanels(TframeHexEditor::kPanelOffset | TframeHexEditor::kPanelMode |
                               TframeHexEditor::kPanelValues);
  FInitialized = true;
  RefreshState();
}

void TfrmSectorView::closeEvent(QCloseEvent* event) {
  // A window that waits for a transfer stays until it has ended.
  if (FRunning > 0) {
    event->ignore();
    return;
  }
  TAncCommonForm::closeEvent(event);
}

void TfrmSectorView::changeEvent(QEvent* event) {
  TAncCommonForm::changeEvent(event);
  FollowHostParent(*this, *event);
}
