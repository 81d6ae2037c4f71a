/*
 * Checks how the registry functions treat the hive file named by the hive variable. A file that is
 * not a usable hive makes key calls fail with ERROR_REGISTRY_CORRUPT and is left byte for byte as
 * it was. Two processes writing one hive at once must lose no values. For that case the test
 * binary starts itself twice with posix_spawn, and a filter argument makes each child run only the
 * disabled writer test, which reads its label and the hive path from two environment variables.
 * The parent waits for both children, reads every value back through the same path and runs
 * SQLite's integrity check on the file.
 */
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/win32/Errors.h"
#include "tests/platform/registry/HiveFixture.h"

// The process environment, copied into each child so the children run with everything the parent
// had plus the two added variables.
extern char** environ;

namespace {

using HiveFile = HiveFixture;

// Holds the child's label, such as "first"; the writer test asserts it is set.
constexpr const char* kWriterVariable = "REGISTRY_TEST_WRITER";
// Each writer sets this many DWORD values and rewrites its ten subkeys this many times in all.
constexpr DWORD kValuesPerWriter = 1000;
constexpr const char* kSharedKey = "Software\\Marlow Lab\\Shared";

// Reads the whole file as raw bytes; a missing or unreadable file gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Creates the database if needed and runs the statements; the ASSERT only leaves this helper, so a
// failed open skips the statements and the calling case goes on.
void RunSql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, "PRAGMA integrity_check",
        [](void* out, int, char** values, char**) {
          *static_cast<std::string*>(out) += values[0] ? values[0] : "";
          return 0;
        },
        &result, nullptr);
  }
  // Runs even when the open failed, since sqlite3_open_v2 can hand back a handle on failure and
  // closing a null handle is a no-op.
  sqlite3_close(db);
  return result;
}

TEST_F(HiveFile, DamagedFileIsRefusedAndLeftAsItIs) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
  };
  // A plain text file, a valid SQLite file without the hive's marks, and a file with the hive's
  // application id and user version but not its tables.
  const Case cases[] = {
      {"text file", [](const std::string& p) { WriteFile(p, "[Settings]\nOrder=1\n"); }},
      {"database of another kind",
       [](const std::string& p) {
         RunSql(p, "CREATE TABLE keys (id INTEGER); INSERT INTO keys VALUES (1);");
       }},
      {"hive mark without its tables",
       [](const std::string& p) {
         RunSql(p,
                "PRAGMA application_id = 1145197127; PRAGMA user_version = 1; CREATE TABLE t (x);");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own file, named after its description, in the fixture's temporary folder.
    const std::string path = (folder / (std::string(c.what) + ".db")).string();
    c.make(path);
    // A snapshot taken before any registry call, so the later comparison catches a refused open
    // that still rewrote, migrated or truncated the file.
    const std::string before = ReadFile(path);
    // Points the registry at this case's file, replacing the fixture's hive path.
    setenv(kRegistryHiveVariable, path.c_str(), 1);

    HKEY key = nullptr;
    // A create call, which could make a new hive, must refuse rather than build tables over
    // content it does not recognise; the output handle stays null.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Marlow Lab", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(key, nullptr);
    // A plain open under another root is refused the same way, so the check does not depend on the
    // call or the root.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key),
              ERROR_REGISTRY_CORRUPT);
    // The failure text must name the file; it is printed when the check fails.
    EXPECT_NE(RegistryHiveFailure().find(path), std::string::npos) << RegistryHiveFailure();
    EXPECT_EQ(ReadFile(path), before);
  }
}

