// The resource database server on a database of 100,000 modules of 4 KiB in 10,000 folders
// with 5 profile values each, on SQLite and on a private PostgreSQL server: the import of a
// 1,000-module package, a search by name pattern, a search by profile value, a content search
// for a 64 KiB needle that matches all but its last byte throughout a 4 MiB module (at most a
// second), a backup (SQLite: at least 100 MB of backup file a second and at most 1.1 times the
// sqlite3 shell's .backup of the same file; PostgreSQL: at most 1.3 times psql's binary COPY of
// the modules, profiles and folders tables to /dev/null, one after another in one snapshot; each
// measured beside it), and a backup while another session saves a module every second (at most
// twice the idle backup); and one module of 100 MiB: handed to the module object (one copy at
// most), saved (PostgreSQL at most twice SQLite's time, each engine at most twice the module's
// size of memory) and read back by a client (likewise).
// The SQLite searches run beside the same statements in the sqlite3 shell on the same file;
// import and backup report their peak memory above the open, idle database.
//
// The fixture is built once and kept in the cache folder (the SQLite file, the package and the
// PostgreSQL cluster); every timed case runs in a process of its own.
//
//   dataStorageBench [rounds]
#include <QCoreApplication>
#include <QUrl>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "benchmarks/datastorage/StoreBench.h"
#include "benchmarks/support/FreshProcess.h"
#include "common/ssCrcProcs.h"
#include "platform/com/ComApi.h"
#include "platform/win32/Exceptions.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsDataStorageLib.h"

#ifndef PRIVATE_POSTGRES
#define PRIVATE_POSTGRES ""
#endif

