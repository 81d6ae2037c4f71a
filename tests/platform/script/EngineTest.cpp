// The engine through its Active Scripting interfaces: host objects from the site, values
// passed by reference both ways, the global dispatch object, error reports, type libraries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/com/Com.h"
#include "platform/com/EnumVariant.h"
#include "platform/com/TypeLib.h"
#include "platform/script/Engine.h"

// Tests the script engine the way a host drives it: each test gives an engine a site whose
// GetItemInfo hands out host objects by name, parses script text that runs at once, then checks
// what those objects saw or hold. THostProbe answers through a dispatch table and keeps a text and
// an object, while TRecorder implements Invoke by hand so that the exact VARIANT kind of every
// argument can be logged. TTestSite turns each reported error into a Reported record. The fixture
// sets the site, calls InitNew and adds the named items in that order, and Restart closes
// everything and builds it anew so that table-driven cases share no state.
struct IHostProbe : IDispatch {
  virtual HRESULT get_Text(BSTR* value) = 0;
  virtual HRESULT put_Text(BSTR value) = 0;
  virtual HRESULT Bump(VARIANT* value) = 0;
  virtual HRESULT Keep(IDispatch* object) = 0;
  virtual HRESULT Fail(BSTR message) = 0;
  virtual HRESULT get__NewEnum(IUnknown** items) = 0;
};
// Text is both get and put at DISPID_VALUE, so reading or assigning Host itself reaches its Text.
// _NewEnum sits at DISPID_NEWENUM, which is what For Each over Host enumerates.
COM_INTERFACE(IHostProbe, IDispatch, "{3C0F6E1A-7B52-4E8D-A1C4-2D9E5B7F6A10}")
DISPATCH_TABLE(IHostProbe, DISP_GET(Text, DISPID_VALUE) DISP_PUT(Text, DISPID_VALUE)
                               DISP_METHOD_NORESULT(Bump, 1) DISP_METHOD(Keep, 2)
                                   DISP_METHOD(Fail, 3) DISP_GET(_NewEnum, DISPID_NEWENUM))

// An interface without IDispatch: objects the script can only hold and pass on.
struct IOpaque : IUnknown {};
COM_INTERFACE(IOpaque, IUnknown, "{6A2E4C10-3B5D-4F7E-9A81-C2D3E4F50617}")

