// VARIANT, the automation value, with the OLE type codes and conversion rules, and
// OleVariant, the owning VARIANT.
#pragma once

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Bstr.h"
#include "platform/com/Hresult.h"
#include "platform/win32/Exceptions.h"

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;

using VARTYPE = USHORT;
using DATE = double;  // days since 1899-12-30; the fraction is the time of day
using FLOAT = float;
using DOUBLE = double;
using LCID = DWORD;

// A distinct type (not a plain short) so dispatch tables can tell Booleans from integers.
enum VARIANT_BOOL : SHORT { VARIANT_FALSE = 0, VARIANT_TRUE = -1 };
constexpr VARIANT_BOOL ToVariantBool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// Currency: a 64-bit integer scaled by 10,000.
union CY {
  struct {
    ULONG Lo;
    LONG Hi;
  } u;
  LONGLONG int64;
};

struct DECIMAL {
  USHORT wReserved;
  BYTE scale;  // powers of ten to divide by, 0..28
  BYTE sign;   // DECIMAL_NEG or 0
  ULONG Hi32;
  ULONGLONG Lo64;
};
constexpr BYTE DECIMAL_NEG = 0x80;
static_assert(sizeof(DECIMAL) == 16);

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};
// The class library's 8-bit string: UTF-8 bytes in `strVal`, allocated with
// SysAllocStringByteLen (length in SysStringByteLen).
constexpr VARTYPE varString = 0x0100;

// VariantChangeType flags.
constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
constexpr USHORT VARIANT_ALPHABOOL = 0x02;  // Booleans to text as "True"/"False", not "-1"/"0"
constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
constexpr USHORT VARIANT_LOCALBOOL = 0x10;

struct VARIANT {
  union {
    struct {
      VARTYPE vt;
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        char* strVal;  // varString
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
        signed char cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        DECIMAL* pdecVal;
        signed char* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
      };
    };
    DECIMAL decVal;  // overlays the whole variant; its wReserved is vt
  };
};
static_assert(sizeof(VARIANT) == 16);
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

void VariantInit(VARIANT* v);
// Frees what the variant owns (string, interface reference, array) and makes it empty.
HRESULT VariantClear(VARIANT* v);
// Deep copy: strings and arrays are duplicated, interfaces get a reference.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// As VariantCopy, but a by-reference source is copied as the value it points to.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// Converts src to type vt into dest (dest may be src). Numbers round half to even; out of
// range gives DISP_E_OVERFLOW, an impossible conversion DISP_E_TYPEMISMATCH.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt);

constexpr HRESULT VARCMP_LT = 0;
constexpr HRESULT VARCMP_EQ = 1;
constexpr HRESULT VARCMP_GT = 2;
constexpr HRESULT VARCMP_NULL = 3;
constexpr ULONG NORM_IGNORECASE = 0x00000001;
// Compares two values: numbers by value, texts by code unit (or without case), a text
// against a number by converting the text. Either side Null gives VARCMP_NULL.
HRESULT VarCmp(const VARIANT* left, const VARIANT* right, LCID lcid, ULONG flags);

// OLE dates <-> calendar time. Return FALSE for dates outside years 100..9999.
INT SystemTimeToVariantTime(const SYSTEMTIME* time, DATE* date);
INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* time);

// The class library's name of a variant type ("Integer", "OleStr", "Array of Byte", ...).
std::string VarTypeAsText(VARTYPE vt);

// A failed variant conversion or operation, with its HRESULT.
class EVariantError : public Exception {
 public:
  EVariantError(HRESULT code, std::string message) : Exception(std::move(message)), FCode(code) {}
  HRESULT ErrorCode() const noexcept { return FCode; }

 private:
  HRESULT FCode;
};
// Raises EVariantError for a failed conversion from one type to another.
[[noreturn]] void RaiseVariantCastError(HRESULT hr, VARTYPE from, VARTYPE to);

template <class T>
concept VariantInteger =
    std::integral<T> && !std::same_as<T, char> && !std::same_as<T, char16_t> &&
    !std::same_as<T, char32_t> && !std::same_as<T, wchar_t> && !std::same_as<T, char8_t>;

