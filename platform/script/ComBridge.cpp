/*
 * Converts values between the script engine and COM automation, and carries calls both ways.
 * Outside objects come in as DispatchObject or UnknownObject values. Script objects go out wrapped
 * in ObjectDispatch, which also implements IScriptValueHolder so that WrapDispatch can unwrap them
 * when they come back to the same runtime. FromVariant and ToVariant do the conversions, recursing
 * through by-reference variants and SAFEARRAYs. Outgoing calls pack their arguments with
 * OutgoingArgs and write changes back before any error is raised; incoming calls unpack with
 * IncomingArgs, and errors are mapped with CallError and FillExcepInfo.
 */
#include "platform/script/ComBridge.h"

#include <cstring>

#include "platform/com/ComObject.h"
#include "platform/com/EnumVariant.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/script/Convert.h"
#include "platform/script/Limits.h"
#include "platform/script/NameIndex.h"
#include "platform/script/RegExp.h"
#include "platform/win32/ScopeExit.h"

// Lets the engine recognise its own objects coming back from outside.
struct IScriptValueHolder : IUnknown {
  // WrapDispatch returns this value as is only when HeldRuntime is the bridge's own runtime; an
  // object from another runtime stays wrapped as an outside object.
  virtual vbs::Value* HeldValue() = 0;
  virtual vbs::Runtime* HeldRuntime() = 0;
};
COM_INTERFACE(IScriptValueHolder, IUnknown, "{5E0B7C31-2F44-4D7A-9C61-0B8E3D1F7A20}")

namespace vbs {

namespace {

u16 Wide(BSTR b) { return u16(BstrView(b)); }

// VARIANTs owned by one call, cleared when it ends (also when building them fails midway).
class Variants {
 public:
  // Every item is initialised here so that the destructor's VariantClear is valid on items that
  // were never filled, for example when a conversion raises partway.
  explicit Variants(size_t count) : FItems(count) {
    for (VARIANT& v : FItems) VariantInit(&v);
  }
  ~Variants() {
    for (VARIANT& v : FItems) VariantClear(&v);
  }
  // A copy would clear the same VARIANTs twice.
  Variants(const Variants&) = delete;
  Variants& operator=(const Variants&) = delete;
  VARIANT& operator[](size_t i) { return FItems[i]; }
  VARIANT* Data() { return FItems.data(); }

 private:
  std::vector<VARIANT> FItems;
};

// The arguments of a call to an outside object, last first as DISPPARAMS holds them. A
// variable or an array element goes by reference, so the callee may change it: as
// VT_BYREF|VT_VARIANT. The array of a variable declared as an array is itself by reference in
// that variant (VT_ARRAY|VT_BYREF|VT_VARIANT, a fixed one marked fixed-size; a "Dim a()" not
// yet sized points at no array); any other variable's array is a copy in it
// (VT_ARRAY|VT_VARIANT). Anything else (a literal, a constant, an expression's or a
// function's result) goes by value.
class OutgoingArgs {
 public:
  OutgoingArgs(Bridge& bridge, Value** args, int count, const Value* put)
      : FBridge(bridge),
        FArgs(args),
        FCount(count),
        FReferenced(static_cast<size_t>(count)),
        FSlots(static_cast<size_t>(count + (put ? 1 : 0))),
        FBefore(static_cast<size_t>(count)),
        FArrays(static_cast<size_t>(count)) {
    const int total = count + (put ? 1 : 0);
    for (int i = 0; i < count; ++i) {
      // DISPPARAMS holds arguments last first, with a property-put value at index 0. For example,
      // with two arguments and a put, total is 3: argument 0 goes to slot 2, argument 1 to slot 1,
      // and the put value to slot 0.
      VARIANT& slot = FSlots[total - 1 - i];
      const Value& value = args[i]->Deref();
      if (!args[i]->IsRef()) {
        FBridge.ToVariant(value, &slot);
        continue;
      }
      // The by-reference target lives in FReferenced, which is sized once and never grown, so the
      // slot's pvarVal pointer stays valid for the whole call.
      VARIANT& referenced = FReferenced[i];
      FBridge.ToVariant(value, &referenced);
      if ((referenced.vt & VT_ARRAY) && args[i]->RefersToArrayVariable()) {
        SAFEARRAY*& array = FArrays[i].array;
        // The SAFEARRAY moves into FArrays[i], and the variant then points at that pointer, so the
        // callee can replace the array. ArraySlot destroys whichever array is left there at the
        // end.
        array = std::exchange(referenced.parray, nullptr);
        if (value.Fixed() && array) array->fFeatures |= FADF_FIXEDSIZE;
        referenced.vt |= VT_BYREF;
        referenced.pparray = &array;
      }
      slot.vt = VT_BYREF | VT_VARIANT;
      slot.pvarVal = &referenced;
      // This is a bitwise snapshot that owns nothing. It is only compared in WriteBack, never
      // cleared.
      FBefore[i] = referenced;
    }
    FParams = DISPPARAMS{FSlots.Data(), nullptr, static_cast<UINT>(total), 0};
    // A property put needs its value marked with the named id DISPID_PROPERTYPUT.
    if (put) {
      FBridge.ToVariant(*put, &FSlots[0]);
      FParams.rgdispidNamedArgs = &FNamed;
      FParams.cNamedArgs = 1;
    }
  }

