// The built-in functions, constants and the Err object.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "platform/script/Convert.h"
#include "platform/script/Limits.h"
#include "platform/script/Runtime.h"

namespace vbs {

namespace {

using Args = Value**;

// The argument exactly as passed, which may be a reference. Callers that need the value behind it
// call Deref themselves, as the Is functions and Has do.
const Value& A(Args a, int i) { return *a[i]; }
// Arguments `from` to `to` (past the last) where the function needs a number, an option or
// a text to work on: Null there is "Invalid use of Null", refused before any argument is
// converted or its range checked. (The newer built-ins: the Format functions' options, Mid's
// numbers, Join, InStrRev, DateAdd's interval and number, MonthName.)
[[gnu::always_inline]] inline void RefuseNull(Args a, int from, int to) {
  // Only arguments actually passed are checked. `to` is usually the count n, so optional trailing
  // arguments that were left out are never looked at.
  for (int i = from; i < to; ++i)
    if (a[i]->IsNull()) Raise(err::InvalidUseOfNull);
}
// The value a Format function formats: Null there is a type mismatch.
const Value& Formatted(Args a) {
  if (a[0]->IsNull()) Raise(err::TypeMismatch);
  return *a[0];
}
// Argument i is there: given, and neither Empty nor left out.
bool Has(Args a, int n, int i) {
  // An index at or past n means the caller passed fewer arguments.
  if (i >= n) return false;
  const Value& v = a[i]->Deref();
  // An error value carrying kMissingArgument marks a place left empty between commas, as in "f(1,
  // , 3)". Such a place counts as absent, as Empty does.
  return !v.IsEmpty() && !(v.Type() == vtError && v.LongBits() == kMissingArgument);
}

// Besides ASCII, the Latin-1 small letters 0xE0 to 0xFE map down by 32; 0xF7, which is not a
// letter, is skipped. Cyrillic 0x430 to 0x44F also maps down by 32, and 0x450 to 0x45F maps down
// by 80. For example, 0xE9 becomes 0xC9. Any other character is returned unchanged.
char16_t Upper(char16_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x430 && c <= 0x44F)) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}
// The mirror of Upper. 0xC0 to 0xDE map up by 32 except 0xD7, 0x410 to 0x42F up by 32, and 0x400
// to 0x40F up by 80.
char16_t Lower(char16_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x410 && c <= 0x42F)) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}
// Takes the text by value and returns an upper-cased copy. Upper maps one character to exactly
// one, so positions in the copy match the original, which Find and Replaced rely on.
u16 UpperText(u16 s) {
  for (auto& c : s) c = Upper(c);
  return s;
}
// UCase and LCase: `s` changed to the one case where it stands. Plain ASCII text, the common
// case, changes four characters to a word: in each 16-bit lane, adding 0x80 - first sets bit 7
// from `first` on and adding 0x7F - last from past `last` on (no lane overflows below 0x80),
// so the lanes in range get bit 7, which shifted down is 0x20, the distance between the cases.
template <bool ToUpper>
void ChangeCase(u16& s) {
  constexpr char16_t first = ToUpper ? u'a' : u'A', last = ToUpper ? u'z' : u'Z';
  constexpr std::uint64_t kLanes = 0x0001000100010001ull;
  size_t i = 0;
  // Whole groups of four characters only. Whatever is left, and everything after the first group
  // holding a non-ASCII character, goes through the loop below one character at a time.
  for (; i + 4 <= s.size(); i += 4) {
    std::uint64_t x;
    std::memcpy(&x, &s[i], sizeof x);
    // Any lane at 0x80 or above leaves the fast path. The sums below stay carry-free only because
    // every lane is below 0x80: the largest is 0x7F + 0x1F = 0x9E.
    if (x & (kLanes * 0xFF80)) break;  // beyond ASCII: one at a time from here
    // Worked for ToUpper. For 'a' (0x61), 0x61 + 0x1F = 0x80 sets bit 7, and 0x61 + 0x05 = 0x66
    // does not, so the lane is in range. The shift then subtracts 0x20, giving 'A'. For '{'
    // (0x7B), both sums reach 0x80, so the AND clears the bit and the lane is left alone.
    std::uint64_t inRange =
        (x + kLanes * (0x80 - first)) & ~(x + kLanes * (0x7F - last)) & (kLanes * 0x80);
    x = ToUpper ? x - (inRange >> 2) : x + (inRange >> 2);
    std::memcpy(&s[i], &x, sizeof x);
  }
  // ASCII letters in range move by 32 directly. Anything from 0x80 up goes through Upper or Lower.
  // All other characters stay as they are.
  for (; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c >= first && c <= last)
      s[i] = ToUpper ? c - 32 : c + 32;
    else if (c >= 0x80)
      s[i] = ToUpper ? Upper(c) : Lower(c);
  }
}
template <bool ToUpper>
Value FnChangeCase(Runtime&, Args a, int) {
  const Value& v = A(a, 0);
  if (v.IsNull()) return Value::Null();
  TextOf source(v);
  NewString result(source->size());
  ChangeCase<ToUpper>(result.Text().append(*source));
  return result.Take();
}
// The same on a string of the call's own (the result of an expression), changed in place.
template <bool ToUpper>
Value ChangeOwnCase(Value& text) {
  ChangeCase<ToUpper>(*text.UnsharedText());
  return std::move(text);
}

// A string of part of a text.
Value Part(const u16& s, size_t pos, size_t count = u16::npos) {
  // Count is clamped to what remains after pos, so pos must not exceed the size. A pos equal to
  // the size gives an empty string. For example, Part("abc", 1, 99) gives "bc".
  count = std::min(count, s.size() - pos);
  NewString part(count);
  part.Text().append(s, pos, count);
  return part.Take();
}

// Every function that can grow a string past its input calls this before the result goes further,
// raising Out of string space beyond tSizeLimits.stringLength.
void CheckLength(std::size_t n) {
  if (n > tSizeLimits.stringLength) Raise(err::OutOfStringSpace);
}

// A number argument as a Long: a small integer, the rule, as it is.
std::int32_t LongArg(const Value& v) { return v.IsSmallInt() ? v.LongBits() : ToLong(v); }

// A length or count argument. A negative one raises `number`, which is Invalid procedure call
// unless the caller names another.
std::int32_t Length(const Value& v, int number = err::InvalidCall) {
  std::int32_t n = LongArg(v);
  if (n < 0) Raise(number);
  return n;
}

// A compare argument: 0 (binary, also when left out) or 1 (text); anything else is refused.
bool TextMode(Args a, int n, int i) {
  if (!Has(a, n, i)) return false;
  std::int32_t mode = ToLong(A(a, i));
  if (mode != 0 && mode != 1) Raise(err::InvalidCall);
  return mode == 1;
}

// Whether `needle` stands in `hay` at `at` (where it fits).
bool StandsAt(std::u16string_view hay, std::u16string_view needle, size_t at) {
  // The caller guarantees that at + needle.size() is within hay. FindText ensures this by never
  // letting a candidate start past hay.size() - m.
  for (size_t k = 0; k < needle.size(); ++k)
    if (hay[at + k] != needle[k]) return false;
  return true;
}

// The first place of `needle` in `hay` at or after `from`. The candidates are found by the
// low byte of the needle's first character with memchr, which scans many bytes at a time;
// a hit on an odd byte (a high byte) or a mismatch goes on after it.
size_t FindText(std::u16string_view hay, std::u16string_view needle, size_t from) {
  // The byte arithmetic below takes each character's low byte to sit at the even byte offset,
  // which is the little-endian layout.
  const size_t m = needle.size();
  // A needle longer than what remains after `from` cannot be found. Checking this first keeps
  // hay.size() - m from wrapping below zero.
  if (from > hay.size() || hay.size() - from < m) return u16::npos;
  // An empty needle is found right at `from`.
  if (m == 0) return from;
  const char* begin = reinterpret_cast<const char*>(hay.data());
  const char* p = begin + 2 * from;
  // Example: a 5-character hay and a 2-character needle. The last candidate starts at character 3,
  // whose low byte is byte 6, so end is byte 7 and memchr scans bytes 0 to 6 when from is 0.
  const char* end = begin + 2 * (hay.size() - m) + 1;  // past the low byte of the last candidate
  const int low = needle[0] & 0xFF;
  while (p < end) {
    const char* hit = static_cast<const char*>(std::memchr(p, low, static_cast<size_t>(end - p)));
    if (!hit) break;
    const size_t offset = static_cast<size_t>(hit - begin);
    // An odd offset means a high byte happened to equal the needle's low byte. That is no
    // character start, so the scan resumes at the next byte.
    if (offset % 2) {
      p = hit + 1;
      continue;
    }
    if (StandsAt(hay, needle, offset / 2)) return offset / 2;
    // Skipping two bytes lands on the next character's low byte. Overlapping matches are still
    // found, since every even offset remains a candidate.
    p = hit + 2;
  }
  return u16::npos;
}

