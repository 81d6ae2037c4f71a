/*
 * Implements the creatable profiles object. Load must come first: it builds the profiles from the
 * host's tree-store document and drive family registry and reads the utilities. Every member that
 * calls Loaded raises "Missing call \"Load\"" before that. Profile items share FProfiles through a
 * shared pointer. ShowProfiles uses the client remembered by the last GetProfileInterface. The
 * data members keep nothing: SetData ignores its argument, GetData gives an empty variant, and
 * HasData is false.
 */
#include "tools/profiles/uKsProfilesImpl.h"

#include "platform/com/ErrorInfo.h"
#include "tools/profiles/uKsProfileItemImpl.h"
#include "tools/profiles/ufProfileShow.h"

namespace {

// The family a host names; a host must name one.
IHDDFamily& FamilyArgument(IHDDFamily* family) {
  if (!family) throw EOleSysError("No drive family given", E_INVALIDARG);
  return *family;
}

}  // namespace

TProfiles& TKsProfiles::Loaded() const {
  if (!FProfiles) throw Exception("Missing call \"Load\"");
  return *FProfiles;
}

HRESULT TKsProfiles::Load(IDispatch* AStorage, IKsUtilityManager* AUtlMngr) {
  return SafeCall([&] {
    const ComPtr<IArborData> storage = ComPtr<IDispatch>(AStorage).As<IArborData>();
    if (!storage) throw EOleSysError("The profile storage is no tree-store document", E_INVALIDARG);
    if (!AUtlMngr) throw EOleSysError("No drive family registry given", E_INVALIDARG);
    auto profiles = std::make_shared<TProfiles>(storage, ComPtr<IKsUtilityManager>(AUtlMngr));
    profiles->ReadUtilities();
    // FProfiles is replaced only after ReadUtilities succeeds, so a failed Load keeps the profiles
    // of the previous one.
    FProfiles = std::move(profiles);
  });
}

HRESULT TKsProfiles::Save() {
  return SafeCall([&] { Loaded().Save(); });
}

HRESULT TKsProfiles::GetProfileInterface(IHDDFamily* AFamily, IKsProfileClient* AClient,
                                         IKsProfileItem** Value) {
  return SafeCall([&] {
    IKsProfileItem*& slot = OutSlot(Value);
    TProfiles& profiles = Loaded();
    IHDDFamily& family = FamilyArgument(AFamily);
    FClient = AClient;
    // The utilities are read again at each request, and only then is the family's utility looked
    // up.
    profiles.ReadUtilities();
    TUTLProfile& utility = profiles.UtilityFor(&family);
    // The item gets a share of FProfiles, so the profiles stay alive after this object is
    // released.
    slot = MakeComObject<TKsProfileItemImpl>(FProfiles, utility, AClient).Detach();
  });
}

HRESULT TKsProfiles::ShowProfiles(IHDDFamily* AFamily) {
  return SafeCall([&] {
    TUTLProfile& utility = Loaded().UtilityFor(&FamilyArgument(AFamily));
    TLoadedProfiles loaded(utility);
    ExecuteProfileShow(FClient.Get(), utility);
  });
}

HRESULT TKsProfiles::SetData(VARIANT) { return S_OK; }

HRESULT TKsProfiles::GetData(VARIANT* Value) {
  return SafeCall([&] {
    VARIANT& slot = OutSlot(Value);
    VariantInit(&slot);
  });
}

HRESULT TKsProfiles::get_HasData(VARIANT_BOOL* Value) {
  return SafeGet(Value, [] { return VARIANT_FALSE; });
}

HRESULT TKsProfiles::get_MaxProfilesPerUtl(LONG* Value) {
  return SafeGet(Value, [&] { return static_cast<LONG>(Loaded().MaxPerUtility); });
}

HRESULT TKsProfiles::put_MaxProfilesPerUtl(LONG Value) {
  // Every negative value is stored as -1; for example, -5 becomes -1, while 0 and positive values
  // are kept as given.
  return SafeCall([&] { Loaded().MaxPerUtility = Value < 0 ? -1 : Value; });
}

std::vector<ComClassInfo> ProfilesClasses() {
  return {{CLASS_KsProfiles, kKsProfilesProgId, "Drive profiles",
           [] { return ComPtr<IUnknown>(MakeComObject<TKsProfiles>()->Identity()); }}};
}
