// IDBClient: the sink through which both generations of the resource database server tell
// their clients what they are doing.
#pragma once

#include "platform/com/Dispatch.h"

// A client's sink: kind 0 a progress text, kind 1 an error line.
struct IDBClient : IDispatch {
  virtual HRESULT Notify(LONG AKind, VARIANT AData) = 0;
};
COM_INTERFACE(IDBClient, IDispatch, "{E360A440-8631-11D7-8A84-008048196D8C}")
DISPATCH_TABLE(IDBClient, DISP_METHOD(Notify, 7))