namespace {

// Offers only IOpaque and IUnknown, so the script sees it as TypeName "Unknown" with VarType 13
// and can only hold it, pass it on and compare it with Is.
class TOpaque : public com_detail::ComObjectCore<TOpaque, IOpaque> {};

// A host object that answers IDispatch itself, to see the calls exactly as they arrive:
// Args notes how each argument came (by value "i2", by reference "ref(i2)", a by-reference
// array "ref array variant", "fixed" when marked fixed-size), each call ended by ";"; Fail
// returns the HRESULT it is given; Throw fails with an exception carrying help; Opaque gives
// an object without IDispatch; Keep and Kept hold a value; Refill puts a new array (7, 8)
// where a by-reference array points, or in place of the array a by-reference variant holds.
class TRecorder : public com_detail::ComObjectCore<TRecorder, IDispatch> {
 public:
  // Reports no type information, and GetTypeInfo refuses, so the engine can resolve names only
  // through GetIDsOfNames below.
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
    // Ids 1 to 7 pick the cases in Invoke; any id that is not 1 to 6 falls into the refill branch.
    static const std::map<std::u16string, DISPID> known = {
        {u"args", 1}, {u"fail", 2}, {u"throw", 3}, {u"opaque", 4},
        {u"keep", 5}, {u"kept", 6}, {u"refill", 7}};
    // Only the first name is resolved, and it is lowered character by character, so "Refill" and
    // "REFILL" both become "refill" and map to 7.
    std::u16string name = names[0];
    for (auto& c : name) c = static_cast<char16_t>(std::tolower(c));
    auto it = known.find(name);
    if (it == known.end()) return DISP_E_UNKNOWNNAME;
    *ids = it->second;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* info, UINT*) override {
    switch (id) {
      case 1:
        // rgvarg holds the arguments in reverse order, so walking i down from cArgs-1 logs them in
        // script order, a space after each and ";" after the last. A call with no arguments logs
        // nothing at all, not even ";".
        for (UINT i = params->cArgs; i-- > 0;) log += Kind(params->rgvarg[i]) + (i ? " " : ";");
        return S_OK;
      case 2: {
        OleVariant code;
        // A script variable arrives by reference, so VariantCopyInd takes the value behind it. The
        // integer is then returned as the HRESULT, for example &h80070057, which the script reads
        // back as Err.Number 5.
        VariantCopyInd(code.Out(), &params->rgvarg[0]);
        return static_cast<HRESULT>(code.ToInt());
      }
      case 3:
        *info = EXCEPINFO{};
        // Returning DISP_E_EXCEPTION makes the caller read this EXCEPINFO. The script then sees
        // the scode as a signed number, -2147220991, together with the description, help file and
        // context 42.
        info->scode = static_cast<SCODE>(0x80040201u);
        info->bstrDescription = AllocBstr(u"bad block");
        info->bstrHelpFile = AllocBstr(u"probe.chm");
        info->dwHelpContext = 42;
        return DISP_E_EXCEPTION;
      case 4:
        result->vt = VT_UNKNOWN;
        // Detach hands the new object's only reference to the result variant, which the caller
        // owns.
        result->punkVal = MakeComObject<TOpaque>().Detach();
        return S_OK;
      // kept holds a dereferenced copy, so Kept returns the very object the script passed in and
      // "u Is Rec.Kept" is True.
      case 5: return VariantCopyInd(kept.Out(), &params->rgvarg[0]);
      case 6: return VariantCopy(result, &kept);
      default: {
        // Refill accepts only a by-reference variant that holds a variant array, either directly
        // or through a further reference; anything else is a type mismatch.
        const VARIANT& arg = params->rgvarg[0];
        if (arg.vt != (VT_BYREF | VT_VARIANT) ||
            (arg.pvarVal->vt & ~VT_BYREF) != (VT_ARRAY | VT_VARIANT))
          return DISP_E_TYPEMISMATCH;
        // A new zero-based array of two variants 7 and 8, so after "Rec.Refill d" UBound(d) is 1,
        // d(0) is 7 and d(1) is 8, which is where "1781817" comes from.
        SAFEARRAY* fresh = SafeArrayCreateVector(VT_VARIANT, 0, 2);
        for (LONG i = 0; i < 2; ++i) {
          const OleVariant value(7 + i);
          SafeArrayPutElement(fresh, &i, &value);
        }
        // target is a reference to the pointer slot itself: the variable's own array pointer when
        // the array is held by reference, otherwise the array inside the variant. Assigning it
        // replaces the array in place.
        SAFEARRAY*& target =
            arg.pvarVal->vt & VT_BYREF ? *arg.pvarVal->pparray : arg.pvarVal->parray;
        // The slot is null for an undimensioned "Dim d()", so the old array is destroyed only when
        // there is one.
        if (target) SafeArrayDestroy(target);
        target = fresh;
        return S_OK;
      }
    }
  }

  std::string log;
  OleVariant kept;

 private:
  // Builds the text recursively. For example, a by-reference variant pointing at a by-reference
  // fixed variant array reads "ref(ref array variant fixed)"; a type with no name here is written
  // as its number.
  static std::string Kind(const VARIANT& v) {
    if (v.vt == (VT_BYREF | VT_VARIANT)) return "ref(" + Kind(*v.pvarVal) + ")";
    std::string text = v.vt & VT_BYREF ? "ref " : "";
    if (v.vt & VT_ARRAY) text += "array ";
    switch (v.vt & VT_TYPEMASK) {
      case VT_I2: text += "i2"; break;
      case VT_I4: text += "i4"; break;
      case VT_BSTR: text += "bstr"; break;
      case VT_VARIANT: text += "variant"; break;
      default: text += std::to_string(v.vt & VT_TYPEMASK); break;
    }
    // The fixed and unsized marks are checked only for variant arrays. "unsized" means a null
    // array pointer, as a "Dim d()" variable has before any ReDim.
    if ((v.vt & ~VT_BYREF) == (VT_ARRAY | VT_VARIANT)) {
      const SAFEARRAY* array = v.vt & VT_BYREF ? *v.pparray : v.parray;
      if (array && (array->fFeatures & FADF_FIXEDSIZE)) text += " fixed";
      if (!array) text += " unsized";
    }
    return text;
  }
};

