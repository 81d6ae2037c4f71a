// The resource database server on SQLite files whose ids or names were chosen to fall into one
// bucket of a hashed index the standard library builds (it hashes an integer as itself, and Qt
// hashes a string under a fixed seed), each case against its plain twin: a file of the same size
// and shape whose ids or names were not chosen. Goal: a crafted case within 5 s and within 3
// times its twin.
//   - a database of 45,000 folders whose ids are multiples of the bucket count of an index
//     reserved for 45,000 entries (its twin: multiples of that count + 1): opened, exported
//     whole, backed up, and its backup restored into a new database;
//   - a package of 42,043 folders of such ids: its folder tree read as the import dialog reads
//     it (GetFileInfo) and imported into a new database;
//   - a package of one folder of 40,000 modules whose names make identities that Qt's hash puts
//     into one bucket of an index of 40,000 (its twin: names counted up), imported;
//   - the repair of 45,000 folders whose ids lie beyond the clients' 32 bits, answered Yes at the
//     open: 4,500 top folders of 10 each, and one chain of 45,000 whose ids fall as it goes down
//     (the twins: as many folders of sound ids whose top folders are their own parents); and the
//     same of ids -1 to -45,000, which the engine's next ids replace (the twins: the same repair
//     of ids beyond, which take the lowest unused ones).
// Each case runs in a process of its own, crafted and plain by turns; prints the median and
// spread (min..max) of the seconds and of their ratio.
//
// The files are built once and kept in the cache folder.
//
//   storeCraftedBench [rounds] [plain] [case ...]
// (3 rounds unless given; every case unless named; "plain": the plain twins alone)
#include <QCoreApplication>
#include <QHash>
#include <QString>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "benchmarks/datastorage/StoreBench.h"
#include "benchmarks/support/FreshProcess.h"
#include "common/ssCrcProcs.h"
#include "platform/com/ComObject.h"
#include "platform/com/Variant.h"
#include "typelibs/KsDataStorageLib.h"

