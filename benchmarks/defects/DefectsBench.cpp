// Surface walks over an emulated 4 GiB drive against dd on the same image; the defect list's
// compact, sort, save and load as the list grows, each list size in processes of its own beside
// a plain array doing the same work; the editor's pack and join of checked rows on a list
// crafted to fill one bucket of an unkeyed hash, beside its plain twin; and the load of a rule
// table file of 20,000 tables of one name, each with other rows (all but the first renamed),
// beside its twin of 20,000 names.
//
//   defectsBench [rounds] [Google Benchmark options for the walks]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

#include "bench/engine/KsLbaWalker.h"
#include "bench/engine/SPTIDevice.h"
#include "benchmarks/engine/BenchDrive.h"
#include "benchmarks/engine/PlainWalker.h"
#include "benchmarks/support/FreshProcess.h"
#include "harness/ProfileStub.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComApi.h"
#include "platform/com/ComObject.h"
#include "platform/registry/Registry.h"
#include "platform/win32/AtomicFile.h"
#include "platform/win32/Modules.h"
#include "storage/arbor/ArborTypes.h"
#include "tools/defects/uDefEditOps.h"
#include "tools/defects/uDefListTypesNew.h"
#include "tools/defects/uSizeBasedTables.h"
#include "typelibs/KsProfileIntf.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kDriveSectors = kBenchDriveSectors;

// Pairs of runs, interleaved: one walk over the whole drive at the default block size, then
// one dd over its image with the same block size. The counters give both rates in GiB/s and
// dd's time over the walk's, pair by pair: median and spread (1: the walk is as fast as dd).
void WalkAgainstDd(benchmark::State& state, bool read) {
  const fs::path folder = BenchDriveFolder();
  TSPTIDevice device(0, false, 0);
  TPlainWalker walker(device, read);
  const std::int32_t blockSize = device.GetMaxTransfer() / 512;
  const std::string dd = "dd if=" + (folder / "disk0.img").string() +
                         " of=/dev/null bs=" + std::to_string(blockSize * 512) + " status=none";
  if (std::system(dd.c_str()) != 0) state.SkipWithError("dd failed");  // also warms the cache
  double walkSeconds = 0, ddSeconds = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    TTestParams testParams;
    TTesterLBAWalkParams params(testParams);
    params.EndLBA = kDriveSectors - 1;
    params.BlockSize = blockSize;
    params.SearchPasses = 1;
    TWalkProgress progress;
    std::int64_t stopLBA = 0;
    const double walk = SecondsOf([&] { walker.Walk(params, nullptr, progress, false, stopLBA); });
    const double ddTime = SecondsOf([&] { benchmark::DoNotOptimize(std::system(dd.c_str())); });
    walkSeconds += walk;
    ddSeconds += ddTime;
    ratios.push_back(ddTime / walk);
  }
  const double gib = static_cast<double>(state.iterations()) * kDriveSectors * 512 / (1 << 30);
  state.counters["walk_GiBps"] = gib / walkSeconds;
  state.counters["dd_GiBps"] = gib / ddSeconds;
  std::sort(ratios.begin(), ratios.end());
  state.counters["walk_to_dd_median"] = ratios[ratios.size() / 2];
  state.counters["walk_to_dd_min"] = ratios.front();
  state.counters["walk_to_dd_max"] = ratios.back();
  state.counters["block_sectors"] = blockSize;
}

// The same verify commands sent in a plain loop: what the drive layer costs without the walk.
void BM_VerifyDeviceLoop(benchmark::State& state) {
  BenchDriveFolder();
  TSPTIDevice device(0, false, 0);
  const std::int32_t blockSize = device.GetMaxTransfer() / 512;
  for (auto _ : state)
    for (std::int64_t lba = 0; lba < kDriveSectors; lba += blockSize)
      device.VerifySectors(static_cast<WORD>(blockSize), static_cast<std::uint64_t>(lba));
  state.SetBytesProcessed(state.iterations() * kDriveSectors * 512);
}
BENCHMARK(BM_VerifyDeviceLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_VerifyWalkAgainstDd(benchmark::State& state) { WalkAgainstDd(state, false); }
void BM_ReadWalkAgainstDd(benchmark::State& state) { WalkAgainstDd(state, true); }
BENCHMARK(BM_VerifyWalkAgainstDd)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();
BENCHMARK(BM_ReadWalkAgainstDd)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

// n ranges of 1 to 64 sectors at random places on a 4 TiB drive, a few of them overlapping.
template <class Add>
void FillRanges(std::int64_t n, Add add) {
  std::mt19937_64 random(42);
  std::uniform_int_distribution<std::int64_t> place(0, (std::int64_t{4} << 40) / 512);
  std::uniform_int_distribution<std::int64_t> length(1, 64);
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t first = place(random);
    add(first, first + length(random) - 1);
  }
}

