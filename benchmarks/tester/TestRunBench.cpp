// Whole surface tests, as the test bench runs them (test thread, queue, timing map and chart
// window fed), against dd at the same block size on the same data.
//
//   testRunBench                      over the emulated 4 GiB drive of the engine benchmarks,
//                                     its image in the page cache, against dd on the image
//   testRunBench --guest /dev/sdX     inside ../shared/vm/run-vm (scripts/vm-bench.sh): over a
//                                     real disk through SG_IO, against dd iflag=direct
//
// Runs are interleaved with dd (test, dd, test, dd, ...); the ratio is dd's time over the
// test's, pair by pair (1: the test is as fast as dd). Every run must count every block of the
// range in the timing map. The peak memory is the most the process held during the runs above
// what it held before them.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchmarks/engine/BenchDrive.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComApi.h"
#include "platform/registry/Registry.h"
#include "platform/storage/StorageLayer.h"
#include "platform/win32/Modules.h"
#include "tests/bench/window/TesterStandIn.h"

namespace {

namespace fs = std::filesystem;

// The servers a run creates (defect list, chart window and its profiles), registered in a hive
// of the benchmark's own.
void RegisterServers() {
  const fs::path dir = fs::temp_directory_path() / ("test-run-bench-hive-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ::setenv(kRegistryHiveVariable, (dir / "registry.db").c_str(), 1);
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  for (const char* library : {"libKsHDDTools.so", "libArbor.so", "libCollection.so"}) {
    HMODULE module = LoadLibraryA((bin / library).c_str());
    const auto entry =
        module ? reinterpret_cast<DllRegisterServerFunc>(GetProcAddress(module, "DllRegisterServer")) : nullptr;
    if (!entry || entry() != S_OK) throw Exception(std::string("cannot register ") + library);
    FreeLibrary(module);
  }
  CoInitialize(nullptr);
}

// Kilobytes of a line of /proc/self/status ("VmRSS", "VmHWM").
std::int64_t StatusKB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::atoll(line.c_str() + field.size() + 1);
  return 0;
}

// The peak of the resident memory starts again from what is resident now.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct TPairs {
  std::vector<double> Ratios;
  double TestSeconds = 0;
  double DdSeconds = 0;
  std::int64_t Bytes = 0;
  bool EveryBlockCounted = true;
  std::int32_t BlockSectors = 0;
  std::int64_t PeakExtraKB = 0;
  std::int64_t PeakKB = 0;
  double Median() {
    std::sort(Ratios.begin(), Ratios.end());
    return Ratios[Ratios.size() / 2];
  }
};

// `pairs` runs of a whole test of `kind` over physical drive 0, each followed by `dd` (which
// gets the block size in bytes appended).
TPairs RunPairs(BYTE kind, int pairs, const std::string& dd) {
  TTesterStandIn window(0);
  window.KeepCells = false;
  window.Params.Kinds = {kind};
  window.Params.KindCount = 1;
  window.Params.StartLBA = 0;
  window.Params.EndLBA = static_cast<std::int64_t>(window.Device().LastLBA());
  // The window's queue slows a test down in the first second of its life.
  TEvent never("", true);
  TEventThread::WaitEventProcessingMessages(never, 1500, 10);

  TPairs result;
  const std::int64_t sectors = window.Params.EndLBA + 1;
  const std::int64_t rssBefore = StatusKB("VmRSS");
  ResetPeakMemory();
  for (int i = 0; i < pairs; ++i) {
    const TTimingCounters before = window.AllCounters;
    const double test = SecondsOf([&] {
      window.Run();
      window.WaitForEnd(3600 * 1000);
    });
    const TTimingCounters& after = window.AllCounters;
    const std::int64_t cells = (after.Good - before.Good) + (after.Slow - before.Slow) +
                               (after.Hang - before.Hang) + (after.Error - before.Error);
    result.BlockSectors = window.Walk.BlockSize;
    // One cell per block.
    if (cells != (sectors + result.BlockSectors - 1) / result.BlockSectors) result.EveryBlockCounted = false;
    const std::string command = dd + std::to_string(std::int64_t{result.BlockSectors} * window.Device().SectorSize());
    const double ddTime = SecondsOf([&] {
      if (std::system(command.c_str()) != 0) throw Exception("dd failed: " + command);
    });
    result.TestSeconds += test;
    result.DdSeconds += ddTime;
    result.Ratios.push_back(ddTime / test);
    result.Bytes += sectors * window.Device().SectorSize();
  }
  result.PeakKB = StatusKB("VmHWM");
  result.PeakExtraKB = result.PeakKB - rssBefore;
  return result;
}