  DISPPARAMS* Params() { return &FParams; }

  // What the callee changed goes back into the script's variables (an array may have been
  // changed in place or replaced); a fixed array stays fixed.
  void WriteBack() {
    for (int i = 0; i < FCount; ++i) {
      const VARIANT& now = FReferenced[i];
      // A by-reference argument whose variant bytes are unchanged is skipped, except for arrays:
      // an array can be changed in place behind the same pointer, so arrays are read back every
      // time.
      if (!FArgs[i]->IsRef() ||
          (std::memcmp(&FBefore[i], &now, sizeof(VARIANT)) == 0 && !(now.vt & VT_ARRAY)))
        continue;
      Value& target = FArgs[i]->Deref();
      // Assigning a converted value replaces the fixed mark, so the mark is saved first and
      // restored afterwards.
      const bool fixed = target.Fixed();
      target = FBridge.FromVariant(now);
      target.MarkFixed(fixed);
    }
  }

 private:
  // The array a by-reference array argument points at, whichever the callee left there.
  struct ArraySlot {
    SAFEARRAY* array = nullptr;
    ArraySlot() = default;
    ArraySlot(const ArraySlot&) = delete;
    ArraySlot& operator=(const ArraySlot&) = delete;
    ~ArraySlot() {
      if (array) SafeArrayDestroy(array);
    }
  };

  Bridge& FBridge;
  Value** FArgs;
  int FCount;
  Variants FReferenced;  // what by-reference arguments point at
  Variants FSlots;
  std::vector<VARIANT> FBefore;  // FReferenced as handed over, to see what changed
  std::vector<ArraySlot> FArrays;
  DISPID FNamed = DISPID_PROPERTYPUT;
  DISPPARAMS FParams{};
};

// An outside object that has no IDispatch: the script can hold it, compare it and pass it on.
class UnknownObject : public Object {
 public:
  explicit UnknownObject(IUnknown* unknown) {
    // COM object identity is defined by the IUnknown pointer, so that pointer is stored for
    // comparisons. If the query fails, the pointer given is kept.
    if (FAILED(unknown->QueryInterface(IID_IUnknown, FUnknown.AsOut()))) FUnknown = unknown;
  }
  const void* Identity() const override { return FUnknown.Get(); }
  u16 TypeName() const override { return u"Unknown"; }
  VarType ObjectType() const override { return vtDataObject; }
  IUnknown* Unknown() const { return FUnknown.Get(); }
  // With no IDispatch there is no member to call, so every member access raises NotSupported.
  Value Invoke(Runtime&, const MemberName& name, InvokeKind, Value**, int, const Value*) override {
    Raise(err::NotSupported, name.text);
  }