// Defect lists keep their profile in a table of the collection server: it is registered in a
// hive of the benchmark's own.
void RegisterCollectionServer() {
  const fs::path dir = fs::temp_directory_path() / "defects-bench-hive";
  fs::remove_all(dir);
  fs::create_directories(dir);
  ::setenv(kRegistryHiveVariable, (dir / "registry.db").c_str(), 1);
  const fs::path library = fs::read_symlink("/proc/self/exe").parent_path() / "libCollection.so";
  HMODULE module = LoadLibraryA(library.c_str());
  const auto entry =
      module ? reinterpret_cast<DllRegisterServerFunc>(GetProcAddress(module, "DllRegisterServer"))
             : nullptr;
  const bool done = entry && entry() == S_OK;
  if (module) FreeLibrary(module);
  if (!done) throw Exception("The collection server could not be registered");
}

fs::path ListFile(const std::string& name) {
  return fs::temp_directory_path() / ("defects-bench-" + name);
}

// --- cases, each run once in a fresh process

// Compact, sort, save and load of a list of n ranges, freeing both lists, phase by phase.
fresh::Figures ListCase(const std::vector<std::string>& args) {
  const std::int64_t n = std::stoll(args.at(0));
  CoInitialize(nullptr);
  auto list = std::make_unique<TDefectList>();
  FillRanges(n, [&](std::int64_t first, std::int64_t last) {
    TDefectListItem* item = list->AddNew(DIK_LBA);
    item->LBA = first;
    item->EndLBA = last;
  });
  const std::string file = ListFile("list.lba").string();
  fresh::Figures figures;
  figures["seconds"] = fresh::SecondsOf([&] {
    figures["compact_sort"] = fresh::SecondsOf([&] {
      list->Compact();
      list->Sort();
    });
    figures["save"] = fresh::SecondsOf([&] { list->SaveToFile(file); });
    auto loaded = std::make_unique<TDefectList>();
    figures["load"] = fresh::SecondsOf([&] { loaded->LoadFromFile(file); });
    figures["free"] = fresh::SecondsOf([&] {
      loaded.reset();
      list.reset();
    });
  });
  fs::remove(file);
  return figures;
}

// The same work on a plain array of ranges: sort, merge, the same records written through the
// same safe file writer, read back and parsed.
fresh::Figures PlainCase(const std::vector<std::string>& args) {
  struct Range {
    std::int64_t First, Last;
  };
  struct Record {  // the list file's record: kind, then the low and high halves of both ends
    std::int16_t Kind;
    std::uint32_t First, Last, FirstHigh, LastHigh;
  } __attribute__((packed));
  static_assert(sizeof(Record) == 18);
  const std::int64_t n = std::stoll(args.at(0));
  auto ranges = std::make_unique<std::vector<Range>>();
  FillRanges(n, [&](std::int64_t first, std::int64_t last) { ranges->push_back({first, last}); });
  const std::string file = ListFile("plain.bin").string();
  fresh::Figures figures;
  figures["seconds"] = fresh::SecondsOf([&] {
    figures["compact_sort"] = fresh::SecondsOf([&] {
      std::sort(ranges->begin(), ranges->end(),
                [](const Range& a, const Range& b) { return a.First < b.First; });
      std::size_t kept = 0;
      for (const Range& range : *ranges)
        if (kept > 0 && range.First <= (*ranges)[kept - 1].Last + 1)
          (*ranges)[kept - 1].Last = std::max((*ranges)[kept - 1].Last, range.Last);
        else
          (*ranges)[kept++] = range;
      ranges->resize(kept);
    });
    figures["save"] = fresh::SecondsOf([&] {
      std::vector<Record> records;
      records.reserve(ranges->size());
      for (const Range& r : *ranges)
        records.push_back(
            {0, static_cast<std::uint32_t>(r.First), static_cast<std::uint32_t>(r.Last),
             static_cast<std::uint32_t>(r.First >> 32), static_cast<std::uint32_t>(r.Last >> 32)});
      WriteFileAtomically(file, std::string_view(reinterpret_cast<const char*>(records.data()),
                                                 records.size() * sizeof(Record)));
    });
    auto loaded = std::make_unique<std::vector<Range>>();
    figures["load"] = fresh::SecondsOf([&] {
      std::ifstream in(file, std::ios::binary);
      std::vector<Record> records(fs::file_size(file) / sizeof(Record));
      in.read(reinterpret_cast<char*>(records.data()),
              static_cast<std::streamsize>(records.size() * sizeof(Record)));
      loaded->reserve(records.size());
      for (const Record& r : records)
        loaded->push_back({static_cast<std::int64_t>(std::uint64_t{r.FirstHigh} << 32 | r.First),
                           static_cast<std::int64_t>(std::uint64_t{r.LastHigh} << 32 | r.Last)});
    });
    figures["free"] = fresh::SecondsOf([&] {
      loaded.reset();
      ranges.reset();
    });
  });
  fs::remove(file);
  return figures;
}

