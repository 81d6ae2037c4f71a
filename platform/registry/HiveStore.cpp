/*
 * Keeps the registry in a SQLite file: a keys table forming a tree through parent, with
 * case-folded names unique among siblings, and a key_values table of typed values per key. The
 * constructor opens or creates the file, accepts it only if its application id and schema version
 * match (creating the schema in an empty file), and prepares every statement once. Each public
 * operation opens its own Transaction, runs prepared statements through Statement, and returns a
 * Win32 code for expected outcomes. SQLite errors are thrown as HiveFailure by Check and Fail. The
 * three root keys cannot be deleted.
 */
#include "platform/registry/HiveStore.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

#include "platform/registry/RegistryText.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Timing.h"

namespace registry {
namespace {

// "DBRG": marks the file as a hive of ours, so a foreign SQLite file is refused, not reused.
constexpr int kApplicationId = 0x44425247;
// Stored in user_version; a file with our application id but another version is treated as
// foreign.
constexpr int kSchemaVersion = 1;
// Another program may hold the write lock for a while; wait rather than fail.
constexpr int kBusyTimeoutMs = 10000;

// folded holds FoldName(name), so uniqueness and lookups ignore case while name keeps the
// spelling. AUTOINCREMENT stops SQLite from reusing the id of a deleted key, so a stale KeyId
// never resolves to a newer key. The roots get fixed ids 1 to 3.
constexpr const char* kCreateSchema = R"sql(
CREATE TABLE keys (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  last_write INTEGER NOT NULL,
  UNIQUE (parent, folded));
CREATE TABLE key_values (
  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE (key, folded));
INSERT INTO keys (id, parent, name, folded, last_write) VALUES
  (1, NULL, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT', 0),
  (2, NULL, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER', 0),
  (3, NULL, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE', 0);
)sql";

// Ids up to this one are roots; DeleteKey and DeleteTree refuse to remove them.
constexpr KeyId kLastRootId = kLocalMachineId;

// SQLite keeps no statistics of its memory in our processes: with them, each allocation of
// each of its connections takes one lock of the whole process, and connections at work on
// several threads at once (the registry's, a resource database's page copy beside the checks of
// its rows, a backup's tables copied side by side) wait on each other at nearly every row. Set
// while this library loads, before any connection is opened: once SQLite has started, its
// configuration stays as it is.
const struct TSqliteWithoutMemoryStatistics {
  // The return code is ignored: if SQLite has already started, the call just fails and the default
  // stays.
  TSqliteWithoutMemoryStatistics() { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); }
} kSqliteWithoutMemoryStatistics;

// Only the low byte, the primary result code, is mapped, so extended codes such as the many I/O
// variants fall into their primary group.
DWORD Win32CodeFor(int sqliteCode) {
  switch (sqliteCode & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ERROR_REGISTRY_CORRUPT;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_BUSY;
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_NOMEM: return ERROR_OUTOFMEMORY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    default: return ERROR_REGISTRY_IO_FAILED;
  }
}

// The two 32-bit halves are joined into one tick count; last_write stores it cast to a signed
// 64-bit integer.
ULONGLONG FileTimeNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return (ULONGLONG{now.dwHighDateTime} << 32) | now.dwLowDateTime;
}

}  // namespace

// A prepared statement in use: bindings and results, reset when the scope ends.
class HiveStore::Statement {
 public:
  Statement(const HiveStore& store, sqlite3_stmt* statement)
      : FStore(store), FStatement(statement) {}
  // The prepared statements are shared by every call, so each use resets them and drops their
  // bindings, even when an exception leaves the scope. Only one Statement per prepared statement
  // may be alive at a time.
  ~Statement() {
    sqlite3_reset(FStatement);
    sqlite3_clear_bindings(FStatement);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::int64_t value) {
    FStore.Check(sqlite3_bind_int64(FStatement, index, value), "binding a number");
    return *this;
  }
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the call.
  Statement& Bind(int index, std::string_view text) {
    FStore.Check(sqlite3_bind_text(FStatement, index, text.data(), static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT),
                 "binding a name");
    return *this;
  }
  Statement& Bind(int index, std::span<const BYTE> bytes) {
    // Also keeps an empty value as a zero-length blob, which the NOT NULL data column requires.
    static const BYTE kNothing = 0;  // a null pointer would bind NULL, not an empty blob
    FStore.Check(sqlite3_bind_blob(FStatement, index, bytes.empty() ? &kNothing : bytes.data(),
                                   static_cast<int>(bytes.size()), SQLITE_TRANSIENT),
                 "binding data");
    return *this;
  }

