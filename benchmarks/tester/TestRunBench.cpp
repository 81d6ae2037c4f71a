// Whole surface tests, as the test bench runs them (test thread, queue, timing map and chart
// window fed), against dd at the same block size on the same data.
//
//   testRunBench [pairs]              over the emulated 4 GiB drive of the engine benchmarks,
//                                     its image in the page cache, against dd on the image
//                                     (15 pairs unless given; goal: dd/test at least 0.95)
//   testRunBench --guest /dev/sdX     inside ../shared/vm/run-vm (scripts/vm-bench.sh): over a
//                                     real disk through SG_IO, against dd iflag=direct
//
// Runs are interleaved with dd, each side first in every other pair; the ratio is dd's time over
// the test's, pair by pair (1: the test is as fast as dd). Prints the median and spread (min..max)
// of both sides' seconds and of the ratios. Every run must count every block of the range in
// the timing map. The peak memory is the most the process held during the runs above what it
// held before them. Ends with exit code 1 when a run lost blocks or the median misses its goal.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchmarks/engine/BenchDrive.h"
#include "benchmarks/support/FreshProcess.h"
#include "harness/TesterStandIn.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComApi.h"
#include "platform/registry/Registry.h"
#include "platform/storage/StorageLayer.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Modules.h"

namespace {

namespace fs = std::filesystem;

// The servers a run creates (defect list, chart window and its profiles), registered in a hive
// of the benchmark's own.
void RegisterServers() {
  const fs::path dir =
      fs::temp_directory_path() / ("test-run-bench-hive-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ::setenv(kRegistryHiveVariable, (dir / "registry.db").c_str(), 1);
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  for (const char* library : {"libKsHDDTools.so", "libArbor.so", "libCollection.so"}) {
    HMODULE module = LoadLibraryA((bin / library).c_str());
    const auto entry =
        module
            ? reinterpret_cast<DllRegisterServerFunc>(GetProcAddress(module, "DllRegisterServer"))
            : nullptr;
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
  std::vector<double> Ratios, TestSeconds, DdSeconds;
  bool EveryBlockCounted = true;
  std::int32_t BlockSectors = 0;
  std::int64_t PeakExtraKB = 0;
  std::int64_t PeakKB = 0;
};

// `pairs` runs of a whole test of `kind` over physical drive 0, each paired with `dd` (whose
// last argument gets the block size in bytes appended).
TPairs RunPairs(BYTE kind, int pairs, const std::vector<std::string>& dd) {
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
  const auto runTest = [&] {
    const TTimingCounters before = window.AllCounters;
    const double seconds = SecondsOf([&] {
      window.Run();
      window.WaitForEnd(3600 * 1000);
    });
    const TTimingCounters& after = window.AllCounters;
    const std::int64_t cells = (after.Good - before.Good) + (after.Slow - before.Slow) +
                               (after.Hang - before.Hang) + (after.Error - before.Error);
    result.BlockSectors = window.Walk.BlockSize;
    // One cell per block.
    if (cells != (sectors + result.BlockSectors - 1) / result.BlockSectors)
      result.EveryBlockCounted = false;
    result.TestSeconds.push_back(seconds);
  };
  const auto runDd = [&] {
    // At the block size of the test's walk, known once a test has run (the first pair's test
    // goes first).
    std::vector<std::string> command = dd;
    command.back() +=
        std::to_string(std::int64_t{result.BlockSectors} * window.Device().SectorSize());
    // The window goes on handling its messages meanwhile, as the test bench's does between
    // tests: a window that stopped answering would make the next test's first buffer wait for
    // it (the pool's back-pressure).
    result.DdSeconds.push_back(fresh::SecondsOfProgram(command, ProcessMessages));
  };
  // Each side goes first in every other pair.
  for (int i = 0; i < pairs; ++i) {
    if (i % 2 == 0) {
      runTest();
      runDd();
    } else {
      runDd();
      runTest();
    }
    result.Ratios.push_back(result.DdSeconds.back() / result.TestSeconds.back());
  }
  result.PeakKB = StatusKB("VmHWM");
  result.PeakExtraKB = result.PeakKB - rssBefore;
  return result;
}

// One line of figures; false when a run lost blocks on the way to the timing map.
bool Report(const std::string& what, const TPairs& pairs, const std::string& goal) {
  std::printf(
      "%s, blocks of %d sectors: test %s s, dd %s s; dd/test %s%s; every block counted: %s; peak "
      "%.1f MiB, "
      "%.1f MiB above the start\n",
      what.c_str(), pairs.BlockSectors, fresh::MedianAndSpread(pairs.TestSeconds).c_str(),
      fresh::MedianAndSpread(pairs.DdSeconds).c_str(), fresh::MedianAndSpread(pairs.Ratios).c_str(),
      goal.c_str(), pairs.EveryBlockCounted ? "yes" : "NO",
      static_cast<double>(pairs.PeakKB) / 1024, static_cast<double>(pairs.PeakExtraKB) / 1024);
  std::fflush(stdout);
  return pairs.EveryBlockCounted;
}

// Over the cached 4 GiB image: the first dd brings it into the page cache.
int RunOverImage(int pairs) {
  const std::string image = (BenchDriveFolder() / "disk0.img").string();
  const std::vector<std::string> dd{"dd", "if=" + image, "of=/dev/null", "status=none", "bs="};
  fresh::SecondsOfProgram({"dd", "if=" + image, "of=/dev/null", "status=none", "bs=1048576"});
  fresh::GoalCheck goals;
  const TPairs result = RunPairs(wkVerify, pairs, dd);
  const bool counted =
      Report("verify test over the cached 4 GiB image, " + std::to_string(pairs) + " pairs", result,
             " (" + goals.AtLeast(result.Ratios, 0.95) + ")");
  return counted ? goals.ExitCode() : 1;
}

// Inside the guest: the disk through SG_IO, dd past the page cache.
int RunInGuest(const std::string& device) {
  const fs::path map = fs::temp_directory_path() / "test-run-bench.map";
  std::ofstream(map) << "PhysicalDrive0 = " << device << "\n";
  ::setenv(storage::kDeviceMapVariable, map.c_str(), 1);
  InstallStorageLayer();
  const std::vector<std::string> dd{"dd",           "if=" + device, "of=/dev/null",
                                    "iflag=direct", "status=none",  "bs="};
  int failures = 0;
  for (const BYTE kind : {wkVerify, wkRead})
    if (!Report(WalkerKindName(kind) + " test over " + device, RunPairs(kind, 3, dd), ""))
      ++failures;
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
    return RunOverImage(fresh::RoundsFrom(argc, argv, 15));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "testRunBench: %s\n", e.what());
    return 1;
  }
}