void Report(benchmark::State& state, TPairs& pairs) {
  const double gib = static_cast<double>(pairs.Bytes) / (1 << 30);
  state.counters["test_GiBps"] = gib / pairs.TestSeconds;
  state.counters["dd_GiBps"] = gib / pairs.DdSeconds;
  state.counters["test_to_dd_median"] = pairs.Median();  // sorts the ratios
  state.counters["test_to_dd_min"] = pairs.Ratios.front();
  state.counters["test_to_dd_max"] = pairs.Ratios.back();
  state.counters["block_sectors"] = pairs.BlockSectors;
  state.counters["every_block_counted"] = pairs.EveryBlockCounted ? 1 : 0;
  state.counters["peak_MiB_above_start"] = static_cast<double>(pairs.PeakExtraKB) / 1024;
  state.counters["peak_MiB"] = static_cast<double>(pairs.PeakKB) / 1024;
  if (!pairs.EveryBlockCounted) state.SkipWithError("a run lost blocks on the way to the timing map");
}

// Over the cached 4 GiB image: the first dd brings it into the page cache.
void BM_VerifyTestAgainstDd(benchmark::State& state) {
  const std::string image = (BenchDriveFolder() / "disk0.img").string();
  const std::string dd = "dd if=" + image + " of=/dev/null status=none bs=";
  if (std::system((dd + "1048576").c_str()) != 0) state.SkipWithError("dd failed");
  TPairs pairs;
  for (auto _ : state) pairs = RunPairs(wkVerify, 9, dd);
  Report(state, pairs);
}
BENCHMARK(BM_VerifyTestAgainstDd)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Inside the guest: the disk through SG_IO, dd past the page cache.
int RunInGuest(const std::string& device) {
  const fs::path map = fs::temp_directory_path() / "test-run-bench.map";
  std::ofstream(map) << "PhysicalDrive0 = " << device << "\n";
  ::setenv(storage::kDeviceMapVariable, map.c_str(), 1);
  InstallStorageLayer();
  const std::string dd = "dd if=" + device + " of=/dev/null iflag=direct status=none bs=";
  int failures = 0;
  for (const BYTE kind : {wkVerify, wkRead}) {
    TPairs pairs = RunPairs(kind, 3, dd);
    const double median = pairs.Median();  // sorts the ratios
    std::printf("%s test over %s, blocks of %d sectors: test %.3f s, dd %.3f s per pass; dd/test median %.3f "
                "(%.3f-%.3f); every block counted: %s; peak %.1f MiB, %.1f MiB above the start\n",
                WalkerKindName(kind).c_str(), device.c_str(), pairs.BlockSectors,
                pairs.TestSeconds / static_cast<double>(pairs.Ratios.size()),
                pairs.DdSeconds / static_cast<double>(pairs.Ratios.size()), median, pairs.Ratios.front(),
                pairs.Ratios.back(), pairs.EveryBlockCounted ? "yes" : "NO", static_cast<double>(pairs.PeakKB) / 1024,
                static_cast<double>(pairs.PeakExtraKB) / 1024);
    if (!pairs.EveryBlockCounted) ++failures;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  try {
    RegisterServers();
    if (argc == 3 && std::string(argv[1]) == "--guest") return RunInGuest(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "testRunBench: %s\n", e.what());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
