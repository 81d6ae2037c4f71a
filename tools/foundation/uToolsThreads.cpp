/*
 * IKsThread calls go to the thread while the object is attached. Once Detach has cleared the
 * pointer, Thread() throws, so each call fails instead.
 */
#include "tools/foundation/uToolsThreads.h"

TToolsLifeThread& TKsThreadImplementation::Thread() const {
  if (!FThread) throw Exception("The thread object is no longer valid: its call has returned");
  return *FThread;
}

HRESULT TKsThreadImplementation::get_Terminated(VARIANT_BOOL* Value) {
  return SafeCall([&] { *Value = ToVariantBool(Thread().Terminated()); });
}

HRESULT TKsThreadImplementation::Terminate() {
  return SafeCall([&] { Thread().Terminate(); });
}

HRESULT TKsThreadImplementation::Syncronize(VARIANT AMethod) {
  return SafeCall([&] {
    OleVariant address;
    // Whatever numeric type the variant arrives as, it is converted to a 64-bit integer. That
    // integer is then read as the address of a TKsThreadMethod.
    OleCheck(VariantChangeType(&address, &AMethod, 0, VT_I8));
    const auto* method =
        reinterpret_cast<const TKsThreadMethod*>(static_cast<std::intptr_t>(address.llVal));
    // A null address and an empty function both fail before anything reaches the UI thread.
    if (!method || !*method) throw Exception("No method to synchronize");
    Thread().Synchronize(*method);
  });
}
