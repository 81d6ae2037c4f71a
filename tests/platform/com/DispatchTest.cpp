/*
 * Checks that one COM object answers the same members through its vtable and through IDispatch.
 * ICalc declares the methods, DISPATCH_TABLE maps each to a dispatch id and kind, and ICalc2 adds
 * Twice on top of that table. TCalc implements both. The tests cover lookup by name in any case,
 * argument conversion, by-reference and optional arguments, the error codes Invoke returns, how
 * exceptions come back through SafeCall and EXCEPINFO, enumerators and QueryInterface identity.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "platform/com/Com.h"
#include "platform/com/EnumVariant.h"

struct ICalc : IDispatch {
  virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
  virtual HRESULT get_Name(BSTR* value) = 0;
  virtual HRESULT put_Name(BSTR value) = 0;
  // Both arguments are by reference, so Invoke must write the changes back into the caller's
  // variants.
  virtual HRESULT Swap(VARIANT* a, LONG* b) = 0;
  virtual HRESULT Fail(BSTR message) = 0;
  // A missing optional argument arrives as VT_ERROR.
  virtual HRESULT Echo(const VARIANT& value, VARIANT optional, VARIANT* result) = 0;
  virtual HRESULT get_Self(ICalc** self) = 0;
  virtual HRESULT Negate(VARIANT_BOOL value, VARIANT_BOOL* result) = 0;
  virtual HRESULT get__NewEnum(IUnknown** items) = 0;
};
// Name's get and put sit at DISPID_VALUE, making Name the object's default member. Swap is
// registered to give no result, and _NewEnum sits at DISPID_NEWENUM.
COM_INTERFACE(ICalc, IDispatch, "{6A1D2F40-0C1B-4E0D-9A41-3C5D2B7E9F01}")
DISPATCH_TABLE(ICalc,
               DISP_METHOD(Add, 1) DISP_GET(Name, DISPID_VALUE) DISP_PUT(Name, DISPID_VALUE)
                   DISP_METHOD_NORESULT(Swap, 2) DISP_METHOD(Fail, 3) DISP_METHOD(Echo, 4)
                       DISP_GET(Self, 5) DISP_METHOD(Negate, 6) DISP_GET(_NewEnum, DISPID_NEWENUM))

// A derived interface repeats only its own members.
struct ICalc2 : ICalc {
  virtual HRESULT Twice(LONG value, LONG* result) = 0;
};
// Twice gets id 10 while ICalc's table still applies, so both sets of members resolve on one
// object.
COM_INTERFACE(ICalc2, ICalc, "{6A1D2F40-0C1B-4E0D-9A41-3C5D2B7E9F02}")
DISPATCH_TABLE_EXTENDS(ICalc2, ICalc, DISP_METHOD(Twice, 10))

namespace {

class TCalc : public ComObject<TCalc, ICalc2> {
 public:
  HRESULT Add(LONG a, LONG b, LONG* sum) override {
    *sum = a + b;
    return S_OK;
  }
  HRESULT get_Name(BSTR* value) override {
    *value = FName.Copy();
    return S_OK;
  }
  HRESULT put_Name(BSTR value) override {
    FName = BStr(BstrView(value));
    return S_OK;
  }
  HRESULT Swap(VARIANT* a, LONG* b) override {
    // The old value is copied first, because VariantClear frees what a holds; ToInt then turns a
    // text such as "7" into 7.
    OleVariant old(*a);
    VariantClear(a);
    a->vt = VT_I4, a->lVal = *b;
    *b = old.ToInt();
    return S_OK;
  }
  HRESULT Fail(BSTR message) override {
    // SafeCall turns the exception into E_UNEXPECTED and keeps its message for the caller.
    return SafeCall([&] { throw Exception(Utf16ToUtf8(BstrView(message))); });
  }
  HRESULT Echo(const VARIANT& value, VARIANT optional, VARIANT* result) override {
    return VariantCopy(result, optional.vt == VT_ERROR ? &value : &optional);
  }
  HRESULT get_Self(ICalc** self) override {
    // The caller owns the reference it gets, so one is added before this is handed out.
    AddRef();
    *self = this;
    return S_OK;
  }
  HRESULT Negate(VARIANT_BOOL value, VARIANT_BOOL* result) override {
    *result = value ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
  HRESULT get__NewEnum(IUnknown** items) override {
    *items = MakeEnumVariant({1, u"b"}).Detach();
    return S_OK;
  }
  HRESULT Twice(LONG value, LONG* result) override {
    if (value < 0) throw Exception("negative");  // escapes: the dispatch layer catches it
    *result = 2 * value;
    return S_OK;
  }

 private:
  BStr FName;
};

class DispatchTest : public ::testing::Test {
 protected:
  // Both members refer to the same TCalc object; FDisp reaches it through IDispatch.
  ComPtr<ICalc2> FCalc = MakeComObject<TCalc>();
  ComPtr<IDispatch> FDisp = FCalc.As<IDispatch>();
};

TEST_F(DispatchTest, VtableAndTableReachTheSameMethods) {
  LONG sum = 0;
  ASSERT_EQ(FCalc->Add(2, 3, &sum), S_OK);
  EXPECT_EQ(sum, 5);
  // Names match in any case, and the text "40" converts to the LONG 40, so 2 + 40 gives 42.
  EXPECT_EQ(DispCall(FDisp.Get(), u"add", {2, u"40"}).ToInt(), 42);
  EXPECT_EQ(DispCall(FDisp.Get(), u"TWICE", {21}).ToInt(), 42);
  DispSetProperty(FDisp.Get(), u"Name", u"calc");
  BStr name;
  ASSERT_EQ(FCalc->get_Name(&name), S_OK);
  EXPECT_EQ(name.Utf8(), "calc");
  // Getting DISPID_VALUE reads Name, the default member.
  EXPECT_EQ(DispInvokeId(FDisp.Get(), DISPID_VALUE, DISPATCH_PROPERTYGET, {}).ToString(), "calc");
  const OleVariant self = DispGetProperty(FDisp.Get(), u"Self");
  EXPECT_EQ(self.vt, VT_DISPATCH);
  EXPECT_TRUE(IsSameObject(self.Dispatch(), FCalc.Get()));
  // An object converts to the value of its default member.
  EXPECT_EQ(OleVariant(FDisp.Get()).ToString(), "calc");
  OleVariant noValueProperty;
  const OleVariant object(FDisp.Get());
  // VARIANT_NOVALUEPROP forbids going through the default member, so the object cannot become
  // text.
  EXPECT_EQ(VariantChangeType(&noValueProperty, &object, VARIANT_NOVALUEPROP, VT_BSTR),
            DISP_E_TYPEMISMATCH);
  // Negate(true) gives false, and the result keeps the type VT_BOOL.
  const OleVariant negated = DispCall(FDisp.Get(), u"Negate", {true});
  EXPECT_EQ(negated.vt, VT_BOOL);
  EXPECT_FALSE(negated.ToBool());
}

TEST_F(DispatchTest, OptionalVariantsAndByReferenceArguments) {
  // With one argument, optional is missing, so Echo returns the 5.
  EXPECT_EQ(DispCall(FDisp.Get(), u"Echo", {5}).ToInt(), 5);
  EXPECT_EQ(DispCall(FDisp.Get(), u"Echo", {5, u"x"}).ToString(), "x");

  OleVariant a(u"7");
  LONG b = 3;
  // DISPPARAMS holds arguments last to first, so args[1] is Swap's first argument.
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[1].vt = VT_BYREF | VT_VARIANT, args[1].pvarVal = &a;  // first argument
  args[0].vt = VT_BYREF | VT_I4, args[0].plVal = &b;         // second argument
  DISPPARAMS params{args, nullptr, 2, 0};
  ASSERT_EQ(FDisp->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            S_OK);
  // a gets b's 3 as VT_I4, and b gets 7 from the text "7".
  EXPECT_EQ(a.vt, VT_I4);
  EXPECT_EQ(a.lVal, 3);
  EXPECT_EQ(b, 7);
}

TEST_F(DispatchTest, RefusesWhatTheTableDoesNotAllow) {
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"Nope")};
  DISPID id = 0;
  EXPECT_EQ(FDisp->GetIDsOfNames(IID_NULL, unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);
  // A failed lookup still writes DISPID_UNKNOWN.
  EXPECT_EQ(id, DISPID_UNKNOWN);
  LPOLESTR withParameter[] = {const_cast<LPOLESTR>(u"Add"), const_cast<LPOLESTR>(u"a")};
  DISPID ids[2];
  // Parameter names are not supported, yet Add's own id 1 is still written.
  EXPECT_EQ(FDisp->GetIDsOfNames(IID_NULL, withParameter, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 1);

  struct Case {
    const char* what;
    DISPID id;
    WORD flags;
    std::vector<OleVariant> args;  // in natural order
    std::vector<DISPID> named;
    HRESULT expected;
    UINT argErr;
  };
  // Add takes exactly two LONGs, so three or one are refused, and a put on a method is not a
  // member.
  const Case cases[] = {
      {"unknown member", 99, DISPATCH_METHOD, {}, {}, DISP_E_MEMBERNOTFOUND, 0},
      {"put of a method",
       1,
       DISPATCH_PROPERTYPUT,
       {1},
       {DISPID_PROPERTYPUT},
       DISP_E_MEMBERNOTFOUND,
       0},
      {"too many arguments", 1, DISPATCH_METHOD, {1, 2, 3}, {}, DISP_E_BADPARAMCOUNT, 0},
      {"too few arguments", 1, DISPATCH_METHOD, {1}, {}, DISP_E_BADPARAMCOUNT, 0},
      {"named argument", 1, DISPATCH_METHOD, {1, 2}, {7}, DISP_E_NONAMEDARGS, 0},
      {"put without value", DISPID_VALUE, DISPATCH_PROPERTYPUT, {}, {}, DISP_E_PARAMNOTOPTIONAL, 0},
      {"mismatch names its argument", 1, DISPATCH_METHOD, {1, u"x"}, {}, DISP_E_TYPEMISMATCH, 0},
      {"overflow", 1, DISPATCH_METHOD, {1e12, 1}, {}, DISP_E_OVERFLOW, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reversed into the last-to-first order that DISPPARAMS expects.
    std::vector<VARIANT> reversed(c.args.rbegin(), c.args.rend());
    std::vector<DISPID> named = c.named;
    DISPPARAMS params{reversed.data(), named.data(), static_cast<UINT>(reversed.size()),
                      static_cast<UINT>(named.size())};
    OleVariant result;
    // The odd start value shows whether Invoke wrote argErr. It counts in DISPPARAMS order: "x",
    // the second of two, is index 0, and 1e12, the first, is index 1.
    UINT argErr = 12345;
    EXCEPINFO info{};
    EXPECT_EQ(FDisp->Invoke(c.id, IID_NULL, 0, c.flags, &params, result.Out(), &info, &argErr),
              c.expected);
    if (c.expected == DISP_E_TYPEMISMATCH || c.expected == DISP_E_OVERFLOW) {
      EXPECT_EQ(argErr, c.argErr);
    }
  }
}

TEST_F(DispatchTest, AFailingMemberReportsItsMessage) {
  BStr message(u"disk is gone");
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR, arg.bstrVal = message;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  EXCEPINFO info{};
  // Id 3 is Fail; its thrown message arrives as the description, with scode E_UNEXPECTED.
  ASSERT_EQ(FDisp->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(BstrView(info.bstrDescription), u"disk is gone");
  EXPECT_EQ(info.scode, E_UNEXPECTED);
  // Frees the strings Invoke put into info.
  ClearExcepInfo(&info);
  // Fail goes through SafeCall, while Twice throws straight past its method; either way DispCall
  // raises EOleException with the message.
  for (auto [name, arg, message] : {std::tuple{u"Fail", OleVariant(u"boom"), "boom"},
                                    std::tuple{u"Twice", OleVariant(-1), "negative"}}) {
    try {
      DispCall(FDisp.Get(), name, {arg});
      ADD_FAILURE() << message;
    } catch (const EOleException& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
}

TEST_F(DispatchTest, NewEnumGivesAnEnumerator) {
  const OleVariant items = DispInvokeId(FDisp.Get(), DISPID_NEWENUM, DISPATCH_PROPERTYGET, {});
  ComPtr<IUnknown> unknown(items.Unknown());
  ComPtr<IEnumVARIANT> e = unknown.As<IEnumVARIANT>();
  ASSERT_TRUE(e);
  VARIANT got[3];
  ULONG fetched = 0;
  // Three are asked for and only two exist, so Next returns S_FALSE with fetched at 2.
  EXPECT_EQ(e->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(got[0].lVal, 1);
  EXPECT_EQ(BstrView(got[1].bstrVal), u"b");
  // Next hands out copies, which the caller must clear.
  VariantClear(&got[0]);
  VariantClear(&got[1]);
  ComPtr<IEnumVARIANT> clone;
  ASSERT_EQ(e->Reset(), S_OK);
  ASSERT_EQ(e->Skip(1), S_OK);
  // The clone starts where e stands after Skip, so its next item is "b".
  ASSERT_EQ(e->Clone(&clone), S_OK);
  OleVariant second;
  EXPECT_EQ(clone->Next(1, second.Out(), nullptr), S_OK);
  EXPECT_EQ(second.ToString(), "b");
}

TEST(ComObject, QueryInterfaceFollowsTheInterfaceChain) {
  ComPtr<ICalc2> calc = MakeComObject<TCalc>();
  EXPECT_TRUE(calc.As<ICalc>());
  EXPECT_TRUE(calc.As<IDispatch>());
  EXPECT_FALSE(calc.As<IEnumVARIANT>());
  // Starts non-null to show that a failed query writes nullptr.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(calc->QueryInterface(IID_IEnumVARIANT, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // IUnknown reached through either interface is the same pointer, which is what makes
  // IsSameObject work.
  ComPtr<IUnknown> a = calc.As<IUnknown>(), b = calc.As<ICalc>().As<IUnknown>();
  EXPECT_EQ(a, b);
}

TEST(SafeCall, CarriesTheMessageAndTheCodeAcross) {
  const HRESULT failed = SafeCall([] { throw Exception("no drive"); });
  EXPECT_EQ(failed, E_UNEXPECTED);
  try {
    OleCheck(failed);
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(), "no drive");
    EXPECT_EQ(e.ErrorCode(), E_UNEXPECTED);
  }
  // A nested failure keeps its code; a later success leaves no stale message behind.
  EXPECT_EQ(SafeCall([] { throw EOleSysError("not here", REGDB_E_CLASSNOTREG); }),
            REGDB_E_CLASSNOTREG);
  // A success clears the error info, so the next OleCheck raises EOleSysError with the system
  // message, not an EOleException carrying "not here".
  EXPECT_EQ(SafeCall([] {}), S_OK);
  try {
    OleCheck(E_NOTIMPL);
    FAIL();
  } catch (const EOleException&) {
    FAIL() << "stale error info";
  } catch (const EOleSysError& e) {
    EXPECT_STREQ(e.what(), "Not implemented");
  }
  // An HRESULT the function returns passes through unchanged.
  EXPECT_EQ(SafeCall([]() -> HRESULT { return S_FALSE; }), S_FALSE);
}

}  // namespace
