#include "tools/hexedit/uToolsLifeThread.h"

#include "platform/com/ErrorInfo.h"
#include "platform/win32/Exceptions.h"

TToolsLifeThread& TKsThreadImplementation::Thread() const {
  if (!FThread) throw Exception("The thread object is no longer valid: its call has returned");
  return *FThread;
}

HRESULT TKsThreadImplementation::get_Terminated(VARIANT_BOOL* Value) {
  return SafeCall([&] { *Value = Thread().Terminated() ? VARIANT_TRUE : VARIANT_FALSE; });
}

HRESULT TKsThreadImplementation::Terminate() {
  return SafeCall([&] { Thread().Terminate(); });
}

HRESULT TKsThreadImplementation::Syncronize(VARIANT AMethod) {
  return SafeCall([&] {
    Thread();  // still valid
    const VARIANT& method = (AMethod.vt == (VT_BYREF | VT_VARIANT) && AMethod.pvarVal) ? *AMethod.pvarVal : AMethod;
    if (method.vt != VT_I8 || method.llVal == 0) throw Exception("Syncronize: the argument carries no method");
    const auto* call = reinterpret_cast<const TKsThreadMethod*>(static_cast<std::intptr_t>(method.llVal));
    if (!call->Code) throw Exception("Syncronize: the method has no code");
    TThread::Synchronize([call] { call->Code(call->Object); });
  });
}
