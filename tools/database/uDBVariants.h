// What the database servers hand out as variants: the items of a collection (IVBCollection) or
// of a variant array, and today's date in their date form.
#pragma once

#include <vector>

#include "platform/com/Variant.h"

struct IDispatch;

// The items in order; none for nil. (Defined with the server's objects, uDBObjects.)
std::vector<OleVariant> CollectionItems(IDispatch* collection);
// The elements of a one-dimensional array in order; none for anything else.
std::vector<OleVariant> ArrayItems(const OleVariant& array);
// Today at midnight, local time.
DATE DateOfToday();