 private:
  ComPtr<IUnknown> FUnknown;
};

// An outside automation object as the script sees it.
class DispatchObject : public Object {
 public:
  DispatchObject(Bridge& bridge, IDispatch* dispatch) : FBridge(bridge), FDispatch(dispatch) {
    ComPtr<IUnknown> unknown;
    // If the query fails, FIdentity stays null.
    if (SUCCEEDED(dispatch->QueryInterface(IID_IUnknown, unknown.AsOut())))
      FIdentity = unknown.Get();
  }
  const void* Identity() const override { return FIdentity; }
  u16 TypeName() const override { return u"Object"; }
  IDispatch* Dispatch() const { return FDispatch.Get(); }

  Value Invoke(Runtime&, const MemberName& name, InvokeKind kind, Value** args, int count,
               const Value* put) override {
    // The id is resolved before any argument is converted, so an unknown member raises before
    // OutgoingArgs builds anything.
    DISPID id = FindId(name);
    OutgoingArgs outgoing(FBridge, args, count, put);
    // Without a put value, the member may be either a method or a property get, so both flags are
    // passed.
    WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    if (put)
      flags = kind == InvokeKind::Set && put->Deref().IsObject() ? DISPATCH_PROPERTYPUTREF
                                                                 : DISPATCH_PROPERTYPUT;
    OleVariant result;
    EXCEPINFO info{};
    UINT argErr = 0;
    HRESULT hr =
        FDispatch->Invoke(id, IID_NULL, 0, flags, outgoing.Params(), &result, &info, &argErr);
    // Set with an object first tries PROPERTYPUTREF. An object that rejects it as an unknown
    // member or a bad argument count is retried with a plain PROPERTYPUT, after the first
    // attempt's exception strings are freed.
    if (put && flags == DISPATCH_PROPERTYPUTREF &&
        (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_BADPARAMCOUNT)) {
      ClearExcepInfo(&info);
      hr = FDispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, outgoing.Params(), &result,
                             &info, &argErr);
    }
    // By-reference changes reach the script's variables even when the call failed, because they
    // are written back before the error is thrown.
    outgoing.WriteBack();
    if (FAILED(hr)) throw FBridge.CallError(hr, info, name.text);
    return FBridge.FromVariant(result);
  }

  // Enumerates by calling DISPID_NEWENUM, requiring an IEnumVARIANT, and fetching one item per
  // Next. Anything but S_OK with one item fetched ends the loop.
  std::vector<Value> Elements(Runtime&) override {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    OleVariant result;
    EXCEPINFO info{};
    HRESULT hr =
        FDispatch->Invoke(DISPID_NEWENUM, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                          &none, &result, &info, nullptr);
    if (FAILED(hr)) {
      ClearExcepInfo(&info);
      Raise(err::NotCollection);
    }
    IUnknown* unknown = result.Unknown();
    ComPtr<IEnumVARIANT> items;
    if (!unknown || FAILED(unknown->QueryInterface(IID_IEnumVARIANT, items.AsOut())))
      Raise(err::NotCollection);
    std::vector<Value> out;
    for (;;) {
      OleVariant item;
      ULONG fetched = 0;
      if (items->Next(1, item.Out(), &fetched) != S_OK || fetched != 1) break;
      out.push_back(FBridge.FromVariant(item));
      // The check runs after the push, so the error comes on the item after the arrayItems limit
      // is reached.
      if (out.size() > tSizeLimits.arrayItems) Raise(err::OutOfMemory);
    }
    return out;
  }

 private:
  // An empty key means the default member, DISPID_VALUE. Successful lookups are cached by key; a
  // failed lookup raises and is not cached, so the next call asks the object again.
  DISPID FindId(const MemberName& name) {
    if (name.key.empty()) return DISPID_VALUE;
    auto it = FIds.find(name.key);
    if (it != FIds.end()) return it->second;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR text = const_cast<LPOLESTR>(name.text.c_str());
    if (FAILED(FDispatch->GetIDsOfNames(IID_NULL, &text, 1, 0, &id)))
      Raise(err::NotSupported, name.text);
    FIds.emplace(name.key, id);
    return id;
  }

