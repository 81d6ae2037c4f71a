// A TLifeThread whose work is a function, for the thread tests.
#pragma once

#include <atomic>
#include <functional>

#include "common/ssThreads.h"

class FunctionLifeThread : public TLifeThread {
 public:
  explicit FunctionLifeThread(std::function<void()> work) : FWork(std::move(work)) {}
  ~FunctionLifeThread() override { WaitFor(); }
  bool Started() const { return FStarted; }

 protected:
  void DoWork() override {
    FStarted = true;
    FWork();
  }

 private:
  std::function<void()> FWork;
  std::atomic<bool> FStarted{false};
};
