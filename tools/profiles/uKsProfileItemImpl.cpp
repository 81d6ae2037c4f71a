/*
 * Implements the drive profile item that a host works through. Members needing the chosen profile
 * call EnsureProfile: on the main thread it runs the choose/create window directly; on a worker it
 * sends kChooseProfile to the process's one hidden window, whose WndProc runs ChooseForWorker on
 * the main thread. ChooseForWorker keeps any failure in FError and FErrorMessage, and the waiting
 * worker raises it. Work that shows windows or saves profiles runs through OnMainThread, which is
 * TThread::Synchronize. gSyncroWnd holds the window; it is made on the main thread and freed
 * either by the application's post routine or by this module's teardown, whichever comes first.
 */
#include "tools/profiles/uKsProfileItemImpl.h"

#include <QCoreApplication>
#include <QString>
#include <atomic>

#include "common/ssDlgExtW.h"
#include "common/ssStrProcsExt.h"
#include "common/ssThreads.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Files.h"
#include "tools/profiles/ufProfileCheck.h"
#include "tools/profiles/ufProfileSearch.h"
#include "typelibs/CollectionLib.h"

namespace {

// The prefix ProfileRelative puts in place of the profile's own folder in the names it returns.
constexpr char16_t kProfileMark[] = u"<HDD Profile>";

// A text result: the slot is checked before the text is made.
template <class Make>
HRESULT ReturnText(BSTR* out, Make&& make) {
  return SafeGet(out, [&] { return AllocBstr(make()); });
}

std::u16string Wide(const std::string& text) { return Utf8ToWide(text); }

std::string Subfolder(const std::string& folder, const char* name) { return folder + "/" + name; }

// The process's synchronising window. It is freed with the application or, when the tools
// server is unloaded first, with this module.
class TSyncroWndHolder {
 public:
  // When the window still exists at module teardown, the post routine is removed first, so the
  // application does not call Free again after this module is gone.
  ~TSyncroWndHolder() {
    if (FWindow.load()) {
      qRemovePostRoutine(&TSyncroWndHolder::Free);
      Free();
    }
  }
  TProfileSyncroWnd* Window() const { return FWindow.load(); }
  void Make() {
    // The handle is created before the pointer is stored, so any thread that reads the pointer
    // finds a window that can already receive messages.
    auto window = std::make_unique<TProfileSyncroWnd>();
    window->CreateHandle();
    FWindow.store(window.release());
    qAddPostRoutine(&TSyncroWndHolder::Free);
  }
  static void Free();

 private:
  std::atomic<TProfileSyncroWnd*> FWindow{nullptr};
};

TSyncroWndHolder gSyncroWnd;

// The exchange with null makes a second call delete nothing, whether the post routine or the
// destructor runs first.
void TSyncroWndHolder::Free() { delete gSyncroWnd.FWindow.exchange(nullptr); }

}  // namespace

// --- TProfileSyncroWnd -----------------------------------------------------------------------

LRESULT TProfileSyncroWnd::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Returns 1 for the choice message because EnsureProfile treats a zero result from SendMessage
  // as an OS failure and raises the last OS error.
  if (message != kChooseProfile) return TWindow::WndProc(message, wParam, lParam);
  reinterpret_cast<TKsProfileItemImpl*>(lParam)->ChooseForWorker();
  return 1;
}

TProfileSyncroWnd& TProfileSyncroWnd::Instance() {
  if (!gSyncroWnd.Window()) {
    // Made and changed only on the main thread; workers read the published pointer.
    if (TThread::IsMainThread())
      gSyncroWnd.Make();
    else
      TThread::Synchronize([] { Instance(); });
  }
  return *gSyncroWnd.Window();
}

// --- TKsProfileItemImpl ----------------------------------------------------------------------

TKsProfileItemImpl::TKsProfileItemImpl(std::shared_ptr<TProfiles> profiles, TUTLProfile& utility,
                                       IKsProfileClient* client)
    : FProfiles(std::move(profiles)), FUtility(&utility), FClient(client) {
  // FClient2 stays null when the client lacks that interface, and ApplyHDDID then does nothing.
  if (FClient) FClient2 = FClient.As<IKsProfileClient2>();
  // Makes the window during construction, so it already exists before any worker sends it a
  // choice.
  TProfileSyncroWnd::Instance();
}

TKsProfileItemImpl::~TKsProfileItemImpl() = default;

void TKsProfileItemImpl::OnMainThread(const std::function<void()>& work) {
  TThread::Synchronize(work);
}

void TKsProfileItemImpl::NotifySelect(IKsProfileItem* item) {
  if (const ComPtr<IKsProfileClient4> client4 = FClient.As<IKsProfileClient4>())
    client4->OnProfileSelect(item);
}

