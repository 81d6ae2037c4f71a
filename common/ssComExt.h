// Variant routines of the shared library: 64-bit integers in Variant pairs, type names,
// display texts, and the file of a registered COM server.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/Guid.h"
#include "platform/com/Variant.h"

// An array of two Variants (bounds 0 and 1): the low and the high 32-bit halves as Integers.
OleVariant Int64ToVar(std::int64_t value);
// From such a pair; any other Variant gives its Integer value as the low half (so -1 gives
// 4,294,967,295) and 0 as the high half.
std::int64_t VarToInt64(const VARIANT& value);

// "Integer", "OLE Str", "[Unknown type]" ... as the tree store names them.
std::string VarTypeName(VARTYPE code);
// The name, or "Array [n] of <element type>" for an array.
std::string VarTypeToText(const VARIANT& value);
// A date-time as the user sees it: "dd.mm.yyyy h:nn:ss", the date or the time alone when the
// other part is 0.
std::string DateTimeText(DATE value);
// What a value looks like to the user; arrays show at most their first 101 elements.
std::u16string VarToDisplayW(const VARIANT& value);

// The default value of LocalServer32 (else InprocServer32) under the class's CLSID key;
// raises "Class %s not registered" when there is neither.
std::string GetComServerPath(REFCLSID classId);