  Bridge& FBridge;
  ComPtr<IDispatch> FDispatch;
  const void* FIdentity = nullptr;
  NameMap<DISPID> FIds;
};

// A script object (class instance, Err, ...) handed to the outside as IDispatch.
class ObjectDispatch
    : public com_detail::ComObjectCore<ObjectDispatch, IDispatch, IScriptValueHolder> {
 public:
  // FOwner holds a reference to the owning engine for as long as outside clients hold this object.
  ObjectDispatch(Bridge& bridge, Value object)
      : FBridge(bridge), FOwner(bridge.Owner()), FObject(std::move(object)) {}

  Value* HeldValue() override { return &FObject; }
  Runtime* HeldRuntime() override { return &FBridge.Rt(); }

  // No type information is offered: the count is 0, and GetTypeInfo rejects every index.
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  // Ids are handed out as 1, 2, ... in the order names are first asked for, keyed by the
  // lower-cased name. For example, "Foo" gets 1, "BAR" gets 2, and a later "foo" gets 1 again. Any
  // name gets an id here; whether the member exists is left to Invoke. Extra names (named
  // parameters) get DISPID_UNKNOWN and the call returns DISP_E_UNKNOWNNAME.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    u16 text(names[0]);
    std::string key = LowerName(text);
    auto it = FIds.find(key);
    if (it == FIds.end()) {
      FNames.push_back({text, key});
      it = FIds.emplace(key, static_cast<DISPID>(FNames.size())).first;
    }
    ids[0] = it->second;
    for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* info, UINT*) override {
    if (result) VariantInit(result);
    // The enumerator is given a converted copy of the elements as they are at this moment, not a
    // live view.
    if (id == DISPID_NEWENUM) {
      return ScriptCall(info, [&] {
        std::vector<OleVariant> items;
        for (const Value& v : FBridge.Rt().ElementsOf(FObject)) {
          OleVariant item;
          FBridge.ToVariant(v, &item);
          items.push_back(std::move(item));
        }
        if (result) {
          result->vt = VT_UNKNOWN;
          result->punkVal = MakeEnumVariant(std::move(items)).Detach();
        }
      });
    }
    const MemberName* name = nullptr;
    static const MemberName kDefault{};
    // DISPID_VALUE maps to the empty default name, and ids 1..size map to FNames[id-1]. Any other
    // id was never handed out by GetIDsOfNames.
    if (id == DISPID_VALUE)
      name = &kDefault;
    else if (id > 0 && id <= static_cast<DISPID>(FNames.size()))
      name = &FNames[id - 1];
    else
      return DISP_E_MEMBERNOTFOUND;
    bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    // PUTREF is tested before PUT, so a caller passing both gets Set. Without a put, a caller that
    // wants a result gets Get and one that does not gets Call.
    InvokeKind kind = flags & DISPATCH_PROPERTYPUTREF ? InvokeKind::Set
                      : flags & DISPATCH_PROPERTYPUT  ? InvokeKind::Let
                      : result                        ? InvokeKind::Get
                                                      : InvokeKind::Call;
    return ScriptCall(info, [&] {
      IncomingArgs args(FBridge, params, put);
      Value r = FBridge.Rt().InvokeFromOutside(FObject, *name, kind, args.Data(), args.Count(),
                                               args.Put());
      // By-reference arguments are written back before the result is converted, and only if the
      // script call returned normally.
      args.WriteBack();
      if (result) FBridge.ToVariant(r, result);
    });
  }

 private:
  Bridge& FBridge;
  ComPtr<IUnknown> FOwner;  // the engine whose runtime this object lives in
  Value FObject;
  std::vector<MemberName> FNames;
  NameMap<DISPID> FIds;
};

