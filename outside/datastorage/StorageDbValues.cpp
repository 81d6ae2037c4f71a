#include "outside/datastorage/StorageDbValues.h"

#include <cmath>
#include <limits>

#include "outside/datastorage/StorageDbConnections.h"

namespace storagedb {

namespace {

// A stored number as an integer of type T, held to T's range (a damaged file may hold any).
template <class T>
T WholeNumber(double value) {
  if (std::isnan(value)) return 0;
  constexpr double low = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double high = static_cast<double>(std::numeric_limits<T>::max());
  if (value <= low) return std::numeric_limits<T>::min();
  if (value >= high) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

}  // namespace

bool IsNumeric(VARTYPE type) {
  switch (type) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BOOL:
    case VT_DECIMAL: return true;
    default: return false;
  }
}

TStoredValue StoredValue(const OleVariant& value) {
  const OleVariant plain =
      (value.vt & VT_BYREF) ? OleVariant(value.ChangeType(value.vt & ~VT_BYREF)) : value;
  const QVariant none(QMetaType(QMetaType::Double));
  if (plain.vt == VT_EMPTY || plain.vt == VT_NULL)
    return {plain.vt, QString(QLatin1String("")), none};
  if (!IsNumeric(plain.vt) && plain.vt != VT_BSTR)
    Fail(QStringLiteral("A profile value cannot be %1: a profile keeps texts, numbers, dates and "
                        "Booleans")
             .arg(plain.vt == (VT_ARRAY | VT_UI1)
                      ? QStringLiteral("a byte array")
                      : QStringLiteral("of type %1")
                            .arg(QString::fromStdString(VarTypeAsText(plain.vt)))));
  const QString text = QString::fromStdU16String(plain.ToWide());
  if (plain.vt == VT_BSTR) {
    CheckStoredText(text, "A profile value");
    return {plain.vt, text, none};
  }
  // SQLite keeps NaN as NULL and PostgreSQL as NaN, which its comparisons take as the greatest
  // number: neither would come back or be found alike.
  const double number = plain.ToDouble();
  if (std::isnan(number)) Fail(QStringLiteral("A profile value cannot be NaN, which is no number"));
  return {plain.vt, text, number};
}

OleVariant LoadedValue(int type, const QVariant& text, const QVariant& number) {
  switch (type) {
    case VT_EMPTY: return OleVariant();
    case VT_NULL: return OleVariant::Null();
    case VT_BSTR: return OleVariant(text.toString().toStdU16String());
    case VT_DATE: return OleVariant::Date(number.toDouble());
    case VT_BOOL: return OleVariant(number.toDouble() != 0);
    case VT_R4:
    case VT_R8:
      // NaN, which SQLite kept as NULL before NaN was refused.
      return OleVariant(number.isNull() ? std::numeric_limits<double>::quiet_NaN()
                                        : number.toDouble());
    case VT_CY:
    case VT_DECIMAL: return OleVariant(number.toDouble());
    case VT_I8:
    case VT_UI8:
    case VT_UI4: return OleVariant(WholeNumber<LONGLONG>(number.toDouble()));
    default: return OleVariant(WholeNumber<LONG>(number.toDouble()));
  }
}

}  // namespace storagedb
