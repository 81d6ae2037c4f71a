// ILanguageInit and its class LanguageInit: how a host that loaded the language library hands
// the library's module handle to the tools server.
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"

inline constexpr CLSID CLASS_LanguageInit = MakeGuid("{10B98184-1B8F-42B1-8B9F-D62BE40F880D}");
inline constexpr const char* kLanguageInitProgId = "KsHDDTools.LanguageInit";

struct ILanguageInit : IDispatch {
  // AHandle: the module handle of the language library, at pointer width.
  virtual HRESULT SetLanguageDLL(LONG_PTR AHandle) = 0;
};
COM_INTERFACE(ILanguageInit, IDispatch, "{F4B6960C-0CFB-429F-A82F-5B8870BD661A}")
DISPATCH_TABLE(ILanguageInit, DISP_METHOD(SetLanguageDLL, 1))

struct CoLanguageInit {
  static ComPtr<ILanguageInit> Create() {
    return CreateComObjectAs<ILanguageInit>(CLASS_LanguageInit, "libKsHDDTools.so");
  }
};
