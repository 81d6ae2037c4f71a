// Interfaces and classes of the test server library ComTestServer.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/TypeLib.h"

inline constexpr CLSID CLSID_TestWidget = MakeGuid("{3E0B6F10-7A55-4C2B-9F3A-6B1C0D2E4F01}");
inline constexpr CLSID CLSID_TestGadget = MakeGuid("{3E0B6F10-7A55-4C2B-9F3A-6B1C0D2E4F02}");
inline constexpr GUID LIBID_TestServer = MakeGuid("{3E0B6F10-7A55-4C2B-9F3A-6B1C0D2E4F00}");

struct ITestWidget : IDispatch {
  virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
  // Fails with the message, as a server method whose work raised.
  virtual HRESULT Raise(BSTR message) = 0;
  // Creates an object by ProgID from inside the server.
  virtual HRESULT CreatePeer(BSTR progId, IDispatch** peer) = 0;
};
COM_INTERFACE(ITestWidget, IDispatch, "{3E0B6F10-7A55-4C2B-9F3A-6B1C0D2E4F11}")
DISPATCH_TABLE(ITestWidget, DISP_METHOD(Add, 1) DISP_METHOD(Raise, 2) DISP_METHOD(CreatePeer, 3))

struct ITestGadget : IDispatch {
  virtual HRESULT get_Kind(BSTR* kind) = 0;
};
COM_INTERFACE(ITestGadget, IDispatch, "{3E0B6F10-7A55-4C2B-9F3A-6B1C0D2E4F12}")
DISPATCH_TABLE(ITestGadget, DISP_GET(Kind, 1))

inline const TypeLibInfo kTestServerTypeLib{
    LIBID_TestServer,
    "Test server library",
    1,
    2,
    {{"ITestWidget", IID_ITestWidget}, {"ITestGadget", IID_ITestGadget}},
    {{"twSmall", 1}, {"twLarge", 100}}};
