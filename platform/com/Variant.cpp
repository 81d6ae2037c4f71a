/*
 * Implements the VARIANT primitives (init, clear, copy, dereference, type change and compare), the
 * date conversions, and the OleVariant wrapper. A conversion first copies the source by value
 * through VariantCopyInd; ChangeValue then turns it into text, an object, or a Number, from which
 * NumberInto and IntegerInto build the target with range checks. Text becomes a number through
 * ParseNumber and a date through ParseDate, and numbers become text through FormatReal,
 * FormatCurrency and FormatDate. OleVariant methods throw EVariantError where the C functions
 * return an HRESULT.
 */
#include "platform/com/Variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <limits>

#include "platform/com/Dispatch.h"
#include "platform/com/SafeArray.h"

namespace {

// Both BSTR and the UTF-8 varString count as text for comparison and for the boolean and date
// parsing.
bool IsText(VARTYPE vt) { return vt == VT_BSTR || vt == varString; }

// A number on its way between types: exact integers stay integers.
struct Number {
  // kind says which field holds the value: i for Int and Currency, u only for UInt, d for Real.
  enum Kind { Int, UInt, Real, Currency } kind = Int;
  LONGLONG i = 0;  // Int; Currency: scaled by 10,000
  ULONGLONG u = 0;
  double d = 0;

  double AsDouble() const {
    switch (kind) {
      case Int: return static_cast<double>(i);
      case UInt: return static_cast<double>(u);
      // Currency is divided back to units, so i 12345 gives 1.2345.
      case Currency: return static_cast<double>(i) / 10000.0;
      case Real: return d;
    }
    return 0;
  }
  // Currency uses i like Int, so a zero amount is i == 0.
  bool IsZero() const { return kind == Real ? d == 0 : kind == UInt ? u == 0 : i == 0; }
};

std::u16string_view Trim(std::u16string_view s) {
  // Only ASCII space, tab, CR and LF are trimmed.
  auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::string Narrow(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  // Every non-ASCII code unit becomes 0x7F, which none of the parsers accept, so such text does
  // not read as a number.
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '\x7F');
  return out;
}

// Text to number: decimal with optional fraction and exponent, or &H hex / &O octal.
HRESULT ParseNumber(std::u16string_view wide, Number& out) {
  const std::string text = Narrow(Trim(wide));
  if (text.empty()) return DISP_E_TYPEMISMATCH;
  // The hex or octal form needs at least one character after the two-character prefix.
  if (text.size() > 2 && text[0] == '&' &&
      (text[1] == 'H' || text[1] == 'h' || text[1] == 'O' || text[1] == 'o')) {
    const int base = (text[1] == 'H' || text[1] == 'h') ? 16 : 8;
    ULONGLONG value = 0;
    // from_chars reads an unsigned value with no sign; too many digits give DISP_E_OVERFLOW, and
    // anything after the digits gives a type mismatch.
    const auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), value, base);
    if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
    if (ec != std::errc() || end != text.data() + text.size()) return DISP_E_TYPEMISMATCH;
    out.kind = Number::Int;
    // Up to 32 bits the literal is a two's complement 32-bit value, as in the script languages.
    out.i = value <= 0xFFFFFFFFull ? static_cast<LONG>(static_cast<DWORD>(value))
                                   : static_cast<LONGLONG>(value);
    return S_OK;
  }
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // A leading '+' is skipped because from_chars does not take it; a '-' is left for from_chars.
  if (*begin == '+') ++begin;
  if (begin == end) return DISP_E_TYPEMISMATCH;
  LONGLONG integer = 0;
  // A whole decimal integer that fits LONGLONG stays Int; a fraction, an exponent or a value too
  // large for LONGLONG falls to the double parse.
  auto [intEnd, intErr] = std::from_chars(begin, end, integer);
  if (intErr == std::errc() && intEnd == end) {
    out.kind = Number::Int;
    out.i = integer;
    return S_OK;
  }
  double real = 0;
  const auto [realEnd, realErr] = std::from_chars(begin, end, real, std::chars_format::general);
  if (realEnd != end || (realErr != std::errc() && realErr != std::errc::result_out_of_range))
    return DISP_E_TYPEMISMATCH;
  if (realErr == std::errc::result_out_of_range && std::abs(real) > 1) return DISP_E_OVERFLOW;
  out.kind = Number::Real;
  out.d = real;
  return S_OK;
}

// Copies each byte to one char16_t, which is correct only for the ASCII text formatted in this
// file.
std::u16string Widen(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// Doubles as text: up to `digits` significant digits, "E+20" style exponents.
std::u16string FormatReal(double value, int digits) {
  char buffer[64];
  // The general format with the given precision picks fixed or exponent form; 1e20 with 15 digits
  // gives "1e+20", which becomes "1E+20". A failed conversion gives empty text.
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  for (char& c : text)
    if (c == 'e') c = 'E';
  return Widen(text);
}

std::u16string FormatCurrency(LONGLONG scaled) {
  const bool negative = scaled < 0;
  // The sign is split off and the magnitude computed as unsigned, so even the most negative amount
  // negates without overflow.
  const ULONGLONG magnitude = negative ? 0 - static_cast<ULONGLONG>(scaled) : scaled;
  std::string text = std::to_string(magnitude / 10000);
  // The four-digit fraction is zero-padded and its trailing zeros dropped: -12500 gives "-1.25"
  // and 30000 gives "3".
  if (ULONGLONG fraction = magnitude % 10000) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(fraction));
    std::string f(digits);
    while (f.back() == '0') f.pop_back();
    text += "." + f;
  }
  return Widen(negative ? "-" + text : text);
}

// Days from 0001-01-01-like civil calendar (proleptic Gregorian) to 1899-12-30 based days.
LONGLONG DaysFromCivil(LONGLONG y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls at the end of the year.
  y -= m <= 2;
  // The 400-year era is found with floor division so that negative years fall in the correct era.
  const LONGLONG era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  // Day within the 400-year era of 146097 days, adding a leap day every fourth year except each
  // hundredth but not each four-hundredth.
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // With this shift 1899-12-30 gives 0 and 1900-01-01 gives 2.
  return era * 146097 + static_cast<LONGLONG>(doe) - 719468 + 25569;  // 25569: 1970-01-01
}

