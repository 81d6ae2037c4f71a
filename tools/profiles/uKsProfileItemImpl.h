// TKsProfileItemImpl: the drive profile of a host's current drive, among the profiles of one
// utility. It has no profile until a member needs one; then the user chooses or creates it in
// the choose/create window. A worker thread hands that choice to the main thread through the
// process's hidden synchronising window (TProfileSyncroWnd) and waits for it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/ssWindow.h"
#include "platform/com/ComObject.h"
#include "tools/profiles/uProfiles.h"
#include "typelibs/KsProfileIntf.h"

class TKsProfileItemImpl : public ComObject<TKsProfileItemImpl, IKsProfileItem> {
 public:
  // The item keeps the profiles (and with them its utility) alive as long as it lives.
  TKsProfileItemImpl(std::shared_ptr<TProfiles> profiles, TUTLProfile& utility,
                     IKsProfileClient* client);
  ~TKsProfileItemImpl() override;

  HRESULT get_Name(BSTR* Value) override;
  HRESULT put_Name(BSTR Value) override;
  HRESULT get_Directory(BSTR* Value) override;
  HRESULT put_Directory(BSTR Value) override;
  HRESULT get_DirDefects(BSTR* Value) override;
  HRESULT get_DirData(BSTR* Value) override;
  HRESULT get_DirReports(BSTR* Value) override;
  HRESULT get_CustomDataSect(BSTR* Value) override;
  HRESULT get_DirUtility(BSTR* Value) override;
  HRESULT DefFileToStr(BSTR AName, BSTR* Value) override;
  HRESULT DataFileToStr(BSTR AName, BSTR* Value) override;
  HRESULT RepFileToStr(BSTR AName, BSTR* Value) override;
  HRESULT get_UtlCustomDataSect(BSTR* Value) override;
  HRESULT get_FamilyDir(BSTR* Value) override;
  HRESULT FindProfilesInteractive(IDispatch** Value) override;
  HRESULT ReplaceProfile() override;
  HRESULT ApplyHDDID() override;

  // The choice on the main thread, for the synchronising window: a failure is kept for the
  // waiting worker instead of passing on.
  void ChooseForWorker() noexcept;

 private:
  // Makes sure a profile is chosen; raises "HDD profile is not accessible" when the user
  // cancelled the choice.
  void EnsureProfile();
  // The profile folder, or the subfolder of it, once a profile is chosen.
  std::u16string ChosenFolder(const char* subfolder);
  // The choose/create window on the main thread.
  void ChooseProfile();
  // Runs work on the main thread and waits for it (in place on the main thread).
  void OnMainThread(const std::function<void()>& work);
  // The member's result when the name lies in the kind's folder: "<HDD Profile>/word/rest".
  std::u16string ProfileRelative(std::u16string_view name, const char* word) const;
  // Tells a client that wants to know which profile the item has now.
  void NotifySelect(IKsProfileItem* item);

  std::shared_ptr<TProfiles> FProfiles;
  TUTLProfile* FUtility;
  std::unique_ptr<THDDProfile> FProfile;
  ComPtr<IKsProfileClient> FClient;
  ComPtr<IKsProfileClient2> FClient2;  // when the client offers it
  std::mutex FChoiceLock;              // one worker's choice at a time
  bool FError = false;
  std::string FErrorMessage;
};

// The hidden window through which worker threads hand a profile choice to the main thread.
class TProfileSyncroWnd : public TWindow {
 public:
  // LParam: the TKsProfileItemImpl whose profile is to be chosen.
  static constexpr UINT kChooseProfile = WM_USER + 100;

  std::string GetWndClassName() const override { return "PrfSyncroWnd_111"; }
  LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The process's one window, made on the main thread at the first call; it goes with the
  // application or when the tools server is unloaded.
  static TProfileSyncroWnd& Instance();
};