// 85,000 checked one-sector defects (a 3.7 TB drive) at multiples of `step`: pack, then join.
constexpr std::int64_t kMarkedDefects = 85'000;
constexpr std::int64_t kCraftedStep = 85'229;  // the bucket count of a set of 85,000 keys
constexpr std::int64_t kPlainStep = 85'230;

fresh::Figures MarksCase(std::int64_t step) {
  CoInitialize(nullptr);
  TDefectList list;
  for (std::int64_t i = 0; i < kMarkedDefects; ++i) {
    TDefectListItem* item = list.AddNew(DIK_LBA);
    item->LBA = item->EndLBA = i * step;
  }
  TDefectRows rows;
  FillRows(list, rows);
  CheckAll(rows, true);
  fresh::Figures figures;
  figures["seconds"] = fresh::SecondsOf([&] {
    figures["pack"] = fresh::SecondsOf([&] { PackDefects(list, rows); });
    figures["join"] = fresh::SecondsOf([&] { JoinCheckedDefects(list, rows); });
  });
  if (list.Count() != 1) throw std::runtime_error("the checked rows were not joined");
  return figures;
}

constexpr int kRuleTables = 20'000;

// In `folder`, a rule table file of kRuleTables tables of one row each, its bound the table's
// number: all named "Rules" (crafted), or "Rules <number>".
void WriteRuleTables(const fs::path& folder, bool crafted) {
  fs::create_directories(folder);
  TArbor document;
  for (int i = 0; i < kRuleTables; ++i) {
    const std::string node = "Lists\\L" + std::to_string(i);
    document.SetValue(node, "Name", OleVariant(crafted ? "Rules" : "Rules " + std::to_string(i)));
    document.SetValue(node + "\\I0", "Max", OleVariant(std::int32_t{i + 1}));
  }
  document.SaveToFile((folder / TDefInflateData::kFileName).string(), true);
}

fs::path RuleTablesFolder(bool crafted) {
  return fs::temp_directory_path() /
         (crafted ? "defects-bench-crafted-rules" : "defects-bench-plain-rules");
}

// The load of the rule table file, with its renaming.
fresh::Figures RuleTablesCase(bool crafted) {
  CoInitialize(nullptr);
  const ComPtr<IKsProfileItem> profile(
      MakeComObject<TTestProfile>(RuleTablesFolder(crafted).string()));
  TDefInflateData set(profile.Get());
  fresh::Figures figures{{"seconds", fresh::SecondsOf([&] { set.Load(); })}};
  if (set.Count() != kRuleTables ||
      set.TakeRenamed().size() != (crafted ? std::size_t{kRuleTables - 1} : 0))
    throw std::runtime_error("the rule tables were not read as written");
  return figures;
}

const std::map<std::string, fresh::Case> kCases{
    {"crafted-rules", [](const std::vector<std::string>&) { return RuleTablesCase(true); }},
    {"plain-rules", [](const std::vector<std::string>&) { return RuleTablesCase(false); }},
    {"list", ListCase},
    {"plain", PlainCase},
    {"crafted-marks", [](const std::vector<std::string>&) { return MarksCase(kCraftedStep); }},
    {"plain-marks", [](const std::vector<std::string>&) { return MarksCase(kPlainStep); }}};