// A text comparison searches upper-cased copies. The positions still index the original, because
// Upper keeps the length.
size_t Find(const u16& hay, const u16& needle, size_t from, bool text) {
  if (!text) return FindText(hay, needle, from);
  u16 h = UpperText(hay), nd = UpperText(needle);
  return FindText(h, nd, from);
}

// ---- conversions ----
Value FnCInt(Runtime&, Args a, int) { return Value::Integer(ToInteger(A(a, 0))); }
Value FnCLng(Runtime&, Args a, int) { return Value::Long(ToLong(A(a, 0))); }
Value FnCDbl(Runtime&, Args a, int) { return Value::Double(ToDouble(A(a, 0))); }
// The range check comes before the narrowing to Single, so a Double beyond the float range raises
// Overflow instead of becoming infinity.
Value FnCSng(Runtime&, Args a, int) {
  double d = ToDouble(A(a, 0));
  if (std::fabs(d) > 3.402823466e38) Raise(err::Overflow);
  return Value::Single(d);
}
Value FnCStr(Runtime&, Args a, int) { return Value::String(ToString(A(a, 0))); }
Value FnCBool(Runtime&, Args a, int) { return Value::Boolean(ToBool(A(a, 0))); }
Value FnCByte(Runtime&, Args a, int) { return Value::Byte(ToByte(A(a, 0))); }
Value FnCDate(Runtime&, Args a, int) { return Value::Date(ToDate(A(a, 0))); }
Value FnCCur(Runtime&, Args a, int) { return Value::Currency(ToCurrency(A(a, 0))); }

// ---- inspection ----
Value FnIsEmpty(Runtime&, Args a, int) { return Value::Boolean(A(a, 0).Deref().IsEmpty()); }
// Dereferenced so that a ByRef variable is tested for what it holds.
Value FnIsNull(Runtime&, Args a, int) { return Value::Boolean(A(a, 0).Deref().IsNull()); }
Value FnIsArray(Runtime&, Args a, int) { return Value::Boolean(A(a, 0).Deref().IsArray()); }
Value FnIsObject(Runtime&, Args a, int) { return Value::Boolean(A(a, 0).Deref().IsObject()); }
// IsNumeric and IsDate look at an object's default value; an object without one (or Nothing)
// is neither a number nor a date.
bool PlainValue(Runtime& rt, const Value& arg, Value& out) {
  // A ByRef argument is looked through first. A non-object is used as it is.
  const Value& v = arg.Deref();
  if (!v.IsObject()) {
    out = v;
    return true;
  }
  // Nothing has no default value to ask for, so it is neither a number nor a date.
  if (v.IsNothing()) return false;
  try {
    // Asks the object for its default value. Any script error on the way makes the answer False.
    out = rt.Prim(v);
    return true;
  } catch (const ScriptError& e) {
    // An interruption is rethrown, so a script being stopped does not carry on with a False
    // answer.
    if (e.number == err::Interrupted) throw;
    return false;
  }
}
// Empty counts as numeric and a Date does not. A string is numeric when ParseNumber accepts it. An
// object is judged by its default value.
Value FnIsNumeric(Runtime& rt, Args a, int) {
  Value v;
  if (!PlainValue(rt, A(a, 0), v)) return Value::Boolean(false);
  if (v.IsString()) {
    double d;
    return Value::Boolean(ParseNumber(v.Str(), d));
  }
  return Value::Boolean(v.IsEmpty() || (v.IsNumeric() && v.Type() != vtDate));
}
// A Date value or a string ParseDate accepts. A number is not a date here.
Value FnIsDate(Runtime& rt, Args a, int) {
  Value v;
  if (!PlainValue(rt, A(a, 0), v)) return Value::Boolean(false);
  double d;
  return Value::Boolean(v.Type() == vtDate || (v.IsString() && ParseDate(v.Str(), d)));
}
Value FnTypeName(Runtime&, Args a, int) { return Value::String(TypeNameOf(A(a, 0))); }
// An object with a non-null pointer reports its own ObjectType. Nothing and every other value
// report the variant type.
Value FnVarType(Runtime&, Args a, int) {
  const Value& v = A(a, 0).Deref();
  return Value::Integer(v.IsObject() && v.Obj() ? v.Obj()->ObjectType() : v.Type());
}

