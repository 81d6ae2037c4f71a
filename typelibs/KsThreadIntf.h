// IKsThread: the tools server's handle on one of its running worker threads, handed to a host's
// callback while that thread calls it. It is valid only during that call.
#pragma once

#include <functional>

#include "platform/com/Dispatch.h"

// A method of the host that Syncronize runs on the UI thread. The host passes its address at
// pointer width in a VT_I8 (ThreadMethodToVariant); the callee never copies or frees it.
using TKsThreadMethod = std::function<void()>;

struct IKsThread : IDispatch {
  virtual HRESULT get_Terminated(VARIANT_BOOL* Value) = 0;
  virtual HRESULT Terminate() = 0;
  // Runs the method that AMethod carries on the UI thread; returns when it has run.
  virtual HRESULT Syncronize(VARIANT AMethod) = 0;
};
COM_INTERFACE(IKsThread, IDispatch, "{79F22003-92D7-4699-99BF-6C2A6E0E09BC}")
DISPATCH_TABLE(IKsThread, DISP_GET(Terminated, 1) DISP_METHOD_NORESULT(Terminate, 2)
                              DISP_METHOD_NORESULT(Syncronize, 3))

// The argument of Syncronize for a method of the caller's; the method must outlive the call.
inline OleVariant ThreadMethodToVariant(const TKsThreadMethod& method) {
  return OleVariant(static_cast<LONGLONG>(reinterpret_cast<std::intptr_t>(&method)));
}
