/*
 * Keeps this module's atomic count of live objects and locks, and tests whether two interface
 * pointers reach the same object.
 */
#include "platform/com/ComObject.h"

namespace {
std::atomic<LONG> gModuleLocks{0};
}

void ComModuleLock() noexcept { ++gModuleLocks; }
void ComModuleUnlock() noexcept { --gModuleLocks; }
LONG ComModuleLockCount() noexcept { return gModuleLocks; }

bool IsSameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return a == b;
  ComPtr<IUnknown> ua, ub;
  a->QueryInterface(IID_IUnknown, ua.AsOut());
  b->QueryInterface(IID_IUnknown, ub.AsOut());
  // Requires a non-null identity, so two failed queries never match.
  return ua && ua == ub;
}