// ---- strings ----
Value FnLen(Runtime&, Args a, int) {
  // Null gives Null. Any other value is measured as text in UTF-16 units.
  const Value& v = A(a, 0);
  if (v.IsNull()) return v;
  return Value::Long(static_cast<std::int32_t>(TextOf(v)->size()));
}
// The string functions check their numbers first: a Null text gives Null only with valid ones.
Value FnLeft(Runtime&, Args a, int) {
  // The length is checked before the text, so Left(Null, -1) raises while Left(Null, 2) gives
  // Null.
  const auto len = static_cast<size_t>(Length(A(a, 1)));
  if (A(a, 0).IsNull()) return Value::Null();
  TextOf s(A(a, 0));
  return Part(*s, 0, len);
}
// Example: Right("hello", 3) gives n = 3 and Part from position 2, which is "llo". A length past
// the text gives the whole text.
Value FnRight(Runtime&, Args a, int) {
  const auto len = static_cast<size_t>(Length(A(a, 1)));
  if (A(a, 0).IsNull()) return Value::Null();
  TextOf s(A(a, 0));
  size_t n = std::min(s->size(), len);
  return Part(*s, s->size() - n);
}
// The start and length are refused as Null and checked before the text, so a Null text gives Null
// only with valid numbers. Mid("abc", 4) is "" because the start is past the end. Mid("abc", 2, 5)
// is "bc" because Part clamps the count.
Value FnMid(Runtime&, Args a, int n) {
  RefuseNull(a, 1, n);
  std::int32_t start = LongArg(A(a, 1));
  if (start < 1) Raise(err::InvalidCall);
  size_t len = n > 2 ? static_cast<size_t>(Length(A(a, 2))) : u16::npos;
  if (A(a, 0).IsNull()) return Value::Null();
  TextOf s(A(a, 0));
  if (static_cast<size_t>(start) > s->size()) return Value::String(u16());
  return Part(*s, start - 1, len);
}
// The optional start comes first. With three or more arguments the text and the sought string
// shift to indexes 1 and 2. For example, InStr(2, "abcabc", "a") searches from index 1, finds 3,
// and returns 4.
Value FnInStr(Runtime&, Args a, int n) {
  int i = 0;
  std::int32_t start = 1;
  if (n >= 3) {
    if (A(a, 0).IsNull()) Raise(err::InvalidUseOfNull);
    start = ToLong(A(a, 0));
    if (start < 1) Raise(err::InvalidCall);
    i = 1;
  }
  if (A(a, i).IsNull() || A(a, i + 1).IsNull()) return Value::Null();
  TextOf hay(A(a, i)), needle(A(a, i + 1));
  // The compare mode can only be given as the fourth argument, so it is read only when there are
  // four.
  bool text = n >= 4 && TextMode(a, n, 3);
  // A start past the text gives 0, even when the sought string is empty. Inside the text, an empty
  // sought string gives the start itself.
  if (static_cast<size_t>(start) > hay->size()) return Value::Long(0);
  if (needle->empty()) return Value::Long(start);
  size_t pos = Find(*hay, *needle, start - 1, text);
  return Value::Long(pos == u16::npos ? 0 : static_cast<std::int32_t>(pos + 1));
}
// The start defaults to -1, meaning the end of the text. 0 or anything below -1 is refused. Unlike
// InStr, any Null argument raises here instead of giving Null.
Value FnInStrRev(Runtime&, Args a, int n) {
  RefuseNull(a, 0, n);
  std::int32_t start = n > 2 ? ToLong(A(a, 2)) : -1;
  if (start == 0 || start < -1) Raise(err::InvalidCall);
  bool text = TextMode(a, n, 3);
  TextOf hay(A(a, 0)), needle(A(a, 1));
  if (start == -1) start = static_cast<std::int32_t>(hay->size());
  if (static_cast<size_t>(start) > hay->size()) return Value::Long(0);
  if (needle->empty()) return Value::Long(start);
  u16 h = text ? UpperText(*hay) : *hay, nd = text ? UpperText(*needle) : *needle;
  if (nd.size() > static_cast<size_t>(start)) return Value::Long(0);
  // Searching back from start - nd.size() keeps the match ending at or before `start`. Example:
  // InStrRev("abcabc", "bc", 4) searches back from index 2, finds index 1, and returns 2.
  size_t pos = h.rfind(nd, start - nd.size());
  return Value::Long(pos == u16::npos ? 0 : static_cast<std::int32_t>(pos + 1));
}
// Only the space character is trimmed, not tabs or line breaks.
Value Trimmed(const Value& v, bool left, bool right) {
  if (v.IsNull()) return v;
  TextOf s(v);
  size_t b = 0, e = s->size();
  if (left)
    while (b < e && (*s)[b] == ' ') ++b;
  if (right)
    while (e > b && (*s)[e - 1] == ' ') --e;
  return Part(*s, b, e - b);
}
Value FnTrim(Runtime&, Args a, int) { return Trimmed(A(a, 0), true, true); }
Value FnLTrim(Runtime&, Args a, int) { return Trimmed(A(a, 0), true, false); }
Value FnRTrim(Runtime&, Args a, int) { return Trimmed(A(a, 0), false, true); }
// Each place of `sought` in `searched` (`s` itself, or its upper-case copy for a comparison of
// text), up to `count` of them (all: -1), replaced in `s` by `with`. `whole`: the value `s` is
// all of, when it is a string: the result when nothing is found.
Value Replaced(std::u16string_view s, std::u16string_view searched, std::u16string_view sought,
               std::u16string_view with, std::int32_t count, const Value* whole) {
  // `searched` has the same length as `s`, so a hit found in it is also the place to cut in `s`.
  size_t hit = FindText(searched, sought, 0);
  if (hit == u16::npos && whole) return *whole;  // the text itself, without a copy
  // Reserved at the size of the source, since the result is often about that long.
  NewString result(s.size());
  u16& out = result.Text();
  size_t pos = 0;
  // Each search resumes past the replaced text, so the replacement itself is never searched again.
  // Replace("aa", "a", "aa") gives "aaaa".
  for (std::int32_t done = 0; hit != u16::npos; hit = FindText(searched, sought, pos)) {
    out.append(s, pos, hit - pos).append(with);
    CheckLength(out.size());
    pos = hit + sought.size();
    // done starts counting at 1, so a count of -1 never matches and every hit is replaced. With
    // count 2, the loop stops after the second.
    if (++done == count) break;
  }
  // Whatever follows the last replaced place is kept as it is.
  out.append(s, pos, u16::npos);
  return result.Take();
}
Value FnReplace(Runtime&, Args a, int n) {
  const Value &first = A(a, 0), &second = A(a, 1), &third = A(a, 2);
  // Three strings, the common call: every place replaced, from the start on.
  if (n == 3 && first.IsString() && second.IsString() && third.IsString() && !second.Str().empty())
    return Replaced(first.Str(), first.Str(), second.Str(), third.Str(), -1, &first);
  TextOf whole(first), find(second), with(third);  // Null in any of them is an error
  std::int32_t start = n > 3 ? ToLong(A(a, 3)) : 1;
  std::int32_t count = n > 4 ? ToLong(A(a, 4)) : -1;
  // The start is 1-based, and the count may be -1 for all or any number of 0 or more.
  if (start < 1 || count < -1) Raise(err::InvalidCall);
  bool text = TextMode(a, n, 5);
  // A start past the end gives an empty string, not the text.
  if (static_cast<size_t>(start) > whole->size()) return Value::String(u16());
  // The result starts at `start`, as the language defines.
  const std::u16string_view s = std::u16string_view(*whole).substr(start - 1);
  // An empty find string or a count of 0 gives the text from the start on, with nothing replaced.
  if (find->empty() || count == 0) return Value::String(u16(s));
  const u16 key = text ? UpperText(*find) : u16();
  const u16 upper = text ? UpperText(u16(s)) : u16();
  const std::u16string_view searched = text ? std::u16string_view(upper) : s;
  const std::u16string_view sought = text ? std::u16string_view(key) : std::u16string_view(*find);
  // The original Value can be returned unchanged only when the result is all of it, that is, when
  // starting at 1 from a string.
  return Replaced(s, searched, sought, *with, count,
                  start == 1 && first.IsString() ? &first : nullptr);
}
// Escape keeps letters, digits and @*_+-./; any other character becomes %XX, or %uXXXX
// above 255. Unescape reads both forms back and leaves any other % as it is.
bool KeptByEscape(char16_t c) {
  // Only ASCII letters and digits, not the other letters Upper knows.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c == '@' || c == '*' || c == '_' || c == '+' || c == '-' || c == '.' || c == '/';
}
// Example: "a b" becomes "a%20b", and character 0x100 becomes "%u0100". Characters up to 255 take
// two hex digits.
Value FnEscape(Runtime&, Args a, int) {
  if (A(a, 0).IsNull()) return Value::Null();
  TextOf s(A(a, 0));
  static const char kHex[] = "0123456789ABCDEF";
  u16 out = NewText(s->size());
  for (char16_t c : *s) {
    if (KeptByEscape(c)) {
      out += c;
      continue;
    }
    out += '%';
    // Above 255, a 'u' and the two high hex digits come first, making four digits in all.
    if (c > 0xFF) {
      out += 'u';
      out += kHex[c >> 12];
      out += kHex[(c >> 8) & 15];
    }
    out += kHex[(c >> 4) & 15];
    out += kHex[c & 15];
    // Checked after each escaped character, the only step that grows the text by more than one.
    CheckLength(out.size());
  }
  return Value::String(std::move(out));
}
Value FnUnescape(Runtime&, Args a, int) {
  if (A(a, 0).IsNull()) return Value::Null();
  TextOf s(A(a, 0));
  // Reads n hex digits at `at`, upper or lower case. It fails when they run past the end or one is
  // not a hex digit.
  auto hexValue = [&](std::size_t at, std::size_t n, char16_t& value) {
    if (at + n > s->size()) return false;
    value = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const char16_t c = (*s)[at + k];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return false;
      value = static_cast<char16_t>(value * 16 + d);
    }
    return true;
  };
  u16 out = NewText(s->size());
  for (std::size_t i = 0; i < s->size(); ++i) {
    char16_t value;
    // The %uXXXX form is tried first. i += 5 together with the loop's ++i steps over all six
    // characters.
    if ((*s)[i] == '%' && i + 1 < s->size() && (*s)[i + 1] == 'u' && hexValue(i + 2, 4, value)) {
      out += value;
      i += 5;
    } else if ((*s)[i] == '%' && hexValue(i + 1, 2, value)) {
      out += value;
      i += 2;
    } else {
      out += (*s)[i];
    }
  }
  return Value::String(std::move(out));
}
// Unlike most string functions here, a Null text raises instead of giving Null.
Value FnSplit(Runtime&, Args a, int n) {
  if (A(a, 0).IsNull()) Raise(err::InvalidUseOfNull);
  u16 s = ToString(A(a, 0));
  u16 delim = n > 1 ? ToString(A(a, 1)) : u16(u" ");
  std::int32_t limit = n > 2 ? ToLong(A(a, 2)) : -1;
  // The limit is -1 for no limit, or any number of 0 or more.
  if (limit < -1) Raise(err::InvalidCall);
  bool text = TextMode(a, n, 3);
  std::vector<u16> parts;
  // An empty text gives an empty array whatever the delimiter.
  if (!s.empty()) {
    // An empty delimiter leaves the text whole, as one element.
    if (delim.empty()) {
      parts.push_back(s);
    } else {
      size_t pos = 0;
      for (;;) {
        // Once limit - 1 parts are taken, the rest of the text, delimiters included, is the last
        // part. For example, Split("a,b,c", ",", 2) gives "a" and "b,c".
        if (limit >= 0 && static_cast<std::int32_t>(parts.size()) == limit - 1) {
          parts.push_back(s.substr(pos));
          break;
        }
        size_t hit = Find(s, delim, pos, text);
        if (hit == u16::npos) {
          parts.push_back(s.substr(pos));
          break;
        }
        parts.push_back(s.substr(pos, hit - pos));
        pos = hit + delim.size();
      }
      // A limit of 0 never matches the size test above, so the text is split fully and the parts
      // are then dropped, leaving an empty array.
      if (limit == 0) parts.clear();
    }
  }
  // The upper bound is the count minus one, so no parts give an array whose UBound is -1.
  Value arr = MakeArray({static_cast<std::int32_t>(parts.size()) - 1});
  for (size_t i = 0; i < parts.size(); ++i)
    arr.Arr()->items[i] = Value::String(std::move(parts[i]));
  return arr;
}
// Every argument passed, the array and the delimiter, is refused when Null.
Value FnJoin(Runtime&, Args a, int n) {
  RefuseNull(a, 0, n);
  const Value& arr = A(a, 0);
  // A non-array or an array of more than one dimension is a type mismatch.
  if (!arr.IsArray() || arr.Arr()->dims.size() > 1) Raise(err::TypeMismatch);
  u16 delim = n > 1 ? ToString(A(a, 1)) : u16(u" ");
  u16 out;
  bool first = true;
  for (const Value& item : arr.Arr()->items) {
    if (!first) out += delim;
    first = false;
    // The whole join fails on the first Null element, so nothing partial is returned.
    if (item.IsNull()) Raise(err::TypeMismatch);  // a Null element has no text to join
    out += ToString(item);
    CheckLength(out.size());
  }
  return Value::String(std::move(out));
}
// Null on either side gives Null. Otherwise both values are turned into strings, so numbers are
// compared as text.
Value FnStrComp(Runtime& rt, Args a, int n) {
  if (A(a, 0).IsNull() || A(a, 1).IsNull()) return Value::Null();
  Value x = Value::String(ToString(A(a, 0))), y = Value::String(ToString(A(a, 1)));
  return Value::Integer(rt.Compare(x, y, 0, TextMode(a, n, 2)));
}
// The count is checked before the character, so String(-1, Null) raises while String(2, Null)
// gives Null.
Value FnString(Runtime&, Args a, int) {
  std::int32_t count = Length(A(a, 0));
  CheckLength(static_cast<size_t>(count));
  const Value& c = A(a, 1);
  if (c.IsNull()) return Value::Null();
  char16_t ch;
  if (c.IsString()) {
    // A string gives its first character, and an empty one is refused.
    if (c.Str().empty()) Raise(err::InvalidCall);
    ch = c.Str()[0];
  } else {
    // A number gives only its low byte. For example, String(3, 321) repeats 321 & 0xFF = 65.
    ch = static_cast<char16_t>(ToLong(c) & 0xFF);
  }
  return Value::String(u16(static_cast<size_t>(count), ch));
}
Value FnSpace(Runtime&, Args a, int) {
  std::int32_t count = Length(A(a, 0));
  CheckLength(static_cast<size_t>(count));
  return Value::String(u16(static_cast<size_t>(count), u' '));
}
// Only 0 to 255.
Value FnChr(Runtime&, Args a, int) {
  std::int32_t c = ToLong(A(a, 0));
  if (c < 0 || c > 255) Raise(err::InvalidCall);
  return Value::String(u16(1, static_cast<char16_t>(c)));
}
// Negative codes wrap into 16 bits, so ChrW(-1) is character 0xFFFF.
Value FnChrW(Runtime&, Args a, int) {
  std::int32_t c = ToLong(A(a, 0));
  if (c < -32768 || c > 65535) Raise(err::InvalidCall);
  return Value::String(u16(1, static_cast<char16_t>(c & 0xFFFF)));
}
// A first character above 255 reads as '?' (63).
Value FnAsc(Runtime&, Args a, int) {
  u16 s = ToString(A(a, 0));
  if (s.empty()) Raise(err::InvalidCall);
  return Value::Integer(s[0] > 255 ? '?' : s[0]);
}
// The code reads as a signed 16-bit number, so character 0xFFFF gives -1, the reverse of ChrW's
// wrap.
Value FnAscW(Runtime&, Args a, int) {
  u16 s = ToString(A(a, 0));
  if (s.empty()) Raise(err::InvalidCall);
  return Value::Integer(static_cast<std::int16_t>(s[0]));
}
// Null gives Null. A negative Integer, Byte, Boolean or Empty is shown in 16 bits, so Hex(-1) is
// "FFFF" while Hex(CLng(-1)) is "FFFFFFFF".
Value Radix(const Value& v, const char* format) {
  if (v.IsNull()) return v;
  std::int32_t n = ToLong(v);
  std::uint32_t bits = static_cast<std::uint32_t>(n);
  if ((v.Type() == vtInteger || v.Type() == vtByte || v.Type() == vtBoolean || v.IsEmpty()) &&
      n < 0)
    bits &= 0xFFFF;
  // Room for the 11 octal digits of 32 bits and the terminator.
  char buf[24];
  std::snprintf(buf, sizeof buf, format, bits);
  return Value::String(Ascii(buf));
}
Value FnHex(Runtime&, Args a, int) { return Radix(A(a, 0), "%X"); }
Value FnOct(Runtime&, Args a, int) { return Radix(A(a, 0), "%o"); }
Value FnStrReverse(Runtime&, Args a, int) {
  u16 s = ToString(A(a, 0));
  return Value::String(u16(s.rbegin(), s.rend()));
}

