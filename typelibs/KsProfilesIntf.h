// The profiles object of the tools server, IKsProfiles (class KsProfiles): a host hands in the
// tree-store document with the profile list and the family registry, asks for the profile item
// of a family, and opens the profile management window.
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"
#include "typelibs/KsProfileIntf.h"
#include "typelibs/KsUtilityIntf.h"

inline constexpr CLSID CLASS_KsProfiles = MakeGuid("{AD02B42B-9AC5-11D8-8A84-008048196D8C}");
inline constexpr const char* kKsProfilesProgId = "KsHDDTools.KsProfiles";

struct IKsProfiles : IDispatch {
  // AStorage: the IArborData document that holds the profile list.
  virtual HRESULT Load(IDispatch* AStorage, IKsUtilityManager* AUtlMngr) = 0;
  virtual HRESULT Save() = 0;
  // The profile item of the family's utility; it asks for its profile when first needed.
  virtual HRESULT GetProfileInterface(IHDDFamily* AFamily, IKsProfileClient* AClient,
                                      IKsProfileItem** Value) = 0;
  // Opens the profile management window of the family's utility.
  virtual HRESULT ShowProfiles(IHDDFamily* AFamily) = 0;
  virtual HRESULT SetData(VARIANT AData) = 0;
  virtual HRESULT GetData(VARIANT* Value) = 0;
  virtual HRESULT get_HasData(VARIANT_BOOL* Value) = 0;
  // The most profiles a utility keeps (the most recently used); -1: no limit.
  virtual HRESULT get_MaxProfilesPerUtl(LONG* Value) = 0;
  virtual HRESULT put_MaxProfilesPerUtl(LONG Value) = 0;
};
COM_INTERFACE(IKsProfiles, IDispatch, "{AD02B429-9AC5-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IKsProfiles,
               DISP_METHOD_NORESULT(Load, 1) DISP_METHOD(Save, 2)
                   DISP_METHOD(GetProfileInterface, 3) DISP_METHOD(ShowProfiles, 4)
                       DISP_METHOD(SetData, 5) DISP_METHOD(GetData, 6) DISP_GET(HasData, 7)
                           DISP_GET(MaxProfilesPerUtl, 8) DISP_PUT(MaxProfilesPerUtl, 8))

struct CoKsProfiles {
  static ComPtr<IKsProfiles> Create() {
    return CreateComObjectAs<IKsProfiles>(CLASS_KsProfiles, "libKsHDDTools.so");
  }
};