// The inverse of DaysFromCivil: day 0 gives 1899-12-30 and day 2 gives 1900-01-01.
void CivilFromDays(LONGLONG z, LONGLONG& y, unsigned& m, unsigned& d) {
  z -= 25569;
  z += 719468;
  const LONGLONG era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Year of the era, with the leap days of the era taken out before dividing by 365.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<LONGLONG>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // The March-based month is turned back into 1 to 12, and January and February move into the next
  // calendar year.
  m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
}

constexpr double kMinDate = -657434.0;         // 0100-01-01
constexpr double kMaxDate = 2958465.99999999;  // 9999-12-31 23:59:59

std::u16string FormatDate(DATE date) {
  SYSTEMTIME t{};
  // A date outside the range that VariantTimeToSystemTime accepts is written as a plain double.
  if (!VariantTimeToSystemTime(date, &t)) return FormatReal(date, 15);
  char text[40];
  const bool hasTime = t.wHour || t.wMinute || t.wSecond;
  // The date is shown unless the day number is 0 and there is a time: 0 gives "1899-12-30", 0.5
  // gives "12:00:00", and 2.25 gives "1900-01-01 06:00:00".
  const bool hasDate = std::trunc(date) != 0 || !hasTime;
  if (hasDate && hasTime)
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond);
  else if (hasDate)
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", t.wYear, t.wMonth, t.wDay);
  else
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", t.wHour, t.wMinute, t.wSecond);
  return Widen(text);
}

// "YYYY-MM-DD", "M/D/YYYY" and "D.M.YYYY", each optionally followed by "H:MM[:SS]", or a
// time alone.
HRESULT ParseDate(std::u16string_view wide, DATE& out) {
  const std::string text = Narrow(Trim(wide));
  unsigned a = 0, b = 0, c = 0, h = 0, mi = 0, s = 0;
  char sep1 = 0, sep2 = 0;
  int used = 0;
  SYSTEMTIME t{};
  const char* rest = text.c_str();
  // Three numbers joined by one repeated separator: '-' reads year-month-day, '/' month/day/year
  // and '.' day.month.year, so "3/4/2021" is 4 March 2021.
  if (std::sscanf(rest, "%u%c%u%c%u%n", &a, &sep1, &b, &sep2, &c, &used) == 5 && sep1 == sep2 &&
      (sep1 == '-' || sep1 == '/' || sep1 == '.')) {
    if (sep1 == '-')
      t.wYear = a, t.wMonth = b, t.wDay = c;
    else if (sep1 == '/')
      t.wMonth = a, t.wDay = b, t.wYear = c;
    else
      t.wDay = a, t.wMonth = b, t.wYear = c;
    // A space or 'T' between the date and the time is skipped.
    rest += used;
    while (*rest == ' ' || *rest == 'T') ++rest;
  } else {
    // With no date the time falls on day 0, so a time alone gives a value below 1, and empty text
    // gives 0.
    t.wYear = 1899, t.wMonth = 12, t.wDay = 30;
  }
  if (*rest) {
    used = 0;
    // Reads H:MM and, when present, :SS; each %n records how far the match got, so used ends after
    // the seconds when given and after the minutes otherwise.
    const int n = std::sscanf(rest, "%u:%u%n:%u%n", &h, &mi, &used, &s, &used);
    if (n < 2) return DISP_E_TYPEMISMATCH;
    rest += used;
    while (*rest == ' ') ++rest;
    // A PM suffix adds 12 to hours below 12 and AM turns 12 into 0: "12:30 AM" is 0:30 and "1:05
    // PM" is 13:05.
    if ((rest[0] == 'P' || rest[0] == 'p') && (rest[1] == 'M' || rest[1] == 'm') && h < 12)
      h += 12, rest += 2;
    else if ((rest[0] == 'A' || rest[0] == 'a') && (rest[1] == 'M' || rest[1] == 'm'))
      h = h == 12 ? 0 : h, rest += 2;
    // Anything left after the time, or a field out of range, rejects the text.
    if (*rest || h > 23 || mi > 59 || s > 59) return DISP_E_TYPEMISMATCH;
    t.wHour = static_cast<WORD>(h), t.wMinute = static_cast<WORD>(mi),
    t.wSecond = static_cast<WORD>(s);
  }
  // The date is checked here, including its day of month, so "2021-02-30" fails.
  return SystemTimeToVariantTime(&t, &out) ? S_OK : DISP_E_TYPEMISMATCH;
}

// The text of a BSTR or class-library string variant.
std::u16string TextOf(const VARIANT& v) {
  if (v.vt == VT_BSTR) return std::u16string(BstrView(v.bstrVal));
  // A varString holds UTF-8 in a BSTR-style allocation whose byte length gives the text length; a
  // null strVal reads as empty.
  const auto length = SysStringByteLen(reinterpret_cast<BSTR>(v.strVal));
  return Utf8ToUtf16(std::string_view(v.strVal ? v.strVal : "", length));
}

