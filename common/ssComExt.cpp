#include "common/ssComExt.h"

#include <cmath>
#include <cstdio>

#include "common/ssStrProcs.h"
#include "platform/com/SafeArray.h"
#include "platform/registry/TRegistry.h"

OleVariant Int64ToVar(std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  return OleVariant::ArrayOf(
      {OleVariant(static_cast<LONG>(static_cast<std::uint32_t>(bits))),
       OleVariant(static_cast<LONG>(static_cast<std::uint32_t>(bits >> 32)))});
}

std::int64_t VarToInt64(const VARIANT& value) {
  const OleVariant v(value);
  if (v.IsArray()) {
    const auto low = static_cast<std::uint32_t>(v.ArrayGet(0).ToInt());
    const auto high = static_cast<std::uint32_t>(v.ArrayGet(1).ToInt());
    return static_cast<std::int64_t>((std::uint64_t{high} << 32) | low);
  }
  return static_cast<std::int64_t>(static_cast<std::uint32_t>(v.ToInt()));
}

std::string VarTypeName(VARTYPE code) {
  switch (code) {
    case VT_EMPTY: return "[Empty]";
    case VT_NULL: return "[Null]";
    case VT_I2: return "Smallint";
    case VT_I4: return "Integer";
    case VT_R4: return "Single";
    case VT_R8: return "Double";
    case VT_CY: return "Currency";
    case VT_DATE: return "DateTime";
    case VT_BSTR: return "OLE Str";
    case VT_DISPATCH: return "Dispath";
    case VT_BOOL: return "Boolean";
    case VT_VARIANT: return "Variant";
    case VT_UNKNOWN: return "Unknown";
    case VT_UI1: return "Byte";
    case varString: return "String";
    default: return "[Unknown type]";
  }
}

std::string VarTypeToText(const VARIANT& value) {
  if ((value.vt & VT_ARRAY) != 0 && (value.vt & VT_BYREF) == 0) {
    LONG high = -1;
    if (value.parray) SafeArrayGetUBound(value.parray, 1, &high);
    return "Array [" + std::to_string(static_cast<long long>(high) + 1) + "] of " +
           VarTypeName(value.vt & VT_TYPEMASK);
  }
  return VarTypeName(value.vt);
}

namespace {

// The general number format: up to 15 significant digits, no trailing zeros.
std::string FloatText(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15G", value);
  std::string result = text;
  // "1E+20" -> "1E20", "1E-05" -> "1E-5"
  if (const auto e = result.find('E'); e != std::string::npos) {
    std::string mantissa = result.substr(0, e);
    std::string exponent = result.substr(e + 1);
    const bool negative = exponent[0] == '-';
    exponent.erase(0, exponent.find_first_not_of("+-"));
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    result = mantissa + "E" + (negative ? "-" : "") + exponent;
  }
  return result;
}

}  // namespace

std::string DateTimeText(DATE value) {
  SYSTEMTIME time{};
  if (!VariantTimeToSystemTime(value, &time)) return FloatText(value);
  char date[32], clock[32];
  std::snprintf(date, sizeof date, "%02u.%02u.%04u", time.wDay, time.wMonth, time.wYear);
  std::snprintf(clock, sizeof clock, "%u:%02u:%02u", time.wHour, time.wMinute, time.wSecond);
  double whole = 0;
  const double fraction = std::modf(value, &whole);
  if (whole != 0 && fraction != 0) return std::string(date) + " " + clock;
  if (fraction != 0) return clock;
  return date;
}

std::u16string VarToDisplayW(const VARIANT& value) {
  const OleVariant v(value);
  if (v.IsArray()) {
    std::u16string text = u"[";
    const LONG low = v.ArrayLowBound();
    const LONG high = std::min<LONG>(v.ArrayHighBound(), 100);
    for (LONG i = low; i <= high; ++i) {
      if (i != low) text += u";";
      text += VarToDisplayW(v.ArrayGet(i));
    }
    return text + u"]";
  }
  switch (v.vt) {
    case VT_EMPTY: return u"[Nothing]";
    case VT_NULL: return u"[Null]";
    case VT_I2:
    case VT_I4: return Utf8ToUtf16(IntToGroupedStr(v.ToInt()));
    case VT_R4:
    case VT_R8:
    case VT_CY: return Utf8ToUtf16(FloatText(v.ToDouble()));
    case VT_DATE: return Utf8ToUtf16(DateTimeText(v.date));
    case VT_BSTR:
    case varString: return v.ToWide();
    case VT_DISPATCH: return u"[Dispath]";
    case VT_BOOL: return v.boolVal != VARIANT_FALSE ? u"true" : u"false";
    case VT_UNKNOWN: return u"[Unknown]";
    case VT_UI1: {
      char text[4];
      std::snprintf(text, sizeof text, "$%02X", v.bVal);
      return Utf8ToUtf16(text);
    }
    default: return u"[Unknown type]";
  }
}

std::string GetComServerPath(REFCLSID classId) {
  const std::string id = GuidToString(classId);
  const std::string notRegistered = "Class " + id + " not registered";
  TRegistry registry(KEY_READ);
  registry.SetRootKey(HKEY_CLASSES_ROOT);
  const std::string key = "CLSID\\" + id;
  if (!registry.KeyExists(key)) throw Exception(notRegistered);
  for (const char* server : {"LocalServer32", "InprocServer32"}) {
    if (registry.OpenKeyReadOnly(key + "\\" + server)) return registry.ReadString("");
  }
  throw Exception(notRegistered);
}
