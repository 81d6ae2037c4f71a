// The hive file: registry keys and typed values of the three roots kept in one SQLite database.
// Owns the database connection; each public call is one transaction.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/win32/Exceptions.h"

struct sqlite3;
struct sqlite3_stmt;

namespace registry {

using KeyId = std::int64_t;
inline constexpr KeyId kClassesRootId = 1;
inline constexpr KeyId kCurrentUserId = 2;
inline constexpr KeyId kLocalMachineId = 3;

// Key names below a starting key, outermost first.
using KeyPath = std::vector<std::string>;

// A failure of the file itself (damaged, unreadable, locked too long), with the Win32 code
// that the registry calls return for it; the message names the file.
class HiveFailure : public Exception {
 public:
  HiveFailure(DWORD code, std::string message) : Exception(std::move(message)), FCode(code) {}
  DWORD Code() const noexcept { return FCode; }

 private:
  DWORD FCode;
};

struct StoredValue {
  std::string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;  // as the platform stores it: strings are UTF-16LE
};

struct StoredKey {
  std::string name;
  ULONGLONG lastWrite = 0;  // FILETIME ticks
};

// Operations return ERROR_SUCCESS or the Win32 code of a missing or deleted key or value;
// failures of the file raise HiveFailure. Names compare case-insensitively and keep the case
// in which they were first written.
class HiveStore {
 public:
  // Opens the file, creating it (and its folder) with an empty hive when it is missing or empty.
  // A file that is not a hive of ours raises HiveFailure(ERROR_REGISTRY_CORRUPT) and is not
  // changed.
  explicit HiveStore(std::string path);
  ~HiveStore();
  HiveStore(const HiveStore&) = delete;
  HiveStore& operator=(const HiveStore&) = delete;

  const std::string& Path() const { return FPath; }

  LSTATUS CheckKey(KeyId key);
  LSTATUS OpenKey(KeyId base, const KeyPath& path, KeyId& key);
  LSTATUS CreateKey(KeyId base, const KeyPath& path, KeyId& key, bool& created);
  // Refuses a key that has subkeys (ERROR_ACCESS_DENIED), as it does a root.
  LSTATUS DeleteKey(KeyId base, const KeyPath& path);
  // Removes the key at path with everything below it; with keepTop only its contents.
  LSTATUS DeleteTree(KeyId base, const KeyPath& path, bool keepTop);

  LSTATUS QueryValue(KeyId key, std::string_view name, StoredValue& value);
  LSTATUS SetValue(KeyId key, std::string_view name, DWORD type, std::span<const BYTE> data);
  LSTATUS DeleteValue(KeyId key, std::string_view name);

  // Subkeys come in name order, values in the order they were first written.
  LSTATUS EnumKey(KeyId key, DWORD index, StoredKey& subkey);
  LSTATUS EnumValue(KeyId key, DWORD index, StoredValue& value);

 private:
  class Statement;
  class Transaction;

  void OpenOrCreate();
  void Close();
  void ValidateOrInitialize();
  void PrepareStatements();
  void Exec(const char* sql);
  [[noreturn]] void Fail(int sqliteCode, const std::string& what) const;
  void Check(int sqliteCode, const std::string& what) const;

  LSTATUS Resolve(KeyId base, const KeyPath& path, KeyId& key);
  std::int64_t FindChild(KeyId parent, std::string_view name);
  bool KeyIsLive(KeyId key);
  bool HasSubkeys(KeyId key);
  void Touch(KeyId key);

  std::string FPath;
  sqlite3* FDb = nullptr;
  std::vector<sqlite3_stmt*> FStatements;  // finalized with the connection
  sqlite3_stmt* FFindChild = nullptr;
  sqlite3_stmt* FKeyIsLive = nullptr;
  sqlite3_stmt* FHasSubkeys = nullptr;
  sqlite3_stmt* FInsertKey = nullptr;
  sqlite3_stmt* FTouchKey = nullptr;
  sqlite3_stmt* FDeleteKey = nullptr;
  sqlite3_stmt* FDeleteSubkeys = nullptr;
  sqlite3_stmt* FDeleteValues = nullptr;
  sqlite3_stmt* FGetValue = nullptr;
  sqlite3_stmt* FPutValue = nullptr;
  sqlite3_stmt* FDeleteValue = nullptr;
  sqlite3_stmt* FNthSubkey = nullptr;
  sqlite3_stmt* FNthValue = nullptr;
};

}  // namespace registry