char16_t FoldCase(char16_t c) {
  // ASCII is folded directly; other characters go through towupper of the current C locale.
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  return static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// Every integer type up to VT_I8 becomes Int, which holds them all; only VT_UI8 needs UInt.
// VT_EMPTY is 0, true is -1, and a date is its Real day count.
HRESULT NumberOf(const VARIANT& v, Number& out) {
  switch (v.vt) {
    case VT_EMPTY: out = {Number::Int, 0, 0, 0}; return S_OK;
    case VT_BOOL: out = {Number::Int, v.boolVal ? -1 : 0, 0, 0}; return S_OK;
    case VT_I1: out = {Number::Int, v.cVal, 0, 0}; return S_OK;
    case VT_UI1: out = {Number::Int, v.bVal, 0, 0}; return S_OK;
    case VT_I2: out = {Number::Int, v.iVal, 0, 0}; return S_OK;
    case VT_UI2: out = {Number::Int, v.uiVal, 0, 0}; return S_OK;
    case VT_I4: out = {Number::Int, v.lVal, 0, 0}; return S_OK;
    case VT_INT: out = {Number::Int, v.intVal, 0, 0}; return S_OK;
    case VT_UI4: out = {Number::Int, v.ulVal, 0, 0}; return S_OK;
    case VT_UINT: out = {Number::Int, v.uintVal, 0, 0}; return S_OK;
    case VT_I8: out = {Number::Int, v.llVal, 0, 0}; return S_OK;
    case VT_UI8: out = {Number::UInt, 0, v.ullVal, 0}; return S_OK;
    case VT_R4: out = {Number::Real, 0, 0, v.fltVal}; return S_OK;
    case VT_R8: out = {Number::Real, 0, 0, v.dblVal}; return S_OK;
    case VT_DATE: out = {Number::Real, 0, 0, v.date}; return S_OK;
    case VT_CY: out = {Number::Currency, v.cyVal.int64, 0, 0}; return S_OK;
    case VT_DECIMAL: {
      // The 96-bit mantissa is Hi32 times 2^64 plus Lo64, divided by 10 to the scale, so digits
      // beyond a double's precision are lost: Lo64 12345 with scale 2 gives 123.45.
      const double magnitude = (static_cast<double>(v.decVal.Hi32) * 18446744073709551616.0 +
                                static_cast<double>(v.decVal.Lo64)) /
                               std::pow(10.0, v.decVal.scale);
      out = {Number::Real, 0, 0, v.decVal.sign & DECIMAL_NEG ? -magnitude : magnitude};
      return S_OK;
    }
    case VT_BSTR:
    // Text is parsed, giving DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW when it is not a number in
    // range.
    case varString: return ParseNumber(TextOf(v), out);
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Rounds to the nearest integer, halves to even, as the automation conversions do.
HRESULT RoundToInteger(const Number& n, LONGLONG lo, ULONGLONG hi, Number& out) {
  if (n.kind == Number::Int) {
    // Integers need no rounding and are only range-checked; the unsigned comparison is made for
    // positive values only, since lo covers the negatives.
    if (n.i < lo || (n.i > 0 && static_cast<ULONGLONG>(n.i) > hi)) return DISP_E_OVERFLOW;
    out = n;
    return S_OK;
  }
  if (n.kind == Number::UInt) {
    if (n.u > hi) return DISP_E_OVERFLOW;
    out = n;
    return S_OK;
  }
  double value = n.AsDouble();
  if (n.kind == Number::Currency) {
    // Round the scaled integer exactly: quotient and remainder by 10,000.
    LONGLONG q = n.i / 10000, r = n.i % 10000;
    if (r > 5000 || (r == 5000 && (q & 1)))
      ++q;
    else if (r < -5000 || (r == -5000 && (q & 1)))
      --q;
    value = static_cast<double>(q);
  }
  // NaN cannot be rounded into any range and counts as overflow.
  if (std::isnan(value)) return DISP_E_OVERFLOW;
  // In the default rounding mode nearbyint rounds halves to even, so 2.5 gives 2 and 3.5 gives 4.
  const double rounded = std::nearbyint(value);
  // The bound is hi + 1, exclusive, because hi may not be exact as a double: for VT_UI8 ~0ull
  // becomes 2^64, so 2^64 itself and above overflow.
  if (rounded < static_cast<double>(lo) || rounded >= static_cast<double>(hi) + 1.0)
    return DISP_E_OVERFLOW;
  if (rounded < 0) {
    out = {Number::Int, static_cast<LONGLONG>(rounded), 0, 0};
  } else if (rounded >= 9223372036854775808.0) {
    out = {Number::UInt, 0, static_cast<ULONGLONG>(rounded), 0};
  } else {
    out = {Number::Int, static_cast<LONGLONG>(rounded), 0, 0};
  }
  return S_OK;
}

HRESULT IntegerInto(const Number& n, VARTYPE vt, VARIANT& dest) {
  struct Range {
    LONGLONG lo;
    ULONGLONG hi;
  };
  Range r{};
  switch (vt) {
    case VT_I1: r = {-128, 127}; break;
    case VT_UI1: r = {0, 255}; break;
    case VT_I2: r = {-32768, 32767}; break;
    case VT_UI2: r = {0, 65535}; break;
    case VT_I4:
    case VT_INT: r = {std::numeric_limits<LONG>::min(), 0x7FFFFFFF}; break;
    case VT_UI4:
    case VT_UINT: r = {0, 0xFFFFFFFFu}; break;
    case VT_I8: r = {std::numeric_limits<LONGLONG>::min(), 0x7FFFFFFFFFFFFFFFull}; break;
    case VT_UI8: r = {0, ~0ull}; break;
    default: return DISP_E_BADVARTYPE;
  }
  Number i;
  const HRESULT hr = RoundToInteger(n, r.lo, r.hi, i);
  if (FAILED(hr)) return hr;
  // Int values are taken as their two's-complement bits, so the narrowing casts below keep the
  // sign.
  const ULONGLONG bits = i.kind == Number::UInt ? i.u : static_cast<ULONGLONG>(i.i);
  dest.vt = vt;
  // The whole union is zeroed first so narrower members leave no stale upper bytes.
  dest.ullVal = 0;
  switch (vt) {
    case VT_I1: dest.cVal = static_cast<signed char>(bits); break;
    case VT_UI1: dest.bVal = static_cast<BYTE>(bits); break;
    case VT_I2: dest.iVal = static_cast<SHORT>(bits); break;
    case VT_UI2: dest.uiVal = static_cast<USHORT>(bits); break;
    case VT_I4:
    case VT_INT: dest.lVal = static_cast<LONG>(bits); break;
    case VT_UI4:
    case VT_UINT: dest.ulVal = static_cast<ULONG>(bits); break;
    default: dest.ullVal = bits; break;
  }
  return S_OK;
}

HRESULT NumberInto(const Number& n, VARTYPE vt, VARIANT& dest) {
  switch (vt) {
    case VT_BOOL:
      dest.vt = VT_BOOL;
      dest.boolVal = ToVariantBool(!n.IsZero());
      return S_OK;
    case VT_R4: {
      const double d = n.AsDouble();
      // Finite values beyond float's range overflow; infinities and NaN pass through as floats.
      if (std::isfinite(d) && std::abs(d) > std::numeric_limits<float>::max())
        return DISP_E_OVERFLOW;
      dest.vt = VT_R4;
      dest.fltVal = static_cast<float>(d);
      return S_OK;
    }
    case VT_R8:
      dest.vt = VT_R8;
      dest.dblVal = n.AsDouble();
      return S_OK;
    case VT_DATE: {
      const double d = n.AsDouble();
      // The negated test also rejects NaN; values up to kMaxDate + 1 are accepted.
      if (!(d >= kMinDate && d <= kMaxDate + 1)) return DISP_E_OVERFLOW;
      dest.vt = VT_DATE;
      dest.date = d;
      return S_OK;
    }
    case VT_CY: {
      // A Currency source is copied as its scaled integer, without going through a double.
      if (n.kind == Number::Currency) {
        dest.vt = VT_CY;
        dest.cyVal.int64 = n.i;
        return S_OK;
      }
      // Other values are scaled and rounded: 1.23456 gives 12346, that is 1.2346; the range check
      // also refuses NaN.
      const double scaled = std::nearbyint(n.AsDouble() * 10000.0);
      if (!(std::abs(scaled) < 9.2233720368547758e18)) return DISP_E_OVERFLOW;
      dest.vt = VT_CY;
      dest.cyVal.int64 = static_cast<LONGLONG>(scaled);
      return S_OK;
    }
    case VT_DECIMAL: {
      Number whole;
      DECIMAL dec{};
      // Integers go into Lo64 with scale 0 and the sign kept apart, using the unsigned negation
      // for negatives.
      if (n.kind == Number::Int || n.kind == Number::UInt) {
        whole = n;
        const bool negative = n.kind == Number::Int && n.i < 0;
        dec.sign = negative ? DECIMAL_NEG : 0;
        dec.Lo64 = n.kind == Number::UInt ? n.u : negative ? 0 - static_cast<ULONGLONG>(n.i) : n.i;
      } else {
        // Keep up to 15 significant digits of a fractional value.
        double d = n.AsDouble();
        if (!std::isfinite(d) || std::abs(d) >= 1.8e19) return DISP_E_OVERFLOW;
        dec.sign = d < 0 ? DECIMAL_NEG : 0;
        d = std::abs(d);
        BYTE scale = 0;
        while (scale < 15 && d != std::trunc(d) && d * 10 < 1.8e19) d *= 10, ++scale;
        dec.Lo64 = static_cast<ULONGLONG>(std::nearbyint(d));
        dec.scale = scale;
      }
      dest.decVal = dec;
      dest.vt = VT_DECIMAL;
      return S_OK;
    }
    default: return IntegerInto(n, vt, dest);
  }
}

HRESULT TextFrom(const VARIANT& v, USHORT flags, std::u16string& out) {
  switch (v.vt) {
    // Empty becomes empty text.
    case VT_EMPTY: out.clear(); return S_OK;
    case VT_BSTR:
    case varString: out = TextOf(v); return S_OK;
    case VT_BOOL:
      // Booleans become "True" or "False" only with one of these flags, and otherwise "-1" or "0".
      if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
        out = v.boolVal ? u"True" : u"False";
      else
        out = v.boolVal ? u"-1" : u"0";
      return S_OK;
    // Floats keep 7 significant digits and doubles 15.
    case VT_R4: out = FormatReal(v.fltVal, 7); return S_OK;
    case VT_R8: out = FormatReal(v.dblVal, 15); return S_OK;
    case VT_DATE: out = FormatDate(v.date); return S_OK;
    case VT_CY: out = FormatCurrency(v.cyVal.int64); return S_OK;
    case VT_DECIMAL: {
      Number n;
      NumberOf(v, n);
      // A whole DECIMAL that fits Lo64 is printed exactly; any other goes through the double from
      // NumberOf.
      out = v.decVal.scale == 0 && v.decVal.Hi32 == 0
                ? Widen((v.decVal.sign ? "-" : "") + std::to_string(v.decVal.Lo64))
                : FormatReal(n.d, 15);
      return S_OK;
    }
    // UI8 is printed exactly rather than through a double.
    case VT_UI8: out = Widen(std::to_string(v.ullVal)); return S_OK;
    default: {
      Number n;
      // Any other type becomes text only when NumberOf gives it an Int; an object or an error
      // value is a type mismatch.
      if (FAILED(NumberOf(v, n)) || n.kind != Number::Int) return DISP_E_TYPEMISMATCH;
      out = Widen(std::to_string(n.i));
      return S_OK;
    }
  }
}

// An object's value is its default property (DISPID_VALUE).
HRESULT DefaultValue(const VARIANT& src, OleVariant& value) {
  if (!src.pdispVal) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The default property is read with no arguments; any failure of Invoke becomes a type mismatch.
  const HRESULT hr = src.pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                                          value.Out(), nullptr, nullptr);
  return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

HRESULT ChangeValue(VARIANT& dest, const VARIANT& src, USHORT flags, VARTYPE vt, int depth) {
  // dest starts empty, so a conversion to VT_EMPTY needs no further work.
  VariantInit(&dest);
  if (src.vt == vt) return VariantCopy(&dest, &src);
  // An object converts through its default value, one level only: depth 1 stops a default value
  // that is itself an object, and VARIANT_NOVALUEPROP turns this off.
  if (src.vt == VT_DISPATCH && vt != VT_UNKNOWN && vt != VT_DISPATCH && vt != VT_EMPTY) {
    if ((flags & VARIANT_NOVALUEPROP) || depth > 0) return DISP_E_TYPEMISMATCH;
    OleVariant value;
    const HRESULT hr = DefaultValue(src, value);
    if (FAILED(hr)) return hr;
    return ChangeValue(dest, value, flags, vt, depth + 1);
  }
  // Null converts only to Empty.
  if (src.vt == VT_NULL) return vt == VT_EMPTY ? S_OK : DISP_E_TYPEMISMATCH;
  // Arrays never convert, neither from nor to.
  if ((src.vt & VT_ARRAY) || (vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
  switch (vt) {
    case VT_EMPTY: return S_OK;
    case VT_NULL:
      if (src.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
      dest.vt = VT_NULL;
      return S_OK;
    case VT_BSTR:
    case varString: {
      std::u16string text;
      const HRESULT hr = TextFrom(src, flags, text);
      if (FAILED(hr)) return hr;
      if (vt == VT_BSTR) {
        dest.bstrVal = AllocBstr(text);
      } else {
        // A varString target holds the UTF-8 bytes of the text, not UTF-16.
        const std::string utf8 = Utf16ToUtf8(text);
        dest.strVal = reinterpret_cast<char*>(
            SysAllocStringByteLen(utf8.data(), static_cast<UINT>(utf8.size())));
      }
      dest.vt = vt;
      return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      if (src.vt != VT_UNKNOWN && src.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
      // A null object converts to a null reference of the target type; otherwise dest owns the
      // reference that QueryInterface returns for the target IID.
      IUnknown* object = src.vt == VT_UNKNOWN ? src.punkVal : src.pdispVal;
      if (!object) {
        dest.vt = vt;
        dest.punkVal = nullptr;
        return S_OK;
      }
      void* found = nullptr;
      if (FAILED(object->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &found)))
        return vt == VT_DISPATCH ? E_NOINTERFACE : DISP_E_TYPEMISMATCH;
      dest.vt = vt;
      dest.punkVal = static_cast<IUnknown*>(found);
      return S_OK;
    }
    case VT_ERROR: return DISP_E_TYPEMISMATCH;
    case VT_BOOL:
      // "True" and "False" in any case after trimming are words; other text falls through to the
      // numeric path, so "1" or "-1" become true.
      if (IsText(src.vt)) {
        const std::u16string text = TextOf(src);
        const std::u16string_view t = Trim(text);
        if (EqualsNoCase(t, u"True") || EqualsNoCase(t, u"False")) {
          dest.vt = VT_BOOL;
          dest.boolVal = ToVariantBool(EqualsNoCase(t, u"True"));
          return S_OK;
        }
      }
      break;
    case VT_DATE:
      // Text that parses as a date becomes that date; other text falls through and is read as a
      // number of days.
      if (IsText(src.vt)) {
        DATE date;
        if (SUCCEEDED(ParseDate(TextOf(src), date))) {
          dest.vt = VT_DATE;
          dest.date = date;
          return S_OK;
        }
      }
      break;
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DECIMAL: break;
    // Any other target type is refused as DISP_E_BADVARTYPE.
    default: return DISP_E_BADVARTYPE;
  }
  Number n;
  const HRESULT hr = NumberOf(src, n);
  if (FAILED(hr)) return hr;
  // Numeric targets and fall-through cases read the source as a Number and build the target from
  // it.
  return NumberInto(n, vt, dest);
}

HRESULT CompareTexts(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  // Code units are compared one by one; when one text is a prefix of the other, the shorter sorts
  // first.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = ignoreCase ? FoldCase(a[i]) : a[i];
    const char16_t y = ignoreCase ? FoldCase(b[i]) : b[i];
    if (x != y) return x < y ? VARCMP_LT : VARCMP_GT;
  }
  return a.size() == b.size() ? VARCMP_EQ : a.size() < b.size() ? VARCMP_LT : VARCMP_GT;
}

template <class T>
HRESULT Order(const T& a, const T& b) {
  return a < b ? VARCMP_LT : b < a ? VARCMP_GT : VARCMP_EQ;
}

HRESULT CompareNumbers(const Number& a, const Number& b) {
  // Int and UInt pairs compare exactly, and a negative Int is below any UInt. Any pair with a
  // Real, or Currency against another kind, compares as doubles: Currency 25000 against Int 2
  // compares 2.5 with 2.
  if (a.kind == Number::Int && b.kind == Number::Int) return Order(a.i, b.i);
  if (a.kind == Number::Currency && b.kind == Number::Currency) return Order(a.i, b.i);
  if (a.kind == Number::UInt && b.kind == Number::UInt) return Order(a.u, b.u);
  if (a.kind == Number::UInt && b.kind == Number::Int)
    return b.i < 0 ? VARCMP_GT : Order(a.u, static_cast<ULONGLONG>(b.i));
  if (a.kind == Number::Int && b.kind == Number::UInt)
    return a.i < 0 ? VARCMP_LT : Order(static_cast<ULONGLONG>(a.i), b.u);
  return Order(a.AsDouble(), b.AsDouble());
}

}  // namespace

void VariantInit(VARIANT* v) {
  // The whole union is zeroed so no stale pointer survives.
  std::memset(static_cast<void*>(v), 0, sizeof(VARIANT));
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  // A ByRef variant owns nothing and is only reset; arrays are destroyed, strings freed and
  // objects released.
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      if (v->parray) {
        const HRESULT hr = SafeArrayDestroy(v->parray);
        // A failed SafeArrayDestroy returns without resetting v.
        if (FAILED(hr)) return hr;
      }
    } else {
      switch (v->vt) {
        case VT_BSTR: SysFreeString(v->bstrVal); break;
        case varString: SysFreeString(reinterpret_cast<BSTR>(v->strVal)); break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
          if (v->punkVal) v->punkVal->Release();
          break;
        default: break;
      }
    }
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  // Copying a variant onto itself does nothing.
  if (dest == src) return S_OK;
  // The owned copy is built in a local first, so a failed allocation returns with dest untouched;
  // dest is cleared and overwritten only after that.
  VARIANT copy = *src;
  // A ByRef variant is copied as the same reference, with nothing duplicated.
  if (!(src->vt & VT_BYREF)) {
    if (src->vt & VT_ARRAY) {
      if (src->parray) {
        const HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
        if (FAILED(hr)) return hr;
      }
    } else {
      switch (src->vt) {
        case VT_BSTR:
          if (src->bstrVal) {
            copy.bstrVal = AllocBstr(BstrView(src->bstrVal));
            if (!copy.bstrVal) return E_OUTOFMEMORY;
          }
          break;
        case varString:
          if (src->strVal) {
            copy.strVal = reinterpret_cast<char*>(SysAllocStringByteLen(
                src->strVal, SysStringByteLen(reinterpret_cast<BSTR>(src->strVal))));
            if (!copy.strVal) return E_OUTOFMEMORY;
          }
          break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
          // Both object types are AddRef'd through punkVal.
          if (src->punkVal) src->punkVal->AddRef();
          break;
        default: break;
      }
    }
  }
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  // A value that is not ByRef is simply copied.
  if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
  const VARTYPE vt = static_cast<VARTYPE>(src->vt & ~VT_BYREF);
  if (!src->byref) return E_INVALIDARG;
  // A reference to a VARIANT is followed recursively, so nested references unwind to a value.
  if (vt == VT_VARIANT) {
    OleVariant copy;
    const HRESULT hr = VariantCopyInd(&copy, src->pvarVal);
    if (FAILED(hr)) return hr;
    // When dest is src, it holds only a reference, which owns nothing, so it is overwritten
    // without clearing.
    if (dest != src) VariantClear(dest);
    copy.Detach(dest);
    return S_OK;
  }
  VARIANT value;
  VariantInit(&value);
  value.vt = vt;
  if (vt & VT_ARRAY) {
    value.parray = *src->pparray;
  } else {
    switch (vt) {
      case VT_I1:
      // Each referenced value is read into the union member of its width; signed and unsigned
      // types of one width share the same read.
      case VT_UI1: value.bVal = *src->pbVal; break;
      case VT_I2:
      case VT_UI2:
      case VT_BOOL: value.iVal = *src->piVal; break;
      case VT_I4:
      case VT_UI4:
      case VT_INT:
      case VT_UINT:
      case VT_R4:
      case VT_ERROR: value.lVal = *src->plVal; break;
      case VT_I8:
      case VT_UI8:
      case VT_R8:
      case VT_DATE:
      case VT_CY: value.llVal = *src->pllVal; break;
      case VT_BSTR: value.bstrVal = *src->pbstrVal; break;
      case varString: value.strVal = *reinterpret_cast<char**>(src->byref); break;
      case VT_UNKNOWN:
      case VT_DISPATCH: value.punkVal = *src->ppunkVal; break;
      case VT_DECIMAL: value.decVal = *src->pdecVal, value.vt = VT_DECIMAL; break;
      default: return DISP_E_BADVARTYPE;
    }
  }
  // value borrows the referenced data; VariantCopy makes the owned copy.
  OleVariant copy;
  const HRESULT hr = VariantCopy(&copy, &value);
  if (FAILED(hr)) return hr;
  // The copy is made before dest is cleared, so dest may be src.
  if (dest != src) VariantClear(dest);
  copy.Detach(dest);
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  OleVariant source;
  // Dereferencing src into an owned copy first lets a ByRef source convert by value and lets dest
  // be src.
  HRESULT hr = VariantCopyInd(&source, src);
  if (FAILED(hr)) return hr;
  VARIANT result;
  hr = ChangeValue(result, source, flags, vt, 0);
  if (FAILED(hr)) return hr;
  // dest is cleared and replaced only after the conversion succeeds.
  VariantClear(dest);
  *dest = result;
  return S_OK;
}

// The locale is ignored.
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID, USHORT flags, VARTYPE vt) {
  return VariantChangeType(dest, src, flags, vt);
}

HRESULT VarCmp(const VARIANT* leftIn, const VARIANT* rightIn, LCID, ULONG flags) {
  if (!leftIn || !rightIn) return E_INVALIDARG;
  OleVariant left, right;
  if (FAILED(VariantCopyInd(&left, leftIn)) || FAILED(VariantCopyInd(&right, rightIn)))
    return DISP_E_TYPEMISMATCH;
  // Null on either side gives VARCMP_NULL before any conversion.
  if (left.vt == VT_NULL || right.vt == VT_NULL) return VARCMP_NULL;
  // Empty counts as text only against text, so Empty against "" is equal.
  const bool leftText = IsText(left.vt) || (left.vt == VT_EMPTY && IsText(right.vt));
  const bool rightText = IsText(right.vt) || (right.vt == VT_EMPTY && IsText(left.vt));
  // Two texts compare as strings; any other pair compares as numbers, so "10" against 9 gives
  // VARCMP_GT, and text that is not a number gives a type mismatch.
  if (leftText && rightText) {
    std::u16string a, b;
    TextFrom(left, 0, a);
    TextFrom(right, 0, b);
    return CompareTexts(a, b, flags & NORM_IGNORECASE);
  }
  Number a, b;
  if (FAILED(NumberOf(left, a)) || FAILED(NumberOf(right, b))) return DISP_E_TYPEMISMATCH;
  return CompareNumbers(a, b);
}

INT SystemTimeToVariantTime(const SYSTEMTIME* t, DATE* date) {
  // Only years 100 to 9999 are taken; a day up to 31 passes here and is checked again below.
  if (!t || !date || t->wYear < 100 || t->wYear > 9999 || t->wMonth < 1 || t->wMonth > 12 ||
      t->wDay < 1 || t->wDay > 31 || t->wHour > 23 || t->wMinute > 59 || t->wSecond > 59)
    return FALSE;
  LONGLONG y;
  unsigned m, d;
  const LONGLONG days = DaysFromCivil(t->wYear, t->wMonth, t->wDay);
  CivilFromDays(days, y, m, d);
  // The round trip refuses impossible days: 2021-02-30 counts as the day of 2021-03-02, whose day
  // 2 differs from 30.
  if (d != t->wDay) return FALSE;  // 31 February and the like
  const double time = (t->wHour * 3600.0 + t->wMinute * 60.0 + t->wSecond) / 86400.0;
  // Before 1899-12-30 the day counts down but the time of day still counts up.
  *date = days >= 0 ? days + time : days - time;
  return TRUE;
}

INT VariantTimeToSystemTime(DATE date, SYSTEMTIME* t) {
  // Dates from kMinDate to just past kMaxDate are accepted.
  if (!t || !(date >= kMinDate && date < kMaxDate + 1e-6)) return FALSE;
  LONGLONG days = static_cast<LONGLONG>(std::trunc(date));
  // The time is the magnitude of the fraction, so -1.25 gives day -1 at 06:00.
  double fraction = std::abs(date - static_cast<double>(days));
  LONGLONG seconds = std::llround(fraction * 86400.0);
  // A fraction that rounds to a full day moves to the next day, away from 0 for negative dates:
  // -1.999999999 gives day -2 at 00:00.
  if (seconds >= 86400) {
    seconds -= 86400;
    days += date >= 0 ? 1 : -1;
  }
  LONGLONG y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  *t = SYSTEMTIME{};
  t->wYear = static_cast<WORD>(y);
  t->wMonth = static_cast<WORD>(m);
  t->wDay = static_cast<WORD>(d);
  // Sunday is 0, so day 0 gives 6; adding 7 keeps negative remainders in range.
  t->wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 6) % 7);  // 1899-12-30 was a Saturday
  t->wHour = static_cast<WORD>(seconds / 3600);
  t->wMinute = static_cast<WORD>(seconds / 60 % 60);
  t->wSecond = static_cast<WORD>(seconds % 60);
  return TRUE;
}