namespace {

using namespace storebench;

constexpr int kTopFolders = 100;
constexpr int kFoldersPerTop = 100;  // the top folder and 99 below it
constexpr int kModulesPerFolder = 10;
constexpr int kModules = kTopFolders * kFoldersPerTop * kModulesPerFolder;
constexpr int kModuleBytes = 4096;
constexpr int kPackageFolders = 100;  // top folders of 10 modules each
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kBackupGoalMBps = 100;  // MB (10^6 bytes) of SQLite's backup file a second
// SQLite's backup against the sqlite3 shell's .backup of the same file
constexpr double kBackupGoalOverShell = 1.1;
// PostgreSQL's backup against the server's own COPY of the tables a backup holds
constexpr double kBackupGoalOverCopy = 1.3;
constexpr std::size_t kBigModuleBytes = std::size_t(100) << 20;
// The private server's database "test", its socket folder (PGHOST) named as the host.
std::string PostgresAddress() {
  return "postgresql://" + QUrl::toPercentEncoding(qEnvironmentVariable("PGHOST")).toStdString() +
         "/test";
}

// The searches, as criteria for the server and as the statement it runs for them.
constexpr const char* kNamePart = "_12";   // names "<kind>_12000" to "<kind>_12999"
constexpr const char* kFamily = "FAM042";  // every 200th module
constexpr const char* kModuleColumns =
    "m.id, m.folder_id, m.name, m.kind, m.module_key, m.size, m.crc, m.created, m.modified";

// The server folds names with a function of its own that knows every script; the shell's
// lower() knows ASCII alone, which is all the fixture's names hold, so both fold alike here.
std::string NameSearchSql() {
  return std::string("SELECT ") + kModuleColumns +
         " FROM modules m WHERE 1 = 1 AND instr(lower(m.name), '" + kNamePart +
         "') > 0 ORDER BY m.folder_id, m.name, m.id";
}
std::string ProfileSearchSql() {
  return std::string("SELECT ") + kModuleColumns +
         " FROM modules m WHERE 1 = 1 AND m.id IN (SELECT p.module_id FROM profiles p WHERE"
         " lower(p.name) = 'family' AND p.value_text = '" +
         kFamily + "') ORDER BY m.folder_id, m.name, m.id";
}

// The first search of every case, by a key that no module has.
constexpr const char* kMissingKey = "no such key";
std::string KeySearchSql() {
  return std::string("SELECT ") + kModuleColumns +
         " FROM modules m WHERE 1 = 1 AND m.module_key = '" + kMissingKey +
         "' ORDER BY m.folder_id, m.name, m.id";
}

// --- building the fixture

std::string FolderKey(const char* tag, int n) {
  char key[40];
  std::snprintf(key, sizeof key, "{%s-%06d}", tag, n);
  return key;
}

// Fills a database file the server has made: `tops` top folders keyed by `tag`, each with
// `perTop` - 1 folders below it, `kModulesPerFolder` modules of random data in every folder and
// 5 profile values a module. Written straight into the file, in one transaction.
void FillDatabase(const std::string& file, const char* tag, const char* namePrefix, int tops,
                  int perTop) {
  TSqlite db(file);
  db.Exec("PRAGMA journal_mode=DELETE");
  db.Exec("PRAGMA synchronous=OFF");
  db.Exec("BEGIN");
  sqlite3_stmt* folder = db.Prepare(
      "INSERT INTO folders (parent_id, name, folder_key, modified, exported) VALUES (?, ?, ?, "
      "45000, 0)");
  sqlite3_stmt* module = db.Prepare(
      "INSERT INTO modules (folder_id, name, kind, module_key, size, crc, created, modified, data)"
      " VALUES (?, ?, ?, ?, ?, ?, 45000, 45000, ?)");
  sqlite3_stmt* profile = db.Prepare(
      "INSERT INTO profiles (module_id, name, value_type, value_text, value_num) VALUES (?, ?, ?, "
      "?, ?)");
  static const char* const kKinds[] = {"Table", "Zone", "Map", "Code",
                                       "Trans", "Cfg",  "Log", "Ram"};
  const auto text = [](sqlite3_stmt* s, int column, const std::string& value) {
    sqlite3_bind_text(s, column, value.c_str(), -1, SQLITE_TRANSIENT);
  };
  std::vector<std::uint32_t> data(kModuleBytes / 4);
  int n = 0;
  for (int t = 0; t < tops; ++t) {
    std::int64_t top = 0;
    for (int f = 0; f < perTop; ++f) {
      if (f == 0)
        sqlite3_bind_null(folder, 1);
      else
        sqlite3_bind_int64(folder, 1, top);
      text(folder, 2, f == 0 ? "Family " + std::to_string(t) : "Drive " + std::to_string(f));
      text(folder, 3, FolderKey(tag, t * perTop + f));
      db.Step(folder);
      const std::int64_t folderId = db.LastId();
      if (f == 0) top = folderId;
      for (int m = 0; m < kModulesPerFolder; ++m, ++n) {
        std::mt19937 random(static_cast<std::uint32_t>(n) * 7919u +
                            static_cast<std::uint32_t>(tag[0]));
        for (std::uint32_t& word : data) word = random();
        char name[32];
        std::snprintf(name, sizeof name, "%s%s_%05d", namePrefix, kKinds[n % 8], n);
        sqlite3_bind_int64(module, 1, folderId);
        text(module, 2, name);
        sqlite3_bind_int(module, 3, n % 8);
        text(module, 4, "K" + std::to_string(n % 500));
        sqlite3_bind_int(module, 5, kModuleBytes);
        sqlite3_bind_int64(module, 6, UpdateCrc32(0, data.data(), kModuleBytes));
        sqlite3_bind_blob(module, 7, data.data(), kModuleBytes, SQLITE_STATIC);
        db.Step(module);
        const std::int64_t moduleId = db.LastId();
        char family[16], firmware[16];
        std::snprintf(family, sizeof family, "FAM%03d", n % 200);
        std::snprintf(firmware, sizeof firmware, "FW%02d", n % 50);
        const struct {
          const char* Name;
          int Type;  // VT_BSTR 8, VT_I4 3, VT_R8 5
          std::string Text;
          double Number;
        } values[] = {
            {"Family", 8, family, 0},
            {"Firmware", 8, firmware, 0},
            {"Heads", 3, std::to_string(n % 16 + 1), double(n % 16 + 1)},
            {"Zone", 3, std::to_string(n % 32), double(n % 32)},
            {"Capacity", 5, std::to_string(250 + n % 7 * 250), double(250 + n % 7 * 250)}};
        for (const auto& value : values) {
          sqlite3_bind_int64(profile, 1, moduleId);
          text(profile, 2, value.Name);
          sqlite3_bind_int(profile, 3, value.Type);
          text(profile, 4, value.Text);
          if (value.Type == 8)
            sqlite3_bind_null(profile, 5);
          else
            sqlite3_bind_double(profile, 5, value.Number);
          db.Step(profile);
        }
      }
    }
  }
  for (sqlite3_stmt* statement : {folder, module, profile}) sqlite3_finalize(statement);
  db.Exec("COMMIT");
}

// A database file of the server's schema, filled and then renamed into place, so a file that
// exists is whole.
void MakeDatabase(const fs::path& file, const char* tag, const char* namePrefix, int tops,
                  int perTop) {
  const fs::path building = file.string() + ".building";
  fs::remove(building);
  { TOpenDatabase(building.string()); }
  for (const char* suffix : {"-wal", "-shm"}) fs::remove(building.string() + suffix);
  FillDatabase(building.string(), tag, namePrefix, tops, perTop);
  fs::rename(building, file);
}

struct TFixture {
  fs::path Database;
  fs::path Package;
};

TFixture MakeFixture() {
  const fs::path cache = CacheFolder("datastorage-bench");
  TFixture fixture{cache / "resources.kdb", cache / "import.ksr"};
  if (!fs::exists(fixture.Database)) {
    std::printf("building the fixture in %s ...\n", cache.c_str());
    std::fflush(stdout);
    MakeDatabase(fixture.Database, "BENCH", "", kTopFolders, kFoldersPerTop);
  }
  if (!fs::exists(fixture.Package)) {
    const fs::path source = cache / "package-source.kdb";
    fs::remove(source);
    MakeDatabase(source, "IMPORT", "Pkg", kPackageFolders, 1);
    TOpenDatabase db(source.string());
    std::vector<OleVariant> ids;
    for (int id = 1; id <= kPackageFolders; ++id) ids.emplace_back(static_cast<LONG>(id));
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, kPackageFolders);
    OleVariant list = OleVariant::AdoptArray(array);
    for (LONG i = 0; i < kPackageFolders; ++i) list.ArrayPut(i, ids[static_cast<std::size_t>(i)]);
    const fs::path building = fixture.Package.string() + ".building";
    OleCheck(db->ExportFolders(list, BStr::FromUtf8(building.string()).Get()));
    fs::rename(building, fixture.Package);
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(source.string() + suffix);
  }
  return fixture;
}