// ---- maths ----
Value FnAbs(Runtime&, Args a, int) {
  const Value& v = A(a, 0);
  switch (v.Type()) {
    case vtNull: return v;
    case vtEmpty: return Value::Integer(0);
    case vtByte: return v;
    case vtInteger:
    // Computed in 64 bits, so the absolute value of -32768 does not overflow.
    case vtBoolean: return Value::Whole(std::abs(static_cast<std::int64_t>(v.LongBits())));
    case vtLong:
      // The absolute value of the smallest Long does not fit a Long, so it is returned as a
      // Double.
      return v.LongBits() == INT32_MIN ? Value::Double(2147483648.0)
                                       : Value::Long(std::abs(v.LongBits()));
    case vtCurrency: return Value::Currency(std::llabs(v.CurrencyBits()));
    case vtSingle: return Value::Single(std::fabs(v.DoubleBits()));
    default: return Value::Double(std::fabs(ToDouble(v)));
  }
}
// The shared body of Int and Fix. Whole-number types are returned as they are, Empty gives Integer
// 0, and True gives Integer -1. A Currency is rounded in units: 123450 (12.345) becomes 12.345,
// then 12 after floor, then 120000.
Value Rounded(const Value& v, double (*fn)(double)) {
  switch (v.Type()) {
    case vtNull:
    case vtInteger:
    case vtLong:
    case vtByte: return v;
    case vtEmpty:
    case vtBoolean: return Value::Integer(v.IsEmpty() ? 0 : v.LongBits());
    case vtSingle: return Value::Single(fn(v.DoubleBits()));
    case vtDate: return Value::Date(fn(v.DoubleBits()));
    case vtCurrency:
      return Value::Currency(static_cast<std::int64_t>(fn(v.CurrencyBits() / 10000.0)) * 10000);
    default: return Value::Double(fn(ToDouble(v)));
  }
}
// Int rounds down and Fix toward zero, so Int(-2.5) is -3 and Fix(-2.5) is -2.
Value FnInt(Runtime&, Args a, int) {
  return Rounded(A(a, 0), [](double d) { return std::floor(d); });
}
Value FnFix(Runtime&, Args a, int) {
  return Rounded(A(a, 0), [](double d) { return std::trunc(d); });
}
// Null returns before the digit count is read. A negative digit count raises.
Value FnRound(Runtime&, Args a, int n) {
  const Value& v = A(a, 0);
  if (v.IsNull()) return v;
  std::int32_t digits = n > 1 ? ToLong(A(a, 1)) : 0;
  if (digits < 0) Raise(err::InvalidCall);
  // Whole-number values are already round and come back unchanged, keeping their type.
  if (v.IsSmallInt() || v.Type() == vtByte || v.Type() == vtBoolean) return v;
  double d = ToDouble(v);
  double scale = std::pow(10.0, digits);
  // Above 15 digits the value is returned as it is, without scaling.
  double r = digits > 15 ? d : BankersRound(d * scale) / scale;
  if (v.Type() == vtSingle) return Value::Single(r);
  if (v.Type() == vtCurrency)
    return Value::Currency(static_cast<std::int64_t>(BankersRound(r * 10000)));
  // Empty rounds to an Integer, 0.
  if (v.IsEmpty()) return Value::Integer(static_cast<int>(r));
  return Value::Double(r);
}
Value FnSgn(Runtime&, Args a, int) {
  double d = ToDouble(A(a, 0));  // Null too is refused (94), as Sgn has no Null result
  return Value::Integer(d > 0 ? 1 : d < 0 ? -1 : 0);
}
// A negative argument raises Invalid procedure call instead of producing NaN.
Value FnSqr(Runtime&, Args a, int) {
  double d = ToDouble(A(a, 0));
  if (d < 0) Raise(err::InvalidCall);
  return Value::Double(std::sqrt(d));
}
Value FnExp(Runtime&, Args a, int) {
  // A result beyond the Double range, as for Exp(710), is infinite and raises Overflow.
  double r = std::exp(ToDouble(A(a, 0)));
  if (!std::isfinite(r)) Raise(err::Overflow);
  return Value::Double(r);
}
Value FnLog(Runtime&, Args a, int) {
  double d = ToDouble(A(a, 0));
  // Zero and negative numbers are refused.
  if (d <= 0) Raise(err::InvalidCall);
  return Value::Double(std::log(d));
}
Value FnSin(Runtime&, Args a, int) { return Value::Double(std::sin(ToDouble(A(a, 0)))); }
Value FnCos(Runtime&, Args a, int) { return Value::Double(std::cos(ToDouble(A(a, 0)))); }
Value FnTan(Runtime&, Args a, int) { return Value::Double(std::tan(ToDouble(A(a, 0)))); }
Value FnAtn(Runtime&, Args a, int) { return Value::Double(std::atan(ToDouble(A(a, 0)))); }
// Without an argument, 1.0 is passed to Rnd.
Value FnRnd(Runtime& rt, Args a, int n) {
  return Value::Single(rt.Rnd(n > 0 ? ToDouble(A(a, 0)) : 1.0));
}
// The last argument tells the runtime whether the seed was left out. The seed itself is then 0.
Value FnRandomize(Runtime& rt, Args a, int n) {
  rt.Randomize(n > 0 ? ToDouble(A(a, 0)) : 0, n == 0);
  return Value();
}
// Red goes in the low byte. RGB(255, 0, 0) is 0xFF, the value of vbRed below. RGB(300, 0, 0) is
// the same.
Value FnRGB(Runtime&, Args a, int) {
  // Above 255 counts as 255; below 0 is refused.
  auto part = [&](int i) {
    std::int32_t v = ToLong(A(a, i));
    if (v < 0) Raise(err::InvalidCall);
    return std::min(v, 255);
  };
  return Value::Long(part(0) | (part(1) << 8) | (part(2) << 16));
}