std::string VarTypeAsText(VARTYPE vt) {
  // ByRef and Array flags become text prefixes; an unlisted base type is named by its number.
  std::string prefix;
  if (vt & VT_BYREF) prefix += "ByRef ";
  if (vt & VT_ARRAY) prefix += "Array ";
  switch (vt & ~(VT_BYREF | VT_ARRAY)) {
    case VT_EMPTY: return prefix + "Empty";
    case VT_NULL: return prefix + "Null";
    case VT_I2: return prefix + "Smallint";
    case VT_I4: return prefix + "Integer";
    case VT_R4: return prefix + "Single";
    case VT_R8: return prefix + "Double";
    case VT_CY: return prefix + "Currency";
    case VT_DATE: return prefix + "Date";
    case VT_BSTR: return prefix + "OleStr";
    case VT_DISPATCH: return prefix + "Dispatch";
    case VT_ERROR: return prefix + "Error";
    case VT_BOOL: return prefix + "Boolean";
    case VT_VARIANT: return prefix + "Variant";
    case VT_UNKNOWN: return prefix + "Unknown";
    case VT_DECIMAL: return prefix + "Decimal";
    case VT_I1: return prefix + "ShortInt";
    case VT_UI1: return prefix + "Byte";
    case VT_UI2: return prefix + "Word";
    case VT_UI4: return prefix + "LongWord";
    case VT_I8: return prefix + "Int64";
    case VT_UI8: return prefix + "UInt64";
    case VT_INT: return prefix + "Integer";
    case VT_UINT: return prefix + "LongWord";
    case varString: return prefix + "String";
    default: return prefix + "Unknown type " + std::to_string(vt);
  }
}