class THostProbe : public ComObject<THostProbe, IHostProbe> {
 public:
  HRESULT get_Text(BSTR* value) override {
    *value = AllocBstr(text);
    return S_OK;
  }
  HRESULT put_Text(BSTR value) override {
    text = BstrView(value);
    return S_OK;
  }
  HRESULT Bump(VARIANT* value) override {
    // The old value is copied before VariantClear frees it, then replaced by old+1 as VT_I4.
    // "Host.Bump x" turns 41 into 42, while "Host.Bump (x)" passes a copy, so x stays 42 and the
    // test expects "4242".
    OleVariant old(*value);
    VariantClear(value);
    value->vt = VT_I4;
    value->lVal = old.ToInt() + 1;
    return S_OK;
  }
  HRESULT Keep(IDispatch* object) override {
    kept = object;
    return S_OK;
  }
  HRESULT Fail(BSTR message) override {
    // SafeCall turns the thrown Exception into a failing HRESULT; the test expects its message to
    // reach Err.Description as "disk on fire".
    return SafeCall([&] { throw Exception(Utf16ToUtf8(BstrView(message))); });
  }
  HRESULT get__NewEnum(IUnknown** items) override {
    *items = MakeEnumVariant({OleVariant(1), OleVariant(u"two")}).Detach();
    return S_OK;
  }
  std::u16string text;
  ComPtr<IDispatch> kept;
};

struct Reported {
  HRESULT scode;
  std::u16string source, description, lineText;
  ULONG line;
  LONG column;
};

class TTestSite : public ComObject<TTestSite, IActiveScriptSite> {
 public:
  HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
  // The out parameters are cleared first so that a failure leaves them null. "Opaque" is answered
  // with a new TOpaque on every call; any other name is looked up in items and yields
  // TYPE_E_ELEMENTNOTFOUND if absent.
  HRESULT GetItemInfo(LPCOLESTR name, DWORD, IUnknown** item, ITypeInfo** typeInfo) override {
    if (typeInfo) *typeInfo = nullptr;
    *item = nullptr;
    if (std::u16string(name) == u"Opaque") {
      *item = MakeComObject<TOpaque>().Detach();
      return S_OK;
    }
    auto it = items.find(std::u16string(name));
    if (it == items.end()) return TYPE_E_ELEMENTNOTFOUND;
    return it->second->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(item));
  }
  HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
  HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT OnScriptError(IActiveScriptError* error) override {
    EXCEPINFO info{};
    // The EXCEPINFO strings are copied into the record and then freed by ClearExcepInfo, so the
    // record owns no BSTRs.
    error->GetExceptionInfo(&info);
    Reported r{info.scode,
               std::u16string(BstrView(info.bstrSource)),
               std::u16string(BstrView(info.bstrDescription)),
               {},
               0,
               0};
    ClearExcepInfo(&info);
    DWORD context = 0;
    error->GetSourcePosition(&context, &r.line, &r.column);
    BStr line;
    error->GetSourceLineText(&line);
    r.lineText = line.Wide();
    errors.push_back(r);
    return S_OK;
  }
  HRESULT OnEnterScript() override { return S_OK; }
  HRESULT OnLeaveScript() override { return S_OK; }

  std::map<std::u16string, ComPtr<IDispatch>> items;
  std::vector<Reported> errors;
};

class EngineTest : public ::testing::Test {
 protected:
  // The engine gets its site before InitNew, and the named items are added last. "Opaque" has no
  // entry in items; GetItemInfo supplies it through its own branch.
  void SetUp() override {
    FEngine = MakeComObject<vbs::Engine>();
    FEngine->QueryInterface(IID_IActiveScriptParse, FParse.AsOut());
    FSite->items[u"Host"] = ComPtr<IDispatch>(FHost.Get());
    FSite->items[u"Rec"] = ComPtr<IDispatch>(FRecorder.Get());
    ASSERT_EQ(FEngine->SetScriptSite(FSite.Get()), S_OK);
    ASSERT_EQ(FParse->InitNew(), S_OK);
    ASSERT_EQ(FEngine->AddNamedItem(u"Host", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISPERSISTENT), S_OK);
    ASSERT_EQ(FEngine->AddNamedItem(u"Rec", SCRIPTITEM_ISVISIBLE), S_OK);
    ASSERT_EQ(FEngine->AddNamedItem(u"Opaque", SCRIPTITEM_ISVISIBLE), S_OK);
  }
  void TearDown() override { FEngine->Close(); }
  // A fresh engine with fresh host objects.
  void Restart() {
    TearDown();
    FSite = MakeComObject<TTestSite>();
    FHost = MakeComObject<THostProbe>();
    FRecorder = MakeComObject<TRecorder>();
    SetUp();
  }