// --- the private PostgreSQL server, its cluster kept in the temporary folder (run as root, the
// cluster belongs to the user postgres, who may not enter root's cache)

std::string CommandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[512];
    while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe))
      output.append(chunk, got);
    pclose(pipe);
  }
  return output;
}

class TPostgres {
 public:
  TPostgres() : FFolder(fs::temp_directory_path() / "datastorage-bench-postgres") {
    if (!*PRIVATE_POSTGRES) return;
    const std::string output = CommandOutput("'" + std::string(PRIVATE_POSTGRES) + "' start '" +
                                             FFolder.string() + "' 2>&1");
    const std::size_t at = output.find("export ");
    if (at == std::string::npos) {
      std::printf("PostgreSQL left out: the private server did not start: %s\n", output.c_str());
      return;
    }
    std::istringstream exports(output.substr(at + 7));
    std::string assignment;
    while (exports >> assignment)
      if (const std::size_t equals = assignment.find('='); equals != std::string::npos)
        ::setenv(assignment.substr(0, equals).c_str(), assignment.substr(equals + 1).c_str(), 1);
    // The server's schema statements on every open would otherwise print notices.
    ::setenv("PGOPTIONS", "-c client_min_messages=warning", 1);
    FStarted = true;
  }
  ~TPostgres() {
    if (FStarted)
      CommandOutput("'" + std::string(PRIVATE_POSTGRES) + "' stop '" + FFolder.string() + "' 2>&1");
  }
  TPostgres(const TPostgres&) = delete;
  TPostgres& operator=(const TPostgres&) = delete;
  bool Started() const { return FStarted; }

  // Loads the fixture by restoring the SQLite file into the server, unless it holds it already.
  void Load(const fs::path& database) {
    if (std::atoi(CommandOutput("psql -qAtc 'SELECT COUNT(*) FROM modules' 2>/dev/null").c_str()) ==
        kModules)
      return;
    std::printf("restoring the fixture into PostgreSQL ...\n");
    std::fflush(stdout);
    TOpenDatabase db(PostgresAddress());
    OleCheck(db->Restore(BStr::FromUtf8(database.string()).Get()));
  }

 private:
  fs::path FFolder;
  bool FStarted = false;
};

// --- cases, each run once in a process of its own

// The number of rows a search found.
LONG Count(IDispatch* collection) {
  LONG count = 0;
  OleCheck(As<IVBCollection>(collection)->get_Count(&count));
  return count;
}

OleVariant Criteria(const std::string& name, OleVariant profile) {
  const bool byProfile = profile.IsArray();
  return OleVariant::ArrayOf({OleVariant(name), OleVariant(1), OleVariant(false), OleVariant(0),
                              OleVariant(true), OleVariant(false), OleVariant(0), OleVariant(0),
                              OleVariant::Date(0), OleVariant::Date(0), OleVariant(0),
                              OleVariant(0), OleVariant(false), OleVariant::Null(),
                              OleVariant(byProfile), profile, OleVariant(-1)});
}