void ReportLists(int rounds) {
  std::printf(
      "defect list compact + sort + save + load + free, against a plain array doing the same; "
      "%d rounds, each case in a new process; median (min..max) ms\n",
      rounds);
  for (const char* n : {"10000", "100000", "1000000"}) {
    const fresh::PairSeries series = fresh::RunPair({"list", "plain", {n}}, rounds);
    std::printf("\n%s ranges\n", n);
    for (const auto& [side, figures] :
         {std::pair{"list", &series.Ours}, std::pair{"plain", &series.Reference}}) {
      std::printf("  %-5s total %s", side,
                  fresh::MedianAndSpread(figures->at("seconds"), 1000, 1).c_str());
      for (const char* phase : {"compact_sort", "save", "load", "free"})
        std::printf("  %s %s", phase, fresh::MedianAndSpread(figures->at(phase), 1000, 1).c_str());
      std::printf("\n");
    }
    std::printf("  list / plain %s\n", fresh::MedianAndSpread(series.Ratio, 1, 2).c_str());
  }
  std::printf("\n");
}

// Goals: the crafted list within 5 s for each operation and within 3 times its plain twin.
int ReportMarks(int rounds) {
  const fresh::PairSeries series = fresh::RunPair({"crafted-marks", "plain-marks", {}}, rounds);
  std::printf(
      "pack + join of %lld checked defects at multiples of %lld (crafted) and of %lld (plain); "
      "%d rounds, each case in a new process; median (min..max) ms\n",
      static_cast<long long>(kMarkedDefects), static_cast<long long>(kCraftedStep),
      static_cast<long long>(kPlainStep), rounds);
  fresh::GoalCheck goals;
  for (const auto& [side, figures] :
       {std::pair{"crafted", &series.Ours}, std::pair{"plain", &series.Reference}}) {
    std::printf("  %-7s total %s", side,
                fresh::MedianAndSpread(figures->at("seconds"), 1000, 1).c_str());
    for (const char* phase : {"pack", "join"})
      std::printf("  %s %s", phase, fresh::MedianAndSpread(figures->at(phase), 1000, 1).c_str());
    std::printf("\n");
  }
  for (const char* phase : {"pack", "join"})
    std::printf("  crafted %s within 5 s: %s\n", phase,
                goals.AtMost(series.Ours.at(phase), 5).c_str());
  std::printf("  crafted / plain %s, %s\n\n", fresh::MedianAndSpread(series.Ratio, 1, 2).c_str(),
              goals.AtMost(series.Ratio, 3).c_str());
  return goals.ExitCode();
}

// Goal: the crafted file within 3 times its twin.
int ReportRuleTables(int rounds) {
  for (const bool crafted : {true, false}) WriteRuleTables(RuleTablesFolder(crafted), crafted);
  const fresh::PairSeries series = fresh::RunPair({"crafted-rules", "plain-rules", {}}, rounds);
  for (const bool crafted : {true, false}) fs::remove_all(RuleTablesFolder(crafted));
  fresh::GoalCheck goals;
  std::printf(
      "load of a rule table file of %d tables of one name (crafted) and of as many names "
      "(plain); %d rounds, each case in a new process; median (min..max) ms\n",
      kRuleTables, rounds);
  std::printf("  crafted %s  plain %s\n",
              fresh::MedianAndSpread(series.Ours.at("seconds"), 1000, 1).c_str(),
              fresh::MedianAndSpread(series.Reference.at("seconds"), 1000, 1).c_str());
  std::printf("  crafted / plain %s, %s\n\n", fresh::MedianAndSpread(series.Ratio, 1, 2).c_str(),
              goals.AtMost(series.Ratio, 3).c_str());
  return goals.ExitCode();
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = fresh::RunCaseIfAsked(argc, argv, kCases); code >= 0) return code;
  const int rounds = fresh::RoundsFrom(argc, argv, 5);
  RegisterCollectionServer();
  int missed = ReportMarks(rounds);
  missed |= ReportRuleTables(rounds);
  ReportLists(rounds);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return missed;
}