// Integer types that fit in 32 bits become Long, and larger ones become Double. For example, a
// VT_UI4 of 3000000000 exceeds INT32_MAX and becomes Double 3e9. VT_UI2 becomes Long because 65535
// does not fit an Integer. Any other type is coerced to VT_R8 if VariantChangeType allows it, and
// otherwise raises UnsupportedType.
Value Scalar(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return Value();
    case VT_NULL: return Value::Null();
    case VT_I2: return Value::Integer(v.iVal);
    case VT_I4: return Value::Long(v.lVal);
    case VT_R4: return Value::Single(v.fltVal);
    case VT_R8: return Value::Double(v.dblVal);
    case VT_CY: return Value::Currency(v.cyVal.int64);
    case VT_DATE: return Value::Date(v.date);
    case VT_BSTR: return Value::String(Wide(v.bstrVal));
    case VT_BOOL: return Value::Boolean(v.boolVal != VARIANT_FALSE);
    case VT_UI1: return Value::Byte(v.bVal);
    case VT_ERROR: return Value::Error(v.scode);
    case VT_I1: return Value::Integer(v.cVal);
    case VT_UI2: return Value::Long(v.uiVal);
    case VT_UI4:
      return v.ulVal <= INT32_MAX ? Value::Long(static_cast<std::int32_t>(v.ulVal))
                                  : Value::Double(v.ulVal);
    case VT_INT: return Value::Long(v.intVal);
    case VT_UINT:
      return v.uintVal <= INT32_MAX ? Value::Long(static_cast<std::int32_t>(v.uintVal))
                                    : Value::Double(v.uintVal);
    case VT_I8:
      return v.llVal >= INT32_MIN && v.llVal <= INT32_MAX
                 ? Value::Long(static_cast<std::int32_t>(v.llVal))
                 : Value::Double(static_cast<double>(v.llVal));
    case VT_UI8:
      return v.ullVal <= INT32_MAX ? Value::Long(static_cast<std::int32_t>(v.ullVal))
                                   : Value::Double(static_cast<double>(v.ullVal));
    case varString: {
      // The byte length comes from SysStringByteLen, so embedded zero bytes are kept. A null
      // pointer gives an empty string.
      std::string bytes(v.strVal ? v.strVal : "",
                        v.strVal ? SysStringByteLen(reinterpret_cast<BSTR>(v.strVal)) : 0);
      return Value::String(Widen(bytes));
    }
    default: {
      OleVariant asDouble;
      if (SUCCEEDED(VariantChangeType(&asDouble, &v, 0, VT_R8)))
        return Value::Double(asDouble.dblVal);
      Raise(err::UnsupportedType);
    }
  }
}

// The runtime and conversions of objects made for automation clients outside any script.
class DetachedRuntime : public com_detail::ComObjectCore<DetachedRuntime, IUnknown> {
 public:
  // FRuntime is declared before FBridge, so it is constructed first; the bridge stores a reference
  // to it.
  DetachedRuntime() : FBridge(FRuntime, Identity()) {}
  Bridge& Conversions() { return FBridge; }

 private:
  Runtime FRuntime;
  Bridge FBridge;
};

}  // namespace

ComPtr<IUnknown> CreateRegExpObject() {
  // The returned RegExp dispatch holds this runtime through its owner reference, so the runtime
  // outlives the local pointer.
  const ComPtr<DetachedRuntime> runtime = MakeComObject<DetachedRuntime>();
  OleVariant object;
  runtime->Conversions().ToVariant(NewRegExp(), object.Out());
  return ComPtr<IUnknown>(object.Dispatch());
}

Value Bridge::WrapDispatch(IDispatch* dispatch) {
  // A null dispatch is Nothing. The engine's own objects from this runtime come back as the
  // original value, so identity comparisons still match.
  if (!dispatch) return Value::Nothing();
  ComPtr<IScriptValueHolder> holder;
  if (SUCCEEDED(dispatch->QueryInterface(IidOf<IScriptValueHolder>(), holder.AsOut())) &&
      holder->HeldRuntime() == &FRuntime)
    return *holder->HeldValue();
  return Value::AdoptObject(new DispatchObject(*this, dispatch));
}