// The search alone: a first search by a key that no module has (through its index) loads what
// every search needs once per process, such as the collection server the rows come back in.
fresh::Figures SearchCase(const std::string& address, const OleVariant& criteria) {
  TOpenDatabase db(address);
  ComPtr<IDispatch> found;
  OleCheck(db->Search(Criteria("", OleVariant::Null()), OleVariant::Null(),
                      BStr::FromUtf8(kMissingKey).Get(), &found));
  const double seconds = fresh::SecondsOf(
      [&] { OleCheck(db->Search(criteria, OleVariant::Null(), BStr(u"").Get(), &found)); });
  return {{"seconds", seconds}, {"hits", Count(found.Get())}};
}

fresh::Figures NameSearch(const std::vector<std::string>& args) {
  return SearchCase(args.at(0), Criteria(kNamePart, OleVariant::Null()));
}

fresh::Figures ProfileSearch(const std::vector<std::string>& args) {
  const OleVariant condition =
      OleVariant::ArrayOf({OleVariant("Family"), OleVariant(0), OleVariant(kFamily)});
  return SearchCase(args.at(0), Criteria("", OleVariant::ArrayOf({condition})));
}

// A content search for the longest needle the search dialog takes, 64 KiB of "a" ending in "b",
// in one module of 4 MiB of "a" (its own folder, searched alone): the worst case of a search that
// compares the needle at every position of the data.
constexpr int kContentModuleBytes = 4 << 20;
constexpr int kNeedleBytes = 64 << 10;
fresh::Figures ContentSearch(const std::vector<std::string>& args) {
  TOpenDatabase db(args.at(0));
  ComPtr<IDispatch> folder;
  OleCheck(db->CreateFolder(BStr(u"Content").Get(), BStr(u"BENCH-CONTENT").Get(), &folder));
  ComPtr<IDispatch> created;
  OleCheck(As<IDataFolder>(folder.Get())->NewModule(&created));
  const ComPtr<IDataModule> module = As<IDataModule>(created.Get());
  const std::string runs(kContentModuleBytes, 'a');
  OleCheck(module->put_Name(BStr(u"runs").Get()));
  OleCheck(module->put_Data(OleVariant::FromBytes(runs.data(), runs.size())));
  OleCheck(module->Save());
  LONG folderId = 0;
  OleCheck(As<IDataFolder>(folder.Get())->get_Id(&folderId));
  const std::string needle = std::string(kNeedleBytes - 1, 'a') + 'b';
  const OleVariant criteria =
      OleVariant::ArrayOf({OleVariant(""), OleVariant(1), OleVariant(false), OleVariant(folderId),
                           OleVariant(false), OleVariant(false), OleVariant(0), OleVariant(0),
                           OleVariant::Date(0), OleVariant::Date(0), OleVariant(0), OleVariant(0),
                           OleVariant(true), OleVariant::FromBytes(needle.data(), needle.size()),
                           OleVariant(false), OleVariant::Null(), OleVariant(-1)});
  // What every search loads once per process, as in SearchCase.
  ComPtr<IDispatch> found;
  OleCheck(db->Search(Criteria("", OleVariant::Null()), OleVariant::Null(),
                      BStr::FromUtf8(kMissingKey).Get(), &found));
  const double seconds = fresh::SecondsOf(
      [&] { OleCheck(db->Search(criteria, OleVariant::Null(), BStr(u"").Get(), &found)); });
  const LONG hits = Count(found.Get());
  OleCheck(As<IDataFolder>(folder.Get())->Delete());
  return {{"seconds", seconds}, {"hits", static_cast<double>(hits)}};
}

// The sqlite3 shell running a statement on the file, its rows thrown away; the time is the
// statement's own by the shell's timer (whole milliseconds), without the shell's start. Like
// the server's case, the shell first searches by the missing key, untimed, so that neither
// times the reading of the schema.
fresh::Figures ShellQuery(const std::string& file, const std::string& sql) {
  const fs::path script =
      fs::temp_directory_path() / ("datastorage-bench-" + std::to_string(getpid()) + ".sql");
  std::ofstream(script) << ".output /dev/null\n"
                        << KeySearchSql() << ";\n.timer on\n"
                        << sql << ";\n";
  const std::string output =
      CommandOutput("sqlite3 -batch -readonly '" + file + "' < '" + script.string() + "'");
  fs::remove(script);
  const std::size_t at = output.find("Run Time: real ");
  if (at == std::string::npos) throw Exception("the sqlite3 shell failed: " + output);
  return {{"seconds", std::stod(output.substr(at + 15))}};
}

fresh::Figures ShellNameSearch(const std::vector<std::string>& args) {
  return ShellQuery(args.at(0), NameSearchSql());
}
fresh::Figures ShellProfileSearch(const std::vector<std::string>& args) {
  return ShellQuery(args.at(0), ProfileSearchSql());
}