// Runs as a child of WritersInTwoProcessesLoseNothing: many small writes, each its own
// transaction, so that the two writers interleave.
TEST_F(HiveFile, DISABLED_WriterProcess) {
  // Both variables come from SpawnWriter; run by hand without them, the assertion stops the test.
  const char* writer = std::getenv(kWriterVariable);
  const char* hive = std::getenv("REGISTRY_TEST_HIVE");
  ASSERT_TRUE(writer && hive);
  // Replaces this child's own fixture hive with the one both children share.
  setenv(kRegistryHiveVariable, hive, 1);
  HKEY shared = Create(kSharedKey);
  for (DWORD i = 0; i < kValuesPerWriter; ++i) {
    // Names run from "first-0" to "first-999", so the two writers never share a value name.
    const std::string name = std::string(writer) + "-" + std::to_string(i);
    ASSERT_EQ(RegSetValueExA(shared, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i),
                             sizeof i),
              ERROR_SUCCESS);
    // Subkeys "0" to "9" under the writer's own key, each rewritten 100 times; the last write to
    // "9" comes at i = 999 and stores "first-999".
    HKEY own =
        Create((std::string(kSharedKey) + "\\" + writer + "\\" + std::to_string(i % 10)).c_str());
    ASSERT_EQ(RegSetValueExA(own, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                             static_cast<DWORD>(name.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(own);
  }
  RegCloseKey(shared);
}

// Starts this same test binary as a child and returns its pid, or 0 if the spawn failed.
pid_t SpawnWriter(const std::string& writer, const std::string& hive) {
  char self[4096] = {};
  // readlink writes no terminating zero; the zeroed buffer and the size one short of it keep the
  // path terminated.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  EXPECT_GT(length, 0);
  std::vector<std::string> arguments = {self, "--gtest_also_run_disabled_tests",
                                        "--gtest_filter=HiveFile.DISABLED_WriterProcess"};
  // The two test variables come ahead of the inherited ones.
  std::vector<std::string> environment = {std::string(kWriterVariable) + "=" + writer,
                                          "REGISTRY_TEST_HIVE=" + hive};
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  // Builds a null-terminated pointer array into the strings; the string vectors must outlive the
  // posix_spawn call that reads them.
  auto pointers = [](std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
  };
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(environment);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, self, nullptr, nullptr, argv.data(), envp.data()), 0);
  return pid;
}

TEST_F(HiveFile, WritersInTwoProcessesLoseNothing) {
  // Both children find no file and race to create it too.
  const std::vector<std::string> writers = {"first", "second"};
  std::vector<pid_t> children;
  // Both children start before either is waited on, so they run together and both meet a hive file
  // that does not exist yet.
  for (const std::string& writer : writers) children.push_back(SpawnWriter(writer, hivePath));
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Exit status 0 means every assertion in the child's writer test passed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed: " << status;
  }

  HKEY shared = nullptr;
  // Opens through the parent's own fixture variable, which names the same hivePath the children
  // wrote.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kSharedKey, 0, KEY_READ, &shared), ERROR_SUCCESS);
  for (const std::string& writer : writers) {
    for (DWORD i = 0; i < kValuesPerWriter; ++i) {
      const std::string name = writer + "-" + std::to_string(i);
      // Set to all ones so a query that wrote nothing cannot pass at i = 0.
      DWORD value = ~0u;
      DWORD size = sizeof value;
      ASSERT_EQ(RegQueryValueExA(shared, name.c_str(), nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(&value), &size),
                ERROR_SUCCESS)
          << name;
      EXPECT_EQ(value, i);
    }
    HKEY own = nullptr;
    // Subkey "9" was last written at i = 999, so its Name shows whether the final write of each
    // writer survived.
    ASSERT_EQ(RegOpenKeyExA(shared, (writer + "\\9").c_str(), 0, KEY_READ, &own), ERROR_SUCCESS);
    char name[64] = {};
    DWORD size = sizeof name;
    ASSERT_EQ(RegQueryValueExA(own, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(name), writer + "-" + std::to_string(kValuesPerWriter - 1));
    RegCloseKey(own);
  }
  RegCloseKey(shared);
  // Checked last, after both writers have exited and every value has been read.
  EXPECT_EQ(IntegrityCheck(hivePath), "ok");
}

}  // namespace
