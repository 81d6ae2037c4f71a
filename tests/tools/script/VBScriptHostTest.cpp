// TVBScript over the registered VBScript engine: opening, parsing, host objects, type
// libraries, errors, and the edge cases of its states.
#include <gtest/gtest.h>

#include "harness/ComTestSupport.h"
#include "platform/com/Com.h"
#include "platform/com/ComApi.h"
#include "platform/com/TypeLib.h"
#include "tools/script/ssVBTypes.h"

// A host object's interface whose Value property is its default (DISPID_VALUE), so a script can
// read `Counter` itself as its value, as in `Counter + 5`.
struct ICounter : IDispatch {
  virtual HRESULT get_Value(LONG* value) = 0;
  virtual HRESULT put_Value(LONG value) = 0;
};
// The dispatch table maps both the getter and the setter of Value to DISPID_VALUE, the ID a
// script's default-property access uses.
COM_INTERFACE(ICounter, IDispatch, "{7B4A0E2C-5D31-4F86-9A0B-1C2D3E4F5A61}")
DISPATCH_TABLE(ICounter, DISP_GET(Value, DISPID_VALUE) DISP_PUT(Value, DISPID_VALUE))

namespace {

// The object handed to scripts under the name "Counter"; tests read FValue directly to see what
// the script wrote.
class TCounter : public ComObject<TCounter, ICounter> {
 public:
  HRESULT get_Value(LONG* value) override {
    *value = FValue;
    return S_OK;
  }
  HRESULT put_Value(LONG value) override {
    FValue = value;
    return S_OK;
  }
  LONG FValue = 0;
};

// The library ID that TypeLibraryConstantsAndVersions registers in the temporary hive.
const GUID kLibId = MakeGuid("{0E6A5C21-8B34-4D57-9F10-2A3B4C5D6E7F}");

class VBScriptHostTest : public ::testing::Test {
 protected:
  // Registers the engine's server in FHive, which is built before SetUp runs. The name handler
  // answers only "Counter"; any other name leaves `obj` and `result` as the caller gave them.
  void SetUp() override {
    ASSERT_EQ(CallRegistration(BinFolder() + "/libVBScriptEngine.so", "DllRegisterServer"), S_OK);
    FScript.OnAddScriptNameEvent = [this](const std::string& name, OleVariant& obj,
                                          HRESULT& result) {
      if (name == "Counter") {
        obj = OleVariant(static_cast<IDispatch*>(FCounter.Get()));
        result = S_OK;
      }
    };
  }
  // Must be called while the script is closed, because SetScript throws on an open object; by
  // default the script may use the one host object "Counter".
  void Load(std::initializer_list<std::string> lines, TVBStrings objects = {"Counter"}) {
    FScript.SetScript(TVBStrings(lines));
    FScript.SetExternalObjects(objects);
  }
  // Collects what OnScriptError receives.
  void RecordErrors() {
    // Replaces any earlier handler; with a handler set, errors are reported here instead of being
    // thrown.
    FScript.OnScriptError = [this](DWORD, DWORD line, LONG position, const std::u16string& text,
                                   const EXCEPINFO& info) {
      FErrors.push_back({line, position, text, std::u16string(BstrView(info.bstrDescription))});
    };
  }
  struct Error {
    DWORD line;
    LONG position;
    std::u16string text, description;
  };

