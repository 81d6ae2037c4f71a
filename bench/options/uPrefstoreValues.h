// Reading and writing one value of the settings server; failures are raised as exceptions.
#pragma once

#include <string_view>

#include "platform/com/Variant.h"
#include "typelibs/Prefstore.h"

// A value never written comes back as `defaultValue`.
OleVariant ReadPrefValue(IPrefstoreObject* settings, std::u16string_view section,
                         std::u16string_view name, const OleVariant& defaultValue);
void WritePrefValue(IPrefstoreObject* settings, std::u16string_view section,
                    std::u16string_view name, const OleVariant& value);