namespace {

using namespace storebench;

constexpr int kDatabaseFolders = 45000;
constexpr int kDatabaseFoldersPerTop = 100;  // the top folder and 99 below it
constexpr int kPackageFolders = 42043;
constexpr int kModules = 40000;
constexpr int kRepairFolders = 45000;
constexpr int kRepairFoldersPerTop = 10;
constexpr std::int64_t kBeyondFolderIds = std::int64_t{1} << 31;
constexpr double kGoalSeconds = 5;
constexpr double kGoalOverTwin = 3;

// The bucket count of a standard hashed index that reserved room for `count` entries, or that
// grew to hold them one by one.
std::size_t ReservedBuckets(std::size_t count) {
  std::unordered_map<std::int64_t, int> index;
  index.reserve(count);
  return index.bucket_count();
}
std::size_t GrownBuckets(std::size_t count) {
  std::unordered_map<std::int64_t, int> index;
  for (std::size_t i = 0; i < count; ++i) index.emplace(static_cast<std::int64_t>(i), 0);
  return index.bucket_count();
}

// --- the files

enum class TVariant { Crafted, Plain };
constexpr TVariant kVariants[] = {TVariant::Crafted, TVariant::Plain};
const char* NameOf(TVariant variant) { return variant == TVariant::Crafted ? "crafted" : "plain"; }

struct TFolderSpec {
  std::int64_t Id;
  std::int64_t ParentId;  // 0: at the top
  std::string Name, Key;
};

// `count` folders in trees of `perTop` (a top folder and those below it), the k-th of id
// `idOf(k)`; a top folder is its own parent when `looped`.
std::vector<TFolderSpec> Trees(int count, int perTop, const std::function<std::int64_t(int)>& idOf,
                               const char* tag, bool looped = false) {
  std::vector<TFolderSpec> folders;
  std::int64_t top = 0;
  for (int k = 0; k < count; ++k) {
    const std::int64_t id = idOf(k);
    const bool isTop = k % perTop == 0;
    if (isTop) top = id;
    folders.push_back({id, isTop ? (looped ? id : 0) : top,
                       (isTop ? "Family " : "Drive ") + std::to_string(k),
                       "{" + std::string(tag) + "-" + std::to_string(k) + "}"});
  }
  return folders;
}

// One chain of `count` folders, the k-th below the one before, of id `idOf(k)`; its top is its
// own parent when `looped`.
std::vector<TFolderSpec> Chain(int count, const std::function<std::int64_t(int)>& idOf,
                               bool looped) {
  std::vector<TFolderSpec> folders;
  for (int k = 0; k < count; ++k)
    folders.push_back({idOf(k), k == 0 ? (looped ? idOf(0) : 0) : idOf(k - 1),
                       "Level " + std::to_string(k), "{CHAIN-" + std::to_string(k) + "}"});
  return folders;
}

void BindText(sqlite3_stmt* statement, int column, const std::string& text) {
  sqlite3_bind_text(statement, column, text.c_str(), static_cast<int>(text.size()),
                    SQLITE_TRANSIENT);
}

// Replaces what a file of the server's schema holds with the folders, and with `modules` modules
// named so in the first of them; in one transaction, straight into the file.
void Fill(const fs::path& file, const std::vector<TFolderSpec>& folders,
          const std::vector<std::string>& modules = {}) {
  TSqlite db(file.string());
  db.Exec("PRAGMA foreign_keys=OFF");
  db.Exec("BEGIN");
  db.Exec("DELETE FROM profiles");
  db.Exec("DELETE FROM modules");
  db.Exec("DELETE FROM folders");
  sqlite3_stmt* folder = db.Prepare(
      "INSERT INTO folders (id, parent_id, name, folder_key, modified, exported)"
      " VALUES (?, ?, ?, ?, 45000, 0)");
  for (const TFolderSpec& spec : folders) {
    sqlite3_bind_int64(folder, 1, spec.Id);
    if (spec.ParentId == 0)
      sqlite3_bind_null(folder, 2);
    else
      sqlite3_bind_int64(folder, 2, spec.ParentId);
    BindText(folder, 3, spec.Name);
    BindText(folder, 4, spec.Key);
    db.Step(folder);
  }
  sqlite3_stmt* module = db.Prepare(
      "INSERT INTO modules (folder_id, name, kind, module_key, size, crc, created, modified, data)"
      " VALUES (?, ?, 1, '', 8, ?, 45000, 45000, ?)");
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const std::uint64_t data = i;
    sqlite3_bind_int64(module, 1, folders.front().Id);
    BindText(module, 2, modules[i]);
    sqlite3_bind_int64(module, 3, UpdateCrc32(0, &data, sizeof data));
    sqlite3_bind_blob(module, 4, &data, sizeof data, SQLITE_TRANSIENT);
    db.Step(module);
  }
  for (sqlite3_stmt* statement : {folder, module}) sqlite3_finalize(statement);
  db.Exec("COMMIT");
  db.Exec("VACUUM");
}

// Makes `file` by `make` under another name, then renames it into place: a file that exists is
// whole.
void Build(const fs::path& file, const std::function<void(const fs::path&)>& make) {
  if (fs::exists(file)) return;
  std::printf("building %s ...\n", file.filename().c_str());
  std::fflush(stdout);
  const fs::path building = file.string() + ".building";
  fs::remove(building);
  make(building);
  for (const char* suffix : {"-wal", "-shm"}) fs::remove(building.string() + suffix);
  fs::rename(building, file);
}

// An empty database file of the server's schema.
void MakeEmptyDatabase(const fs::path& file) { TOpenDatabase db(file.string()); }

// A package file of the server's schema, as its export writes one.
void MakeEmptyPackage(const fs::path& file, const fs::path& scratch) {
  const fs::path source = scratch / "package-source.kdb";
  TOpenDatabase db(source.string());
  ComPtr<IDispatch> folder;
  OleCheck(db->CreateFolder(BStr(u"Source").Get(), BStr(u"{SOURCE}").Get(), &folder));
  LONG id = 0;
  OleCheck(As<IDataFolder>(folder.Get())->get_Id(&id));
  OleCheck(db->ExportFolders(OleVariant::ArrayOf({OleVariant(id)}),
                             BStr::FromUtf8(file.string()).Get()));
}