  // Declared first, so it is destroyed last, after FScript and FCounter have released the engine.
  TemporaryHive FHive;
  ComPtr<TCounter> FCounter = MakeComObject<TCounter>();
  TVBScript FScript;
  std::vector<Error> FErrors;
};

// ParseScript runs the global line once, setting Counter to 0 + 5 = 5. Main then doubles its
// by-reference argument (21 becomes 42) and returns Counter, so the result is 5.
TEST_F(VBScriptHostTest, RunsGlobalCodeAndHandsOutTheScriptsRoutines) {
  Load({"Counter.Value = Counter + 5", "Function Main(ByRef AData)", "  AData = AData * 2",
        "  Main = Counter", "End Function"});
  FScript.Open();
  ASSERT_TRUE(FScript.Active());
  ASSERT_TRUE(FScript.ParseScript());
  EXPECT_EQ(FCounter->FValue, 5);
  // Main with a by-reference argument, as a host runs it.
  OleVariant data(21);
  VARIANT arg;
  VariantInit(&arg);
  // Passing a VT_BYREF VARIANT that points at `data` lets the script's assignment to AData write
  // back into `data`.
  arg.vt = VT_BYREF | VT_VARIANT;
  arg.pvarVal = &data;
  // One positional argument and no named ones.
  DISPPARAMS params{&arg, nullptr, 1, 0};
  IDispatch* dispatch = FScript.ScriptDispatch().Dispatch();
  LPOLESTR name = const_cast<LPOLESTR>(u"Main");
  DISPID id = 0;
  ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  OleVariant result;
  ASSERT_EQ(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(result.ToInt(), 5);
  EXPECT_EQ(data.ToInt(), 42);
  FScript.Close();
  EXPECT_FALSE(FScript.Active());
  EXPECT_FALSE(FScript.Launched());
}

// SetActive(true) opens the object, but ScriptDispatch throws until a parse has run. EnsureOpen
// and a second SetActive(true) do not reopen it, so the dispatch stays the same pointer. Closing
// makes both parsing and dispatch fail with the messages checked here.
TEST_F(VBScriptHostTest, StatesAreKeptAsGiven) {
  Load({});
  FScript.SetActive(true);
  EXPECT_THROW(FScript.ScriptDispatch(), Exception);  // not launched yet
  EXPECT_TRUE(FScript.ParseScript());                 // an empty script is accepted
  IDispatch* dispatch = FScript.ScriptDispatch().Dispatch();
  FScript.EnsureOpen();  // no second Open
  FScript.SetActive(true);
  EXPECT_EQ(FScript.ScriptDispatch().Dispatch(), dispatch);
  try {
    FScript.SetScript(TVBStrings{"x = 1"});
    FAIL() << "changed while active";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Can not perform this operation at the opened Visual Basic object");
  }
  FScript.SetActive(false);
  try {
    FScript.ParseScript();
    FAIL() << "parsed while closed";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Can not perform this operation at the closed Visual Basic object");
  }
  try {
    FScript.ScriptDispatch();
    FAIL() << "dispatch before a parse";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Visual Basic unit has not been launched");
  }
}

TEST_F(VBScriptHostTest, AFailedParseCountsAsLaunched) {
  Load({"Counter.Value = Counter + 1", "x = (1 +"});
  RecordErrors();
  FScript.Open();
  EXPECT_FALSE(FScript.ParseScript());
  EXPECT_TRUE(FScript.EnsureParsed());
  ASSERT_EQ(FErrors.size(), 1u);  // parsed once
  EXPECT_EQ(FErrors[0].line, 1u);
  EXPECT_EQ(FErrors[0].text, u"x = (1 +");
  EXPECT_EQ(FErrors[0].description, u"Expected expression");
  EXPECT_EQ(FCounter->FValue, 0);
}

// With no OnScriptError handler, ParseScript throws a message of the error kind, its description
// and the failing line, joined by newlines; the object still counts as launched.
TEST_F(VBScriptHostTest, AnErrorWithoutHandlerBecomesTheHostsFailure) {
  Load({"x = 1 / 0", "y = 2"});
  FScript.Open();
  try {
    FScript.ParseScript();
    FAIL() << "no failure";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "VBScript runtime error\nDivision by zero\nx = 1 / 0");
  }
  EXPECT_TRUE(FScript.Launched());
}

// Naming an external object with no name handler set makes ParseScript throw, even though an error
// handler is recorded.
TEST_F(VBScriptHostTest, HostObjectsNeedTheHandler) {
  Load({"Counter.Value = 1"});
  FScript.OnAddScriptNameEvent = nullptr;
  RecordErrors();
  FScript.Open();
  try {
    FScript.ParseScript();
    FAIL() << "no failure";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "It needs internal object handler");
  }
}

// An IID item is given as "name=value"; when the value is no GUID, the name stays unknown to the
// script, and using it fails with a description that starts with "Object required" (rfind at 0
// tests the prefix).
TEST_F(VBScriptHostTest, AClassIdItemThatIsNoGuidIsUnknownToTheScript) {
  Load({"Broken.Go"}, {});
  FScript.SetIIDObjects(TVBStrings{"Broken=not a guid"});
  RecordErrors();
  FScript.Open();
  EXPECT_FALSE(FScript.ParseScript());
  ASSERT_EQ(FErrors.size(), 1u);
  EXPECT_EQ(FErrors[0].description.rfind(u"Object required", 0), 0u);
}

