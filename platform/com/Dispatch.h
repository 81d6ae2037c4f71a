// IDispatch and the dispatch tables of dual interfaces.
//
// A dual interface is declared once as a C++ interface plus one table that gives each
// method its automation name, DISPID and invoke kind; the table's thunks convert the
// DISPPARAMS to the C++ parameters and call through the vtable, so both roads reach the
// same method:
//
//   struct IFoo : IDispatch {
//     virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;            // method with result
//     virtual HRESULT get_Name(BSTR* value) = 0;                      // property Name
//     virtual HRESULT put_Name(BSTR value) = 0;
//     virtual HRESULT Swap(VARIANT* a, VARIANT* b) = 0;               // by-reference args
//   };
//   COM_INTERFACE(IFoo, IDispatch, "{...}")
//   DISPATCH_TABLE(IFoo,
//     DISP_METHOD(Add, 1)
//     DISP_GET(Name, DISPID_VALUE)
//     DISP_PUT(Name, DISPID_VALUE)
//     DISP_METHOD_NORESULT(Swap, 2))
//
// A derived interface repeats only its own members: DISPATCH_TABLE_EXTENDS(IFoo2, IFoo, ...).
//
// Parameter types: scalars (BYTE, SHORT, LONG, LONGLONG, their unsigned forms, float,
// double, VARIANT_BOOL, bool, CY), BSTR, VARIANT (or const VARIANT&), interface pointers and
// SAFEARRAY*. A pointer to one of those is an out parameter: the last one of a DISP_METHOD
// or DISP_GET is the result, any other is passed by reference (its new value is written back
// when the caller passed a VT_BYREF argument). Missing trailing arguments are allowed for
// VARIANT parameters, which then hold VT_ERROR / DISP_E_PARAMNOTFOUND.
//
// An object class derived from ComObject<...> (ComObject.h) answers IDispatch from the table
// of its first dual interface.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

using DISPID = LONG;
using MEMBERID = DISPID;

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;
constexpr DISPID DISPID_EVALUATE = -5;

constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

// Arguments in reverse order: rgvarg[0] is the last one; named ones come first.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};
// Frees the strings of an EXCEPINFO and zeroes it.
void ClearExcepInfo(EXCEPINFO* info);

struct ITypeInfo;

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) = 0;
};
COM_INTERFACE(IDispatch, IUnknown, "{00020400-0000-0000-C000-000000000046}")

// ---------------------------------------------------------------------------------------
// Dispatch tables

// Calls one member: converts the arguments, calls through the vtable, stores the result.
using DispThunk = HRESULT (*)(IDispatch* self, const DISPPARAMS& params, VARIANT* result,
                              UINT* argErr);

struct DispEntry {
  const char* name;
  DISPID id;
  WORD kind;  // one DISPATCH_* value
  DispThunk thunk;
};

// The members of one dual interface, with those of its base interface's table.
class DispTable {
 public:
  DispTable(std::initializer_list<DispEntry> entries, const DispTable* base = nullptr)
      : FEntries(entries), FBase(base) {}
  // Case-insensitive; null when no member has the name.
  const DispEntry* FindName(std::u16string_view name) const;
  // The member with the DISPID whose kind is among flags; null when none.
  const DispEntry* Find(DISPID id, WORD flags) const;
  bool HasId(DISPID id) const;

 private:
  std::vector<DispEntry> FEntries;
  const DispTable* FBase;
};

// The table of a dual interface, defined by DISPATCH_TABLE.
template <class I>
const DispTable& DispTableOf() {
  return ComDispatchTable(InterfaceTag<I>{});
}

HRESULT DispGetIDsOfNames(const DispTable& table, LPOLESTR* names, UINT count, DISPID* ids);
// Invokes a member of the table on self. A failing member gives DISP_E_EXCEPTION with its
// error info in excepInfo (or its own HRESULT when excepInfo is null).
HRESULT DispInvoke(IDispatch* self, const DispTable& table, DISPID id, WORD flags,
                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);

// Late-bound calls from C++ (scripts' road, and tests): arguments in natural order. These
// raise EOleException with the server's message when the call fails.
OleVariant DispCall(IDispatch* object, std::u16string_view name,
                    std::initializer_list<OleVariant> args = {}, WORD flags = DISPATCH_METHOD);
OleVariant DispGetProperty(IDispatch* object, std::u16string_view name,
                           std::initializer_list<OleVariant> args = {});