// Module names of 11 characters ("m" and 10 digits); crafted, those whose identities (name, key
// and kind as the import joins them, of key "" and kind 1) Qt's string hash, as std::hash of a
// QString gives it, puts into one bucket of an index grown to `count` entries; else counted up.
std::vector<std::string> ModuleNames(TVariant variant, int count) {
  const auto name = [](std::uint64_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "m%010llu", static_cast<unsigned long long>(n));
    return std::string(text);
  };
  std::vector<std::string> names;
  if (variant == TVariant::Plain) {
    for (int n = 0; n < count; ++n) names.push_back(name(static_cast<std::uint64_t>(n)));
    return names;
  }
  const std::size_t buckets = GrownBuckets(static_cast<std::size_t>(count));
  const std::size_t seed = qHash(std::hash<int>{}(0));  // what std::hash<QString> seeds with
  constexpr std::uint64_t kChunk = 1 << 22;
  std::atomic<std::uint64_t> nextChunk{0};
  std::atomic<std::size_t> found{0};
  std::mutex lock;
  std::vector<std::uint64_t> hits;
  const auto search = [&] {
    char16_t identity[14] = {u'm', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, u'1'};
    while (found < static_cast<std::size_t>(count)) {
      const std::uint64_t first = nextChunk++ * kChunk;
      std::vector<std::uint64_t> mine;
      for (std::uint64_t n = first; n < first + kChunk; ++n) {
        std::uint64_t digits = n;
        for (int at = 10; at >= 1; --at, digits /= 10)
          identity[at] = static_cast<char16_t>(u'0' + digits % 10);
        if (qHash(QStringView(identity, 14), seed) % buckets == 0) mine.push_back(n);
      }
      found += mine.size();
      const std::lock_guard guard(lock);
      hits.insert(hits.end(), mine.begin(), mine.end());
    }
  };
  std::thread helper(search);
  search();
  helper.join();
  // Every chunk handed out was searched whole: the first hits are the same in every run.
  std::sort(hits.begin(), hits.end());
  for (int i = 0; i < count; ++i) names.push_back(name(hits[static_cast<std::size_t>(i)]));
  return names;
}

struct TFixture {
  fs::path EmptyDatabase;
  fs::path Database[2], Backup[2], Package[2], ModulePackage[2], Repair[2], ChainRepair[2],
      NegativeRepair[2], NegativeChainRepair[2];
};

int Index(TVariant variant) { return variant == TVariant::Crafted ? 0 : 1; }

// The ids of the k-th folder of each file: multiples of the bucket count the file aims at, or of
// the next number.
std::function<std::int64_t(int)> Multiples(TVariant variant, std::size_t buckets) {
  const std::int64_t step =
      static_cast<std::int64_t>(buckets) + (variant == TVariant::Crafted ? 0 : 1);
  return [step](int k) { return step * (k + 1); };
}

std::vector<TFolderSpec> DatabaseFolders(TVariant variant) {
  return Trees(kDatabaseFolders, kDatabaseFoldersPerTop,
               Multiples(variant, ReservedBuckets(kDatabaseFolders)), "DB");
}

// The top folders' ids of the database of 45,000 folders.
std::vector<std::int64_t> DatabaseTops(TVariant variant) {
  std::vector<std::int64_t> tops;
  for (const TFolderSpec& folder : DatabaseFolders(variant))
    if (folder.ParentId == 0) tops.push_back(folder.Id);
  return tops;
}

