// Conversions between script value types with the language's rules (banker's rounding,
// overflow and type-mismatch errors, number and date texts in the US English forms).
// Objects must be reduced to their default value by the caller first.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/script/Value.h"

namespace vbs {

// An ASCII literal as a script string.
inline u16 Ascii(const char* s) { return u16(s, s + std::strlen(s)); }

// Parses a number the way a string converts to a number: blanks around it, a sign,
// decimals, an exponent, or &H / &O forms. False when the text is no number.
bool ParseNumber(const u16& text, double& out);
// Parses a date and/or time text (m/d/y, y-m-d, month names, h:mm[:ss] [AM|PM]).
bool ParseDate(const u16& text, double& out);

double ToDouble(const Value& v);
std::int32_t ToLong(const Value& v);
std::int16_t ToInteger(const Value& v);
std::uint8_t ToByte(const Value& v);
std::int64_t ToCurrency(const Value& v);  // scaled by 10000
bool ToBool(const Value& v);
double ToDate(const Value& v);
u16 ToString(const Value& v);

// The text of a value to read: a string's own text without a copy, anything else converted
// as ToString does. The value must outlive it.
class TextOf {
 public:
  explicit TextOf(const Value& v) : FText(v.IsString() ? &v.Str() : &FOwn.emplace(ToString(v))) {}
  TextOf(const TextOf&) = delete;
  TextOf& operator=(const TextOf&) = delete;
  const u16& operator*() const { return *FText; }
  const u16* operator->() const { return FText; }

 private:
  std::optional<u16> FOwn;  // made only for a value that is no string (strings are the rule)
  const u16* FText;
};

// Round half to even, as every integer conversion does.
double BankersRound(double d);

// An integer's text written into `digits`, without a string made.
constexpr int kIntegerDigits = 11;  // "-2147483648"
std::u16string_view FormatInteger(std::int32_t n, char16_t (&digits)[kIntegerDigits]);
u16 FormatDouble(double d);
u16 FormatSingle(double d);
u16 FormatCurrency(std::int64_t scaled);
u16 FormatDate(double date);  // the general date form

// OLE dates: days since 1899-12-30, the fraction is the time of day.
struct DateParts {
  int year, month, day, hour, minute, second, weekday;  // weekday 1 = Sunday
};
DateParts SplitDate(double date);
// Builds a date, carrying months and days over as DateSerial does; false when out of range.
bool MakeDate(int year, int month, int day, double& out);
double MakeTime(int hour, int minute, int second);
double CombineDate(double datePart, double timePart);

}  // namespace vbs