// Registers a library of version 0.0 with the constant hcAnswer = 42. A script with that library
// in its lib items sees the constant at parse time.
TEST_F(VBScriptHostTest, TypeLibraryConstantsAndVersions) {
  TypeLibInfo lib{kLibId, "Host constants", 0, 0, {}, {{"hcAnswer", 42}}};
  ASSERT_EQ(RegisterTypeLibInfo(lib, "/nonexistent/host.tlb"), S_OK);
  Load({"Counter.Value = hcAnswer"});
  TVBStrings libs;
  libs.Add(GuidToString(kLibId), 0);  // version 0.0
  FScript.SetLibItems(libs);
  FScript.Open();
  ASSERT_TRUE(FScript.ParseScript());
  EXPECT_EQ(FCounter->FValue, 42);
  FScript.Close();

  TVBStrings missing;
  // Version value 0x0002000B holds major 0xB (11) in the low word and minor 2 in the high word.
  // Open fails for the unregistered version with a message ending in the GUID and "B-2", that is
  // major and minor in hex, and the object stays closed.
  missing.Add(GuidToString(kLibId), 0x0002000Bu);  // version 11.2 is not registered
  FScript.SetLibItems(missing);
  try {
    FScript.Open();
    FAIL() << "no failure";
  } catch (const Exception& e) {
    const std::string tail = " : " + GuidToString(kLibId) + " B-2";
    ASSERT_GE(e.Message().size(), tail.size());
    EXPECT_EQ(e.Message().substr(e.Message().size() - tail.size()), tail);
  }
  EXPECT_FALSE(FScript.Active());
}

// The engine's server registers its RegExp under "VBScript.RegExp", as it registers the engine:
// a script's CreateObject, in any letter case, gives the very object New RegExp gives, and a
// host that creates the class gets one that works on its own.
TEST_F(VBScriptHostTest, TheEnginesRegExpIsCreatedByItsName) {
  // Passes no external objects. For each of the three RegExp objects, "(\d)x" replaces "1x2x" into
  // "<1><2>", and the first submatch of "3x" is "3".
  Load({"Function Main()", "  Set a = CreateObject(\"VBScript.RegExp\")",
        "  Set b = CreateObject(\"vbscript.regexp\")", "  Set c = New RegExp",
        "  For Each re In Array(a, b, c)", "    re.Pattern = \"(\\d)x\" : re.Global = True",
        "    Main = Main & TypeName(re) & \" \" & re.Replace(\"1x2x\", \"<$1>\") & \" \" & _",
        "      re.Execute(\"3x\")(0).SubMatches(0) & \";\"", "  Next", "End Function"},
       {});
  FScript.Open();
  ASSERT_TRUE(FScript.ParseScript());
  const OleVariant result = DispCall(FScript.ScriptDispatch().Dispatch(), u"Main");
  EXPECT_EQ(result.ToString(), "IRegExp2 <1><2> 3;IRegExp2 <1><2> 3;IRegExp2 <1><2> 3;");
  FScript.Close();

  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(u"VBScript.RegExp", &clsid), S_OK);
  ComPtr<IDispatch> regExp;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, regExp.AsOut()),
            S_OK);
  // Pattern "b+" matches "bb" in "abbc", which is replaced by "-1", the text made from the
  // Boolean, giving "a-1c".
  DispSetProperty(regExp.Get(), u"Pattern", OleVariant("b+"));
  // A Boolean replacement is the text an automation call makes of it.
  EXPECT_EQ(DispCall(regExp.Get(), u"Replace", {OleVariant("abbc"), OleVariant(true)}).ToString(),
            "a-1c");
  const OleVariant matches = DispCall(regExp.Get(), u"Execute", {OleVariant("abbc")});
  // Releasing the RegExp leaves the matches collection usable: it still reports Count 1.
  regExp.Reset();  // what it handed out lives on without it
  EXPECT_EQ(DispGetProperty(matches.Dispatch(), u"Count").ToInt(), 1);
}

}  // namespace