// Removes what an import of the package added: its top folders with everything below.
void RemoveImported(TOpenDatabase& db) {
  for (int n = 0; n < kPackageFolders; ++n) {
    ComPtr<IDispatch> folder;
    OleCheck(db->FindFolder(BStr::FromUtf8(FolderKey("IMPORT", n)).Get(), &folder));
    if (folder) OleCheck(As<IDataFolder>(folder.Get())->Delete());
  }
}

fresh::Figures ImportCase(const std::vector<std::string>& args) {
  TOpenDatabase db(args.at(0));
  RemoveImported(db);
  fresh::PeakMeter meter;
  const double seconds =
      fresh::SecondsOf([&] { OleCheck(db->ImportFile(BStr::FromUtf8(args.at(1)).Get())); });
  const double peak = meter.PeakBytes();
  ComPtr<IDispatch> imported;
  OleCheck(
      db->FindFolder(BStr::FromUtf8(FolderKey("IMPORT", kPackageFolders - 1)).Get(), &imported));
  if (!imported) throw Exception("the import added nothing");
  RemoveImported(db);
  return {{"seconds", seconds}, {"peak", peak}};
}

fresh::Figures BackupCase(const std::vector<std::string>& args) {
  const std::string target = args.at(1);
  TOpenDatabase db(args.at(0));
  fresh::PeakMeter meter;
  const double seconds = fresh::SecondsOf([&] {
    ComPtr<IDispatch> none;
    OleCheck(db->Backup(BStr::FromUtf8(target).Get(), &none));
  });
  const double peak = meter.PeakBytes();
  const double bytes = static_cast<double>(fs::file_size(target));
  fs::remove(target);
  return {{"seconds", seconds}, {"peak", peak}, {"bytes", bytes}};
}

// The server's own speed at giving away what a backup holds: psql copying the modules, the
// profiles and the folders out in binary form to /dev/null, one table after the other in one
// snapshot, as a whole process.
fresh::Figures ServerCopyCase(const std::vector<std::string>&) {
  return {{"seconds", fresh::SecondsOfProgram(
                          {"psql", "-qAt", "-c", "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY",
                           "-c", "COPY modules TO STDOUT (FORMAT binary)", "-c",
                           "COPY profiles TO STDOUT (FORMAT binary)", "-c",
                           "COPY folders TO STDOUT (FORMAT binary)", "-c", "COMMIT"})}};
}

// SQLite's own speed at backing the file up: the sqlite3 shell's .backup into the same target,
// as a whole process.
fresh::Figures ShellBackupCase(const std::vector<std::string>& args) {
  const std::string target = args.at(1);
  const double seconds =
      fresh::SecondsOfProgram({"sqlite3", "-batch", args.at(0), ".backup '" + target + "'"});
  fs::remove(target);
  return {{"seconds", seconds}};
}

