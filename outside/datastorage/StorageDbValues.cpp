/*
 * Moves profile values between the stored row form (a kind code, a text and an optional number)
 * and the forms callers use. CheckProfileValue vets a value before it is written, ReadValue turns
 * a stored value back into a typed alternative chosen by its kind, and the storagedb functions
 * read a row's three columns from a query and give the text and number to bind when writing one.
 * Numbers are kept as doubles, and integer kinds are held to their type's range when read.
 */
#include "outside/datastorage/StorageDbValues.h"

#include <cmath>
#include <limits>

namespace {

// A stored number as an integer of type T, held to T's range (a damaged file may hold any).
template <class T>
T WholeNumber(double value) {
  // A NaN has no integer value to cast to, so it reads as 0.
  if (std::isnan(value)) return 0;
  constexpr double low = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double high = static_cast<double>(std::numeric_limits<T>::max());
  // The bounds compare with <= and >= because the int64 maximum rounds up to 2^63 as a double, so
  // any value at or past it is caught before the cast; for int32, 3e9 reads as 2147483647.
  if (value <= low) return std::numeric_limits<T>::min();
  if (value >= high) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

}  // namespace

bool IsNumeric(TProfileKind kind) {
  switch (kind) {
    case TProfileKind::Int8:
    case TProfileKind::Int16:
    case TProfileKind::Int32:
    case TProfileKind::Int64:
    case TProfileKind::UInt8:
    case TProfileKind::UInt16:
    case TProfileKind::UInt32:
    case TProfileKind::UInt64:
    case TProfileKind::Int:
    case TProfileKind::UInt:
    case TProfileKind::Single:
    case TProfileKind::Double:
    case TProfileKind::Currency:
    case TProfileKind::Date:
    case TProfileKind::Boolean:
    case TProfileKind::Decimal: return true;
    default: return false;
  }
}

// A numeric kind must carry a number: a missing number fails the same as a NaN.
void CheckProfileValue(const TProfileValue& value) {
  if (value.Kind != TProfileKind::Empty && value.Kind != TProfileKind::Null)
    CheckStoredText(value.Text, "A profile value");
  // SQLite keeps NaN as NULL and PostgreSQL as NaN, which its comparisons take as the greatest
  // number: neither would come back or be found alike.
  if (IsNumeric(value.Kind) && !(value.Number && !std::isnan(*value.Number)))
    storagedb::Fail(QStringLiteral("A profile value cannot be NaN, which is no number"));
}

TReadValue ReadValue(const TProfileValue& value) {
  // A missing number reads as 0 for every kind but Single and Double.
  const double number = value.Number.value_or(0);
  switch (value.Kind) {
    case TProfileKind::Empty: return std::monostate();
    case TProfileKind::Null: return TNullValue();
    case TProfileKind::Text: return value.Text;
    case TProfileKind::Date: return TDateValue{number};
    // Any nonzero number reads as true.
    case TProfileKind::Boolean: return number != 0;
    case TProfileKind::Single:
    case TProfileKind::Double:
      // NaN, which SQLite kept as NULL before NaN was refused.
      return value.Number.value_or(std::numeric_limits<double>::quiet_NaN());
    case TProfileKind::Currency:
    case TProfileKind::Decimal: return number;
    case TProfileKind::Int64:
    case TProfileKind::UInt64:
    // UInt32 is read as int64 because its range exceeds int32; UInt64 values past the int64
    // maximum are held to it.
    case TProfileKind::UInt32: return WholeNumber<std::int64_t>(number);
    // Covers the smaller integers, Int, UInt and any unlisted kind; a stored UInt of 4e9 reads as
    // 2147483647.
    default: return WholeNumber<std::int32_t>(number);
  }
}

namespace storagedb {

TProfileValue ProfileValueFrom(const TQuery& query, int column) {
  // The text and number columns follow the kind column; a NULL number gives no number.
  const QVariant number = query.Value(column + 2);
  return {static_cast<TProfileKind>(query.Value(column).toInt()), query.Text(column + 1),
          number.isNull() ? std::nullopt : std::optional<double>(number.toDouble())};
}

QVariant RowText(const TProfileValue& value) {
  switch (value.Kind) {
    case TProfileKind::Empty:
    // Empty and Null bind an empty text.
    case TProfileKind::Null: return QString(QLatin1String(""));
    default: return value.Text;
  }
}

QVariant RowNumber(const TProfileValue& value) {
  // A typed null double is bound where a value has no number to keep.
  if (!IsNumeric(value.Kind) || !value.Number) return QVariant(QMetaType(QMetaType::Double));
  return *value.Number;
}

}  // namespace storagedb