void RaiseVariantCastError(HRESULT hr, VARTYPE from, VARTYPE to) {
  // Overflow gets its own message; either way an EVariantError carrying hr is thrown.
  const char* what = hr == DISP_E_OVERFLOW
                         ? "Overflow while converting variant of type (%s) into type (%s)"
                         : "Could not convert variant of type (%s) into type (%s)";
  char text[200];
  std::snprintf(text, sizeof text, what, VarTypeAsText(from).c_str(), VarTypeAsText(to).c_str());
  throw EVariantError(hr, text);
}

// ---------------------------------------------------------------------------------------
// OleVariant

namespace {
void CheckCopy(HRESULT hr) {
  if (FAILED(hr)) throw EVariantError(hr, "Variant copy failed");
}
}  // namespace

OleVariant::OleVariant(const OleVariant& other) {
  // The variant is made empty first because VariantCopy clears dest before overwriting it.
  VariantInit(this);
  CheckCopy(VariantCopy(this, &other));
}

// A move takes the bits and leaves the source empty, with nothing copied.
OleVariant::OleVariant(OleVariant&& other) noexcept : VARIANT(other) { VariantInit(&other); }

OleVariant::OleVariant(const VARIANT& other) {
  VariantInit(this);
  CheckCopy(VariantCopy(this, &other));
}

