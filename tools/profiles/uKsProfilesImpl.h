// TKsProfiles: the creatable profiles object through which a host works with drive profiles:
// it holds the utilities of the host's tree-store document, hands out profile items and opens
// the profile management window.
#pragma once

#include <memory>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"
#include "tools/profiles/uProfiles.h"
#include "typelibs/KsProfilesIntf.h"

class TKsProfiles : public ComObject<TKsProfiles, IKsProfiles> {
 public:
  HRESULT Load(IDispatch* AStorage, IKsUtilityManager* AUtlMngr) override;
  HRESULT Save() override;
  HRESULT GetProfileInterface(IHDDFamily* AFamily, IKsProfileClient* AClient,
                              IKsProfileItem** Value) override;
  HRESULT ShowProfiles(IHDDFamily* AFamily) override;
  HRESULT SetData(VARIANT AData) override;
  HRESULT GetData(VARIANT* Value) override;
  HRESULT get_HasData(VARIANT_BOOL* Value) override;
  HRESULT get_MaxProfilesPerUtl(LONG* Value) override;
  HRESULT put_MaxProfilesPerUtl(LONG Value) override;

 private:
  // The profiles of the last Load; raises without one.
  TProfiles& Loaded() const;

  // Shared with the profile items handed out, which may outlive this object.
  std::shared_ptr<TProfiles> FProfiles;
  ComPtr<IKsProfileClient> FClient;  // the client of the last GetProfileInterface
};

// The creatable classes of the drive profiles, for the tools server's class table.
std::vector<ComClassInfo> ProfilesClasses();
