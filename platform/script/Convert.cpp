#include "platform/script/Convert.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/script/ScriptError.h"

namespace vbs {

namespace {

bool IsBlank(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char16_t AsciiLower(char16_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Only `a` is lowered, so `b` must already be lowercase ASCII: "TRUE" matches "true", but nothing
// matches "True".
bool EqualsNoCase(const u16& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (AsciiLower(a[i]) != b[i]) return false;
  return true;
}

// Days from 1970-01-01 to a civil date and back (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the last months of the previous year, so a leap day falls at the
  // end of that year. Worked through for 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080,
  // 4*146097+135080-719468 = 0.
  y -= m <= 2;
  // Floor division, so that negative years still land in the right 400-year era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  // The same floor division as in DaysFromCivil, applied to negative day counts.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

constexpr std::int64_t kOleEpochOffset = 25569;  // OLE day number of 1970-01-01
constexpr double kMinDate = -657434.0;           // 1 January 100
constexpr double kMaxDate = 2958465.99999;       // 31 December 9999

const char* const kMonths[] = {"january",   "february", "march",    "april",
                               "may",       "june",     "july",     "august",
                               "september", "october",  "november", "december"};

// Accepts any prefix of three or more letters of a month name, checked in calendar order: "sep",
// "Sept" and "september" all give 9, and "mar" gives 3. A two-letter word, or a word longer than
// the name ("mayday"), gives 0.
int MonthFromName(const u16& word) {
  if (word.size() < 3) return 0;
  for (int i = 0; i < 12; ++i) {
    const char* m = kMonths[i];
    if (word.size() > std::strlen(m)) continue;
    bool ok = true;
    for (size_t k = 0; k < word.size(); ++k)
      if (AsciiLower(word[k]) != m[k]) {
        ok = false;
        break;
      }
    if (ok) return i + 1;
  }
  return 0;
}

}  // namespace

bool ParseNumber(const u16& text, double& out) {
  size_t i = 0, n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  while (n > i && IsBlank(text[n - 1])) --n;
  if (i == n) return false;
  // "&H" means hex and "&O" means octal; any other letter after '&' fails. A lone "&" falls
  // through to the decimal path and fails there.
  if (text[i] == '&' && i + 1 < n) {
    char16_t kind = AsciiLower(text[i + 1]);
    int base = kind == 'h' ? 16 : kind == 'o' ? 8 : 0;
    if (!base) return false;
    std::uint64_t v = 0;
    size_t digits = 0;
    for (size_t k = i + 2; k < n; ++k, ++digits) {
      char16_t c = AsciiLower(text[k]);
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : 99;
      if (d >= base) return false;
      v = v * base + d;
      // Checked after each digit, so a value needing more than 32 bits fails, but leading zeros
      // are fine.
      if (v > 0xFFFFFFFFull) return false;
    }
    if (!digits) return false;
    // The 32 bits are reinterpreted as signed, so "&HFFFFFFFF" gives -1 and "&H7FFFFFFF" gives
    // 2147483647.
    out = static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
    return true;
  }
  // The accepted characters are copied into a narrow buffer so that strtod can read them. Any
  // character outside the number's grammar stops the scan, and the check below then rejects the
  // text.
  std::string ascii;
  ascii.reserve(n - i + 1);
  size_t k = i;
  if (text[k] == '+' || text[k] == '-') ascii += static_cast<char>(text[k++]);
  bool digits = false;
  while (k < n && text[k] >= '0' && text[k] <= '9') {
    ascii += static_cast<char>(text[k++]);
    digits = true;
  }
  if (k < n && text[k] == '.') {
    ascii += '.';
    ++k;
    while (k < n && text[k] >= '0' && text[k] <= '9') {
      ascii += static_cast<char>(text[k++]);
      digits = true;
    }
  }
  if (!digits) return false;
  // 'D' is accepted as an exponent marker and rewritten as 'e': "1D3" gives 1000. A marker with no
  // exponent digits, as in "1e", fails.
  if (k < n && (text[k] == 'e' || text[k] == 'E' || text[k] == 'd' || text[k] == 'D')) {
    ascii += 'e';
    ++k;
    if (k < n && (text[k] == '+' || text[k] == '-')) ascii += static_cast<char>(text[k++]);
    bool expDigits = false;
    while (k < n && text[k] >= '0' && text[k] <= '9') {
      ascii += static_cast<char>(text[k++]);
      expDigits = true;
    }
    if (!expDigits) return false;
  }
  if (k != n) return false;
  out = std::strtod(ascii.c_str(), nullptr);
  // Out-of-range text such as "1e999" gives infinity and is rejected here.
  return std::isfinite(out);
}

bool MakeDate(int year, int month, int day, double& out) {
  // Two-digit years are windowed: 0–29 become 2000–2029 and 30–99 become 1930–1999. Negative years
  // and years of 100 or more stay as given.
  if (year >= 0 && year < 30)
    year += 2000;
  else if (year >= 30 && year < 100)
    year += 1900;
  // Months and days outside their range carry over, as DateSerial does.
  std::int64_t m0 = static_cast<std::int64_t>(month) - 1;
  // Floor division carries the month into the year: month 13 gives the next year's January, and
  // month 0 gives m0=-1, so y-1 and December.
  std::int64_t y = year + (m0 >= 0 ? m0 / 12 : (m0 - 11) / 12);
  m0 = ((m0 % 12) + 12) % 12;
  // Only the year is checked before the days are added. Days carry because day-1 is added to the
  // first of the month: day 0 is the last day of the previous month, and February 31 becomes a day
  // in March.
  if (y < 100 || y > 9999) return false;
  double days =
      static_cast<double>(DaysFromCivil(y, static_cast<unsigned>(m0 + 1), 1) + kOleEpochOffset) +
      (day - 1);
  if (days < kMinDate || days > kMaxDate) return false;
  out = days;
  return true;
}

double MakeTime(int hour, int minute, int second) {
  // No range checks: 25 hours gives a value above 1.
  return (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

double CombineDate(double datePart, double timePart) {
  // For dates before 1899-12-30 the fraction counts away from zero, so day -1 at 6:00 is -1.25,
  // not -0.75.
  return datePart < 0 ? datePart - timePart : datePart + timePart;
}

DateParts SplitDate(double date) {
  // Dates from outside may lie beyond the calendar; they are shown at its ends.
  if (!(date >= kMinDate)) date = kMinDate;
  if (date > kMaxDate) date = kMaxDate;
  double whole = std::trunc(date);
  // The fraction is taken as a magnitude, which matches how CombineDate stores it for negative
  // dates.
  double frac = std::fabs(date - whole);
  std::int64_t seconds = std::llround(frac * 86400.0);
  std::int64_t day = static_cast<std::int64_t>(whole);
  // Rounding to the nearest second can reach a full day (a fraction of 0.999999999 gives 86400).
  // That second then moves the day one step away from zero.
  if (seconds >= 86400) {
    seconds -= 86400;
    day += date < 0 ? -1 : 1;
  }
  DateParts p{};
  CivilFromDays(day - kOleEpochOffset, p.year, p.month, p.day);
  p.hour = static_cast<int>(seconds / 3600);
  p.minute = static_cast<int>(seconds / 60 % 60);
  p.second = static_cast<int>(seconds % 60);
  // Day 0 of this count is a Thursday (index 4 when Sunday is 0), so adding 1 gives 1 for Sunday:
  // OLE day 25569 gives 5, Thursday.
  std::int64_t w = (day - kOleEpochOffset + 4) % 7;  // 1970-01-01 was a Thursday
  if (w < 0) w += 7;
  p.weekday = static_cast<int>(w) + 1;
  return p;
}

// Words are compared as ASCII; any character other than a digit, a letter or the separators below
// makes the whole text fail.
bool ParseDate(const u16& text, double& out) {
  // Numbers before a ':' belong to the time, the others to the date; words are month
  // names, day names (ignored) and AM/PM.
  int month = 0;
  int ampm = 0;  // 1 AM, 2 PM
  size_t i = 0, n = text.size();
  std::vector<int> dateNums, timeNums;
  bool timeMode = false, any = false;
  while (i < n) {
    char16_t c = text[i];
    if (c >= '0' && c <= '9') {
      int v = 0;
      while (i < n && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + (text[i] - '0');
        // The cap keeps `v` from overflowing an int on long digit runs.
        if (v > 100000) return false;
        ++i;
      }
      // A number followed by ':' switches to time mode. The number after the last colon is still
      // stored as time before the mode resets, so "10:30:15" gives the time numbers 10, 30, 15.
      if (i < n && text[i] == ':') timeMode = true;
      if (timeMode)
        timeNums.push_back(v);
      else
        dateNums.push_back(v);
      if (i < n && text[i] == ':')
        ++i;
      else
        timeMode = false;
      any = true;
      continue;
    }
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      u16 word;
      while (i < n && ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z')))
        word += text[i++];
      if (EqualsNoCase(word, "am") || EqualsNoCase(word, "a"))
        ampm = 1;
      else if (EqualsNoCase(word, "pm") || EqualsNoCase(word, "p"))
        ampm = 2;
      else if (int m = MonthFromName(word)) {
        // Two month names in one text are refused.
        if (month) return false;
        month = m;
      } else if (!(word.size() >= 3 && (EqualsNoCase(word.substr(0, 3), "mon") ||
                                        EqualsNoCase(word.substr(0, 3), "tue") ||
                                        EqualsNoCase(word.substr(0, 3), "wed") ||
                                        EqualsNoCase(word.substr(0, 3), "thu") ||
                                        EqualsNoCase(word.substr(0, 3), "fri") ||
                                        EqualsNoCase(word.substr(0, 3), "sat") ||
                                        EqualsNoCase(word.substr(0, 3), "sun"))))
        return false;
      any = true;
      continue;
    }
    // All separators are interchangeable, so "2024-01-05" and "1/5/2024" both give three date
    // numbers.
    if (c == '/' || c == '-' || c == ',' || c == '.' || IsBlank(c)) {
      ++i;
      continue;
    }
    return false;
  }
  if (!any) return false;
  double datePart = 0, timePart = 0;
  bool hasDate = false;
  if (month) {
    if (dateNums.size() == 2) {
      int a = dateNums[0], b = dateNums[1];
      // With a month name, the first of two numbers is the day when it lies in 1–31: "5 January
      // 2024" and "January 5, 2024" both give day 5, while "2024 January 5" takes 2024 as the
      // year.
      bool dayFirst = a >= 1 && a <= 31;
      int day = dayFirst ? a : b;
      int year = dayFirst ? b : a;
      if (!MakeDate(year, month, day, datePart)) return false;
    } else if (dateNums.size() == 1) {
      // A month and a day without a year: the current year.
      time_t now = time(nullptr);
      struct tm local;
      localtime_r(&now, &local);
      if (!MakeDate(local.tm_year + 1900, month, dateNums[0], datePart)) return false;
    } else {
      return false;
    }
    hasDate = true;
  } else if (dateNums.size() == 3) {
    int a = dateNums[0], b = dateNums[1], c = dateNums[2];
    int y, m, d;
    // With three numbers, a first one above 31 means year-month-day; otherwise the order is
    // month/day/year.
    if (a > 31) {
      y = a;
      m = b;
      d = c;
    } else {
      m = a;
      d = b;
      y = c;
    }
    // When month/day order is impossible, day/month is tried with the same year: "25/12/2023"
    // gives December 25. Days above the month's length still pass and carry in MakeDate, so
    // "2/31/2023" becomes March 3.
    if (m < 1 || m > 12 || d < 1 || d > 31) {
      if (!(a <= 31 && b <= 12)) return false;
      d = a;
      m = b;  // day before month when the month cannot be first
    }
    if (!MakeDate(y, m, d, datePart)) return false;
    hasDate = true;
  } else if (dateNums.size() == 2) {
    // Two numbers without a month name are always month then day, in the current local year.
    int m = dateNums[0], d = dateNums[1];
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    if (!MakeDate(local.tm_year + 1900, m, d, datePart)) return false;
    hasDate = true;
  } else if (dateNums.size() == 1 && !timeNums.empty()) {
    // "3 PM" style: a lone number with AM/PM is an hour.
    if (!ampm) return false;
    timeNums.insert(timeNums.begin(), dateNums[0]);
  } else if (dateNums.size() == 1 && ampm) {
    timeNums.push_back(dateNums[0]);
  } else if (!dateNums.empty()) {
    return false;
  }
  if (!timeNums.empty()) {
    int h = timeNums[0], mi = timeNums.size() > 1 ? timeNums[1] : 0,
        s = timeNums.size() > 2 ? timeNums[2] : 0;
    // More than three time fields fails, and so do minutes or seconds above 59. The hour is
    // checked below, after AM/PM.
    if (timeNums.size() > 3 || mi > 59 || s > 59) return false;
    if (ampm) {
      if (h < 1 || h > 12) return false;
      // 12 AM is hour 0 and 12 PM stays 12; any other PM hour adds 12, so 1 PM becomes 13.
      if (ampm == 1 && h == 12) h = 0;
      if (ampm == 2 && h != 12) h += 12;
    }
    if (h > 23) return false;
    timePart = MakeTime(h, mi, s);
  } else if (!hasDate) {
    return false;
  }
  // A date alone gives a whole number; a time alone sits on day 0, 1899-12-30.
  out = CombineDate(datePart, timePart);
  return true;
}

double BankersRound(double d) {
  // Halves go to the even neighbour, for example 2.5 to 2, 3.5 to 4 and -2.5 to -2.
  return std::nearbyint(d);  // the default rounding mode is half to even
}

// Digits are written backwards from the end of `digits`, and the returned view points into that
// array, so it is valid only while the array lives.
std::u16string_view FormatInteger(std::int32_t n, char16_t (&digits)[kIntegerDigits]) {
  char16_t* end = digits + kIntegerDigits;
  char16_t* p = end;
  // The negation is done in unsigned arithmetic, so -2147483648 gives 2147483648 without signed
  // overflow.
  std::uint32_t u = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  do *--p = static_cast<char16_t>(u'0' + u % 10);
  while (u /= 10);
  if (n < 0) *--p = u'-';
  return std::u16string_view(p, static_cast<size_t>(end - p));
}

namespace {
// `d` with `digits` significant digits as printf's %.*G writes it, without printf's cost.
u16 Significant(double d, int digits) {
  // Also catches -0.0, which would otherwise print as "-0".
  if (d == 0) return u"0";
  char buf[40];
  char* end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, digits).ptr;
  u16 text(buf, end);
  // to_chars writes a lowercase exponent; it is raised to match %G: 1e20 gives "1E+20".
  for (char16_t& c : text)
    if (c == 'e') c = 'E';
  return text;
}
}  // namespace

u16 FormatDouble(double d) { return Significant(d, 15); }

u16 FormatSingle(double d) { return Significant(d, 7); }

// The value is printed with four decimals, then trailing zeros and a bare point are dropped:
// 12345000 gives "1234.5", and 10000 or 0 give "1" or "0". The unsigned negation keeps the
// smallest int64 from overflowing.
u16 FormatCurrency(std::int64_t scaled) {
  bool neg = scaled < 0;
  std::uint64_t a =
      neg ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%llu.%04llu", neg ? "-" : "",
                static_cast<unsigned long long>(a / 10000),
                static_cast<unsigned long long>(a % 10000));
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return Ascii(s.c_str());
}

u16 FormatDate(double date) {
  DateParts p = SplitDate(date);
  char buf[64];
  std::string out;
  // The date is left out when the whole part is 0, that is 1899-12-30.
  if (std::trunc(date) != 0) {
    std::snprintf(buf, sizeof buf, "%d/%d/%d", p.month, p.day, p.year);
    out = buf;
  }
  // The time is shown when there is a fraction, or when nothing else would be shown: 0 gives
  // "12:00:00 AM", and 25569.5 gives "1/1/1970 12:00:00 PM".
  if (date != std::trunc(date) || out.empty()) {
    // Hour 0 shows as 12 AM and hour 13 as 1 PM.
    int h12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d %s", h12, p.minute, p.second,
                  p.hour < 12 ? "AM" : "PM");
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return Ascii(out.c_str());
}

double ToDouble(const Value& v) {
  switch (v.Type()) {
    case vtEmpty: return 0;
    case vtNull: Raise(err::InvalidUseOfNull);
    case vtInteger:
    case vtLong:
    case vtBoolean:
    case vtByte: return v.LongBits();
    case vtSingle:
    case vtDouble:
    case vtDate: return v.DoubleBits();
    case vtCurrency: return static_cast<double>(v.CurrencyBits()) / 10000.0;
    case vtString: {
      double d;
      if (ParseNumber(v.Str(), d)) return d;
      Raise(err::TypeMismatch);
    }
    // A reference converts as the value it points to.
    case vtRef: return ToDouble(*v.Target());
    default: Raise(err::TypeMismatch);
  }
}

// Integer kinds keep their bits with no rounding. All others are rounded half to even, so
// 2147483647.5 rounds to 2147483648 and overflows. The negated range test also rejects NaN.
std::int32_t ToLong(const Value& v) {
  if (v.Type() == vtLong || v.Type() == vtInteger || v.Type() == vtBoolean || v.Type() == vtByte)
    return v.LongBits();
  double d = BankersRound(ToDouble(v));
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) Raise(err::Overflow);
  return static_cast<std::int32_t>(d);
}

std::int16_t ToInteger(const Value& v) {
  double d = v.Type() == vtInteger ? v.LongBits() : BankersRound(ToDouble(v));
  if (!(d >= -32768.0 && d <= 32767.0)) Raise(err::Overflow);
  return static_cast<std::int16_t>(d);
}

std::uint8_t ToByte(const Value& v) {
  if (v.Type() == vtBoolean) return v.LongBits() ? 255 : 0;  // True's bits
  double d = BankersRound(ToDouble(v));
  // -0.4 rounds to -0.0, which passes the lower bound and gives 0.
  if (!(d >= 0 && d <= 255.0)) Raise(err::Overflow);
  return static_cast<std::uint8_t>(d);
}

std::int64_t ToCurrency(const Value& v) {
  if (v.Type() == vtCurrency) return v.CurrencyBits();
  // Scaling comes before rounding, so 1.23456 becomes 12345.6 and rounds to 12346 (1.2346). The
  // upper bound is exclusive because 2^63 does not fit in an int64.
  double d = BankersRound(ToDouble(v) * 10000.0);
  if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)) Raise(err::Overflow);
  return static_cast<std::int64_t>(d);
}

