#include "bench/window/uPerfChartClient.h"

#include "platform/com/ErrorInfo.h"

namespace {

// The object as IDispatch in the caller's slot, or nothing.
HRESULT HandDispatch(IDispatch* object, IDispatch** Value) {
  return SafeGet(Value, [object] {
    if (object) object->AddRef();
    return object;
  });
}

}  // namespace

HRESULT TPerfChartClientImpl::Close() {
  return SafeCall([&] { FMainWindow.PostCloseChart(); });
}

HRESULT TPerfChartClientImpl::get_Profile(IDispatch** Value) {
  const ComPtr<IKsProfileItem> profile = FMainWindow.Profile();
  return HandDispatch(profile.Get(), Value);
}

HRESULT TPerfChartClientImpl::get_Prefstore(IDispatch** Value) {
  return HandDispatch(FMainWindow.Settings(), Value);
}

HRESULT TPerfChartClientImpl::ChartsStateUpdated() {
  return SafeCall([&] { FMainWindow.RefreshCommands(); });
}

HRESULT TPerfChartClientImpl::get_SetCanBeClosed(VARIANT_BOOL* Value) {
  return SafeGet(Value, [] { return VARIANT_TRUE; });
}