void DispSetProperty(IDispatch* object, std::u16string_view name, const OleVariant& value);
// Invokes by DISPID with arguments in natural order, raising failures.
OleVariant DispInvokeId(IDispatch* object, DISPID id, WORD flags,
                        std::initializer_list<OleVariant> args);

namespace dispatch_detail {

template <class T>
inline constexpr bool kIsInterfacePtr =
    std::is_pointer_v<T>&& std::is_class_v<std::remove_pointer_t<T>>&&
        std::is_base_of_v<IUnknown, std::remove_pointer_t<T>>;

template <class T>
inline constexpr bool kIsScalar =
    std::is_arithmetic_v<T> || std::is_same_v<T, VARIANT_BOOL> || std::is_same_v<T, CY>;

// Types an automation parameter may have by value.
template <class T>
inline constexpr bool kIsValueType =
    kIsScalar<T> || std::is_same_v<T, BSTR> || std::is_same_v<T, VARIANT> || kIsInterfacePtr<T> ||
    std::is_same_v<T, SAFEARRAY*>;

template <class P>
inline constexpr bool kIsOutParam =
    std::is_pointer_v<P>&& kIsValueType<std::remove_pointer_t<P>> && !std::is_same_v<P, BSTR> &&
    !std::is_same_v<std::remove_pointer_t<P>, const VARIANT>;

template <class T>
constexpr VARTYPE ScalarVt() {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, VARIANT_BOOL>)
    return VT_BOOL;
  else if constexpr (std::is_same_v<T, CY>)
    return VT_CY;
  else if constexpr (std::is_same_v<T, float>)
    return VT_R4;
  else if constexpr (std::is_same_v<T, double>)
    return VT_R8;
  else if constexpr (sizeof(T) == 1)
    return std::is_signed_v<T> ? VT_I1 : VT_UI1;
  else if constexpr (sizeof(T) == 2)
    return std::is_signed_v<T> ? VT_I2 : VT_UI2;
  else if constexpr (sizeof(T) == 4)
    return std::is_signed_v<T> ? VT_I4 : VT_UI4;
  else
    return std::is_signed_v<T> ? VT_I8 : VT_UI8;
}

// The variant behind a by-reference argument (VT_BYREF | VT_VARIANT), else the argument.
const VARIANT& Deref(const VARIANT& arg);
// Interface reference from an argument (null for Empty, Null or a null reference).
HRESULT ReadInterface(const VARIANT& arg, REFIID iid, void** out);
HRESULT ReadArray(const VARIANT& arg, SAFEARRAY** out);
// Stores a value into a caller's VT_BYREF argument, converting to its type.
HRESULT WriteBack(VARIANT& byrefArg, const VARIANT& value);

// An owned value of an automation type, convertible from and into a variant.
template <class T>
struct Owned;

template <class T>
requires kIsScalar<T>
struct Owned<T> {
  T value{};
  HRESULT Load(const VARIANT& arg) {
    OleVariant converted;
    const HRESULT hr = VariantChangeType(&converted, &arg, 0, ScalarVt<T>());
    if (FAILED(hr)) return hr;
    if constexpr (std::is_same_v<T, bool>)
      value = converted.boolVal != VARIANT_FALSE;
    else  // every scalar member of the value union starts where llVal does
      std::memcpy(&value, &converted.llVal, sizeof value);
    return S_OK;
  }
  T Get() const { return value; }
  T* Ptr() { return &value; }
  void MoveTo(VARIANT* dest) {
    VariantInit(dest);
    if constexpr (std::is_same_v<T, bool>) {
      dest->vt = VT_BOOL;
      dest->boolVal = ToVariantBool(value);
    } else {
      dest->vt = ScalarVt<T>();
      std::memcpy(&dest->llVal, &value, sizeof value);
    }
  }
};

