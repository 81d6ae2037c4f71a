// What the requester's pickers share: their buttons' size and reading the host's collections.
#pragma once

#include "platform/com/ErrorInfo.h"
#include "platform/com/Variant.h"
#include "typelibs/CollectionLib.h"

inline constexpr int kPickerButtonWidth = 75;
inline constexpr int kPickerButtonHeight = 25;

inline LONG CountOf(IVBCollection& collection) {
  LONG count = 0;
  OleCheck(collection.get_Count(&count));
  return count;
}

inline OleVariant ItemOf(IVBCollection& collection, LONG index) {
  OleVariant value;
  OleCheck(collection.get_Items(index, &value));
  return value;
}