// ---- arrays ----
Value FnArray(Runtime&, Args a, int n) {
  // Array() with no arguments gives an empty array with upper bound -1. References are looked
  // through, so the elements hold values, not links to the variables passed.
  Value arr = MakeArray({n - 1});
  for (int i = 0; i < n; ++i) arr.Arr()->items[i] = a[i]->Deref();
  return arr;
}
// The dimension is 1-based. The upper bound is lower + count - 1; for example, lower 0 and count 3
// give 2.
Value Bound(Args a, int n, bool upper) {
  const Value& v = A(a, 0);
  if (!v.IsArray()) Raise(err::TypeMismatch);
  std::int32_t dim = n > 1 ? ToLong(A(a, 1)) : 1;
  const auto& dims = v.Arr()->dims;
  // A dimension of 0, or past the array's rank, is out of range.
  if (dim < 1 || dim > static_cast<std::int32_t>(dims.size())) Raise(err::SubscriptOutOfRange);
  const auto& d = dims[dim - 1];
  return Value::Long(upper ? d.lower + d.count - 1 : d.lower);
}
Value FnUBound(Runtime&, Args a, int n) { return Bound(a, n, true); }
Value FnLBound(Runtime&, Args a, int n) { return Bound(a, n, false); }
// Only one-dimensional arrays are accepted. A Null element is searched as empty text. The kept
// elements come back as strings in a new zero-based array.
Value FnFilter(Runtime&, Args a, int n) {
  const Value& arr = A(a, 0);
  if (!arr.IsArray() || arr.Arr()->dims.size() != 1) Raise(err::TypeMismatch);
  u16 match = ToString(A(a, 1));
  bool include = n > 2 ? ToBool(A(a, 2)) : true;
  bool text = TextMode(a, n, 3);
  std::vector<Value> kept;
  for (const Value& item : arr.Arr()->items) {
    bool hit = Find(item.IsNull() ? u16() : ToString(item), match, 0, text) != u16::npos;
    if (hit == include) kept.push_back(Value::String(ToString(item)));
  }
  Value out = MakeArray({static_cast<std::int32_t>(kept.size()) - 1});
  for (size_t i = 0; i < kept.size(); ++i) out.Arr()->items[i] = std::move(kept[i]);
  return out;
}

// ---- dates and times ----
double NowAsDate() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm local;
  // Local wall-clock time. The nanoseconds are dropped, so Now has whole seconds.
  localtime_r(&ts.tv_sec, &local);
  double d;
  MakeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, d);
  return CombineDate(d, MakeTime(local.tm_hour, local.tm_min, local.tm_sec));
}
Value FnNow(Runtime&, Args, int) { return Value::Date(NowAsDate()); }
// The date part only.
Value FnDate(Runtime&, Args, int) { return Value::Date(std::trunc(NowAsDate())); }
Value FnTime(Runtime&, Args, int) {
  // The time part only, a fraction of a day.
  double now = NowAsDate();
  return Value::Date(now - std::trunc(now));
}
// Seconds since local midnight, with the fraction of a second kept, unlike Now.
Value FnTimer(Runtime&, Args, int) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm local;
  localtime_r(&ts.tv_sec, &local);
  return Value::Single(local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                       ts.tv_nsec / 1e9);
}
DateParts PartsOf(const Value& v) { return SplitDate(ToDate(v)); }
Value FnYear(Runtime&, Args a, int) {
  return A(a, 0).IsNull() ? Value::Null() : Value::Integer(PartsOf(A(a, 0)).year);
}
Value FnMonth(Runtime&, Args a, int) {
  return A(a, 0).IsNull() ? Value::Null() : Value::Integer(PartsOf(A(a, 0)).month);
}
Value FnDay(Runtime&, Args a, int) {
  return A(a, 0).IsNull() ? Value::Null() : Value::Integer(PartsOf(A(a, 0)).day);
}
Value FnHour(Runtime&, Args a, int) {
  return A(a, 0).IsNull() ? Value::Null() : Value::Integer(PartsOf(A(a, 0)).hour);
}
Value FnMinute(Runtime&, Args a, int) {
  return A(a, 0).IsNull() ? Value::Null() : Value::Integer(PartsOf(A(a, 0)).minute);
}
Value FnSecond(Runtime&, Args a, int) {
  return A(a, 0).IsNull() ? Value::Null() : Value::Integer(PartsOf(A(a, 0)).second);
}
// Weekdays count from 1 for Sunday, as kDayNames shows. Example: Monday (2) with the week starting
// on Monday (2) gives (0 + 7) % 7 + 1 = 1.
int WeekdayFrom(int weekday, int firstDay) { return (weekday - firstDay + 7) % 7 + 1; }
// A first day of 0 counts as Sunday. The first day is checked before a Null date gives Null.
Value FnWeekday(Runtime&, Args a, int n) {
  int first = Has(a, n, 1) ? ToLong(A(a, 1)) : 1;
  if (first < 0 || first > 7) Raise(err::InvalidCall);
  if (A(a, 0).IsNull()) return Value::Null();
  return Value::Integer(WeekdayFrom(PartsOf(A(a, 0)).weekday, first == 0 ? 1 : first));
}
const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
const char* const kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
// The abbreviated form is the first three letters.
Value FnMonthName(Runtime&, Args a, int n) {
  RefuseNull(a, 0, n);
  std::int32_t m = ToLong(A(a, 0));
  if (m < 1 || m > 12) Raise(err::InvalidCall);
  u16 name = Ascii(kMonthNames[m - 1]);
  if (n > 1 && ToBool(A(a, 1))) name = name.substr(0, 3);
  return Value::String(name);
}
// Example: day 1 with the week starting on Monday (2) takes index (0 + 1) % 7 = 1, which is
// "Monday".
Value FnWeekdayName(Runtime&, Args a, int n) {
  std::int32_t d = ToLong(A(a, 0));
  int first = Has(a, n, 2) ? ToLong(A(a, 2)) : 1;
  if (d < 1 || d > 7 || first < 0 || first > 7) Raise(err::InvalidCall);
  if (first == 0) first = 1;
  u16 name = Ascii(kDayNames[(d - 1 + first - 1) % 7]);
  if (n > 1 && ToBool(A(a, 1))) name = name.substr(0, 3);
  return Value::String(name);
}
// When MakeDate cannot build the date, Invalid procedure call is raised.
Value FnDateSerial(Runtime&, Args a, int) {
  double d;
  if (!MakeDate(ToInteger(A(a, 0)), ToInteger(A(a, 1)), ToInteger(A(a, 2)), d))
    Raise(err::InvalidCall);
  return Value::Date(d);
}
Value FnTimeSerial(Runtime&, Args a, int) {
  // The parts are added as plain seconds, so the hours, minutes and seconds may each be out of
  // their usual range.
  double seconds = ToInteger(A(a, 0)) * 3600.0 + ToInteger(A(a, 1)) * 60.0 + ToInteger(A(a, 2));
  double days = std::floor(seconds / 86400.0);
  double time = (seconds - days * 86400.0) / 86400.0;
  // Example: TimeSerial(-1, 0, 0) gives seconds -3600, days -1 and time 23/24. CombineDate then
  // receives -0.0 and 1/24. The -0.0 keeps the negative sign that a plain 0 would lose.
  return Value::Date(days < 0 ? CombineDate(days + 1 == 0 ? -0.0 : days + 1, 1 - time)
                              : days + time);
}
Value FnDateValue(Runtime&, Args a, int) { return Value::Date(std::trunc(ToDate(A(a, 0)))); }
// For a negative date the fraction is negative. fabs gives its size as the time of day.
Value FnTimeValue(Runtime&, Args a, int) {
  double d = ToDate(A(a, 0));
  return Value::Date(std::fabs(d - std::trunc(d)));
}

