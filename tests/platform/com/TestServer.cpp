// The test server library: a widget and a gadget class, registered like any server.
#include "platform/com/ClassFactory.h"
#include "platform/com/ComApi.h"
#include "tests/platform/com/TestServerTypes.h"

namespace {

class TTestWidget : public ComObject<TTestWidget, ITestWidget> {
 public:
  HRESULT Add(LONG a, LONG b, LONG* sum) override {
    *sum = a + b;
    return S_OK;
  }
  // SafeCall catches the thrown Exception and returns a failing HRESULT; the tests show its
  // message reaching the client.
  HRESULT Raise(BSTR message) override {
    return SafeCall([&] { throw Exception(Utf16ToUtf8(BstrView(message))); });
  }
  HRESULT CreatePeer(BSTR progId, IDispatch** peer) override {
    // Detach hands the created object's reference to the caller through peer; if creation throws,
    // SafeCall returns its HRESULT instead.
    return SafeCall([&] { *peer = CreateOleObject(Utf16ToUtf8(BstrView(progId))).Detach(); });
  }
};

class TTestGadget : public ComObject<TTestGadget, ITestGadget> {
 public:
  HRESULT get_Kind(BSTR* kind) override {
    *kind = AllocBstr(u"gadget");
    return S_OK;
  }
};

// Each class is tied to the CLSID and ProgID the tests create it by.
const ComClassRegistration<TTestWidget> gWidget{CLSID_TestWidget, "ComTest.Widget", "Test widget"};
const ComClassRegistration<TTestGadget> gGadget{CLSID_TestGadget, "ComTest.Gadget", "Test gadget"};
// Registers kTestServerTypeLib, so version 1.2 and its constants can be found after registration.
const ComTypeLibRegistration gLibrary{kTestServerTypeLib};

}  // namespace

// Supplies the library's exported server entry points, such as DllRegisterServer, which the tests
// call by name.
COM_SERVER_EXPORTS()