TFixture MakeFixture(const fs::path& scratch) {
  const fs::path cache = CacheFolder("datastorage-crafted-bench");
  TFixture fixture;
  fixture.EmptyDatabase = cache / "empty.kdb";
  Build(fixture.EmptyDatabase, MakeEmptyDatabase);
  const fs::path emptyPackage = cache / "empty.ksr";
  Build(emptyPackage, [&](const fs::path& file) { MakeEmptyPackage(file, scratch); });
  const auto database = [&](const fs::path& file, const std::vector<TFolderSpec>& folders) {
    Build(file, [&](const fs::path& building) {
      fs::copy_file(fixture.EmptyDatabase, building);
      Fill(building, folders);
      TOpenDatabase{building.string()};  // the server's own first open, as every later one
    });
  };
  const auto package = [&](const fs::path& file, const std::vector<TFolderSpec>& folders,
                           const std::function<std::vector<std::string>()>& modules) {
    Build(file, [&](const fs::path& building) {
      fs::copy_file(emptyPackage, building);
      Fill(building, folders, modules());
    });
  };
  for (const TVariant variant : kVariants) {
    const int at = Index(variant);
    const std::string name = NameOf(variant);
    fixture.Database[at] = cache / (name + "-folders.kdb");
    database(fixture.Database[at], DatabaseFolders(variant));
    fixture.Backup[at] = cache / (name + "-folders.kbk");
    Build(fixture.Backup[at], [&](const fs::path& building) {
      TOpenDatabase db(fixture.Database[at].string());
      ComPtr<IDispatch> none;
      OleCheck(db->Backup(BStr::FromUtf8(building.string()).Get(), &none));
    });
    fixture.Package[at] = cache / (name + "-folders.ksr");
    package(fixture.Package[at],
            Trees(kPackageFolders, kDatabaseFoldersPerTop,
                  Multiples(variant, ReservedBuckets(kPackageFolders)), "PKG"),
            [] { return std::vector<std::string>(); });
    fixture.ModulePackage[at] = cache / (name + "-modules.ksr");
    package(fixture.ModulePackage[at], {{1, 0, "Dumps", "{DUMPS}"}},
            [&] { return ModuleNames(variant, kModules); });
    const bool plain = variant == TVariant::Plain;
    // Ids beyond the clients' 32 bits, or sound ids with the top folders in loops.
    const std::int64_t base = plain ? 0 : kBeyondFolderIds;
    fixture.Repair[at] = cache / (name + "-repair.kdb");
    database(fixture.Repair[at], Trees(
                                     kRepairFolders, kRepairFoldersPerTop,
                                     [&](int k) { return base + k + 1; }, "R", plain));
    fixture.ChainRepair[at] = cache / (name + "-chain-repair.kdb");
    database(fixture.ChainRepair[at],
             Chain(
                 kRepairFolders, [&](int k) { return base + kRepairFolders - k; }, plain));
    // Ids -1 to -45,000 (a chain whose ids fall as it goes down); their twins the same repair of
    // ids beyond, built just before.
    if (plain) {
      fixture.NegativeRepair[at] = fixture.Repair[Index(TVariant::Crafted)];
      fixture.NegativeChainRepair[at] = fixture.ChainRepair[Index(TVariant::Crafted)];
      continue;
    }
    fixture.NegativeRepair[at] = cache / (name + "-negative-repair.kdb");
    database(fixture.NegativeRepair[at],
             Trees(
                 kRepairFolders, kRepairFoldersPerTop, [](int k) { return -(k + 1); }, "R"));
    fixture.NegativeChainRepair[at] = cache / (name + "-negative-chain-repair.kdb");
    database(fixture.NegativeChainRepair[at],
             Chain(
                 kRepairFolders, [](int k) { return -std::int64_t{k + 1}; }, false));
  }
  return fixture;
}

// --- cases, each run once in a process of its own

// A client that answers Yes to the open's question and keeps what it is told after.
class TYes : public ComObject<TYes, IDBClient2> {
 public:
  HRESULT Notify(LONG, VARIANT) override { return S_OK; }
  HRESULT Request(LONG AKind, VARIANT* AData, LONG* Value) override {
    *Value = AKind == 4 || AKind == 5 ? AKind : -1;
    if (AKind == 5) Told.push_back(OleVariant(*AData).ToString());
    if (AKind == 4) {
      VariantClear(AData);
      OleVariant(true).Detach(AData);
    }
    return S_OK;
  }
  HRESULT get_Tag(LONG* Value) override { return *Value = 0, S_OK; }
  HRESULT put_Tag(LONG) override { return S_OK; }
  std::vector<std::string> Told;
};

fresh::Figures Seconds(const std::function<void()>& action) {
  return {{"seconds", fresh::SecondsOf(action)}};
}

// A new file in the folder the driver hands its cases.
std::string ScratchFile(const std::string& folder, const char* name) {
  const fs::path file = fs::path(folder) / (std::to_string(getpid()) + "-" + name);
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
  return file.string();
}

// A copy of the database file (closed, so whole) under a new name in the scratch folder.
std::string ScratchCopy(const std::string& file, const std::string& folder) {
  const std::string copy = ScratchFile(folder, "copy.kdb");
  fs::copy_file(file, copy);
  return copy;
}

// args: database
fresh::Figures OpenCase(const std::vector<std::string>& args) {
  return Seconds([&] { TOpenDatabase{args.at(0)}; });
}

