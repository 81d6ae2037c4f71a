// Runs a clean-up step when the scope ends, however it is left.
#pragma once

#include <utility>

// For a one-off undo: restore a flag, unlock, close, give back. The step runs from the
// destructor, so it must not throw (a throw there ends the program). A clean-up that several
// places need deserves a class of its own with a name that says what it undoes.
//   const TScopeExit leave([&] { --depth; });
template <class Step>
class TScopeExit {
 public:
  [[nodiscard]] explicit TScopeExit(Step step) : FStep(std::move(step)) {}
  ~TScopeExit() { FStep(); }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

 private:
  Step FStep;
};