template <>
struct Owned<BSTR> {
  BStr value;
  HRESULT Load(const VARIANT& arg) {
    OleVariant converted;
    const HRESULT hr = VariantChangeType(&converted, &arg, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    value = BStr::Adopt(std::exchange(converted.bstrVal, nullptr));
    return S_OK;
  }
  BSTR Get() const { return value.Get(); }
  BSTR* Ptr() { return &value; }
  void MoveTo(VARIANT* dest) {
    VariantInit(dest);
    dest->vt = VT_BSTR;
    dest->bstrVal = value.Detach();
  }
};

template <>
struct Owned<VARIANT> {
  OleVariant value;
  HRESULT Load(const VARIANT& arg) { return VariantCopyInd(&value, &arg); }
  const VARIANT& Get() const { return value; }
  VARIANT* Ptr() { return &value; }
  void MoveTo(VARIANT* dest) { value.Detach(dest); }
};

template <class T>
requires kIsInterfacePtr<T>
struct Owned<T> {
  using I = std::remove_pointer_t<T>;
  ComPtr<I> value;
  HRESULT Load(const VARIANT& arg) { return ReadInterface(arg, IidOf<I>(), value.AsOut()); }
  T Get() const { return value.Get(); }
  T* Ptr() { return &value; }
  void MoveTo(VARIANT* dest) {
    VariantInit(dest);
    if constexpr (std::is_base_of_v<IDispatch, I>) {
      dest->vt = VT_DISPATCH;
      dest->pdispVal = value.Detach();
    } else {
      dest->vt = VT_UNKNOWN;
      dest->punkVal = value.Detach();
    }
  }
};

template <>
struct Owned<SAFEARRAY*> {
  SAFEARRAY* value = nullptr;
  Owned() = default;
  Owned(const Owned&) = delete;
  ~Owned() {
    if (value) SafeArrayDestroy(value);
  }
  HRESULT Load(const VARIANT& arg) {
    SAFEARRAY* borrowed = nullptr;
    const HRESULT hr = ReadArray(arg, &borrowed);
    if (FAILED(hr) || !borrowed) return hr;
    return SafeArrayCopy(borrowed, &value);
  }
  SAFEARRAY* Get() const { return value; }
  SAFEARRAY** Ptr() { return &value; }
  void MoveTo(VARIANT* dest) {
    VariantInit(dest);
    if (!value) return;
    VARTYPE element = VT_EMPTY;
    SafeArrayGetVartype(value, &element);
    dest->vt = static_cast<VARTYPE>(VT_ARRAY | element);
    dest->parray = std::exchange(value, nullptr);
  }
};

// An input argument; borrows the caller's value where the type allows it.
template <class P>
struct InArg : Owned<P> {
  HRESULT Load(const VARIANT* arg) {
    if (!arg) return DISP_E_BADPARAMCOUNT;
    return Owned<P>::Load(*arg);
  }
};

template <>
struct InArg<VARIANT> {
  const VARIANT* borrowed = nullptr;
  OleVariant owned;
  HRESULT Load(const VARIANT* arg) {
    if (!arg) {
      owned = OleVariant::Missing();
      borrowed = &owned;
      return S_OK;
    }
    const VARIANT& target = Deref(*arg);
    if (target.vt & VT_BYREF) {
      borrowed = &owned;
      return VariantCopyInd(&owned, &target);
    }
    borrowed = &target;
    return S_OK;
  }
  const VARIANT& Get() const { return *borrowed; }
};
template <>
struct InArg<const VARIANT&> : InArg<VARIANT> {};

template <>
struct InArg<SAFEARRAY*> {
  SAFEARRAY* borrowed = nullptr;
  HRESULT Load(const VARIANT* arg) {
    if (!arg) return DISP_E_BADPARAMCOUNT;
    return ReadArray(*arg, &borrowed);
  }
  SAFEARRAY* Get() const { return borrowed; }
};

// A by-reference argument: a private copy passed by pointer, written back after the call.
template <class P>
struct RefArg {
  using T = std::remove_pointer_t<P>;
  Owned<T> slot;
  VARIANT* caller = nullptr;
  HRESULT Load(VARIANT* arg) {
    if (!arg) return DISP_E_BADPARAMCOUNT;
    caller = arg;
    return slot.Load(*arg);
  }
  P Get() { return slot.Ptr(); }
  HRESULT Finish() {
    if (!(caller->vt & VT_BYREF)) return S_OK;
    OleVariant value;
    slot.MoveTo(value.Out());
    return WriteBack(*caller, value);
  }
};

// The [out, retval] parameter.
template <class P>
struct RetArg {
  using T = std::remove_pointer_t<P>;
  Owned<T> slot;
  P Get() { return slot.Ptr(); }
  void Store(VARIANT* result) {
    if (result) slot.MoveTo(result);
  }
};

template <class P, bool IsRet>
using SlotFor =
    std::conditional_t<IsRet, RetArg<P>, std::conditional_t<kIsOutParam<P>, RefArg<P>, InArg<P>>>;

template <class... A>
using LastOf = std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>;

template <auto Method, bool AllowResult>
struct Thunk;

template <class C, class... A, HRESULT (C::*Method)(A...), bool AllowResult>
struct Thunk<Method, AllowResult> {
  static constexpr std::size_t kCount = sizeof...(A);
  static constexpr bool kHasResult = [] {
    if constexpr (kCount == 0 || !AllowResult)
      return false;
    else
      return kIsOutParam<LastOf<A...>>;
  }();
  static constexpr std::size_t kInputs = kCount - (kHasResult ? 1 : 0);

