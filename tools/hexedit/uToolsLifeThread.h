// TToolsLifeThread: the tools server's modal worker thread: the main thread runs it like a
// blocking call (TLifeThread::Run) while the windows stay alive. TKsThreadImplementation hands
// such a thread to a host during the call it makes from it: the host may poll and set its
// terminate flag and run code on the main thread through it.
#pragma once

#include <functional>

#include "common/ssThreads.h"
#include "platform/com/ComObject.h"
#include "typelibs/KsSectorViewIntf.h"

class TToolsLifeThread : public TLifeThread {};

// A thread whose work is a function, for the windows that need no class of their own.
class TToolsWorkThread : public TToolsLifeThread {
 public:
  explicit TToolsWorkThread(std::function<void(TToolsLifeThread& thread)> work) : FWork(std::move(work)) {}

 protected:
  void DoWork() override { FWork(*this); }

 private:
  std::function<void(TToolsLifeThread& thread)> FWork;
};

class TKsThreadImplementation : public ComObject<TKsThreadImplementation, IKsThread> {
 public:
  // The thread is not owned; Detach ends the object's use of it.
  explicit TKsThreadImplementation(TToolsLifeThread* thread) : FThread(thread) {}

  HRESULT get_Terminated(VARIANT_BOOL* Value) override;
  HRESULT Terminate() override;
  HRESULT Syncronize(VARIANT AMethod) override;

  // After this every member fails: the call the object was handed to has returned.
  void Detach() noexcept { FThread = nullptr; }

 private:
  TToolsLifeThread& Thread() const;

  TToolsLifeThread* FThread;
};