// The interval is matched in lower case, so "YYYY" and "yyyy" are the same. The result is this
// file's own code, 1 for yyyy through 10 for s, as the table lists them. Any other text raises.
int IntervalOf(const Value& v) {
  u16 s = ToString(v);
  std::string k;
  for (char16_t c : s) k += static_cast<char>(Lower(c));
  static const std::unordered_map<std::string, int> map = {
      {"yyyy", 1}, {"q", 2},  {"m", 3}, {"y", 4}, {"d", 5},
      {"w", 6},    {"ww", 7}, {"h", 8}, {"n", 9}, {"s", 10}};
  auto it = map.find(k);
  if (it == map.end()) Raise(err::InvalidCall);
  return it->second;
}
// The interval and number are refused when Null. A Null date gives Null.
Value FnDateAdd(Runtime&, Args a, int) {
  RefuseNull(a, 0, 2);
  int iv = IntervalOf(A(a, 0));
  // The number is cut to a whole one, so adding 1.9 days adds 1.
  double n = std::trunc(ToDouble(A(a, 1)));
  if (A(a, 2).IsNull()) return Value::Null();
  double date = ToDate(A(a, 2));
  double result;
  if (iv == 1 || iv == 2 || iv == 3) {
    DateParts p = SplitDate(date);
    // Years and quarters are turned into months, and the sum is done in months.
    double months = iv == 1 ? n * 12 : iv == 2 ? n * 3 : n;
    // The limit of 120000 months keeps the year arithmetic within range.
    if (std::fabs(months) > 12 * 10000.0) Raise(err::InvalidCall);
    // Example: 31 January plus 1 month gives a total in February. The day is then cut to 28, or 29
    // in a leap year.
    double total = p.year * 12.0 + (p.month - 1) + months;
    int year = static_cast<int>(std::floor(total / 12)),
        month = static_cast<int>(total - year * 12.0) + 1;
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The Gregorian leap-year rule adds a day to February.
    int maxDay = lengths[month - 1] +
                 (month == 2 && (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)));
    double d;
    // A year outside 100 to 9999 raises.
    if (year < 100 || year > 9999 || !MakeDate(year, month, std::min(p.day, maxDay), d))
      Raise(err::InvalidCall);
    result = CombineDate(d, MakeTime(p.hour, p.minute, p.second));
  } else {
    // "y", "d" and "w" all add days. "ww" adds weeks, and h, n and s add fractions of a day.
    double perDay = iv == 8 ? 24 : iv == 9 ? 1440 : iv == 10 ? 86400 : 1;
    double days = iv == 7 ? n * 7 : n / perDay;
    result = date + days;
  }
  // The result must stay within the range of dates this code accepts.
  if (result < -657434.0 || result > 2958466.0) Raise(err::InvalidCall);
  return Value::Date(result);
}
// Intervals count boundaries crossed, not time elapsed. DateDiff("yyyy", 31 December, 1 January of
// the next year) is 1.
Value FnDateDiff(Runtime&, Args a, int) {
  int iv = IntervalOf(A(a, 0));
  double d1 = ToDate(A(a, 1)), d2 = ToDate(A(a, 2));
  DateParts p1 = SplitDate(d1), p2 = SplitDate(d2);
  // Rounded to whole seconds, so fractions of a second do not change the hour and minute counts.
  auto seconds = [](double d) { return std::llround(d * 86400.0); };
  std::int64_t r = 0;
  switch (iv) {
    case 1: r = p2.year - p1.year; break;
    case 2: r = (p2.year * 4 + (p2.month - 1) / 3) - (p1.year * 4 + (p1.month - 1) / 3); break;
    case 3: r = (p2.year * 12 + p2.month) - (p1.year * 12 + p1.month); break;
    case 4:
    case 5: r = static_cast<std::int64_t>(std::floor(d2) - std::floor(d1)); break;
    // "w" counts whole seven-day spans, cut toward zero.
    case 6: r = static_cast<std::int64_t>(std::floor(d2) - std::floor(d1)) / 7; break;
    case 7: {
      // "ww" moves each date back to the Sunday starting its week, then counts the weeks between
      // those Sundays.
      double s1 = std::floor(d1) - (p1.weekday - 1), s2 = std::floor(d2) - (p2.weekday - 1);
      r = static_cast<std::int64_t>((s2 - s1) / 7);
      break;
    }
    case 8: r = seconds(d2) / 3600 - seconds(d1) / 3600; break;
    case 9: r = seconds(d2) / 60 - seconds(d1) / 60; break;
    default: r = seconds(d2) - seconds(d1); break;
  }
  return Value::Whole(r);
}
Value FnDatePart(Runtime&, Args a, int) {
  int iv = IntervalOf(A(a, 0));
  double date = ToDate(A(a, 1));
  DateParts p = SplitDate(date);
  double jan1;
  MakeDate(p.year, 1, 1, jan1);
  // The day of the year, counting from 1 on the first of January.
  int dayOfYear = static_cast<int>(std::floor(date) - jan1) + 1;
  switch (iv) {
    case 1: return Value::Integer(p.year);
    case 2: return Value::Integer((p.month - 1) / 3 + 1);
    case 3: return Value::Integer(p.month);
    case 4: return Value::Integer(dayOfYear);
    case 5: return Value::Integer(p.day);
    case 6: return Value::Integer(p.weekday);
    case 7: {
      int jan1Weekday = SplitDate(jan1).weekday;
      // Weeks begin on Sunday. When 1 January is a Saturday (7), day 1 is week (1 + 5) / 7 + 1 =
      // 1, and Sunday, day 2, is week 2.
      return Value::Integer((dayOfYear + jan1Weekday - 2) / 7 + 1);
    }
    case 8: return Value::Integer(p.hour);
    case 9: return Value::Integer(p.minute);
    default: return Value::Integer(p.second);
  }
}

// Halves round away from zero here: 2.5 with no digits shows "3". The sign is applied after
// rounding. Example: 1234567.891 with 2 digits, grouped, gives "1,234,567.89".
u16 Grouped(double value, int digits, bool group, bool leadingZero, bool parens) {
  bool neg = value < 0;
  double scale = std::pow(10.0, digits);
  double r = std::round(std::fabs(value) * scale) / scale;  // half away from zero
  // Large enough for the 309 integer digits of the largest double, the point and 255 decimals.
  char buf[720];  // 309 digits of the largest double, 255 decimals
  std::snprintf(buf, sizeof buf, "%.*f", digits, r);
  std::string s = buf, whole = s.substr(0, s.find('.')),
              frac = s.find('.') == std::string::npos ? "" : s.substr(s.find('.'));
  if (group && whole.size() > 3) {
    std::string g;
    int count = 0;
    // Walks the integer digits from the right, putting a comma before every third one unless it is
    // the first digit.
    for (size_t i = whole.size(); i-- > 0;) {
      g.insert(g.begin(), whole[i]);
      if (++count % 3 == 0 && i > 0) g.insert(g.begin(), ',');
    }
    whole = g;
  }
  // Without a leading zero, "0.50" shows as ".50". A whole number keeps its "0".
  if (whole == "0" && !leadingZero && !frac.empty()) whole.clear();
  std::string out = whole + frac;
  // A value that rounds to zero shows no sign. -0.001 with 2 digits gives "0.00".
  if (neg && r != 0) out = parens ? "(" + out + ")" : "-" + out;
  return Ascii(out.c_str());
}
// The options of the Format functions, checked before the value.
int DigitsArg(Args a, int n, int i, int fallback) {
  // Absent, or -1, means the default digit count. Anything else must be 0 to 255.
  if (!Has(a, n, i)) return fallback;
  std::int32_t d = ToLong(A(a, i));
  if (d == -1) return fallback;
  if (d < 0 || d > 255) Raise(err::InvalidCall);
  return d;
}
// Absent, or -2 (vbUseDefault), means the default. Any other non-zero value is true.
bool TriState(Args a, int n, int i, bool fallback) {
  if (!Has(a, n, i)) return fallback;
  std::int32_t v = ToLong(A(a, i));
  return v == -2 ? fallback : v != 0;
}
// The options are checked first. A Null value raises a type mismatch only after them, through
// Formatted.
Value FnFormatNumber(Runtime&, Args a, int n) {
  RefuseNull(a, 1, n);
  const int digits = DigitsArg(a, n, 1, 2);
  const bool leadingZero = TriState(a, n, 2, true), parens = TriState(a, n, 3, false),
             group = TriState(a, n, 4, true);
  return Value::String(Grouped(ToDouble(Formatted(a)), digits, group, leadingZero, parens));
}
// Parentheses are the default for negative amounts. The sign is decided on the rounded text, so
// -0.001 shows as "$0.00".
Value FnFormatCurrency(Runtime&, Args a, int n) {
  RefuseNull(a, 1, n);
  const int digits = DigitsArg(a, n, 1, 2);
  const bool leadingZero = TriState(a, n, 2, true), parens = TriState(a, n, 3, true),
             group = TriState(a, n, 4, true);
  const double v = ToDouble(Formatted(a));
  u16 body = Grouped(std::fabs(v), digits, group, leadingZero, false);
  if (v < 0 && body.find_first_not_of(u"0.,") != u16::npos)
    return Value::String(parens ? u"($" + body + u")" : u"-$" + body);
  return Value::String(u"$" + body);
}
Value FnFormatPercent(Runtime&, Args a, int n) {
  RefuseNull(a, 1, n);
  const int digits = DigitsArg(a, n, 1, 2);
  const bool leadingZero = TriState(a, n, 2, true), parens = TriState(a, n, 3, false),
             group = TriState(a, n, 4, true);
  return Value::String(Grouped(ToDouble(Formatted(a)) * 100, digits, group, leadingZero, parens) +
                       u"%");
}
// Only 0 to 4 are valid. Format 3 shows a 12-hour clock in which hour 0 reads as 12 AM.
Value FnFormatDateTime(Runtime&, Args a, int n) {
  RefuseNull(a, 1, n);
  std::int32_t format = n > 1 ? ToLong(A(a, 1)) : 0;
  if (format < 0 || format > 4) Raise(err::InvalidCall);
  double d = ToDate(Formatted(a));
  DateParts p = SplitDate(d);
  char buf[96];
  switch (format) {
    // The general form comes from FormatDate, and the other forms are built here.
    case 0: return Value::String(FormatDate(d));
    case 1:
      std::snprintf(buf, sizeof buf, "%s, %s %d, %d", kDayNames[p.weekday - 1],
                    kMonthNames[p.month - 1], p.day, p.year);
      break;
    case 2: std::snprintf(buf, sizeof buf, "%d/%d/%d", p.month, p.day, p.year); break;
    case 3:
      std::snprintf(buf, sizeof buf, "%d:%02d:%02d %s", p.hour % 12 == 0 ? 12 : p.hour % 12,
                    p.minute, p.second, p.hour < 12 ? "AM" : "PM");
      break;
    case 4: std::snprintf(buf, sizeof buf, "%02d:%02d", p.hour, p.minute); break;
    default: Raise(err::InvalidCall);
  }
  return Value::String(Ascii(buf));
}