// A backup while another session saves a module every second, as a lab's day goes on.
fresh::Figures BackupUnderLoadCase(const std::vector<std::string>& args) {
  const std::string target = args.at(1);
  TOpenDatabase db(args.at(0));
  std::mutex lock;
  std::condition_variable stop;
  bool stopping = false;
  std::atomic<int> saves{0};
  std::thread saver([&] {
    CoInitialize(nullptr);
    {
      TOpenDatabase session(args.at(0));
      ComPtr<IDispatch> folder;
      OleCheck(session->FindFolder(BStr::FromUtf8(FolderKey("BENCH", 0)).Get(), &folder));
      std::vector<LONG> saved;
      const std::string data(kModuleBytes, 's');
      std::unique_lock wait(lock);
      do {
        ComPtr<IDispatch> created;
        OleCheck(As<IDataFolder>(folder.Get())->NewModule(&created));
        ComPtr<IDataModule> module = As<IDataModule>(created.Get());
        OleCheck(module->put_Name(BStr(u"saved meanwhile").Get()));
        OleCheck(module->put_Data(OleVariant::FromBytes(data.data(), data.size())));
        OleCheck(module->Save());
        LONG id = 0;
        OleCheck(module->get_Id(&id));
        saved.push_back(id);
        ++saves;
      } while (!stop.wait_for(wait, std::chrono::seconds(1), [&] { return stopping; }));
      wait.unlock();
      for (const LONG id : saved) OleCheck(session->DeleteModule(id));
    }
    CoUninitialize();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the first save is done
  const double seconds = fresh::SecondsOf([&] {
    ComPtr<IDispatch> none;
    OleCheck(db->Backup(BStr::FromUtf8(target).Get(), &none));
  });
  {
    const std::lock_guard guard(lock);
    stopping = true;
  }
  stop.notify_one();
  saver.join();
  fs::remove(target);
  return {{"seconds", seconds}, {"saves", static_cast<double>(saves)}};
}

// A folder of its own for a big module, made anew.
ComPtr<IDataFolder> FreshFolder(TOpenDatabase& db, const char16_t* name, const char16_t* key) {
  ComPtr<IDispatch> folder;
  OleCheck(db->FindFolder(BStr(key).Get(), &folder));
  if (folder) OleCheck(As<IDataFolder>(folder.Get())->Delete());
  OleCheck(db->CreateFolder(BStr(name).Get(), BStr(key).Get(), &folder));
  return As<IDataFolder>(folder.Get());
}

// A new module "big.bin" in the folder, its data not yet set.
ComPtr<IDataModule> NewBigModule(IDataFolder& folder) {
  ComPtr<IDispatch> created;
  OleCheck(folder.NewModule(&created));
  ComPtr<IDataModule> module = As<IDataModule>(created.Get());
  OleCheck(module->put_Name(BStr(u"big.bin").Get()));
  return module;
}

// 100 MiB of random bytes (nothing for the engine to compress) as a client hands them over.
OleVariant BigData() {
  std::vector<std::uint64_t> data(kBigModuleBytes / sizeof(std::uint64_t));
  std::mt19937_64 random(7);
  for (std::uint64_t& word : data) word = random();
  return OleVariant::FromBytes(data.data(), kBigModuleBytes);
}

// One module of 100 MiB saved into a folder of its own: the time of handing its data to the
// module object (put_Data) and its peak memory above the client's variant, then the time of Save
// and its peak memory above what the module object holds; the folder goes again afterwards.
fresh::Figures BigSaveCase(const std::vector<std::string>& args) {
  TOpenDatabase db(args.at(0));
  const ComPtr<IDataFolder> folder = FreshFolder(db, u"Big save", u"{BIG-SAVE}");
  const ComPtr<IDataModule> module = NewBigModule(*folder.Get());
  double handSeconds = 0, handPeak = 0;
  {
    const OleVariant data = BigData();
    fresh::PeakMeter meter;
    handSeconds = fresh::SecondsOf([&] { OleCheck(module->put_Data(data)); });
    handPeak = meter.PeakBytes();
  }
  fresh::PeakMeter meter;
  const double seconds = fresh::SecondsOf([&] { OleCheck(module->Save()); });
  const double peak = meter.PeakBytes();
  OleCheck(folder->Delete());
  return {{"seconds", seconds}, {"peak", peak}, {"hand", handSeconds}, {"hand-peak", handPeak}};
}

// The module that "big-read" reads: saved once before its rounds ("make") and removed after them
// ("remove").
constexpr const char16_t* kBigReadKey = u"{BIG-READ}";
fresh::Figures BigModuleCase(const std::vector<std::string>& args) {
  TOpenDatabase db(args.at(0));
  const ComPtr<IDataFolder> folder = FreshFolder(db, u"Big read", kBigReadKey);
  if (args.at(1) == "remove") {
    OleCheck(folder->Delete());
    return {};
  }
  const ComPtr<IDataModule> module = NewBigModule(*folder.Get());
  OleCheck(module->put_Data(BigData()));
  OleCheck(module->Save());
  LONG id = 0;
  OleCheck(module->get_Id(&id));
  return {{"id", id}};
}

// The module of 100 MiB read back by a client that has just opened the database: the time of
// get_Data and its peak memory above the idle process, the data handed out included.
fresh::Figures BigReadCase(const std::vector<std::string>& args) {
  TOpenDatabase db(args.at(0));
  ComPtr<IDispatch> found;
  OleCheck(db->ModuleById(std::stoi(args.at(1)), &found));
  const ComPtr<IDataModule> module = As<IDataModule>(found.Get());
  LONG crc = 0;
  OleCheck(module->get_Crc(&crc));
  OleVariant data;
  fresh::PeakMeter meter;
  const double seconds = fresh::SecondsOf([&] { OleCheck(module->get_Data(data.Out())); });
  const double peak = meter.PeakBytes();
  const std::vector<BYTE> bytes = data.ToBytes();
  if (bytes.size() != kBigModuleBytes ||
      static_cast<LONG>(UpdateCrc32(0, bytes.data(), bytes.size())) != crc)
    throw Exception("the big module was read back wrong");
  return {{"seconds", seconds}, {"peak", peak}};
}

const std::map<std::string, fresh::Case> kCases{
    {"name-search", NameSearch},
    {"profile-search", ProfileSearch},
    {"content-search", ContentSearch},
    {"shell-name-search", ShellNameSearch},
    {"shell-profile-search", ShellProfileSearch},
    {"import", ImportCase},
    {"backup", BackupCase},
    {"backup-under-load", BackupUnderLoadCase},
    {"big-save", BigSaveCase},
    {"big-module", BigModuleCase},
    {"big-read", BigReadCase},
    {"server-copy", ServerCopyCase},
    {"shell-backup", ShellBackupCase},
};

// --- the driver

fresh::Series RunAlone(const std::string& name, const std::vector<std::string>& args, int rounds) {
  fresh::Series series;
  for (int round = 0; round < rounds; ++round)
    for (const auto& [key, value] : fresh::RunInChild(name, args)) series[key].push_back(value);
  return series;
}

const char* Verdict(bool holds) { return holds ? "holds" : "DOES NOT HOLD"; }

// Megabytes of backup file a second, per run.
std::vector<double> BackupRates(const fresh::Series& series) {
  std::vector<double> rates;
  for (std::size_t i = 0; i < series.at("seconds").size(); ++i)
    rates.push_back(series.at("bytes")[i] / 1e6 / series.at("seconds")[i]);
  return rates;
}

// Time and peak memory against its limit.
void ReportMemory(const char* title, const fresh::Series& series) {
  const double peak = fresh::Median(series.at("peak")) / kMiB;
  std::printf("  %-16s s %s  peak MiB above idle %s (limit 64: %s)\n", title,
              fresh::MedianAndSpread(series.at("seconds")).c_str(),
              fresh::MedianAndSpread(series.at("peak"), 1 / kMiB, 1).c_str(), Verdict(peak < 64));
}

// The median times of the big module's save and read on one engine.
struct TBigTimes {
  double Save = 0;
  double Read = 0;
};

// Runs every case on one engine.
TBigTimes RunEngine(const char* engine, const std::string& address, const TFixture& fixture,
                    int rounds) {
  std::printf("\n%s\n", engine);
  { TOpenDatabase{address}; }  // brings the schema of a kept fixture up to date
  const bool sqlite = address != PostgresAddress();
  const std::vector<std::string> on{address};
  for (const auto& [title, name] :
       {std::pair{"name contains", "name-search"}, std::pair{"profile value", "profile-search"}}) {
    const std::string label = std::string("search ") + title;
    if (!sqlite) {
      const fresh::Series ours = RunAlone(name, on, rounds);
      std::printf("  %-23s s %s  hits %.0f\n", label.c_str(),
                  fresh::MedianAndSpread(ours.at("seconds")).c_str(),
                  fresh::Median(ours.at("hits")));
      continue;
    }
    const fresh::PairSeries pair = fresh::RunPair({name, std::string("shell-") + name, on}, rounds);
    std::printf("  %-23s s %s  hits %.0f; sqlite3 shell s %s; ours / shell %s (limit 1.5: %s)\n",
                label.c_str(), fresh::MedianAndSpread(pair.Ours.at("seconds")).c_str(),
                fresh::Median(pair.Ours.at("hits")),
                fresh::MedianAndSpread(pair.Reference.at("seconds")).c_str(),
                fresh::MedianAndSpread(pair.Ratio, 1, 2).c_str(),
                Verdict(fresh::Median(pair.Ratio) <= 1.5));
  }
  const fresh::Series content = RunAlone("content-search", on, rounds);
  std::printf("  %-23s s %s  hits %.0f (limit 1: %s)\n", "search content 64 KiB",
              fresh::MedianAndSpread(content.at("seconds")).c_str(),
              fresh::Median(content.at("hits")),
              Verdict(fresh::Median(content.at("seconds")) <= 1));
  ReportMemory("import", RunAlone("import", {address, fixture.Package.string()}, rounds));
  const fs::path backup =
      fs::temp_directory_path() / ("datastorage-bench-" + std::to_string(getpid()) + ".kbk");
  // Against the engine's own copy of the same data, measured beside it: SQLite's backup of the
  // file, the server's COPY of the tables a backup holds.
  const fresh::PairSeries pair = fresh::RunPair(
      {"backup", sqlite ? "shell-backup" : "server-copy", {address, backup.string()}}, rounds);
  const fresh::Series& backups = pair.Ours;
  ReportMemory("backup", backups);
  const std::vector<double> rates = BackupRates(backups);
  std::printf("  %-16s MB/s %s", "", fresh::MedianAndSpread(rates, 1, 0).c_str());
  if (sqlite)
    std::printf(" (at least %.0f: %s)", kBackupGoalMBps,
                Verdict(fresh::Median(rates) >= kBackupGoalMBps));
  const double limit = sqlite ? kBackupGoalOverShell : kBackupGoalOverCopy;
  std::printf("; %s s %s; backup / reference %s (limit %.1f: %s)\n",
              sqlite ? "sqlite3 .backup" : "psql COPY of modules, profiles and folders",
              fresh::MedianAndSpread(pair.Reference.at("seconds")).c_str(),
              fresh::MedianAndSpread(pair.Ratio, 1, 2).c_str(), limit,
              Verdict(fresh::Median(pair.Ratio) <= limit));
  const fresh::Series loaded = RunAlone("backup-under-load", {address, backup.string()}, rounds);
  const double ratio = fresh::Median(loaded.at("seconds")) / fresh::Median(backups.at("seconds"));
  std::printf("  %-16s s %s  saves meanwhile %.0f; while saving / idle %.2f (limit 2: %s)\n",
              "backup, 1 save/s", fresh::MedianAndSpread(loaded.at("seconds")).c_str(),
              fresh::Median(loaded.at("saves")), ratio, Verdict(ratio <= 2));
  // On SQLite into a file of its own, whose pages the fixture need not keep.
  const std::string bigSaves =
      sqlite ? (fs::temp_directory_path() /
                ("datastorage-bench-big-" + std::to_string(getpid()) + ".kdb"))
                   .string()
             : address;
  const fresh::Series big = RunAlone("big-save", {bigSaves}, rounds);
  const std::string id = std::to_string(
      static_cast<LONG>(fresh::RunInChild("big-module", {bigSaves, "make"}).at("id")));
  const fresh::Series read = RunAlone("big-read", {bigSaves, id}, rounds);
  fresh::RunInChild("big-module", {bigSaves, "remove"});
  if (sqlite)
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(bigSaves + suffix);
  const double handPeak = fresh::Median(big.at("hand-peak")) / kBigModuleBytes;
  std::printf("  %-16s s %s  peak MiB %s; peak / module %.2f (one copy, limit 1.05: %s)\n",
              "hand over 100 MiB", fresh::MedianAndSpread(big.at("hand")).c_str(),
              fresh::MedianAndSpread(big.at("hand-peak"), 1 / kMiB, 0).c_str(), handPeak,
              Verdict(handPeak <= 1.05));
  const double bigPeak = fresh::Median(big.at("peak")) / kBigModuleBytes;
  std::printf("  %-16s s %s  peak MiB above the module %s; peak / module %.2f (limit 2: %s)\n",
              "save of 100 MiB", fresh::MedianAndSpread(big.at("seconds")).c_str(),
              fresh::MedianAndSpread(big.at("peak"), 1 / kMiB, 0).c_str(), bigPeak,
              Verdict(bigPeak <= 2));
  const double readPeak = fresh::Median(read.at("peak")) / kBigModuleBytes;
  std::printf("  %-16s s %s  peak MiB %s; peak / module %.2f (limit 2: %s)\n", "read of 100 MiB",
              fresh::MedianAndSpread(read.at("seconds")).c_str(),
              fresh::MedianAndSpread(read.at("peak"), 1 / kMiB, 0).c_str(), readPeak,
              Verdict(readPeak <= 2));
  return {fresh::Median(big.at("seconds")), fresh::Median(read.at("seconds"))};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  CoInitialize(nullptr);
  if (const int code = fresh::RunCaseIfAsked(argc, argv, kCases); code >= 0) return code;
  const int rounds = fresh::RoundsFrom(argc, argv, 5);
  fs::path hive;
  try {
    hive = RegisterServers("datastorage-bench-hive", {"libCollection.so", "libKsDataStorage.so"});
    const TFixture fixture = MakeFixture();
    std::printf(
        "fixture: %d modules of %d bytes in %d folders, 5 profile values each; SQLite file %.0f "
        "MB; "
        "package of %d modules; %d rounds, each case in a new process; median (min..max)\n",
        kModules, kModuleBytes, kTopFolders * kFoldersPerTop, fs::file_size(fixture.Database) / 1e6,
        kPackageFolders * kModulesPerFolder, rounds);
    const TBigTimes sqlite = RunEngine("SQLite", fixture.Database.string(), fixture, rounds);
    TPostgres postgres;
    if (postgres.Started()) {
      postgres.Load(fixture.Database);
      const TBigTimes server = RunEngine("PostgreSQL", PostgresAddress(), fixture, rounds);
      std::printf("\n");
      for (const auto& [what, ratio] : {std::pair{"save", server.Save / sqlite.Save},
                                        std::pair{"read", server.Read / sqlite.Read}})
        std::printf("%s of 100 MiB, PostgreSQL / SQLite %.2f (limit 2: %s)\n", what, ratio,
                    Verdict(ratio <= 2));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dataStorageBench: %s\n", error.what());
    return 1;
  }
  fs::remove_all(hive);
  return 0;
}
