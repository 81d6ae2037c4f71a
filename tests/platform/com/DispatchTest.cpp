#include <gtest/gtest.h>

#include "platform/com/ComObject.h"

namespace {

struct ICalc : IDispatch {
  virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
  virtual HRESULT get_Name(BSTR* value) = 0;
  virtual HRESULT put_Name(BSTR value) = 0;
  virtual HRESULT Swap(VARIANT* a, VARIANT* b) = 0;
  virtual HRESULT Fail(BSTR message) = 0;
  virtual HRESULT Echo(const VARIANT& value, VARIANT optional, VARIANT* result) = 0;
  virtual HRESULT get_Self(ICalc** self) = 0;
  virtual HRESULT Flag(VARIANT_BOOL value, VARIANT_BOOL* result) = 0;
};
COM_INTERFACE(ICalc, IDispatch, "{6A1D2F40-0C1B-4E0D-9A41-3C5D2B7E9F01}")
DISPATCH_TABLE(ICalc,
  DISP_METHOD(Add, 1)
  DISP_GET(Name, DISPID_VALUE)
  DISP_PUT(Name, DISPID_VALUE)
  DISP_METHOD_NORESULT(Swap, 2)
  DISP_METHOD(Fail, 3)
  DISP_METHOD(Echo, 4)
  DISP_GET(Self, 5)
  DISP_METHOD(Flag, 6))

class TCalc : public ComObject<TCalc, ICalc> {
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
  HRESULT Swap(VARIANT* a, VARIANT* b) override {
    std::swap(*a, *b);
    return S_OK;
  }
  HRESULT Fail(BSTR message) override {
    return SafeCall([&] { throw Exception(Utf16ToUtf8(BstrView(message))); });
  }
  HRESULT Echo(const VARIANT& value, VARIANT optional, VARIANT* result) override {
    if (optional.vt == VT_ERROR) return VariantCopy(result, &value);
    return VariantCopy(result, &optional);
  }
  HRESULT get_Self(ICalc** self) override {
    AddRef();
    *self = this;
    return S_OK;
  }
  HRESULT Flag(VARIANT_BOOL value, VARIANT_BOOL* result) override {
    *result = value ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }

 private:
  BStr FName;
};

TEST(Dispatch, SmokeCallsThroughTheTable) {
  ComPtr<ICalc> calc = MakeComObject<TCalc>();
  ComPtr<IDispatch> disp = calc.As<IDispatch>();
  ASSERT_TRUE(disp);
  EXPECT_EQ(DispCall(disp.Get(), u"add", {2, OleVariant(u"40")}).ToInt(), 42);
  DispSetProperty(disp.Get(), u"Name", u"calc");
  EXPECT_EQ(DispGetProperty(disp.Get(), u"NAME").ToString(), "calc");
  try {
    DispCall(disp.Get(), u"Fail", {u"boom"});
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_STREQ(e.what(), "boom");
  }
  EXPECT_EQ(DispCall(disp.Get(), u"Echo", {5}).ToInt(), 5);
  EXPECT_EQ(DispGetProperty(disp.Get(), u"Self").Type(), VT_DISPATCH);
  EXPECT_EQ(DispCall(disp.Get(), u"Flag", {true}).Type(), VT_BOOL);
  OleVariant a(1), b(u"two");
  VARIANT refs[2];
  refs[1].vt = VT_BYREF | VT_VARIANT, refs[1].pvarVal = &a;
  refs[0].vt = VT_BYREF | VT_VARIANT, refs[0].pvarVal = &b;
  DISPPARAMS params{refs, nullptr, 2, 0};
  ASSERT_EQ(disp->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(a.ToString(), "two");
  EXPECT_EQ(b.ToInt(), 1);
}

}  // namespace
