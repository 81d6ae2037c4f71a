// The COM and automation layer in one include: HRESULT, GUID, IUnknown and ComPtr, BSTR,
// VARIANT and OleVariant, SAFEARRAY, IDispatch with dispatch tables, error info and the
// safecall helpers, and the ComObject base.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
#include "platform/com/Dispatch.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Guid.h"
#include "platform/com/Hresult.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"