OleVariant::OleVariant(float value) noexcept {
  VariantInit(this);
  vt = VT_R4, fltVal = value;
}

OleVariant::OleVariant(double value) noexcept {
  VariantInit(this);
  vt = VT_R8, dblVal = value;
}

// A null pointer gives an empty BSTR.
OleVariant::OleVariant(const OLECHAR* text) : OleVariant(std::u16string_view(text ? text : u"")) {}

OleVariant::OleVariant(std::u16string_view text) {
  VariantInit(this);
  bstrVal = AllocBstr(text);
  // A failed allocation throws instead of leaving a null BSTR.
  if (!bstrVal) throw std::bad_alloc();
  vt = VT_BSTR;
}

OleVariant::OleVariant(const char* utf8) : OleVariant(std::string_view(utf8 ? utf8 : "")) {}

OleVariant::OleVariant(std::string_view utf8)
    : OleVariant(std::u16string_view(Utf8ToUtf16(utf8))) {}

OleVariant::OleVariant(IUnknown* unknown) {
  VariantInit(this);
  vt = VT_UNKNOWN, punkVal = unknown;
  // The variant holds its own reference, released by VariantClear.
  if (unknown) unknown->AddRef();
}

OleVariant::OleVariant(IDispatch* dispatch) {
  VariantInit(this);
  vt = VT_DISPATCH, pdispVal = dispatch;
  if (dispatch) dispatch->AddRef();
}

