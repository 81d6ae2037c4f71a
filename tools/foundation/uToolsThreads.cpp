#include "tools/foundation/uToolsThreads.h"

HRESULT TKsThreadImplementation::get_Terminated(VARIANT_BOOL* Value) {
  return SafeCall([&] { *Value = ToVariantBool(FThread.Terminated()); });
}

HRESULT TKsThreadImplementation::Terminate() {
  return SafeCall([&] { FThread.Terminate(); });
}

HRESULT TKsThreadImplementation::Syncronize(VARIANT AMethod) {
  return SafeCall([&] {
    OleVariant address;
    OleCheck(VariantChangeType(&address, &AMethod, 0, VT_I8));
    const auto* method = reinterpret_cast<const TKsThreadMethod*>(static_cast<std::intptr_t>(address.llVal));
    if (!method || !*method) throw Exception("No method to synchronize");
    FThread.Synchronize(*method);
  });
}