// ---- the engine and the host ----
Value FnCreateObject(Runtime& rt, Args a, int) { return rt.CreateObject(ToString(A(a, 0))); }
// GetObject is not available. Every call raises Cannot create object.
Value FnGetObject(Runtime&, Args, int) { Raise(err::CantCreateObject, u"GetObject"); }
// Eval and Execute run in the scope of the procedure that calls them; ExecuteGlobal in the
// global one.
Value FnEval(Runtime& rt, Args a, int) {
  const Caller caller = rt.TakeCaller();
  return rt.Evaluate(ToString(A(a, 0)), caller);
}
Value FnExecute(Runtime& rt, Args a, int) {
  const Caller caller = rt.TakeCaller();
  rt.Execute(ToString(A(a, 0)), 0, caller);
  return Value();
}
Value FnExecuteGlobal(Runtime& rt, Args a, int) {
  rt.Execute(ToString(A(a, 0)));
  return Value();
}
// There is no window to show. MsgBox and InputBox raise Permission denied instead.
Value FnNoWindow(Runtime&, Args, int) { Raise(err::PermissionDenied, u"MsgBox"); }
Value FnNoInput(Runtime&, Args, int) { Raise(err::PermissionDenied, u"InputBox"); }
Value FnErr(Runtime& rt, Args, int) { return Value::FromObject(rt.ErrObject()); }
Value FnScriptEngine(Runtime&, Args, int) { return Value::String(u"VBScript"); }
Value FnMajor(Runtime&, Args, int) { return Value::Long(5); }
Value FnMinor(Runtime&, Args, int) { return Value::Long(8); }
Value FnBuild(Runtime&, Args, int) { return Value::Long(1); }

// Each name is lower case, the key FindBuiltin looks up. The two numbers bound how many arguments
// a call may pass; for example, "mid" takes 2 or 3.
const Builtin kBuiltins[] = {
    {"cint", 1, 1, FnCInt, false, true},
    {"clng", 1, 1, FnCLng, false, true},
    {"cdbl", 1, 1, FnCDbl, false, true},
    {"csng", 1, 1, FnCSng, false, true},
    {"cstr", 1, 1, FnCStr, false, true},
    {"cbool", 1, 1, FnCBool, false, true},
    {"cbyte", 1, 1, FnCByte, false, true},
    {"cdate", 1, 1, FnCDate, false, true},
    {"ccur", 1, 1, FnCCur, false, true},
    {"isempty", 1, 1, FnIsEmpty, true},
    {"isnull", 1, 1, FnIsNull, true},
    {"isarray", 1, 1, FnIsArray, true},
    {"isobject", 1, 1, FnIsObject, true},
    {"isnumeric", 1, 1, FnIsNumeric, true},
    {"isdate", 1, 1, FnIsDate, true},
    {"typename", 1, 1, FnTypeName, true},
    {"vartype", 1, 1, FnVarType, true},
    {"len", 1, 1, FnLen},
    {"left", 2, 2, FnLeft},
    {"right", 2, 2, FnRight},
    {"mid", 2, 3, FnMid},
    {"instr", 2, 4, FnInStr},
    {"instrrev", 2, 4, FnInStrRev},
    {"ucase", 1, 1, FnChangeCase<true>, false, false, false, false, ChangeOwnCase<true>},
    {"lcase", 1, 1, FnChangeCase<false>, false, false, false, false, ChangeOwnCase<false>},
    {"trim", 1, 1, FnTrim},
    {"ltrim", 1, 1, FnLTrim},
    {"rtrim", 1, 1, FnRTrim},
    {"replace", 3, 6, FnReplace},
    {"split", 1, 4, FnSplit},
    {"join", 1, 2, FnJoin},
    {"strcomp", 2, 3, FnStrComp},
    {"string", 2, 2, FnString},
    {"space", 1, 1, FnSpace},
    {"chr", 1, 1, FnChr},
    {"chrw", 1, 1, FnChrW},
    {"asc", 1, 1, FnAsc},
    {"ascw", 1, 1, FnAscW},
    {"hex", 1, 1, FnHex},
    {"oct", 1, 1, FnOct},
    {"strreverse", 1, 1, FnStrReverse},
    {"escape", 1, 1, FnEscape},
    {"unescape", 1, 1, FnUnescape},
    {"abs", 1, 1, FnAbs},
    {"int", 1, 1, FnInt},
    {"fix", 1, 1, FnFix},
    {"round", 1, 2, FnRound},
    {"sgn", 1, 1, FnSgn},
    {"sqr", 1, 1, FnSqr},
    {"exp", 1, 1, FnExp},
    {"log", 1, 1, FnLog},
    {"sin", 1, 1, FnSin},
    {"cos", 1, 1, FnCos},
    {"tan", 1, 1, FnTan},
    {"atn", 1, 1, FnAtn},
    {"rnd", 0, 1, FnRnd},
    {"randomize", 0, 1, FnRandomize, false, false, true},
    {"rgb", 3, 3, FnRGB},
    {"array", 0, 64, FnArray, true},
    {"ubound", 1, 2, FnUBound},
    {"lbound", 1, 2, FnLBound},
    {"filter", 2, 4, FnFilter},
    {"now", 0, 0, FnNow},
    {"date", 0, 0, FnDate},
    {"time", 0, 0, FnTime},
    {"timer", 0, 0, FnTimer},
    {"year", 1, 1, FnYear},
    {"month", 1, 1, FnMonth},
    {"day", 1, 1, FnDay},
    {"hour", 1, 1, FnHour},
    {"minute", 1, 1, FnMinute},
    {"second", 1, 1, FnSecond},
    {"weekday", 1, 2, FnWeekday},
    {"monthname", 1, 2, FnMonthName},
    {"weekdayname", 1, 3, FnWeekdayName},
    {"dateserial", 3, 3, FnDateSerial},
    {"timeserial", 3, 3, FnTimeSerial},
    {"datevalue", 1, 1, FnDateValue},
    {"timevalue", 1, 1, FnTimeValue},
    {"dateadd", 3, 3, FnDateAdd},
    {"datediff", 3, 5, FnDateDiff},
    {"datepart", 2, 4, FnDatePart},
    {"formatnumber", 1, 5, FnFormatNumber},
    {"formatcurrency", 1, 5, FnFormatCurrency},
    {"formatpercent", 1, 5, FnFormatPercent},
    {"formatdatetime", 1, 2, FnFormatDateTime},
    {"createobject", 1, 2, FnCreateObject},
    {"getobject", 0, 2, FnGetObject},
    {"eval", 1, 1, FnEval, false, false, false, true},
    {"execute", 1, 1, FnExecute, false, false, false, true},
    {"executeglobal", 1, 1, FnExecuteGlobal},
    {"msgbox", 1, 5, FnNoWindow, true},
    {"inputbox", 1, 7, FnNoInput, true},
    {"err", 0, 0, FnErr},
    {"scriptengine", 0, 0, FnScriptEngine},
    {"scriptenginemajorversion", 0, 0, FnMajor},
    {"scriptengineminorversion", 0, 0, FnMinor},
    {"scriptenginebuildversion", 0, 0, FnBuild},
};