  // True while there is a row to read.
  bool Step() {
    // Any result other than a row or done throws, so false here always means the query has
    // finished.
    const int rc = sqlite3_step(FStatement);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) FStore.Fail(rc, "running a query");
    return false;
  }

  std::int64_t Int(int column) const { return sqlite3_column_int64(FStatement, column); }
  // A NULL column gives an empty string; the byte count is used rather than searching for the
  // terminator.
  std::string Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStatement, column));
    return text ? std::string(text, sqlite3_column_bytes(FStatement, column)) : std::string();
  }
  // SQLite returns a null pointer for a zero-length blob, which becomes an empty vector.
  std::vector<BYTE> Blob(int column) const {
    const auto* bytes = static_cast<const BYTE*>(sqlite3_column_blob(FStatement, column));
    return bytes ? std::vector<BYTE>(bytes, bytes + sqlite3_column_bytes(FStatement, column))
                 : std::vector<BYTE>();
  }

 private:
  const HiveStore& FStore;
  sqlite3_stmt* FStatement;
};

// One call's transaction; rolled back unless committed. Writers take the write lock up front
// so that two programs never deadlock upgrading a read lock.
class HiveStore::Transaction {
 public:
  enum Kind { Read, Write };
  // A plain BEGIN takes no lock until the first read; BEGIN IMMEDIATE takes the write lock at
  // once, waiting up to the busy timeout.
  Transaction(HiveStore& store, Kind kind) : FStore(store) {
    FStore.Exec(kind == Write ? "BEGIN IMMEDIATE" : "BEGIN");
  }
  // Covers early returns with an error code and thrown failures alike. The result is ignored
  // because a destructor must not throw.
  ~Transaction() {
    if (!FDone) sqlite3_exec(FStore.FDb, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Takes the result so callers can write return transaction.Commit(status). If COMMIT throws,
  // FDone stays false and the destructor rolls back.
  LSTATUS Commit(LSTATUS result = ERROR_SUCCESS) {
    FStore.Exec("COMMIT");
    FDone = true;
    return result;
  }

 private:
  HiveStore& FStore;
  bool FDone = false;
};

// A partly built object gets no destructor call, so a failure here closes the connection and
// statements before rethrowing.
HiveStore::HiveStore(std::string path) : FPath(std::move(path)) {
  try {
    OpenOrCreate();
    ValidateOrInitialize();
    PrepareStatements();
  } catch (...) {
    Close();
    throw;
  }
}

HiveStore::~HiveStore() { Close(); }

// Statements are finalized first, because SQLite refuses to close a connection that still has
// unfinalized statements. FDb is set to null, so a second Close does nothing.
void HiveStore::Close() {
  for (sqlite3_stmt* statement : FStatements) sqlite3_finalize(statement);
  FStatements.clear();
  if (FDb) sqlite3_close(FDb);
  FDb = nullptr;
}

// Always throws. The SQLite message is added only when a connection exists.
void HiveStore::Fail(int sqliteCode, const std::string& what) const {
  const DWORD code = Win32CodeFor(sqliteCode);
  std::string message = "The registry hive \"" + FPath + "\" ";
  message +=
      code == ERROR_REGISTRY_CORRUPT ? "is damaged and was left as it is: " : "cannot be used: ";
  message += what;
  if (FDb) message += std::string(" (") + sqlite3_errmsg(FDb) + ")";
  throw HiveFailure(code, message);
}

void HiveStore::Check(int sqliteCode, const std::string& what) const {
  if (sqliteCode != SQLITE_OK) Fail(sqliteCode, what);
}

// The SQL text itself names the step in a failure message.
void HiveStore::Exec(const char* sql) {
  Check(sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr), sql);
}

// Only a missing file gets its folder created and the CREATE flag, so an existing hive is never
// replaced. NOMUTEX drops SQLite's own locking, so one store must never be used from two threads
// at once.
void HiveStore::OpenOrCreate() {
  std::error_code error;
  const bool exists = std::filesystem::exists(FPath, error);
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (!exists) {
    const auto folder = std::filesystem::path(FPath).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
    if (error) {
      throw HiveFailure(ERROR_REGISTRY_IO_FAILED, "The registry hive \"" + FPath +
                                                      "\" cannot be created: " + error.message());
    }
    flags |= SQLITE_OPEN_CREATE;
  }
  Check(sqlite3_open_v2(FPath.c_str(), &FDb, flags, nullptr), "opening the file");
  // The timeout covers every statement on this connection, including waits for BEGIN IMMEDIATE.
  sqlite3_busy_timeout(FDb, kBusyTimeoutMs);
  // SQLite turns foreign keys off for each new connection; without this the ON DELETE CASCADE in
  // the schema would not remove subkeys and values.
  Exec("PRAGMA foreign_keys = ON");
}

void HiveStore::ValidateOrInitialize() {
  // Reads the first column of a one-row query. The statement is finalized before Fail throws, so
  // it is not leaked.
  auto pragmaValue = [this](const char* sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(FDb, sql, -1, &statement, nullptr), "reading the file header");
    const int rc = sqlite3_step(statement);
    const std::int64_t value = rc == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW) Fail(rc, "reading the file header");
    return value;
  };
  enum class State { Ours, Empty, Foreign };
  // Our hive only when both id and version match; empty only when both are 0 and the file has no
  // schema objects; anything else is foreign.
  auto state = [&] {
    const std::int64_t application = pragmaValue("PRAGMA application_id");
    const std::int64_t version = pragmaValue("PRAGMA user_version");
    if (application == kApplicationId && version == kSchemaVersion) return State::Ours;
    const bool empty =
        application == 0 && version == 0 && pragmaValue("SELECT count(*) FROM sqlite_master") == 0;
    return empty ? State::Empty : State::Foreign;
  };

  State found;
  {
    // Reads the header and sqlite_master in one read transaction, so both come from the same state
    // of the file.
    Transaction read(*this, Transaction::Read);
    found = state();
    read.Commit();
  }
  if (found == State::Empty) {
    // Another program may be creating the same new hive; decide again under the write lock.
    Transaction write(*this, Transaction::Write);
    // If another program created the hive meanwhile, this now finds our hive and creates nothing.
    found = state();
    if (found == State::Empty) {
      Exec(kCreateSchema);
      Exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
      Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
      found = State::Ours;
    }
    write.Commit();
    // WAL lets readers go on while one program writes; a lock held elsewhere just keeps the
    // rollback journal, which is as safe.
    sqlite3_exec(FDb, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
  }
  // A foreign file is refused unchanged; the constructor's catch then closes the connection.
  if (found == State::Foreign) {
    throw HiveFailure(ERROR_REGISTRY_CORRUPT,
                      "The registry hive \"" + FPath +
                          "\" is damaged and was left as it is: it is a database of another kind");
  }
  // synchronous is a per-connection setting, so it is set on every open.
  Exec("PRAGMA synchronous = NORMAL");
}