  // firstLine is the starting line number, so reported error lines are offset by it. 7 is passed
  // as the source context cookie.
  HRESULT Parse(const char16_t* code, ULONG firstLine = 0) {
    return FParse->ParseScriptText(code, nullptr, nullptr, nullptr, 7, firstLine, 0, nullptr,
                                   nullptr);
  }
  // A null item name asks for the engine's global dispatch object, whose members are the script's
  // global routines and variables.
  ComPtr<IDispatch> Dispatch() {
    ComPtr<IDispatch> d;
    EXPECT_EQ(FEngine->GetScriptDispatch(nullptr, d.ReleaseAndGetAddressOf()), S_OK);
    return d;
  }

  ComPtr<IActiveScript> FEngine;
  ComPtr<IActiveScriptParse> FParse;
  // These are created with the fixture, so the first SetUp already has objects to register;
  // Restart replaces them.
  ComPtr<TTestSite> FSite = MakeComObject<TTestSite>();
  ComPtr<THostProbe> FHost = MakeComObject<THostProbe>();
  ComPtr<TRecorder> FRecorder = MakeComObject<TRecorder>();
};

// Each script runs in a fresh engine with fresh host objects; what counts is the host's Text
// and the recorder's log at the end.
TEST_F(EngineTest, ScriptsTalkToHostsAsTheLanguageDoes) {
  struct Case {
    const char* name;
    const char16_t* script;
    const char16_t* text;  // the host's Text at the end
    const char* log;       // the recorder's log at the end
  };
  // In the first case the variables x and y(0) go by reference as ref(i2), literals and
  // expressions go by value as i2, and Len returns i4.
  const Case cases[] = {
      {"variables and elements go by reference, the rest by value",
       u"x = 1 : y = Array(1) : Rec.Args x, y(0), 1, x + 1, vbOK, Len(\"ab\")", u"",
       "ref(i2) ref(i2) i2 i2 i2 i4;"},
      {"a host replaces a variable's array through its reference",
       u"Dim d() : ReDim r(5) : g = Array(1) : Rec.Refill d : Rec.Refill r : Rec.Refill g\n"
       u"Host.Text = UBound(d) & d(0) & d(1) & UBound(r) & r(1) & UBound(g) & g(0)",
       u"1781817", ""},
      {"New RegExp makes the language's own, also where the script has a class of that name",
       u"Class RegExp : Public Pattern : End Class\nSet r = New RegExp : r.Pattern = \"a+\" : "
       u"Host.Text = TypeName(r) & r.Test(\"caab\")",
       u"IRegExp2True", ""},
      {"failures become the language's numbers",
       u"On Error Resume Next\nFor Each hr In Array(&h80070057, &h80004001, &h80040154, "
       u"&h8007000E, &h800A00AA, "
       u"&h8002000F, &h80004005)\n Err.Clear : Rec.Fail hr : s = s & Err.Number & \" "
       u"\"\nNext\nHost.Text = s",
       u"5 445 429 7 170 449 -2147467259 ", ""},
      {"each family of system failures has its number",
       u"On Error Resume Next\nFor Each hr In Array(&h80004002, &h80020001, &h8002802B, "
       u"&h80029C4A, &h80030002, "
       u"&h80030070, &h800401EA, &h800401F5, &h80070005, &h800706BA, &h80080005, &h800300FC, "
       u"&h800401F3)\n"
       u" Err.Clear : Rec.Fail hr : s = s & Err.Number & \" \"\nNext\nHost.Text = s",
       u"430 438 32811 48 432 61 432 429 70 462 429 53 429 ", ""},
      {"an exception's help reaches Err",
       u"On Error Resume Next\nRec.Throw\nHost.Text = Err.Number & \"|\" & Err.Description & \"|\" "
       u"& Err.HelpFile & "
       u"\"|\" & Err.HelpContext",
       u"-2147220991|bad block|probe.chm|42", ""},
      {"an object without IDispatch is held and passed on",
       u"Set u = Rec.Opaque : Rec.Keep u : Host.Text = TypeName(u) & \" \" & VarType(u) & \" \" & "
       u"(u Is Rec.Kept)",
       u"Unknown 13 True", ""},
      {"assigning a named item puts its default property", u"Host = \"put\"", u"put", ""},
      {"a named item without IDispatch is held and passed on",
       u"Rec.Keep Opaque : Host.Text = TypeName(Opaque) & \" \" & (Opaque Is Rec.Kept)",
       u"Unknown True", ""},
      {"a finished For Each over a collection leaves the variable Empty",
       u"For Each v In Host : n = n + 1 : Next : Host.Text = n & TypeName(v)", u"2Empty", ""},
  };
  // Each case restarts, so no variable, host text or log from an earlier case can leak into the
  // next.
  for (const Case& c : cases) {
    Restart();
    EXPECT_EQ(Parse(c.script), S_OK) << c.name;
    EXPECT_EQ(FHost->text, c.text) << c.name;
    EXPECT_EQ(FRecorder->log, c.log) << c.name;
  }
}