// ---- Err ----
class ErrObject : public Object {
 public:
  // An empty name means the default member, so Err alone reads Number. Assignment (Let) applies
  // only to the properties. Clear and Raise are accepted only as calls. Any other member raises
  // Not supported.
  Value Invoke(Runtime& rt, const MemberName& name, InvokeKind kind, Value** args, int count,
               const Value* put) override {
    ErrState& e = rt.Err();
    const std::string& key = name.key.empty() ? std::string("number") : name.key;
    bool set = kind == InvokeKind::Let;
    if (key == "number") {
      // The assigned value is first reduced to a plain value, so an object's default value can be
      // stored.
      if (set) e.number = ToLong(rt.Prim(*put));
      return set ? Value() : Value::Long(e.number);
    }
    if (key == "description") {
      if (set) e.description = ToString(rt.Prim(*put));
      return set ? Value() : Value::String(e.description);
    }
    if (key == "source") {
      if (set) e.source = ToString(rt.Prim(*put));
      return set ? Value() : Value::String(e.source);
    }
    if (key == "helpfile") {
      if (set) e.helpFile = ToString(rt.Prim(*put));
      return set ? Value() : Value::String(e.helpFile);
    }
    if (key == "helpcontext") {
      if (set) e.helpContext = ToLong(rt.Prim(*put));
      return set ? Value() : Value::Long(e.helpContext);
    }
    if (key == "clear" && !set) {
      e.Clear();
      return Value();
    }
    if (key == "raise" && !set) return RaiseError(rt, args, count);
    Raise(err::NotSupported, name.text);
  }
  u16 TypeName() const override { return u"ErrObject"; }

 private:
  // Err.Raise: what the call leaves out keeps what the Err object holds, as long as it has not
  // been cleared; a description still missing is the text of the number.
  [[noreturn]] static Value RaiseError(Runtime& rt, Value** args, int count) {
    // The arguments are number, source, description, help file and help context. Only the number
    // is required.
    if (count < 1 || count > 5) Raise(err::WrongArgCount, u"Raise");
    const ErrState& held = rt.Err();
    auto given = [&](int i) { return Has(args, count, i); };
    std::int32_t number = ToLong(rt.Prim(*args[0]));
    // Positive numbers above a word are neither the language's errors nor HRESULTs.
    if (number == 0 || number > 0xFFFF) Raise(err::InvalidCall);
    number = ErrorNumberOf(number);  // system failures raise the language's numbers for them
    // The description comes from index 2 and the source from index 1. A left-out one keeps what
    // the Err object holds.
    ScriptError raised(number, given(2) ? ToString(rt.Prim(*args[2])) : held.description,
                       given(1) ? ToString(rt.Prim(*args[1])) : held.source);
    // With no description held or given, the number's own text is used, and then a generic one.
    if (raised.description.empty()) raised.description = ErrorText(number);
    if (raised.description.empty()) raised.description = u"Unknown runtime error";
    raised.helpFile = given(3) ? ToString(rt.Prim(*args[3])) : held.helpFile;
    raised.helpContext = given(4) ? ToLong(rt.Prim(*args[4])) : held.helpContext;
    // Thrown as a ScriptError, which the runtime's error handling receives like any other run-time
    // error.
    throw raised;
  }
};

// A constant's name and value, used only to build the table in AddBuiltinConstants.
struct NamedConstant {
  const char16_t* name;
  Value value;
};

}  // namespace

// The index is built once, on the first call, from kBuiltins. The key must be lower case to match
// the table's names. An unknown name gives null.
const Builtin* FindBuiltin(const std::string& key) {
  static const std::unordered_map<std::string, const Builtin*> index = [] {
    std::unordered_map<std::string, const Builtin*> m;
    for (const Builtin& b : kBuiltins) m[b.name] = &b;
    return m;
  }();
  auto it = index.find(key);
  return it == index.end() ? nullptr : it->second;
}

// A new Err object on the heap. Whoever calls this holds the pointer.
Object* MakeErrObject(Runtime&) { return new ErrObject; }

void AddBuiltinConstants(Runtime& rt) {
  // vbObjectError is stored as a negative Long, so Err.Raise takes it and numbers built on it.
  const NamedConstant constants[] = {
      {u"vbCrLf", Value::String(u"\r\n")},
      {u"vbCr", Value::String(u"\r")},
      {u"vbLf", Value::String(u"\n")},
      {u"vbNewLine", Value::String(u"\r\n")},
      {u"vbTab", Value::String(u"\t")},
      {u"vbNullString", Value::String(u"")},
      {u"vbNullChar", Value::String(u16(1, u'\0'))},
      {u"vbFormFeed", Value::String(u"\f")},
      {u"vbVerticalTab", Value::String(u"\v")},
      {u"vbBack", Value::String(u"\b")},
      {u"vbTrue", Value::Integer(-1)},
      {u"vbFalse", Value::Integer(0)},
      {u"vbUseDefault", Value::Integer(-2)},
      {u"vbBinaryCompare", Value::Integer(0)},
      {u"vbTextCompare", Value::Integer(1)},
      {u"vbDatabaseCompare", Value::Integer(2)},
      {u"vbObjectError", Value::Long(static_cast<std::int32_t>(0x80040000u))},
      {u"vbEmpty", Value::Integer(0)},
      {u"vbNull", Value::Integer(1)},
      {u"vbInteger", Value::Integer(2)},
      {u"vbLong", Value::Integer(3)},
      {u"vbSingle", Value::Integer(4)},
      {u"vbDouble", Value::Integer(5)},
      {u"vbCurrency", Value::Integer(6)},
      {u"vbDate", Value::Integer(7)},
      {u"vbString", Value::Integer(8)},
      {u"vbObject", Value::Integer(9)},
      {u"vbError", Value::Integer(10)},
      {u"vbBoolean", Value::Integer(11)},
      {u"vbVariant", Value::Integer(12)},
      {u"vbDataObject", Value::Integer(13)},
      {u"vbDecimal", Value::Integer(14)},
      {u"vbByte", Value::Integer(17)},
      {u"vbArray", Value::Integer(8192)},
      {u"vbSunday", Value::Integer(1)},
      {u"vbMonday", Value::Integer(2)},
      {u"vbTuesday", Value::Integer(3)},
      {u"vbWednesday", Value::Integer(4)},
      {u"vbThursday", Value::Integer(5)},
      {u"vbFriday", Value::Integer(6)},
      {u"vbSaturday", Value::Integer(7)},
      {u"vbUseSystemDayOfWeek", Value::Integer(0)},
      {u"vbUseSystem", Value::Integer(0)},
      {u"vbFirstJan1", Value::Integer(1)},
      {u"vbFirstFourDays", Value::Integer(2)},
      {u"vbFirstFullWeek", Value::Integer(3)},
      {u"vbGeneralDate", Value::Integer(0)},
      {u"vbLongDate", Value::Integer(1)},
      {u"vbShortDate", Value::Integer(2)},
      {u"vbLongTime", Value::Integer(3)},
      {u"vbShortTime", Value::Integer(4)},
      {u"vbOKOnly", Value::Integer(0)},
      {u"vbOKCancel", Value::Integer(1)},
      {u"vbAbortRetryIgnore", Value::Integer(2)},
      {u"vbYesNoCancel", Value::Integer(3)},
      {u"vbYesNo", Value::Integer(4)},
      {u"vbRetryCancel", Value::Integer(5)},
      {u"vbCritical", Value::Integer(16)},
      {u"vbQuestion", Value::Integer(32)},
      {u"vbExclamation", Value::Integer(48)},
      {u"vbInformation", Value::Integer(64)},
      {u"vbDefaultButton1", Value::Integer(0)},
      {u"vbDefaultButton2", Value::Integer(256)},
      {u"vbDefaultButton3", Value::Integer(512)},
      {u"vbDefaultButton4", Value::Integer(768)},
      {u"vbApplicationModal", Value::Integer(0)},
      {u"vbSystemModal", Value::Integer(4096)},
      {u"vbMsgBoxHelpButton", Value::Long(16384)},
      {u"vbMsgBoxSetForeground", Value::Long(65536)},
      {u"vbMsgBoxRight", Value::Long(524288)},
      {u"vbMsgBoxRtlReading", Value::Long(1048576)},
      {u"vbOK", Value::Integer(1)},
      {u"vbCancel", Value::Integer(2)},
      {u"vbAbort", Value::Integer(3)},
      {u"vbRetry", Value::Integer(4)},
      {u"vbIgnore", Value::Integer(5)},
      {u"vbYes", Value::Integer(6)},
      {u"vbNo", Value::Integer(7)},
      {u"vbBlack", Value::Long(0)},
      {u"vbRed", Value::Long(0xFF)},
      {u"vbGreen", Value::Long(0xFF00)},
      {u"vbYellow", Value::Long(0xFFFF)},
      {u"vbBlue", Value::Long(0xFF0000)},
      {u"vbMagenta", Value::Long(0xFF00FF)},
      {u"vbCyan", Value::Long(0xFFFF00)},
      {u"vbWhite", Value::Long(0xFFFFFF)},
  };
  // Each constant is handed to the runtime by name and value, in table order.
  for (const NamedConstant& c : constants) rt.AddConstant(c.name, c.value);
}

}  // namespace vbs
