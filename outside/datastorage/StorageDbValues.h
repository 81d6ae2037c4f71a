// Profile values between the variants the clients hand over and the rows of the profiles table.
#pragma once

#include <QVariant>

#include "platform/com/Variant.h"

namespace storagedb {

// A profile value as stored: its type, its text and, for numbers, dates and Booleans, its
// number, so that comparisons follow the value's kind.
struct TStoredValue {
  int Type;
  QVariant Text;
  QVariant Number;
};

// Whether values of the type are kept and compared as numbers: numbers, dates and Booleans.
bool IsNumeric(VARTYPE type);

// Raises for a text that is no text, for NaN and for a value of a type a profile does not keep.
TStoredValue StoredValue(const OleVariant& value);

OleVariant LoadedValue(int type, const QVariant& text, const QVariant& number);

}  // namespace storagedb
