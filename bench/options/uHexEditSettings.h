// The test bench keeps the hex-editor view settings (common/uHexEditSettingsTypes.h) among its
// options and stores their first fifteen fields in the settings server as decimal text.
#pragma once

#include <string_view>

#include "common/uHexEditSettingsTypes.h"
#include "typelibs/Prefstore.h"

// The fifteen stored fields from and to a section; every number travels as decimal text and a
// stored text that is no number loads as the field's default. The other fields are untouched.
void LoadHexEditSettings(THexEditSettings& settings, IPrefstoreObject* store,
                         std::u16string_view section);
void SaveHexEditSettings(const THexEditSettings& settings, IPrefstoreObject* store,
                         std::u16string_view section);
