// Hashed indexes whose keys a file, a package or a request chooses: folder ids as a database,
// backup or package holds them (what its author wrote, not what the store handed out), and the
// texts of a package's modules. They hash with the process's key, so that no file can hold keys
// that all fall into one bucket and make every lookup walk them all.
#pragma once

#include <QString>

#include <cstdint>
#include <unordered_map>

#include "platform/win32/KeyedHash.h"

namespace storagedb {

template <class T>
using TByFolderId = std::unordered_map<std::int64_t, T, TKeyedHash>;

template <class T>
using TByText = std::unordered_map<QString, T, TKeyedHash>;

}  // namespace storagedb
