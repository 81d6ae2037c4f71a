// The tools server's modal worker threads: TToolsLifeThread, a TLifeThread that lets outside
// code run methods on the UI thread, and TKsThreadImplementation, the IKsThread object through
// which a host's callback sees the running thread.
#pragma once

#include "common/ssThreads.h"
#include "platform/com/ComObject.h"
#include "platform/win32/ScopeExit.h"
#include "typelibs/KsThreadIntf.h"

class TToolsLifeThread : public TLifeThread {
 public:
  // Runs the method on the UI thread and waits for it; its failure is raised here.
  void Synchronize(const TKsThreadMethod& method) { TThread::Synchronize(method); }
};

// Refers to the thread without owning it; used only during the call it is handed to.
class TKsThreadImplementation : public ComObject<TKsThreadImplementation, IKsThread> {
 public:
  explicit TKsThreadImplementation(TToolsLifeThread& thread) : FThread(&thread) {}

  HRESULT get_Terminated(VARIANT_BOOL* Value) override;
  HRESULT Terminate() override;
  // AMethod: the address of a TKsThreadMethod of the caller (ThreadMethodToVariant).
  HRESULT Syncronize(VARIANT AMethod) override;

  // The call the object was handed to has returned: a host that kept it gets failures from now
  // on instead of reaching a thread that may be gone.
  void Detach() noexcept { FThread = nullptr; }

 private:
  TToolsLifeThread& Thread() const;

  TToolsLifeThread* FThread;
};

// Calls call(IKsThread*) with an object on the thread; a host that keeps the object gets
// failures once the call has returned.
template <class Call>
void CallWithThreadObject(TToolsLifeThread& thread, Call call) {
  const ComPtr<TKsThreadImplementation> object = MakeComObject<TKsThreadImplementation>(thread);
  const TScopeExit detach([&object] { object->Detach(); });
  call(object.Get());
}