Value Bridge::FromVariant(const VARIANT& v) {
  // References are resolved in this order: a variant reference, then an array reference (read
  // through pparray, with a null pointer meaning no array), then any other reference (copied with
  // VariantCopyInd), and finally by-value types.
  if (v.vt == (VT_BYREF | VT_VARIANT)) return v.pvarVal ? FromVariant(*v.pvarVal) : Value();
  if ((v.vt & VT_ARRAY) && (v.vt & VT_BYREF)) {  // read where it points, as the array itself
    VARIANT array = v;
    array.vt = static_cast<VARTYPE>(v.vt & ~VT_BYREF);
    array.parray = v.pparray ? *v.pparray : nullptr;
    return FromVariant(array);
  }
  if (v.vt & VT_BYREF) {
    OleVariant copy;
    if (FAILED(VariantCopyInd(&copy, &v))) Raise(err::UnsupportedType);
    return FromVariant(copy);
  }
  if (v.vt == VT_DISPATCH) return WrapDispatch(v.pdispVal);
  if (v.vt == VT_UNKNOWN) {
    if (!v.punkVal) return Value::Nothing();
    ComPtr<IDispatch> dispatch;
    if (FAILED(v.punkVal->QueryInterface(IID_IDispatch, dispatch.AsOut())))
      return Value::AdoptObject(new UnknownObject(v.punkVal));
    return WrapDispatch(dispatch.Get());
  }
  if (v.vt & VT_ARRAY) {
    SAFEARRAY* sa = v.parray;
    if (!sa) return MakeArray({});
    VARTYPE element = static_cast<VARTYPE>(v.vt & VT_TYPEMASK);
    UINT dims = SafeArrayGetDim(sa);
    std::vector<std::int32_t> upper;
    // The script array is zero-based in size: an upper of hi-lo is stored, and the real lower
    // bounds are copied in afterwards. For example, bounds 1..5 give an upper of 4 and then a
    // lower of 1. If a bound query fails, the defaults 0 and -1 stand.
    for (UINT d = 1; d <= dims; ++d) {
      LONG lo = 0, hi = -1;
      SafeArrayGetLBound(sa, d, &lo);
      SafeArrayGetUBound(sa, d, &hi);
      upper.push_back(hi - lo);
    }
    Value out = MakeArray(upper);
    ArrayRep& rep = *out.Arr();
    for (UINT d = 0; d < dims; ++d) SafeArrayGetLBound(sa, d + 1, &rep.dims[d].lower);
    if (element == VT_UI1) rep.elementType = vtByte;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(sa, &data))) Raise(err::ArrayLocked);
    // The data is unlocked when this scope ends, including when an element conversion raises.
    const TScopeExit unaccess([sa] { SafeArrayUnaccessData(sa); });
    const UINT size = SafeArrayGetElemsize(sa);
    for (size_t i = 0; i < rep.items.size(); ++i) {
      const char* at = static_cast<const char*>(data) + i * size;
      if (element == VT_VARIANT) {
        rep.items[i] = FromVariant(*reinterpret_cast<const VARIANT*>(at));
      } else {
        VARIANT one;
        VariantInit(&one);
        one.vt = element;
        // A non-variant element is copied into the union, up to 8 bytes, and converted through
        // Scalar. The VARIANT is never cleared because its contents belong to the array.
        std::memcpy(&one.llVal, at, std::min<size_t>(size, sizeof(one.llVal)));
        rep.items[i] = FromVariant(one);  // borrowed: not cleared
      }
    }
    return out;
  }
  return Scalar(v);
}

