// Surface walks over an emulated 4 GiB drive against dd on the same image, and the defect
// list's compact, sort, save and load as the list grows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "bench/engine/KsLbaWalker.h"
#include "bench/engine/SPTIDevice.h"
#include "benchmarks/engine/BenchDrive.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComApi.h"
#include "platform/registry/Registry.h"
#include "platform/win32/Modules.h"
#include "tools/defects/uDefListTypesNew.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kDriveSectors = kBenchDriveSectors;

// A walker that verifies or reads each block and reports nothing.
class TBenchWalker : public TKsLbaWalkerBase {
 public:
  explicit TBenchWalker(bool read) : FRead(read), FDevice(0, false, 0) {}
  std::int32_t DefaultBlockSize() { return FDevice.GetMaxTransfer() / 512; }

 protected:
  void DoBlock(std::int32_t count, std::int64_t lba) override {
    if (FRead) {
      FBuffer.resize(static_cast<std::size_t>(count) * 512);
      FDevice.ReadSectors(static_cast<WORD>(count), FBuffer.data(), static_cast<std::uint64_t>(lba));
    } else {
      FDevice.VerifySectors(static_cast<WORD>(count), static_cast<std::uint64_t>(lba));
    }
  }
  void LogMessage(const std::string&) override {}
  void LogError(const std::string&) override {}
  bool IsTerminated() override { return false; }
  bool IsStopRequested() override { return false; }
  void Progress(double, TDateTime, TDateTime, std::int64_t) override {}
  void SetProgressRange(std::int64_t) override {}
  void ShowStatus(const std::string&) override {}
  void ShowCounter(const std::string&) override {}

 private:
  bool FRead;
  TSPTIDevice FDevice;
  std::vector<BYTE> FBuffer;
};

// Pairs of runs, interleaved: one walk over the whole drive at the default block size, then
// one dd over its image with the same block size. The counters give both rates in GiB/s and
// dd's time over the walk's, pair by pair: median and spread (1: the walk is as fast as dd).
void WalkAgainstDd(benchmark::State& state, bool read) {
  const fs::path folder = BenchDriveFolder();
  TBenchWalker walker(read);
  const std::int32_t blockSize = walker.DefaultBlockSize();
  const std::string dd = "dd if=" + (folder / "disk0.img").string() + " of=/dev/null bs=" +
                         std::to_string(blockSize * 512) + " status=none";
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
void FillList(TDefectList& list, std::int64_t n) {
  std::mt19937_64 random(42);
  std::uniform_int_distribution<std::int64_t> place(0, (std::int64_t{4} << 40) / 512);
  std::uniform_int_distribution<std::int64_t> length(1, 64);
  for (std::int64_t i = 0; i < n; ++i) {
    TDefectListItem* item = list.AddNew(DIK_LBA);
    item->LBA = place(random);
    item->EndLBA = item->LBA + length(random) - 1;
  }
}

// Defect lists keep their profile in a table of the collection server: it is registered in a
// hive of the benchmark's own.
void RegisterCollectionServer() {
  static const bool registered = [] {
    const fs::path dir = fs::temp_directory_path() / "defects-bench-hive";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv(kRegistryHiveVariable, (dir / "registry.db").c_str(), 1);
    const fs::path library = fs::read_symlink("/proc/self/exe").parent_path() / "libCollection.so";
    HMODULE module = LoadLibraryA(library.c_str());
    const auto entry = module ? reinterpret_cast<DllRegisterServerFunc>(GetProcAddress(module, "DllRegisterServer"))
                              : nullptr;
    const bool done = entry && entry() == S_OK;
    if (module) FreeLibrary(module);
    CoInitialize(nullptr);
    return done;
  }();
  if (!registered) throw Exception("The collection server could not be registered");
}

void BM_DefectListCompactSortSaveLoad(benchmark::State& state) {
  RegisterCollectionServer();
  const fs::path file = fs::temp_directory_path() / "defects-bench.lba";
  double sortSeconds = 0, saveSeconds = 0, loadSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TDefectList list;
    FillList(list, state.range(0));
    TDefectList loaded;
    state.ResumeTiming();
    sortSeconds += SecondsOf([&] {
      list.Compact();
      list.Sort();
    });
    saveSeconds += SecondsOf([&] { list.SaveToFile(file.string()); });
    loadSeconds += SecondsOf([&] { loaded.LoadFromFile(file.string()); });
    benchmark::DoNotOptimize(loaded.Count());
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["compact_sort_ms"] = sortSeconds * 1000 / iterations;
  state.counters["save_ms"] = saveSeconds * 1000 / iterations;
  state.counters["load_ms"] = loadSeconds * 1000 / iterations;
  state.SetComplexityN(state.range(0));
  fs::remove(file);
}
BENCHMARK(BM_DefectListCompactSortSaveLoad)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

}  // namespace

BENCHMARK_MAIN();
