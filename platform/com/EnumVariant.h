// IEnumVARIANT, the enumeration behind a script's For Each, and an enumerator over a list
// of values.
#pragma once

#include <memory>
#include <vector>

#include "platform/com/ComObject.h"

struct IEnumVARIANT : IUnknown {
  // Copies up to `count` next values into items (each initialised by the callee); S_FALSE
  // when fewer were left.
  virtual HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumVARIANT** clone) = 0;
};
COM_INTERFACE(IEnumVARIANT, IUnknown, "{00020404-0000-0000-C000-000000000046}")

// An enumerator over a fixed list of values; clones share the list.
ComPtr<IEnumVARIANT> MakeEnumVariant(std::vector<OleVariant> items);