void Bridge::ToVariant(const Value& value, VARIANT* out) {
  const Value& v = value.Deref();
  VariantInit(out);
  switch (v.Type()) {
    case vtEmpty: return;
    case vtNull: out->vt = VT_NULL; return;
    case vtInteger:
      out->vt = VT_I2;
      // Integer is narrowed to 16 bits, and Byte below to 8.
      out->iVal = static_cast<SHORT>(v.LongBits());
      return;
    case vtLong:
      out->vt = VT_I4;
      out->lVal = v.LongBits();
      return;
    case vtSingle:
      out->vt = VT_R4;
      out->fltVal = static_cast<float>(v.DoubleBits());
      return;
    case vtDouble:
      out->vt = VT_R8;
      out->dblVal = v.DoubleBits();
      return;
    case vtCurrency:
      out->vt = VT_CY;
      out->cyVal.int64 = v.CurrencyBits();
      return;
    case vtDate:
      out->vt = VT_DATE;
      out->date = v.DoubleBits();
      return;
    case vtString:
      out->vt = VT_BSTR;
      out->bstrVal = AllocBstr(v.Str());
      return;
    case vtBoolean:
      out->vt = VT_BOOL;
      out->boolVal = ToVariantBool(v.LongBits() != 0);
      return;
    case vtByte:
      out->vt = VT_UI1;
      out->bVal = static_cast<BYTE>(v.LongBits());
      return;
    case vtError:
      out->vt = VT_ERROR;
      out->scode = v.LongBits();
      return;
    case vtObject: {
      out->vt = VT_DISPATCH;
      // A Nothing object leaves VT_DISPATCH with a null pointer.
      if (!v.Obj()) return;
      // An outside object passes its own interface with an added reference, so it goes back out
      // unchanged instead of being wrapped again.
      if (auto* outside = dynamic_cast<DispatchObject*>(v.Obj())) {
        out->pdispVal = outside->Dispatch();
        out->pdispVal->AddRef();
        return;
      }
      if (auto* unknown = dynamic_cast<UnknownObject*>(v.Obj())) {
        out->vt = VT_UNKNOWN;
        out->punkVal = unknown->Unknown();
        out->punkVal->AddRef();
        return;
      }
      out->pdispVal = MakeComObject<ObjectDispatch>(*this, v).Detach();
      return;
    }
    case vtArray: {
      const ArrayRep& rep = *v.Arr();
      // This array has no dimensions, so it goes out as a variant array with no descriptor.
      if (rep.dims.empty()) {  // a dynamic array not yet sized ("Dim a()"): an array without a
                               // descriptor
        out->vt = VT_ARRAY | VT_VARIANT;
        out->parray = nullptr;
        return;
      }
      std::vector<SAFEARRAYBOUND> bounds;
      for (const auto& d : rep.dims) bounds.push_back({static_cast<ULONG>(d.count), d.lower});
      // Byte arrays go out as VT_UI1 arrays and everything else as VARIANT arrays. Items are
      // copied in the same flat order that FromVariant reads them.
      bool bytes = rep.elementType == vtByte;
      SAFEARRAY* sa = SafeArrayCreate(bytes ? VT_UI1 : VT_VARIANT, static_cast<UINT>(bounds.size()),
                                      bounds.data());
      if (!sa) Raise(err::OutOfMemory);
      void* data = nullptr;
      SafeArrayAccessData(sa, &data);
      for (size_t i = 0; i < rep.items.size(); ++i) {
        if (bytes)
          static_cast<BYTE*>(data)[i] = ToByte(rep.items[i]);
        else
          ToVariant(rep.items[i], static_cast<VARIANT*>(data) + i);
      }
      SafeArrayUnaccessData(sa);
      out->vt = static_cast<VARTYPE>(VT_ARRAY | (bytes ? VT_UI1 : VT_VARIANT));
      out->parray = sa;
      return;
    }
    default: Raise(err::UnsupportedType);
  }
}