// args: database, variant, scratch folder
fresh::Figures ExportCase(const std::vector<std::string>& args) {
  TOpenDatabase db(args.at(0));
  std::vector<OleVariant> tops;
  for (const std::int64_t id :
       DatabaseTops(args.at(1) == NameOf(TVariant::Crafted) ? TVariant::Crafted : TVariant::Plain))
    tops.emplace_back(static_cast<LONG>(id));
  OleVariant list =
      OleVariant::AdoptArray(SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(tops.size())));
  for (std::size_t i = 0; i < tops.size(); ++i) list.ArrayPut(static_cast<LONG>(i), tops[i]);
  const std::string target = ScratchFile(args.at(2), "export.ksr");
  const fresh::Figures figures =
      Seconds([&] { OleCheck(db->ExportFolders(list, BStr::FromUtf8(target).Get())); });
  fs::remove(target);
  return figures;
}

// args: database, scratch folder
fresh::Figures BackupCase(const std::vector<std::string>& args) {
  TOpenDatabase db(args.at(0));
  const std::string target = ScratchFile(args.at(1), "backup.kbk");
  const fresh::Figures figures = Seconds([&] {
    ComPtr<IDispatch> none;
    OleCheck(db->Backup(BStr::FromUtf8(target).Get(), &none));
  });
  fs::remove(target);
  return figures;
}

// args: a file, an empty database, the scratch folder: the file restored (`Restore`) or imported
// (`ImportFile`) into a copy of the empty database.
fresh::Figures IntoNewDatabase(const std::vector<std::string>& args,
                               HRESULT (IDatabase::*take)(BSTR)) {
  const std::string copy = ScratchCopy(args.at(1), args.at(2));
  fresh::Figures figures;
  {
    TOpenDatabase db(copy);
    figures =
        Seconds([&] { OleCheck((db.operator->()->*take)(BStr::FromUtf8(args.at(0)).Get())); });
  }
  fs::remove(copy);
  return figures;
}

fresh::Figures RestoreCase(const std::vector<std::string>& args) {
  return IntoNewDatabase(args, &IDatabase::Restore);
}

fresh::Figures ImportCase(const std::vector<std::string>& args) {
  return IntoNewDatabase(args, &IDatabase::ImportFile);
}

// args: package
fresh::Figures FolderTreeCase(const std::vector<std::string>& args) {
  const auto server = As<IKsDataServerObject2>(CreateComObject(CLASS_KsDataServerObject).Get());
  return Seconds([&] {
    OleVariant info;
    OleCheck(server->GetFileInfo(BStr::FromUtf8(args.at(0)).Get(), nullptr, info.Out()));
  });
}

// args: database, scratch folder
fresh::Figures RepairCase(const std::vector<std::string>& args) {
  const std::string copy = ScratchCopy(args.at(0), args.at(1));
  const ComPtr<TYes> client = MakeComObject<TYes>();
  const fresh::Figures figures = Seconds([&] {
    TOpenDatabase{copy, static_cast<IDispatch*>(client.Get())};
  });
  fs::remove(copy);
  if (client->Told.size() != 1 || client->Told[0].find("moved under") == std::string::npos)
    throw Exception("the folders were not repaired: " +
                    (client->Told.empty() ? std::string("nothing told") : client->Told[0]));
  return figures;
}

const std::map<std::string, fresh::Case> kCases{
    {"open", OpenCase},       {"export", ExportCase},   {"backup", BackupCase},
    {"restore", RestoreCase}, {"tree", FolderTreeCase}, {"import", ImportCase},
    {"repair", RepairCase},
};

// --- the driver

struct TTwinCase {
  const char* Key;  // as the command line names it
  const char* Title;
  const char* Case;
  std::function<std::vector<std::string>(TVariant)> Args;
};

// Runs a case on both files of a pair by turns, each run in a new process.
void RunTwins(const TTwinCase& twin, int rounds, fresh::GoalCheck& goals) {
  std::vector<double> crafted, plain, ratios;
  for (int round = 0; round < rounds; ++round) {
    double seconds[2] = {};
    for (int turn = 0; turn < 2; ++turn) {
      const TVariant variant = kVariants[(turn + round) % 2];
      seconds[Index(variant)] = fresh::RunInChild(twin.Case, twin.Args(variant)).at("seconds");
    }
    crafted.push_back(seconds[0]);
    plain.push_back(seconds[1]);
    ratios.push_back(seconds[0] / seconds[1]);
  }
  std::printf("  %-28s crafted s %s; plain s %s; crafted / plain %s\n", twin.Title,
              fresh::MedianAndSpread(crafted).c_str(), fresh::MedianAndSpread(plain).c_str(),
              fresh::MedianAndSpread(ratios, 1, 2).c_str());
  std::printf("  %-28s %s; %s\n", "", goals.AtMost(crafted, kGoalSeconds).c_str(),
              goals.AtMost(ratios, kGoalOverTwin).c_str());
  std::fflush(stdout);
}

