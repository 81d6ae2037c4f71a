// The help adapter HelpBridge: interface IHelpBridgeObject, class HelpBridgeObject and its
// creator, and the server's type library.
//
// A program binds the object once to its application window and its help file, then asks for
// topics (page names inside the help file, such as "Settings.htm") or for keywords.
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"
#include "platform/com/TypeLib.h"

inline constexpr GUID LIBID_HelpBridge = MakeGuid("{CE223BA0-E3A4-11D6-A319-EB99C950531D}");
inline constexpr CLSID CLASS_HelpBridgeObject = MakeGuid("{CE223BA3-E3A4-11D6-A319-EB99C950531D}");
inline constexpr const char* kHelpBridgeProgId = "HelpBridge.HelpBridgeObject";

struct IHelpBridgeObject : IDispatch {
  // AppWindow: the caller's application window (0: none), at pointer width; HelpFile: the
  // full path of the help file. Comes before the other calls.
  virtual HRESULT Init(LONG_PTR AppWindow, BSTR HelpFile) = 0;
  virtual HRESULT ShowTopic(BSTR Topic) = 0;
  virtual HRESULT ShowKeyword(BSTR Keyword) = 0;
};
COM_INTERFACE(IHelpBridgeObject, IDispatch, "{CE223BA1-E3A4-11D6-A319-EB99C950531D}")
DISPATCH_TABLE(IHelpBridgeObject,
               DISP_METHOD(Init, 1) DISP_METHOD(ShowTopic, 2) DISP_METHOD(ShowKeyword, 3))

struct CoHelpBridgeObject {
  static ComPtr<IHelpBridgeObject> Create() {
    return CreateComObjectAs<IHelpBridgeObject>(CLASS_HelpBridgeObject, "libHelpBridge.so");
  }
};

inline const TypeLibInfo kHelpBridgeTypeLib{LIBID_HelpBridge,
                                            "HelpBridge Library",
                                            1,
                                            0,
                                            {{"IHelpBridgeObject", IID_IHelpBridgeObject}},
                                            {}};