ScriptError Bridge::CallError(HRESULT hr, EXCEPINFO& info, const u16& member) {
  // With DISP_E_EXCEPTION, the deferred fill-in runs first. A nonzero scode, or a zero wCode,
  // gives ErrorNumberOf(scode, or E_FAIL if scode is 0); otherwise wCode is the number. For
  // example, scode 0 with wCode 13 gives 13. The description falls back to the object's text, then
  // ErrorText, then the system message.
  if (hr == DISP_E_EXCEPTION) {
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    HRESULT code = info.scode ? info.scode : E_FAIL;
    std::int32_t number = info.scode || !info.wCode ? ErrorNumberOf(code) : info.wCode;
    ScriptError e(number, Wide(info.bstrDescription), Wide(info.bstrSource));
    if (e.description.empty()) e.description = ErrorText(number);
    if (e.description.empty()) e.description = Widen(OleErrorMessage(code));
    e.helpFile = Wide(info.bstrHelpFile);
    e.helpContext = static_cast<std::int32_t>(info.dwHelpContext);
    ClearExcepInfo(&info);
    return e;
  }
  // For any other failure, the exception strings are freed and the thread's IErrorInfo, if one is
  // set, supplies the description, source and help.
  ClearExcepInfo(&info);
  ScriptError e(ErrorNumberOf(hr), {});
  ComPtr<IErrorInfo> errorInfo;
  if (GetErrorInfo(0, errorInfo.ReleaseAndGetAddressOf()) == S_OK && errorInfo) {
    BStr text;
    errorInfo->GetDescription(&text);
    e.description = text.Wide();
    BStr source;
    errorInfo->GetSource(&source);
    e.source = source.Wide();
    BStr helpFile;
    errorInfo->GetHelpFile(&helpFile);
    e.helpFile = helpFile.Wide();
    DWORD context = 0;
    errorInfo->GetHelpContext(&context);
    e.helpContext = static_cast<std::int32_t>(context);
  }
  if (e.description.empty()) {
    e.description = ErrorText(e.number);
    // The member name is attached only when the text is the engine's own message for the number.
    if (!e.description.empty()) e.name = member;
  }
  if (e.description.empty()) e.description = Widen(OleErrorMessage(hr));
  return e;
}

HRESULT ScriptErrorHResult(const ScriptError& e) {
  // Numbers from 1 to 0xFFFF are converted with ErrorHResult; anything else is taken to be an
  // HRESULT already and is returned unchanged.
  if (e.number > 0 && e.number <= 0xFFFF) return ErrorHResult(e.number);
  return e.number;
}

void FillExcepInfo(const ScriptError& e, EXCEPINFO* info) {
  *info = EXCEPINFO{};
  info->scode = ScriptErrorHResult(e);
  u16 source = e.source;
  // The default source depends on whether the error came from compilation or from running the
  // script.
  if (source.empty())
    source = e.compile ? u"VBScript compilation error" : u"VBScript runtime error";
  info->bstrSource = AllocBstr(source);
  info->bstrDescription = AllocBstr(e.Reported());
  if (!e.helpFile.empty()) info->bstrHelpFile = AllocBstr(e.helpFile);
  info->dwHelpContext = static_cast<DWORD>(e.helpContext);
}

IncomingArgs::IncomingArgs(Bridge& bridge, DISPPARAMS* params, bool put)
    : FBridge(bridge), FParams(params) {
  UINT n = params ? params->cArgs : 0;
  UINT first = 0;
  if (put) {
    // A put without arguments has no value to assign. A put's value is rgvarg[0]; named arguments
    // are rejected except on a put, where the single named id marks that value.
    if (n == 0) Raise(err::WrongArgCount);
    FPut = bridge.FromVariant(params->rgvarg[0]);
    FHasPut = true;
    first = 1;
  } else if (params && params->cNamedArgs) {
    Raise(err::NamedArgs);
  }
  FValues.reserve(n - first);
  // The loop runs from the last index down, so values come out in source order. For example, with
  // n=3 and a put, the values are rgvarg[2] then rgvarg[1].
  for (UINT i = n; i-- > first;) FValues.push_back(bridge.FromVariant(params->rgvarg[i]));
  // Pointers are taken only after FValues is complete, so no later growth can move them.
  for (Value& v : FValues) FPtrs.push_back(&v);
}

void IncomingArgs::WriteBack() {
  if (!FParams) return;
  UINT n = FParams->cArgs;
  for (size_t k = 0; k < FValues.size(); ++k) {
    // Value k maps back to rgvarg[n-1-k], which mirrors the constructor; a put value at index 0
    // does not shift this. Only entries the caller passed by reference are written.
    VARIANT& arg = FParams->rgvarg[n - 1 - k];
    if (!(arg.vt & VT_BYREF)) continue;
    OleVariant value;
    FBridge.ToVariant(FValues[k], &value);
    dispatch_detail::WriteBack(arg, value);
  }
}

}  // namespace vbs