// Runs a case on the plain twin alone, to hold it against another build's.
void RunPlain(const TTwinCase& twin, int rounds) {
  std::vector<double> plain;
  for (int round = 0; round < rounds; ++round)
    plain.push_back(fresh::RunInChild(twin.Case, twin.Args(TVariant::Plain)).at("seconds"));
  std::printf("  %-28s plain s %s\n", twin.Title, fresh::MedianAndSpread(plain).c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  CoInitialize(nullptr);
  if (const int code = fresh::RunCaseIfAsked(argc, argv, kCases); code >= 0) return code;
  const int rounds = fresh::RoundsFrom(argc, argv, 3);
  std::vector<std::string> cases;
  bool plainOnly = false;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "plain")
      plainOnly = true;
    else if (std::atoi(argv[i]) <= 0)
      cases.emplace_back(argv[i]);
  const fs::path scratch =
      fs::temp_directory_path() / ("store-crafted-bench-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  fs::path hive;
  fresh::GoalCheck goals;
  try {
    hive = RegisterServers("store-crafted-bench-hive",
                           {"libCollection.so", "libArbor.so", "libKsDataStorage.so"});
    const TFixture fixture = MakeFixture(scratch);
    const std::string folder = scratch.string();
    const auto of = [](const fs::path(&files)[2], TVariant variant) {
      return files[Index(variant)].string();
    };
    const std::vector<TTwinCase> twins{
        {"open", "open, 45,000 folders", "open",
         [&](TVariant v) { return std::vector{of(fixture.Database, v)}; }},
        {"export", "export whole", "export",
         [&](TVariant v) {
           return std::vector<std::string>{of(fixture.Database, v), NameOf(v), folder};
         }},
        {"backup", "backup", "backup",
         [&](TVariant v) {
           return std::vector{of(fixture.Database, v), folder};
         }},
        {"restore", "restore", "restore",
         [&](TVariant v) {
           return std::vector{of(fixture.Backup, v), fixture.EmptyDatabase.string(), folder};
         }},
        {"tree", "folder tree, 42,043 folders", "tree",
         [&](TVariant v) { return std::vector{of(fixture.Package, v)}; }},
        {"import-folders", "import, 42,043 folders", "import",
         [&](TVariant v) {
           return std::vector{of(fixture.Package, v), fixture.EmptyDatabase.string(), folder};
         }},
        {"import-modules", "import, 40,000 modules", "import",
         [&](TVariant v) {
           return std::vector{of(fixture.ModulePackage, v), fixture.EmptyDatabase.string(), folder};
         }},
        {"repair", "repair, 4,500 trees of 10", "repair",
         [&](TVariant v) {
           return std::vector{of(fixture.Repair, v), folder};
         }},
        {"repair-chain", "repair, chain of 45,000", "repair",
         [&](TVariant v) {
           return std::vector{of(fixture.ChainRepair, v), folder};
         }},
        {"repair-negative", "repair, ids below 0, trees", "repair",
         [&](TVariant v) {
           return std::vector{of(fixture.NegativeRepair, v), folder};
         }},
        {"repair-negative-chain", "repair, ids below 0, chain", "repair",
         [&](TVariant v) {
           return std::vector{of(fixture.NegativeChainRepair, v), folder};
         }},
    };
    std::printf("SQLite; %d rounds, each case in a new process; median (min..max)\n", rounds);
    for (const TTwinCase& twin : twins)
      if (cases.empty() || std::find(cases.begin(), cases.end(), twin.Key) != cases.end()) {
        if (plainOnly)
          RunPlain(twin, rounds);
        else
          RunTwins(twin, rounds, goals);
      }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "storeCraftedBench: %s\n", error.what());
    fs::remove_all(scratch);
    return 1;
  }
  fs::remove_all(scratch);
  fs::remove_all(hive);
  return goals.ExitCode();
}