  static HRESULT Call(IDispatch* self, const DISPPARAMS& params, VARIANT* result, UINT* argErr) {
    return CallWith(self, params, result, argErr, std::index_sequence_for<A...>{});
  }

 private:
  template <std::size_t... N>
  static HRESULT CallWith(IDispatch* self, const DISPPARAMS& params, VARIANT* result, UINT* argErr,
                          std::index_sequence<N...>) {
    if (params.cArgs > kInputs) return DISP_E_BADPARAMCOUNT;
    std::tuple<SlotFor<A, kHasResult && N == kCount - 1>...> argumentSlots;
    HRESULT hr = S_OK;
    // Loads argument n from rgvarg[cArgs - 1 - n]; stops at the first failure.
    [[maybe_unused]] auto load = [&](auto& slot, std::size_t n) {
      if constexpr (requires(VARIANT * arg) { slot.Load(arg); }) {
        if (FAILED(hr)) return;
        VARIANT* arg = n < params.cArgs ? &params.rgvarg[params.cArgs - 1 - n] : nullptr;
        hr = slot.Load(arg);
        if (FAILED(hr) && argErr && arg) *argErr = static_cast<UINT>(params.cArgs - 1 - n);
      }
    };
    (load(std::get<N>(argumentSlots), N), ...);
    if (FAILED(hr)) return hr;
    hr = (static_cast<C*>(self)->*Method)(std::get<N>(argumentSlots).Get()...);
    if (FAILED(hr)) return hr;
    [[maybe_unused]] auto finish = [&](auto& slot) {
      if constexpr (requires { slot.Finish(); }) {
        const HRESULT written = slot.Finish();
        if (FAILED(written) && SUCCEEDED(hr)) hr = written;
      } else if constexpr (requires { slot.Store(result); }) {
        slot.Store(result);
      }
    };
    (finish(std::get<N>(argumentSlots)), ...);
    return hr;
  }
};

}  // namespace dispatch_detail

// One table entry for member function `member` of the interface being described.
template <auto Member, WORD Kind, bool AllowResult = true>
constexpr DispEntry DispMember(const char* name, DISPID id) {
  return DispEntry{name, id, Kind, &dispatch_detail::Thunk<Member, AllowResult>::Call};
}

#define DISP_ENTRY(Name, Id, Kind, Member) DispMember<&Self::Member, Kind>(Name, Id),
#define DISP_METHOD(Name, Id) DispMember<&Self::Name, DISPATCH_METHOD>(#Name, Id),
// A method whose pointer parameters are all by-reference arguments (no result).
#define DISP_METHOD_NORESULT(Name, Id) DispMember<&Self::Name, DISPATCH_METHOD, false>(#Name, Id),
#define DISP_GET(Name, Id) DispMember<&Self::get_##Name, DISPATCH_PROPERTYGET>(#Name, Id),
#define DISP_PUT(Name, Id) DispMember<&Self::put_##Name, DISPATCH_PROPERTYPUT>(#Name, Id),
#define DISP_PUTREF(Name, Id) DispMember<&Self::putref_##Name, DISPATCH_PROPERTYPUTREF>(#Name, Id),

#define DISPATCH_TABLE(Interface, ...)                                \
  inline const DispTable& ComDispatchTable(InterfaceTag<Interface>) { \
    using Self = Interface;                                           \
    static const DispTable table{{__VA_ARGS__}};                      \
    return table;                                                     \
  }

#define DISPATCH_TABLE_EXTENDS(Interface, BaseInterface, ...)                   \
  inline const DispTable& ComDispatchTable(InterfaceTag<Interface>) {           \
    using Self = Interface;                                                     \
    static const DispTable table{{__VA_ARGS__}, &DispTableOf<BaseInterface>()}; \
    return table;                                                               \
  }