bool ToBool(const Value& v) {
  switch (v.Type()) {
    case vtBoolean:
    case vtInteger:
    case vtLong:
    case vtByte: return v.LongBits() != 0;
    case vtString:
      // "true" and "false" match in any case, with or without the '#' marks. Other strings are
      // read as numbers, so "yes" is a type mismatch.
      if (EqualsNoCase(v.Str(), "true") || EqualsNoCase(v.Str(), "#true#")) return true;
      if (EqualsNoCase(v.Str(), "false") || EqualsNoCase(v.Str(), "#false#")) return false;
      return ToDouble(v) != 0;
    default: return ToDouble(v) != 0;
  }
}

double ToDate(const Value& v) {
  double d;
  if (v.Type() == vtString) {
    if (ParseDate(v.Str(), d)) return d;
    // A number text is a date only inside the calendar range: "45000" fails ParseDate as a lone
    // number and is then read as day 45000.
    if (ParseNumber(v.Str(), d) && d >= kMinDate && d <= kMaxDate) return d;
    Raise(err::TypeMismatch);
  }
  d = ToDouble(v);
  if (!(d >= kMinDate && d <= kMaxDate)) Raise(err::Overflow);
  return d;
}

u16 ToString(const Value& v) {
  switch (v.Type()) {
    case vtEmpty: return u16();
    case vtNull: Raise(err::InvalidUseOfNull);
    case vtInteger:
    case vtLong:
    case vtByte: {
      char16_t digits[kIntegerDigits];
      return u16(FormatInteger(v.LongBits(), digits));
    }
    case vtBoolean: return v.LongBits() ? u"True" : u"False";
    case vtSingle: return FormatSingle(v.DoubleBits());
    case vtDouble: return FormatDouble(v.DoubleBits());
    case vtCurrency: return FormatCurrency(v.CurrencyBits());
    case vtDate: return FormatDate(v.DoubleBits());
    case vtString: return v.Str();
    case vtError: {
      char buf[24];
      // Only the low 16 bits of the error number are shown.
      std::snprintf(buf, sizeof buf, "Error %d", v.LongBits() & 0xFFFF);
      return Ascii(buf);
    }
    case vtRef: return ToString(*v.Target());
    default: Raise(err::TypeMismatch);
  }
}

}  // namespace vbs
