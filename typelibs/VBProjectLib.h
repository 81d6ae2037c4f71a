// The VBProject type library: IVBProgDispatcher, the object through which the units of a
// script program reach each other by name ("VBProgram" in every unit).
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TypeLib.h"

inline constexpr GUID LIBID_VBProject = MakeGuid("{F586FF20-C44C-11D3-8A35-0060973832FF}");

struct IVBProgDispatcher : IDispatch {
  virtual HRESULT LibUnit(BSTR AName, VARIANT* Value) = 0;
  virtual HRESULT get_MainUnit(VARIANT* Value) = 0;
};
COM_INTERFACE(IVBProgDispatcher, IDispatch, "{F586FF21-C44C-11D3-8A35-0060973832FF}")
DISPATCH_TABLE(IVBProgDispatcher, DISP_METHOD(LibUnit, 1) DISP_GET(MainUnit, 2))

inline const TypeLibInfo kVBProjectTypeLib{
    LIBID_VBProject, "VBProject Library", 1, 0, {{"IVBProgDispatcher", IID_IVBProgDispatcher}}, {}};
