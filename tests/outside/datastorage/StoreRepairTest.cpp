// The repair of folders whose ids are no folder ids (beyond the clients' 32 bits, 0 or below), as
// a damaged file or another program leaves them, on an SQLite file and on the private PostgreSQL
// server: the ids the repair gives, and the statements it runs for many folders.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness/TempFolder.h"
#include "outside/datastorage/StorageDb.h"
#include "tests/outside/datastorage/StoreTestSupport.h"

namespace store_repair {

enum class TEngine { SQLite, PostgreSQL };

// A folder row: its id, its parent's (none at the top) and its name; its key is the name in
// braces.
struct TRow {
  std::int64_t Id;
  std::optional<std::int64_t> ParentId;
  std::string Name;
  bool operator==(const TRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TRow& row) {
  out << row.Id;
  if (row.ParentId) out << " below " << *row.ParentId;
  return out << " \"" << row.Name << "\"";
}

constexpr std::int64_t kBeyond = 3000000000;

// Statements of SQLite connections opened while counting, every one.
std::atomic<int> gSqliteStatements{0};

int CountSqliteStatement(unsigned, void*, void*, void*) {
  ++gSqliteStatements;
  return 0;
}

int TraceSqliteStatements(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, CountSqliteStatement, nullptr);
  return SQLITE_OK;
}
const auto kTraceSqliteStatements = reinterpret_cast<void (*)()>(TraceSqliteStatements);

class StoreRepair : public ::testing::TestWithParam<TEngine> {
 protected:
  void SetUp() override {
    if (Postgres()) {
      REQUIRE_PRIVATE_POSTGRES(StorePostgres());
      DropStoreTables();
    }
    TStorageDb{Address()};  // the schema
  }
  void TearDown() override { StopCounting(); }
  bool Postgres() const { return GetParam() == TEngine::PostgreSQL; }
  QString Address() const {
    return QString::fromStdString(Postgres() ? PostgresAddress() : FTemp / "store.kdb");
  }
  TBehindTheServer Behind() const {
    return TBehindTheServer(Postgres() ? "" : FTemp / "store.kdb");
  }

  // Writes the folders behind the store's back, as a damaged file or another program leaves them;
  // the engine's next id follows the largest. A repair takes folders in the order the database
  // lists them: SQLite by parent (those at the top first), then by id, through its index of
  // parents; PostgreSQL as they were written. Written in SQLite's order, both list them alike.
  void Damage(const std::vector<TRow>& folders) const {
    const TBehindTheServer behind = Behind();
    behind.Run(Postgres() ? "SET session_replication_role = replica"
                          : "DELETE FROM sqlite_sequence WHERE name = 'folders'");
    std::string values;
    std::int64_t largest = 0;
    for (const TRow& row : folders) {
      values += (values.empty() ? "(" : ", (") + std::to_string(row.Id) + ", " +
                (row.ParentId ? std::to_string(*row.ParentId) : "NULL") + ", '" + row.Name +
                "', '{" + row.Name + "}', 0, 0)";
      largest = std::max(largest, row.Id);
    }
    behind.Run("INSERT INTO folders (id, parent_id, name, folder_key, modified, exported) VALUES " +
               values);
    if (Postgres()) behind.Run("SELECT setval('folders_id_seq', " + std::to_string(largest) + ")");
  }

  // Counts from now on: on SQLite every statement of the connections opened meanwhile; on
  // PostgreSQL every statement that writes folders or modules, by statement triggers.
  void CountStatements() const {
    if (!Postgres()) {
      gSqliteStatements = 0;
      sqlite3_auto_extension(kTraceSqliteStatements);
      return;
    }
    const TBehindTheServer behind = Behind();
    for (const char* statement :
         {"CREATE TABLE repair_statements (n INTEGER)", "INSERT INTO repair_statements VALUES (0)",
          "CREATE FUNCTION count_repair_statement() RETURNS trigger LANGUAGE plpgsql AS"
          " $$ BEGIN UPDATE repair_statements SET n = n + 1; RETURN NULL; END $$",
          "CREATE TRIGGER count_folders AFTER INSERT OR UPDATE OR DELETE ON folders"
          " FOR EACH STATEMENT EXECUTE FUNCTION count_repair_statement()",
          "CREATE TRIGGER count_modules AFTER INSERT OR UPDATE OR DELETE ON modules"
          " FOR EACH STATEMENT EXECUTE FUNCTION count_repair_statement()"})
      behind.Run(statement);
  }
  void StopCounting() const {
    sqlite3_cancel_auto_extension(kTraceSqliteStatements);
    if (Postgres())
      for (const char* statement : {"DROP FUNCTION IF EXISTS count_repair_statement CASCADE",
                                    "DROP TABLE IF EXISTS repair_statements"})
        Behind().Run(statement);
  }
  int Statements() const {
    return Postgres() ? std::stoi(Behind().Run("SELECT n FROM repair_statements"))
                      : gSqliteStatements.load();
  }

  // Every folder, by id; each folder's key is checked to be its name in braces, "Recovered
  // folders" aside.
  std::vector<TRow> Folders() const {
    std::vector<TRow> folders;
    for (const auto& row : Behind().Rows(
             "SELECT id, COALESCE(CAST(parent_id AS TEXT), ''), name, folder_key FROM folders"
             " ORDER BY id")) {
      folders.push_back({std::stoll(row[0]),
                         row[1].empty() ? std::nullopt : std::optional(std::stoll(row[1])),
                         row[2]});
      if (row[2] != "Recovered folders") {
        EXPECT_EQ(row[3], "{" + row[2] + "}") << row[2];
      }
    }
    return folders;
  }

