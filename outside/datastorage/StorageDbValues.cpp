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
  const QString text = QString::fromStdU16String(plain.ToWide());
  if (IsNumeric(plain.vt)) return {plain.vt, text, plain.ToDouble()};
  CheckStoredText(text, "A profile value");
  if (plain.vt == VT_BSTR || plain.vt == VT_EMPTY || plain.vt == VT_NULL)
    return {plain.vt, text, QVariant(QMetaType(QMetaType::Double))};
  Fail(QStringLiteral("A profile value of type %1 cannot be stored")
           .arg(QString::fromStdString(VarTypeAsText(plain.vt))));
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
    case VT_CY:
    case VT_DECIMAL: return OleVariant(number.toDouble());
    case VT_I8:
    case VT_UI8:
    case VT_UI4: return OleVariant(WholeNumber<LONGLONG>(number.toDouble()));
    default: return OleVariant(WholeNumber<LONG>(number.toDouble()));
  }
}

}  // namespace storagedb