// A variable goes to a host by reference; what that reference holds for an array depends on how
// the variable was declared: the variable's own array by reference (VT_ARRAY|VT_BYREF) where it
// was declared as an array, a copy (VT_ARRAY) where it is a plain variable holding one.
TEST_F(EngineTest, ArraysGoToHostsAsTheirVariablesAreDeclared) {
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"Dim f(2), d() : Rec.Args f, d",
       "ref(ref array variant fixed) ref(ref array variant unsized);"},
      {u"Dim d() : ReDim d(1) : Rec.Args d : d = Array(1) : Rec.Args d",
       "ref(ref array variant);ref(ref array variant);"},
      {u"ReDim r(1) : Rec.Args r", "ref(ref array variant);"},
      {u"Sub S : Dim l(1), d(), m : m = Array(1) : Rec.Args l, d, m : End Sub : S",
       "ref(ref array variant fixed) ref(ref array variant unsized) ref(array variant);"},
      // a plain variable holding an array, and arrays that are no variable's
      {u"x = Array(1) : Dim y : y = x : Rec.Args x, y", "ref(array variant) ref(array variant);"},
      {u"Function G : G = Array(1) : End Function\nx = G() : Rec.Args x, G(), Array()",
       "ref(array variant) array variant array variant;"},
      // a class's fields, from inside the class and from outside
      {u"Class C\n Public a(1), d(), v\n Sub Show : v = a : Rec.Args a, d, v : End Sub\nEnd Class\n"
       u"Set o = New C : o.Show : o.v = o.a : Rec.Args o.a, o.v",
       "ref(ref array variant fixed) ref(ref array variant unsized) ref(array variant);"
       "array variant array variant;"},
      // parameters: ByRef as the variable given, ByVal and a property's value a copy
      {u"Class C : Public a(1) : End Class\nSet o = New C : Dim f(1)\n"
       u"Sub S(ByRef r, ByVal v, ByRef p) : Rec.Args r, v, p : T r : End Sub\n"
       u"Sub T(q) : Rec.Args q : End Sub\nS f, f, o.a : x = f : S x, x, x",
       "ref(ref array variant fixed) ref(array variant) ref(array variant);"
       "ref(ref array variant fixed);"
       "ref(array variant) ref(array variant) ref(array variant);"
       "ref(array variant);"},
      {u"Class K : Sub M(p) : Rec.Args p : End Sub : End Class\n"
       u"Set o = New K : Dim d(1) : o.M d : x = d : o.M x",
       "ref(ref array variant fixed);ref(array variant);"},
  };
  // Only the recorder's log is compared; each script passes arrays to Rec.Args and Kind describes
  // how each one arrived.
  for (const auto& [script, log] : cases) {
    Restart();
    EXPECT_EQ(Parse(script), S_OK) << Utf16ToUtf8(script);
    EXPECT_EQ(FRecorder->log, log) << Utf16ToUtf8(script);
  }
}

TEST_F(EngineTest, GlobalCodeRunsAtParseAndReachesHostObjects) {
  // "Host & "!"" reads Host's default property Text, which is "ab" by then, so the final text is
  // "ab!".
  ASSERT_EQ(Parse(u"Host.Text = \"a\" & Host.Text & \"b\"\nHost.Text = Host & \"!\""), S_OK);
  EXPECT_EQ(FHost->text, u"ab!");
}