OleVariant::OleVariant(CY value) noexcept {
  VariantInit(this);
  vt = VT_CY, cyVal = value;
}

OleVariant& OleVariant::operator=(const OleVariant& other) {
  // VariantCopy keeps *this unchanged on failure, before the throw.
  CheckCopy(VariantCopy(this, &other));
  return *this;
}

OleVariant& OleVariant::operator=(OleVariant&& other) noexcept {
  // Moving onto itself leaves the variant as it is.
  if (this != &other) {
    VariantClear(this);
    static_cast<VARIANT&>(*this) = other;
    VariantInit(&other);
  }
  return *this;
}

OleVariant OleVariant::Null() noexcept {
  OleVariant v;
  v.vt = VT_NULL;
  return v;
}

OleVariant OleVariant::Date(DATE value) noexcept {
  OleVariant v;
  v.vt = VT_DATE, v.date = value;
  return v;
}

OleVariant OleVariant::Error(SCODE code) noexcept {
  OleVariant v;
  v.vt = VT_ERROR, v.scode = code;
  return v;
}

OleVariant OleVariant::AdoptArray(SAFEARRAY* array) {
  OleVariant v;
  // Takes ownership of array without copying; a null array gives an empty variant.
  if (!array) return v;
  VARTYPE element = VT_EMPTY;
  // The element type is taken from the array; if it cannot be read, the array is typed VT_ARRAY
  // with VT_EMPTY elements.
  SafeArrayGetVartype(array, &element);
  v.vt = static_cast<VARTYPE>(VT_ARRAY | element);
  v.parray = array;
  return v;
}

OleVariant OleVariant::FromBytes(const void* data, std::size_t size) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
  if (!array) throw std::bad_alloc();
  // A size of 0 makes an empty byte array and skips the copy.
  if (size) std::memcpy(array->pvData, data, size);
  return AdoptArray(array);
}