void HiveStore::PrepareStatements() {
  // PERSISTENT tells SQLite the statement is kept for long. Each statement is recorded at once, so
  // Close finalizes the earlier ones if a later prepare throws.
  auto prepare = [this](const char* sql) {
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v3(FDb, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK) {
      // The file says it is a hive but lacks our tables.
      throw HiveFailure(ERROR_REGISTRY_CORRUPT,
                        "The registry hive \"" + FPath +
                            "\" is damaged and was left as it is: " + sqlite3_errmsg(FDb));
    }
    FStatements.push_back(statement);
    return statement;
  };
  // Parameters are numbered: ?1 is always the key or parent id; Touch binds ?2 to the time.
  FFindChild = prepare("SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
  FKeyIsLive = prepare("SELECT 1 FROM keys WHERE id = ?1");
  FHasSubkeys = prepare("SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
  FInsertKey =
      prepare("INSERT INTO keys (parent, name, folded, last_write) VALUES (?1, ?2, ?3, ?4)");
  FTouchKey = prepare("UPDATE keys SET last_write = ?2 WHERE id = ?1");
  FDeleteKey = prepare("DELETE FROM keys WHERE id = ?1");
  FDeleteSubkeys = prepare("DELETE FROM keys WHERE parent = ?1");
  FDeleteValues = prepare("DELETE FROM key_values WHERE key = ?1");
  FGetValue = prepare("SELECT name, type, data FROM key_values WHERE key = ?1 AND folded = ?2");
  // An existing value keeps its name as first written and its place in the enumeration.
  FPutValue = prepare(
      "INSERT INTO key_values (key, name, folded, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT (key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
  FDeleteValue = prepare("DELETE FROM key_values WHERE key = ?1 AND folded = ?2");
  // Subkeys are listed in order of folded name and values in rowid order, that is, the order they
  // were first written. Each index reads one row by OFFSET.
  FNthSubkey = prepare(
      "SELECT name, last_write FROM keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2");
  FNthValue = prepare(
      "SELECT name, type, data FROM key_values WHERE key = ?1 ORDER BY rowid LIMIT 1 OFFSET ?2");
}

// Returns 0 when there is no such child; real ids start at 1.
std::int64_t HiveStore::FindChild(KeyId parent, std::string_view name) {
  Statement find(*this, FFindChild);
  find.Bind(1, parent).Bind(2, FoldName(name));
  return find.Step() ? find.Int(0) : 0;
}

// A key id from a handle may name a key deleted since, by this process or another.
bool HiveStore::KeyIsLive(KeyId key) {
  Statement live(*this, FKeyIsLive);
  live.Bind(1, key);
  return live.Step();
}

bool HiveStore::HasSubkeys(KeyId key) {
  Statement subkeys(*this, FHasSubkeys);
  subkeys.Bind(1, key);
  return subkeys.Step();
}

void HiveStore::Touch(KeyId key) {
  Statement touch(*this, FTouchKey);
  touch.Bind(1, key).Bind(2, static_cast<std::int64_t>(FileTimeNow()));
  touch.Step();
}

// Runs inside the caller's transaction. An empty path resolves to base; each name costs one
// FindChild query, and the first missing one stops with ERROR_FILE_NOT_FOUND.
LSTATUS HiveStore::Resolve(KeyId base, const KeyPath& path, KeyId& key) {
  if (!KeyIsLive(base)) return ERROR_KEY_DELETED;
  key = base;
  for (const std::string& name : path) {
    key = FindChild(key, name);
    if (key == 0) return ERROR_FILE_NOT_FOUND;
  }
  return ERROR_SUCCESS;
}

LSTATUS HiveStore::CheckKey(KeyId key) {
  Transaction transaction(*this, Transaction::Read);
  return transaction.Commit(KeyIsLive(key) ? ERROR_SUCCESS : ERROR_KEY_DELETED);
}

LSTATUS HiveStore::OpenKey(KeyId base, const KeyPath& path, KeyId& key) {
  Transaction transaction(*this, Transaction::Read);
  return transaction.Commit(Resolve(base, path, key));
}

// Creates each missing key on the path and touches its parent. created is true when any key on the
// path was new: with A present, path A\B inserts only B and sets it. It is left untouched when
// base is gone.
LSTATUS HiveStore::CreateKey(KeyId base, const KeyPath& path, KeyId& key, bool& created) {
  Transaction transaction(*this, Transaction::Write);
  if (!KeyIsLive(base)) return ERROR_KEY_DELETED;
  created = false;
  key = base;
  for (const std::string& name : path) {
    const KeyId parent = key;
    key = FindChild(parent, name);
    if (key == 0) {
      const auto now = static_cast<std::int64_t>(FileTimeNow());
      Statement insert(*this, FInsertKey);
      insert.Bind(1, parent).Bind(2, name).Bind(3, FoldName(name)).Bind(4, now);
      insert.Step();
      // Read right after the insert, since the value belongs to the connection's last insert.
      key = sqlite3_last_insert_rowid(FDb);
      Touch(parent);
      created = true;
    }
  }
  return transaction.Commit();
}

LSTATUS HiveStore::DeleteKey(KeyId base, const KeyPath& path) {
  Transaction transaction(*this, Transaction::Write);
  KeyId key = 0;
  if (const LSTATUS status = Resolve(base, path, key); status != ERROR_SUCCESS) return status;
  // Roots and keys that still have subkeys are refused; the key's values go with it through the
  // cascade.
  if (key <= kLastRootId || HasSubkeys(key)) return ERROR_ACCESS_DENIED;
  Statement remove(*this, FDeleteKey);
  remove.Bind(1, key).Step();
  return transaction.Commit();
}

// With keepTop the key itself stays and only its contents go, so a root may be emptied this way.
// Removing direct children cascades to deeper levels, because foreign keys are on.
LSTATUS HiveStore::DeleteTree(KeyId base, const KeyPath& path, bool keepTop) {
  Transaction transaction(*this, Transaction::Write);
  KeyId key = 0;
  if (const LSTATUS status = Resolve(base, path, key); status != ERROR_SUCCESS) return status;
  if (keepTop) {
    Statement(*this, FDeleteSubkeys).Bind(1, key).Step();
    Statement(*this, FDeleteValues).Bind(1, key).Step();
    Touch(key);
  } else {
    if (key <= kLastRootId) return ERROR_ACCESS_DENIED;
    // Subkeys and values go with it (ON DELETE CASCADE).
    Statement(*this, FDeleteKey).Bind(1, key).Step();
  }
  return transaction.Commit();
}

// The name returned is the spelling stored when the value was first written, which may differ in
// case from the one asked for.
LSTATUS HiveStore::QueryValue(KeyId key, std::string_view name, StoredValue& value) {
  Transaction transaction(*this, Transaction::Read);
  if (!KeyIsLive(key)) return ERROR_KEY_DELETED;
  Statement get(*this, FGetValue);
  get.Bind(1, key).Bind(2, FoldName(name));
  if (!get.Step()) return ERROR_FILE_NOT_FOUND;
  value = {get.Text(0), static_cast<DWORD>(get.Int(1)), get.Blob(2)};
  return transaction.Commit();
}

// An existing value keeps its row, so its place in EnumValue stays the same.
LSTATUS HiveStore::SetValue(KeyId key, std::string_view name, DWORD type,
                            std::span<const BYTE> data) {
  Transaction transaction(*this, Transaction::Write);
  if (!KeyIsLive(key)) return ERROR_KEY_DELETED;
  Statement put(*this, FPutValue);
  put.Bind(1, key).Bind(2, name).Bind(3, FoldName(name)).Bind(4, std::int64_t{type}).Bind(5, data);
  put.Step();
  Touch(key);
  return transaction.Commit();
}

LSTATUS HiveStore::DeleteValue(KeyId key, std::string_view name) {
  Transaction transaction(*this, Transaction::Write);
  if (!KeyIsLive(key)) return ERROR_KEY_DELETED;
  Statement(*this, FDeleteValue).Bind(1, key).Bind(2, FoldName(name)).Step();
  // sqlite3_changes counts the rows of the last statement, so it must be read before Touch runs
  // its own update. Zero rows means no such value.
  if (sqlite3_changes(FDb) == 0) return ERROR_FILE_NOT_FOUND;
  Touch(key);
  return transaction.Commit();
}

// index counts from 0: with three subkeys, 0 to 2 return a key and 3 gives ERROR_NO_MORE_ITEMS.
LSTATUS HiveStore::EnumKey(KeyId key, DWORD index, StoredKey& subkey) {
  Transaction transaction(*this, Transaction::Read);
  if (!KeyIsLive(key)) return ERROR_KEY_DELETED;
  Statement nth(*this, FNthSubkey);
  nth.Bind(1, key).Bind(2, std::int64_t{index});
  if (!nth.Step()) return ERROR_NO_MORE_ITEMS;
  subkey = {nth.Text(0), static_cast<ULONGLONG>(nth.Int(1))};
  return transaction.Commit();
}

// Indexes follow the order in which values were first written; a read past the last gives
// ERROR_NO_MORE_ITEMS.
LSTATUS HiveStore::EnumValue(KeyId key, DWORD index, StoredValue& value) {
  Transaction transaction(*this, Transaction::Read);
  if (!KeyIsLive(key)) return ERROR_KEY_DELETED;
  Statement nth(*this, FNthValue);
  nth.Bind(1, key).Bind(2, std::int64_t{index});
  if (!nth.Step()) return ERROR_NO_MORE_ITEMS;
  value = {nth.Text(0), static_cast<DWORD>(nth.Int(1)), nth.Blob(2)};
  return transaction.Commit();
}

}  // namespace registry