// Owns one VARIANT: copies deeply, clears on destruction. Built from C++ values with the
// matching type code (bool VT_BOOL, int32 VT_I4, int64 VT_I8, double VT_R8, text VT_BSTR,
// interfaces VT_UNKNOWN/VT_DISPATCH). The To* readers convert by the OLE rules and raise
// EVariantError when they cannot.
class OleVariant : public VARIANT {
 public:
  OleVariant() noexcept { VariantInit(this); }
  OleVariant(const OleVariant& other);
  OleVariant(OleVariant&& other) noexcept;
  OleVariant(const VARIANT& other);
  template <VariantInteger T>
  OleVariant(T value) noexcept {
    VariantInit(this);
    SetInteger(value);
  }
  OleVariant(VARIANT_BOOL value) noexcept : OleVariant(value != VARIANT_FALSE) {}
  OleVariant(float value) noexcept;
  OleVariant(double value) noexcept;
  OleVariant(const OLECHAR* text);
  OleVariant(std::u16string_view text);
  OleVariant(const std::u16string& text) : OleVariant(std::u16string_view(text)) {}
  OleVariant(const char* utf8);
  OleVariant(std::string_view utf8);
  OleVariant(const std::string& utf8) : OleVariant(std::string_view(utf8)) {}
  OleVariant(IUnknown* unknown);
  OleVariant(IDispatch* dispatch);
  OleVariant(CY value) noexcept;
  ~OleVariant() { VariantClear(this); }

  OleVariant& operator=(const OleVariant& other);
  OleVariant& operator=(OleVariant&& other) noexcept;

  static OleVariant Null() noexcept;
  static OleVariant Date(DATE value) noexcept;
  static OleVariant Error(SCODE code) noexcept;
  // "Missing optional argument" (VT_ERROR with DISP_E_PARAMNOTFOUND).
  static OleVariant Missing() noexcept { return Error(DISP_E_PARAMNOTFOUND); }
  // Takes ownership of the array (the variant gets VT_ARRAY | element type).
  static OleVariant AdoptArray(SAFEARRAY* array);
  // A one-dimensional byte array, bounds 0 .. size - 1.
  static OleVariant FromBytes(const void* data, std::size_t size);
  // A one-dimensional variant array, bounds 0 .. n - 1.
  static OleVariant ArrayOf(std::initializer_list<OleVariant> items);
  // Takes ownership of a VARIANT's content (the source is left empty).
  static OleVariant Adopt(VARIANT& source) noexcept;

  VARTYPE Type() const noexcept { return vt; }
  bool IsEmpty() const noexcept { return vt == VT_EMPTY; }
  bool IsNull() const noexcept { return vt == VT_NULL; }
  bool IsArray() const noexcept { return (vt & VT_ARRAY) != 0; }

  // Gives the caller's out-parameter slot, cleared first.
  VARIANT* Out() noexcept {
    Clear();
    return this;
  }
  // Hands the content to a VARIANT the caller owns; this becomes empty.
  void Detach(VARIANT* dest) noexcept;
  void Clear() noexcept { VariantClear(this); }

  // Converted copy; raises EVariantError when the conversion fails.
  OleVariant ChangeType(VARTYPE type, USHORT flags = 0) const;
  LONG ToInt() const;
  LONGLONG ToInt64() const;
  double ToDouble() const;
  bool ToBool() const;
  std::u16string ToWide() const;
  std::string ToString() const;  // UTF-8
  // Interfaces: the held reference (no conversion), or null.
  IUnknown* Unknown() const noexcept;
  IDispatch* Dispatch() const noexcept;

  // A one-dimensional array's bounds and elements; raise EVariantError for a non-array.
  LONG ArrayLowBound(UINT dim = 1) const;
  LONG ArrayHighBound(UINT dim = 1) const;
  OleVariant ArrayGet(LONG index) const;
  void ArrayPut(LONG index, const OleVariant& value);
  // The bytes of a one-dimensional byte array.
  std::vector<BYTE> ToBytes() const;

  // Equality as VarCmp gives it; values that cannot be compared are unequal.
  friend bool operator==(const OleVariant& a, const OleVariant& b) noexcept;

 private:
  template <class T>
  void SetInteger(T value) noexcept {
    if constexpr (std::same_as<T, bool>) {
      vt = VT_BOOL, boolVal = ToVariantBool(value);
    } else if constexpr (sizeof(T) == 1) {
      if constexpr (std::is_signed_v<T>)
        vt = VT_I1, cVal = static_cast<signed char>(value);
      else
        vt = VT_UI1, bVal = value;
    } else if constexpr (sizeof(T) == 2) {
      if constexpr (std::is_signed_v<T>)
        vt = VT_I2, iVal = value;
      else
        vt = VT_UI2, uiVal = value;
    } else if constexpr (sizeof(T) == 4) {
      if constexpr (std::is_signed_v<T>)
        vt = VT_I4, lVal = value;
      else
        vt = VT_UI4, ulVal = value;
    } else {
      if constexpr (std::is_signed_v<T>)
        vt = VT_I8, llVal = value;
      else
        vt = VT_UI8, ullVal = value;
    }
  }
};

// The bytes of a variant's one-dimensional byte array where the array holds them, without a copy:
// valid while the array lives unchanged. Raises EVariantError for anything else.
std::span<const BYTE> ByteArrayView(const VARIANT& value);