void TKsProfileItemImpl::ChooseProfile() {
  if (FProfile) return;
  // The dialog fills a scratch profile, and FProfile takes it only on success. After a cancel the
  // item still has no profile, so the next member that needs one opens the window again.
  auto scratch = std::make_unique<THDDProfile>(*FUtility, std::string());
  bool chosen = false;
  {
    TLoadedProfiles loaded(*FUtility);
    chosen = ExecuteProfileCheck(FClient.Get(), *FUtility, *scratch);
  }
  if (!chosen) throw Exception(WideToUtf8(lngHDDProfileIsNotAccessible()));
  FProfile = std::move(scratch);
  NotifySelect(this);
}

// Catches every exception so none passes back through the window procedure into SendMessage; the
// worker learns of the failure from FError instead.
void TKsProfileItemImpl::ChooseForWorker() noexcept {
  try {
    ChooseProfile();
  } catch (const std::exception& e) {
    FErrorMessage = e.what();
    FError = true;
  } catch (...) {
    FErrorMessage = "Unknown failure while the profile was chosen";
    FError = true;
  }
}

void TKsProfileItemImpl::EnsureProfile() {
  if (FProfile) return;
  // A main-thread call chooses in place instead of sending the message to the window.
  if (TThread::IsMainThread()) return ChooseProfile();
  std::lock_guard lock(FChoiceLock);
  // Checked again under the lock: a worker that waited behind another finds the profile already
  // chosen and does not open the window a second time.
  if (FProfile) return;
  // Clears the outcome of an earlier choice. The lock keeps FError and FErrorMessage to one worker
  // at a time.
  FError = false;
  FErrorMessage.clear();
  if (!SendMessage(TProfileSyncroWnd::Instance().Handle(), TProfileSyncroWnd::kChooseProfile, 0,
                   reinterpret_cast<LPARAM>(this)))
    RaiseLastOSError();
  if (FError) throw Exception(FErrorMessage);
}

std::u16string TKsProfileItemImpl::ProfileRelative(std::u16string_view name,
                                                   const char* word) const {
  // Works only with a profile already chosen and never opens the choose window. For example, with
  // directory "/p/P1", word "Data" and name "/P/p1/Data/x.bin", it returns "<HDD
  // Profile>/Data/x.bin", because the prefix compare ignores case. The trailing "/" keeps
  // "/p/P1/Database/x" unchanged.
  if (!FProfile) return std::u16string(name);
  const QString folder = QString::fromStdString(Subfolder(FProfile->Directory(), word) + "/");
  const QString text = QString::fromStdU16String(std::u16string(name));
  if (!text.startsWith(folder, Qt::CaseInsensitive)) return std::u16string(name);
  return std::u16string(kProfileMark) + u"/" + Wide(word) + u"/" +
         text.mid(folder.size()).toStdU16String();
}

std::u16string TKsProfileItemImpl::ChosenFolder(const char* subfolder) {
  EnsureProfile();
  const std::string folder = FProfile->Directory();
  return Wide(subfolder ? Subfolder(folder, subfolder) : folder);
}

HRESULT TKsProfileItemImpl::get_Name(BSTR* Value) {
  return ReturnText(Value, [&] {
    EnsureProfile();
    return FProfile->Name;
  });
}

HRESULT TKsProfileItemImpl::put_Name(BSTR) { return S_OK; }

HRESULT TKsProfileItemImpl::get_Directory(BSTR* Value) {
  return ReturnText(Value, [&] { return ChosenFolder(nullptr); });
}

HRESULT TKsProfileItemImpl::put_Directory(BSTR) { return S_OK; }

HRESULT TKsProfileItemImpl::get_DirDefects(BSTR* Value) {
  return ReturnText(Value, [&] { return ChosenFolder("Defects"); });
}

HRESULT TKsProfileItemImpl::get_DirData(BSTR* Value) {
  return ReturnText(Value, [&] { return ChosenFolder("Data"); });
}

HRESULT TKsProfileItemImpl::get_DirReports(BSTR* Value) {
  return ReturnText(Value, [&] { return ChosenFolder("Reports"); });
}

HRESULT TKsProfileItemImpl::get_CustomDataSect(BSTR* Value) {
  return ReturnText(Value, [&] {
    EnsureProfile();
    // The custom data key is made and saved on the main thread only while the profile has none;
    // later calls return the stored key.
    if (FProfile->CustomData.empty())
      OnMainThread([&] {
        FProfile->EnsureCustomData();
        FProfile->Save();
      });
    return Wide(FProfile->CustomData);
  });
}

HRESULT TKsProfileItemImpl::get_DirUtility(BSTR* Value) {
  return ReturnText(Value, [&] { return Wide(FUtility->Folder()); });
}

HRESULT TKsProfileItemImpl::DefFileToStr(BSTR AName, BSTR* Value) {
  return ReturnText(Value, [&] { return ProfileRelative(BstrView(AName), "Defects"); });
}

HRESULT TKsProfileItemImpl::DataFileToStr(BSTR AName, BSTR* Value) {
  return ReturnText(Value, [&] { return ProfileRelative(BstrView(AName), "Data"); });
}