TEST_F(EngineTest, ByReferenceArgumentsAreWrittenBackBothWays) {
  // the host changes a script variable
  ASSERT_EQ(Parse(u"x = 41\nHost.Bump x\nHost.Text = x\nHost.Bump (x)\nHost.Text = Host.Text & x"),
            S_OK);
  EXPECT_EQ(FHost->text, u"4242");
  // the script changes the host's variant
  ASSERT_EQ(
      Parse(u"Function Main(ByRef data)\n data = data & \"+\"\n Main = Len(data)\nEnd Function"),
      S_OK);
  // The script receives data through a by-reference variant, so its "data = data & "+"" writes
  // straight into this OleVariant.
  OleVariant data(u"abc");
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BYREF | VT_VARIANT;
  arg.pvarVal = &data;
  // One positional argument and no named ones, which is how a method call passes its arguments.
  DISPPARAMS params{&arg, nullptr, 1, 0};
  ComPtr<IDispatch> d = Dispatch();
  // The name is given in capitals to show that script names are found without regard to case; Main
  // returns Len("abc+"), which is 4.
  LPOLESTR name = const_cast<LPOLESTR>(u"MAIN");
  DISPID id = 0;
  ASSERT_EQ(d->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  OleVariant result;
  ASSERT_EQ(d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.ToInt(), 4);
  EXPECT_EQ(data.ToWide(), u"abc+");
}

TEST_F(EngineTest, DispatchTakenBeforeParsingSeesLaterRoutinesAndParsesAccumulate) {
  // The dispatch object is taken before anything is parsed, yet it later finds Twice and Counter.
  // Counter is 1 after the first parse and 1 + Twice(5) = 11 after the second.
  ComPtr<IDispatch> d = Dispatch();
  ASSERT_EQ(Parse(u"Function Twice(n) : Twice = n * 2 : End Function\nCounter = 1"), S_OK);
  ASSERT_EQ(Parse(u"Counter = Counter + Twice(5)"), S_OK);
  EXPECT_EQ(DispCall(d.Get(), u"Twice", {OleVariant(21)}).ToInt(), 42);
  EXPECT_EQ(DispGetProperty(d.Get(), u"Counter").ToInt(), 11);
  EXPECT_THROW(DispCall(d.Get(), u"Missing"), EOleSysError);
}

TEST_F(EngineTest, ScriptObjectsAndCollectionsCrossTheBoundary) {
  ASSERT_EQ(
      Parse(u"Class C\n Public Function Hello(n) : Hello = \"hi \" & n : End Function\nEnd Class\n"
            u"Host.Keep New C\nFor Each v In Host : s = s & v & \",\" : Next\nHost.Text = s"),
      S_OK);
  EXPECT_EQ(FHost->text, u"1,two,");
  // The host now holds an instance of the script class C, reached through the object Keep
  // received.
  ASSERT_TRUE(FHost->kept);
  EXPECT_EQ(DispCall(FHost->kept.Get(), u"Hello", {OleVariant(3)}).ToWide(), u"hi 3");
  // after Close the object's class is gone: calls fail, nothing crashes
  FEngine->Close();
  EXPECT_THROW(DispCall(FHost->kept.Get(), u"Hello", {OleVariant(3)}), EOleSysError);
}

TEST_F(EngineTest, OneScriptCallsAnotherThroughItsDispatchObject) {
  // A second engine's global dispatch as a named item of the first, as units reach each other.
  ComPtr<IActiveScript> library = MakeComObject<vbs::Engine>();
  ComPtr<IActiveScriptParse> libraryParse;
  library->QueryInterface(IID_IActiveScriptParse, libraryParse.AsOut());
  ComPtr<TTestSite> librarySite = MakeComObject<TTestSite>();
  library->SetScriptSite(librarySite.Get());
  libraryParse->InitNew();
  // This engine's code defines routines but runs nothing at parse time; its global dispatch
  // becomes the named item Lib below.
  ASSERT_EQ(libraryParse->ParseScriptText(
                u"Function Twice(ByRef n) : n = n * 2 : Twice = n : End Function\n"
                u"Sub Fails : x = 1 / 0 : End Sub",
                nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr),
            S_OK);
  ComPtr<IDispatch> libraryDispatch;
  library->GetScriptDispatch(nullptr, libraryDispatch.ReleaseAndGetAddressOf());
  FSite->items[u"Lib"] = libraryDispatch;
  FEngine->AddNamedItem(u"Lib", SCRIPTITEM_ISVISIBLE);
  // Twice takes n ByRef across the two engines, so v goes from 4 to 8 and the text reads "8,8".
  // Lib.Fails divides by zero, which the caller sees as Err.Number 11.
  ASSERT_EQ(Parse(u"v = 4\nHost.Text = Lib.Twice(v) & \",\" & v\nOn Error Resume Next\nLib.Fails\n"
                  u"Host.Text = Host.Text & \",\" & Err.Number"),
            S_OK);
  EXPECT_EQ(FHost->text, u"8,8,11");
  // The error is reported to the library engine's own site even though the calling script resumes
  // past it.
  ASSERT_EQ(librarySite->errors.size(), 1u);  // the library's own site heard of its error
  library->Close();
}

TEST_F(EngineTest, SyntaxErrorsAreReportedWithPositionAndNothingRuns) {
  EXPECT_TRUE(FAILED(Parse(u"Host.Text = \"ran\"\nx = (1 +\n", 10)));
  EXPECT_EQ(FHost->text, u"");
  ASSERT_EQ(FSite->errors.size(), 1u);
  const Reported& r = FSite->errors[0];
  EXPECT_EQ(r.scode, static_cast<HRESULT>(0x800A03FFu));  // 1023 "Expected expression"
  EXPECT_EQ(r.line, 11u);
  EXPECT_EQ(r.lineText, u"x = (1 +");
  EXPECT_EQ(r.source, u"VBScript compilation error");
}

TEST_F(EngineTest, RuntimeErrorsAreReportedWithNumberTextAndLine) {
  EXPECT_TRUE(FAILED(Parse(u"a = 1\n  b = a / 0\nHost.Text = \"after\"")));
  EXPECT_EQ(FHost->text, u"");
  ASSERT_EQ(FSite->errors.size(), 1u);
  const Reported& r = FSite->errors[0];
  EXPECT_EQ(r.scode, static_cast<HRESULT>(0x800A000Bu));
  EXPECT_EQ(r.description, u"Division by zero");
  EXPECT_EQ(r.source, u"VBScript runtime error");
  EXPECT_EQ(r.line, 1u);
  EXPECT_EQ(r.column, 2);
  EXPECT_EQ(r.lineText, u"  b = a / 0");
}

TEST_F(EngineTest, HostFailuresReachTheScriptAsErrors) {
  // Host.Fail's message reaches Err.Description; Host.Nope is an unknown member and sets
  // Err.Number to 438.
  ASSERT_EQ(Parse(u"On Error Resume Next\nHost.Fail \"disk on fire\"\nHost.Text = "
                  u"Err.Description\nHost.Nope\n"
                  u"Host.Text = Host.Text & \"|\" & Err.Number"),
            S_OK);
  EXPECT_EQ(FHost->text, u"disk on fire|438");
  // an unknown name is a script error, not a crash
  EXPECT_TRUE(FAILED(Parse(u"Option Explicit\nNobody.Call")));
  ASSERT_FALSE(FSite->errors.empty());
  EXPECT_EQ(FSite->errors.back().scode, static_cast<HRESULT>(0x800A01F4u));
  EXPECT_EQ(FSite->errors.back().description,
            u"Variable is undefined: 'Nobody'");  // Err has the bare text
}

TEST_F(EngineTest, ACallOfANameDefinedNowhereIsATypeMismatchNamingIt) {
  const struct {
    const char16_t* source;
    const char16_t* description;
  } cases[] = {
      {u"v = NoSuchFunc()", u"Type mismatch: 'NoSuchFunc'"},
      {u"v = NoSuchFunc(1)", u"Type mismatch: 'NoSuchFunc'"},
      {u"NoSuchSub", u"Type mismatch: 'NoSuchSub'"},
      {u"Sub S\n  v = Missing()\nEnd Sub\nS", u"Type mismatch: 'Missing'"},
  };
  for (const auto& c : cases) {
    // Errors are cleared for each case so that exactly one report per script can be checked.
    FSite->errors.clear();
    EXPECT_TRUE(FAILED(Parse(c.source)));
    ASSERT_EQ(FSite->errors.size(), 1u);
    EXPECT_EQ(FSite->errors[0].scode, static_cast<HRESULT>(0x800A000Du));
    EXPECT_EQ(FSite->errors[0].description, c.description);
  }
}

TEST_F(EngineTest, CallsIntoTheScriptReportErrorsToTheSiteAndTheCaller) {
  ASSERT_EQ(Parse(u"Sub Boom\n  Err.Raise 5\nEnd Sub"), S_OK);
  ComPtr<IDispatch> d = Dispatch();
  EXPECT_THROW(DispCall(d.Get(), u"Boom"), EOleException);
  ASSERT_EQ(FSite->errors.size(), 1u);
  EXPECT_EQ(FSite->errors[0].line, 1u);
  EXPECT_EQ(FSite->errors[0].description, u"Invalid procedure call or argument");
}

TEST_F(EngineTest, InterruptEndsAnEndlessLoop) {
  // The second Bump tries to Close the engine while the script is still running and records the
  // result. The third interrupts the script thread, which ends the otherwise endless loop.
  struct Interrupter : ComObject<Interrupter, IHostProbe> {
    IActiveScript* engine = nullptr;
    int calls = 0;
    HRESULT get_Text(BSTR* v) override {
      *v = nullptr;
      return S_OK;
    }
    HRESULT put_Text(BSTR) override { return S_OK; }
    HRESULT Bump(VARIANT*) override {
      if (++calls == 2) closeWhileRunning = engine->Close();  // refused: the script runs
      if (calls == 3) engine->InterruptScriptThread(SCRIPTTHREADID_BASE, nullptr, 0);
      return S_OK;
    }
    HRESULT closeWhileRunning = S_OK;
    HRESULT Keep(IDispatch*) override { return S_OK; }
    HRESULT Fail(BSTR) override { return S_OK; }
    HRESULT get__NewEnum(IUnknown** items) override {
      *items = nullptr;
      return E_NOTIMPL;
    }
  };
  ComPtr<Interrupter> probe = MakeComObject<Interrupter>();
  probe->engine = FEngine.Get();
  FSite->items[u"Ticker"] = ComPtr<IDispatch>(probe.Get());
  FEngine->AddNamedItem(u"Ticker", SCRIPTITEM_ISVISIBLE);
  // On Error Resume Next does not swallow the interrupt: the parse fails and the site is told with
  // E_ABORT.
  EXPECT_TRUE(FAILED(Parse(u"On Error Resume Next\nDo\n Ticker.Bump 0\nLoop")));
  ASSERT_EQ(FSite->errors.size(), 1u);
  EXPECT_EQ(FSite->errors[0].scode, E_ABORT);
  EXPECT_EQ(probe->closeWhileRunning, E_UNEXPECTED);
}

class EngineTypeLibTest : public EngineTest {
 protected:
  // A fresh temporary folder holds the registry file, and the environment variable points at it
  // before the base SetUp creates the engine.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vbs-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FFolder = pattern;
    setenv("DRIVEBENCH_REGISTRY", (FFolder / "registry.db").c_str(), 1);
    EngineTest::SetUp();
  }
  void TearDown() override {
    // The engine is closed before the variable is unset and the folder is removed.
    EngineTest::TearDown();
    unsetenv("DRIVEBENCH_REGISTRY");
    std::filesystem::remove_all(FFolder);
  }
  std::filesystem::path FFolder;
};

TEST_F(EngineTypeLibTest, LibraryConstantsBecomeNames) {
  const GUID libid = MakeGuid("{9D1E2F30-4A5B-4C6D-8E7F-0A1B2C3D4E5F}");
  // Registers version 1.2 of the library with two constants, ksFirst as 1 and ksBig as 70000.
  TypeLibInfo info{libid, "Probe library", 1, 2, {}, {{"ksFirst", 1}, {"ksBig", 70000}}};
  ASSERT_EQ(RegisterTypeLibInfo(info, (FFolder / "probe.tlb").string()), S_OK);
  EXPECT_EQ(FEngine->AddTypeLib(libid, 1, 2, 0), S_OK);
  // Asking for version 3.0 of a library registered only as 1.2 fails.
  EXPECT_TRUE(FAILED(FEngine->AddTypeLib(libid, 3, 0, 0)));
  // Constant names are found regardless of case, so KSFIRST + ksBig gives 1 + 70000 = 70001.
  ASSERT_EQ(Parse(u"Host.Text = KSFIRST + ksBig"), S_OK);
  EXPECT_EQ(FHost->text, u"70001");
}

}  // namespace