 private:
  TempFolder FTemp;
};

// The repair gives each folder whose id is no folder id a new one, one folder after another,
// parents first: its own parent's, or "Recovered folders" where it is moved there. While a row
// holds an id beyond the folder ids the engine would give one beyond them too, so each takes the
// lowest id unused; otherwise the engine's next one. Those left where they hang take theirs in the
// order of passes over the folders as the database lists them, each pass taking every folder
// whose parent has a folder id by then. Names, keys and modules go with the new ids.
TEST_P(StoreRepair, GivesEachDamagedFolderTheIdsOneInsertAfterAnotherTakes) {
  const struct {
    const char* Title;
    std::vector<TRow> Damaged;  // the third holds a module
    std::size_t Moved;          // under "Recovered folders"
    std::vector<TRow> Repaired;
  } cases[] = {
      {"ids beyond: the lowest unused ones",
       {{1, {}, "Top"},
        {3, {}, "Other"},
        {kBeyond + 5, {}, "Beyond"},
        {kBeyond + 6, 0, "Below zero"},  // below the folder of id 0
        {kBeyond + 4, 1, "Below top"},
        {-7, 5, "Negative"},
        {0, 5, "Zero"},
        {5, 5, "Kept"},                        // in a loop of its own
        {kBeyond + 3, kBeyond + 1, "Middle"},  // its parent is listed after it: the second pass
        {kBeyond + 2, kBeyond + 3, "Deep"},
        {kBeyond + 1, kBeyond + 5, "Child of beyond"}},
       3,
       {{1, {}, "Top"},
        {2, {}, "Recovered folders"},
        {3, {}, "Other"},
        {4, 2, "Beyond"},
        {5, 2, "Kept"},
        {6, 2, "Below top"},
        {7, 5, "Negative"},
        {8, 5, "Zero"},
        {9, 4, "Child of beyond"},
        {10, 8, "Below zero"},
        {11, 9, "Middle"},
        {12, 11, "Deep"}}},
      {"no id beyond: the engine's next ones",
       {{-1, {}, "Minus one"},
        {1, {}, "Top"},
        {-3, -2, "Minus three"},
        {-2, -1, "Minus two"},
        {2, 2, "Kept"}},
       2,
       {{1, {}, "Top"},
        {2, 3, "Kept"},
        {3, {}, "Recovered folders"},
        {4, 3, "Minus one"},
        {5, 4, "Minus two"},
        {6, 5, "Minus three"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    Behind().Run("DELETE FROM modules");
    Behind().Run("DELETE FROM folders");
    Damage(c.Damaged);
    const TRow& holder = c.Damaged[2];
    Behind().Run(
        "INSERT INTO modules (folder_id, name, kind, module_key, size, crc, created, modified, "
        "data) VALUES (" +
        std::to_string(holder.Id) + ", 'dump', 1, '', 0, 0, 0, 0, '')");
    TStorageDb store(Address());
    EXPECT_EQ(store.RecoverLoopedFolders().Count, c.Moved);
    EXPECT_EQ(Folders(), c.Repaired);
    const auto renumbered = std::find_if(c.Repaired.begin(), c.Repaired.end(),
                                         [&](const TRow& row) { return row.Name == holder.Name; });
    ASSERT_NE(renumbered, c.Repaired.end());
    EXPECT_EQ(Behind().Run("SELECT folder_id FROM modules"), std::to_string(renumbered->Id));
    EXPECT_EQ(store.LoopedFolders().Count, 0u);
  }
}

// Thousands of folders whose ids are no folder ids, of whatever kind, are repaired in a few
// statements: their number grows with the folders a statement takes, not with the folders. 200
// top folders, each over a chain of 9 whose ids go away from the folder ids as it goes down, so
// that the database lists each chain deepest first.
TEST_P(StoreRepair, RepairsThousandsOfFoldersInAFewStatements) {
  constexpr int kTrees = 200, kPerTree = 10;
  const struct {
    const char* Title;
    std::int64_t (*IdOf)(std::int64_t place);  // place: from 1 on, top folders last in a chain
  } cases[] = {
      {"ids beyond", [](std::int64_t place) { return kBeyond + place; }},
      {"ids from 0 down", [](std::int64_t place) { return 1 - place; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    Behind().Run("DELETE FROM folders");
    std::vector<TRow> damaged{{1, {}, "Top"}};
    for (int tree = 0; tree < kTrees; ++tree)
      for (int level = kPerTree - 1; level >= 0; --level) {
        const std::int64_t place = tree * kPerTree + kPerTree - level;
        damaged.push_back({c.IdOf(place),
                           level == 0 ? std::nullopt : std::optional(c.IdOf(place + 1)),
                           "T" + std::to_string(tree) + "L" + std::to_string(level)});
      }
    Damage(damaged);
    CountStatements();
    TStorageDb store(Address());
    const int before = Statements();
    EXPECT_EQ(store.RecoverLoopedFolders().Count, static_cast<std::size_t>(kTrees));
    EXPECT_LT(Statements() - before, kTrees * kPerTree / 10);
    StopCounting();
    EXPECT_EQ(store.LoopedFolders().Count, 0u);
    const std::vector<TRow> repaired = Folders();
    ASSERT_EQ(repaired.size(), damaged.size() + 1);
    EXPECT_EQ(repaired.back().Id, static_cast<std::int64_t>(repaired.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreRepair,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const ::testing::TestParamInfo<TEngine>& info) {
                           return info.param == TEngine::SQLite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace store_repair
