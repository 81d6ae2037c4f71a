// Indexes of a script's names (globals, procedures, locals, class members, named items,
// dispatch identifiers), keyed by the name folded to lower case (LowerName). The script's
// author chooses the names, so they are hashed with the process's key; the key is the folded
// name, so the hash agrees with the language's case-insensitive names.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/win32/KeyedHash.h"

namespace vbs {

template <class T>
using NameMap = std::unordered_map<std::string, T, TKeyedHash>;
using NameSet = std::unordered_set<std::string, TKeyedHash>;

}  // namespace vbs