OleVariant OleVariant::ArrayOf(std::initializer_list<OleVariant> items) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
  if (!array) throw std::bad_alloc();
  // result owns the array before the items are copied, so a throw during copying frees it.
  OleVariant result = AdoptArray(array);
  auto* slots = static_cast<VARIANT*>(array->pvData);
  for (const OleVariant& item : items) CheckCopy(VariantCopy(slots++, &item));
  return result;
}

OleVariant OleVariant::Adopt(VARIANT& source) noexcept {
  OleVariant v;
  // The source's contents are taken without a copy and the source is left empty.
  static_cast<VARIANT&>(v) = source;
  VariantInit(&source);
  return v;
}

void OleVariant::Detach(VARIANT* dest) noexcept {
  *dest = *this;
  VariantInit(this);
}

OleVariant OleVariant::ChangeType(VARTYPE type, USHORT flags) const {
  OleVariant result;
  const HRESULT hr = VariantChangeType(&result, this, flags, type);
  // A failed conversion throws with the source and target types in its message.
  if (FAILED(hr)) RaiseVariantCastError(hr, vt, type);
  return result;
}

LONG OleVariant::ToInt() const { return ChangeType(VT_I4).lVal; }
LONGLONG OleVariant::ToInt64() const { return ChangeType(VT_I8).llVal; }
double OleVariant::ToDouble() const { return ChangeType(VT_R8).dblVal; }
bool OleVariant::ToBool() const { return ChangeType(VT_BOOL).boolVal != VARIANT_FALSE; }
std::u16string OleVariant::ToWide() const {
  // Booleans become "True" or "False".
  return std::u16string(BstrView(ChangeType(VT_BSTR, VARIANT_ALPHABOOL).bstrVal));
}
std::string OleVariant::ToString() const { return Utf16ToUtf8(ToWide()); }

IUnknown* OleVariant::Unknown() const noexcept {
  // A dispatch object is also returned as its IUnknown; no reference is added.
  return vt == VT_UNKNOWN || vt == VT_DISPATCH ? punkVal : nullptr;
}
IDispatch* OleVariant::Dispatch() const noexcept { return vt == VT_DISPATCH ? pdispVal : nullptr; }

namespace {
SAFEARRAY* ArrayOfVariant(const VARIANT& v) {
  // Accepts a direct or a ByRef array; anything else throws a conversion error.
  if (!(v.vt & VT_ARRAY)) RaiseVariantCastError(DISP_E_TYPEMISMATCH, v.vt, VT_ARRAY | VT_VARIANT);
  SAFEARRAY* array = (v.vt & VT_BYREF) ? *v.pparray : v.parray;
  if (!array) throw EVariantError(E_INVALIDARG, "Variant array is not allocated");
  return array;
}
void CheckArray(HRESULT hr) {
  if (FAILED(hr))
    throw EVariantError(hr, hr == DISP_E_BADINDEX ? "Variant or safe array index out of bounds"
                                                  : "Variant array operation failed");
}
}  // namespace

LONG OleVariant::ArrayLowBound(UINT dim) const {
  LONG bound = 0;
  CheckArray(SafeArrayGetLBound(ArrayOfVariant(*this), dim, &bound));
  return bound;
}

LONG OleVariant::ArrayHighBound(UINT dim) const {
  LONG bound = 0;
  CheckArray(SafeArrayGetUBound(ArrayOfVariant(*this), dim, &bound));
  return bound;
}

OleVariant OleVariant::ArrayGet(LONG index) const {
  SAFEARRAY* array = ArrayOfVariant(*this);
  OleVariant result;
  void* element = nullptr;
  CheckArray(SafeArrayPtrOfIndex(array, &index, &element));
  VARIANT borrowed;
  VariantInit(&borrowed);
  // Variant elements are copied directly; any other element is wrapped as a ByRef view of its slot
  // and dereferenced by VariantCopyInd into an owned value.
  if (array->vt == VT_VARIANT) {
    CheckCopy(VariantCopy(&result, static_cast<VARIANT*>(element)));
    return result;
  }
  borrowed.vt = static_cast<VARTYPE>(VT_BYREF | array->vt);
  borrowed.byref = element;
  CheckCopy(VariantCopyInd(&result, &borrowed));
  return result;
}

void OleVariant::ArrayPut(LONG index, const OleVariant& value) {
  SAFEARRAY* array = ArrayOfVariant(*this);
  void* element = nullptr;
  CheckArray(SafeArrayPtrOfIndex(array, &index, &element));
  if (array->vt == VT_VARIANT) {
    CheckCopy(VariantCopy(static_cast<VARIANT*>(element), &value));
    return;
  }
  VARIANT target;
  VariantInit(&target);
  target.vt = static_cast<VARTYPE>(VT_BYREF | array->vt);
  target.byref = element;
  // Non-variant elements are written through WriteBack on a ByRef view of the slot.
  CheckArray(dispatch_detail::WriteBack(target, value));
}

std::vector<BYTE> OleVariant::ToBytes() const {
  const std::span<const BYTE> bytes = ByteArrayView(*this);
  return std::vector<BYTE>(bytes.begin(), bytes.end());
}

std::span<const BYTE> ByteArrayView(const VARIANT& value) {
  SAFEARRAY* array = ArrayOfVariant(value);
  // Signed bytes are accepted as well as unsigned; any other element type is a type mismatch.
  if (array->vt != VT_UI1 && array->vt != VT_I1)
    RaiseVariantCastError(DISP_E_TYPEMISMATCH, value.vt, VT_ARRAY | VT_UI1);
  if (array->cDims != 1)
    throw EVariantError(DISP_E_TYPEMISMATCH, "Byte array must have one dimension");
  // The view points into the array's own data and stays valid only while the array lives; its
  // lower bound is not used.
  return {static_cast<const BYTE*>(array->pvData), array->rgsabound[0].cElements};
}

bool operator==(const OleVariant& a, const OleVariant& b) noexcept {
  // Equality uses VarCmp with no flags, so text compares case-sensitively, Null equals nothing,
  // and types that cannot be compared are unequal.
  return VarCmp(&a, &b, 0, 0) == VARCMP_EQ;
}