HRESULT TKsProfileItemImpl::RepFileToStr(BSTR AName, BSTR* Value) {
  return ReturnText(Value, [&] { return ProfileRelative(BstrView(AName), "Reports"); });
}

HRESULT TKsProfileItemImpl::get_UtlCustomDataSect(BSTR* Value) {
  return ReturnText(Value, [&] {
    std::string key;
    // Unlike the profile's section, the utility's key comes from EnsureCustomData on the main
    // thread at every call.
    OnMainThread([&] { key = FUtility->EnsureCustomData(); });
    return Wide(key);
  });
}

HRESULT TKsProfileItemImpl::get_FamilyDir(BSTR* Value) {
  return ReturnText(Value, [&] {
    EnsureProfile();
    return Wide(FProfile->FamDir);
  });
}

HRESULT TKsProfileItemImpl::FindProfilesInteractive(IDispatch** Value) {
  return SafeCall([&] {
    IDispatch*& slot = OutSlot(Value);
    // The slot is null first, so a cancelled search or a failure gives the caller a null result.
    slot = nullptr;
    ComPtr<IDispatch> found;
    OnMainThread([&] {
      TLoadedProfiles loaded(*FUtility);
      if (!ExecuteProfileSearch(FClient.As<IKsProfileClient3>().Get(), FUtility->SearchParams))
        return;
      const ComPtr<IVBCollection> folders = CoVBCollection::Create();
      // The time is taken once, so every profile is matched against the same moment.
      const TDateTime now = ProfileNow();
      for (const auto& profile : *FUtility)
        if (ProfileMatches(*profile, FUtility->SearchParams, now))
          OleCheck(folders->Add(OleVariant(Wide(profile->Directory()))));
      found = folders;
    });
    slot = found.Detach();
  });
}

// Opens the choose/create window even when a profile is already chosen. On cancel the current
// profile stays and no error is raised.
HRESULT TKsProfileItemImpl::ReplaceProfile() {
  return SafeCall([&] {
    OnMainThread([&] {
      auto scratch = std::make_unique<THDDProfile>(*FUtility, std::string());
      bool chosen = false;
      {
        TLoadedProfiles loaded(*FUtility);
        chosen = ExecuteProfileCheck(FClient.Get(), *FUtility, *scratch);
      }
      if (!chosen) return;
      // The client hears that the old profile is gone before the item switches to the new one.
      NotifySelect(nullptr);
      FProfile = std::move(scratch);
      NotifySelect(this);
    });
  });
}

HRESULT TKsProfileItemImpl::ApplyHDDID() {
  return SafeCall([&] {
    OnMainThread([&] {
      // Renames the chosen profile to the client's default name. It returns when either the new
      // name or the new root equals the current one, and also when there is no profile or no
      // FClient2.
      if (!FProfile || !FClient2) return;
      THDDProfile renamed(*FProfile);
      renamed.Name = DefaultProfileName(FClient.Get());
      renamed.Root = ProfileRootFromName(WideToUtf8(renamed.Name));
      if (renamed.Name == FProfile->Name || renamed.Root == FProfile->Root) return;
      const std::string oldFolder = FProfile->Directory();
      const std::string newFolder = renamed.Directory();
      TLoadedProfiles loaded(*FUtility);
      for (const auto& other : *FUtility) {
        // The item's own profile is skipped by its key, so only the other profiles can clash by
        // name (ignoring case) or by folder.
        if (SameText(other->Key, FProfile->Key)) continue;
        if (QString::fromStdU16String(other->Name)
                .compare(QString::fromStdU16String(renamed.Name), Qt::CaseInsensitive) == 0)
          throw Exception("Profile \"" + WideToUtf8(renamed.Name) + "\" already exists");
        if (other->Directory() == newFolder)
          throw Exception("Profile with folder \"" + renamed.Root + "\" already exists");
      }
      SetCurrentDirectoryA(FUtility->Folder().c_str());
      NotifySelect(nullptr);
      bool moved = false;
      // Retries the move until it succeeds or the user picks Abort. On abort FProfile is left
      // unchanged, and the item reselects it at the end.
      while (!moved) {
        moved = MoveFileA(oldFolder.c_str(), newFolder.c_str());
        if (!moved &&
            MessageDlgW(Wide(SysErrorMessage(GetLastError()) + " \"" + oldFolder + "\" -> \"" +
                             newFolder + "\""),
                        mtError, MsgDlgBtn(mbAbort) | MsgDlgBtn(mbRetry), mbRetry) != mrRetry)
          break;
      }
      if (moved) {
        try {
          renamed.Save();
        } catch (...) {
          // The list must keep finding the folder: the rename is taken back.
          MoveFileA(newFolder.c_str(), oldFolder.c_str());
          NotifySelect(this);
          throw;
        }
        *FProfile = renamed;
        SetCurrentDirectoryA(newFolder.c_str());
      }
      NotifySelect(this);
    });
  });
}
