// Sequential VerifySectors and ReadSectors of TSPTIDevice over an emulated 4 GiB drive, each
// pass beside a dd over the same image with the same block size, so both read pages that are
// in the page cache. The counters give both rates and the drive layer's share of dd's rate.
// The read walk (the LBA walker reading the drive at its default block size, the largest
// transfer) runs in pairs with dd at that block size, interleaved, and reports the median and
// the spread of dd's time over the walk's (1: as fast as dd).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/engine/KsLbaWalker.h"
#include "bench/engine/SPTIDevice.h"
#include "benchmarks/engine/BenchDrive.h"

namespace {

constexpr auto kSectors = static_cast<std::uint64_t>(kBenchDriveSectors);
constexpr WORD kBlockSectors = 128;
constexpr std::uint64_t kBlockBytes = kBlockSectors * 512;

void PassAgainstDd(benchmark::State& state, bool read) {
  const std::string dd = "dd if=" + (BenchDriveFolder() / "disk0.img").string() +
                         " of=/dev/null bs=" + std::to_string(kBlockBytes) + " status=none";
  // The first dd brings the whole image into the page cache.
  if (std::system(dd.c_str()) != 0) state.SkipWithError("dd failed");
  TSPTIDevice device(0, false, DEVICE_KIND_DISK);
  device.ReadCapacity();
  std::vector<BYTE> buffer(kBlockBytes);
  double deviceSeconds = 0, ddSeconds = 0;
  for (auto _ : state) {
    deviceSeconds += SecondsOf([&] {
      for (std::uint64_t lba = 0; lba < kSectors; lba += kBlockSectors) {
        if (read)
          device.ReadSectors(kBlockSectors, buffer.data(), lba);
        else
          device.VerifySectors(kBlockSectors, lba);
      }
      benchmark::DoNotOptimize(buffer.data());
    });
    ddSeconds += SecondsOf([&] { benchmark::DoNotOptimize(std::system(dd.c_str())); });
  }
  const double gib = static_cast<double>(state.iterations()) * (kSectors * 512) / (1 << 30);
  state.counters["device_GiBps"] = gib / deviceSeconds;
  state.counters["dd_GiBps"] = gib / ddSeconds;
  state.counters["device_to_dd"] = ddSeconds / deviceSeconds;
}

void BM_VerifySectorsAgainstDd(benchmark::State& state) { PassAgainstDd(state, false); }
void BM_ReadSectorsAgainstDd(benchmark::State& state) { PassAgainstDd(state, true); }
BENCHMARK(BM_VerifySectorsAgainstDd)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ReadSectorsAgainstDd)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A read walk: each block is read into one buffer; reports go nowhere.
class TReadWalk : public TKsLbaWalkerBase {
 public:
  explicit TReadWalk(TSPTIDevice& device)
      : FDevice(device), FBuffer(static_cast<std::size_t>(device.GetMaxTransfer())) {}

 protected:
  void DoBlock(std::int32_t count, std::int64_t lba) override {
    FDevice.ReadSectors(static_cast<WORD>(count), FBuffer.data(), static_cast<std::uint64_t>(lba));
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
  TSPTIDevice& FDevice;
  std::vector<BYTE> FBuffer;
};

void BM_ReadWalkAgainstDd(benchmark::State& state) {
  const std::string image = (BenchDriveFolder() / "disk0.img").string();
  TSPTIDevice device(0, false, DEVICE_KIND_DISK);
  device.ReadCapacity();
  // The test threads' block size: the largest transfer in sectors.
  const std::int32_t blockSectors = device.GetMaxTransfer() / static_cast<int>(device.SectorSize());
  const std::string dd =
      "dd if=" + image + " of=/dev/null bs=" + std::to_string(blockSectors * device.SectorSize()) + " status=none";
  if (std::system(dd.c_str()) != 0) state.SkipWithError("dd failed");
  TTestParams testParams;
  TTesterLBAWalkParams params(testParams);
  params.EndLBA = static_cast<std::int64_t>(device.LastLBA());
  params.BlockSize = blockSectors;
  TReadWalk walker(device);
  std::vector<double> ratios;
  for (auto _ : state) {
    const double walkSeconds = SecondsOf([&] {
      TWalkProgress progress;
      std::int64_t stopLBA = 0;
      params.CurrentLBA = 0;
      walker.Walk(params, nullptr, progress, false, stopLBA);
    });
    const double ddSeconds = SecondsOf([&] { benchmark::DoNotOptimize(std::system(dd.c_str())); });
    ratios.push_back(ddSeconds / walkSeconds);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["block_bytes"] = blockSectors * device.SectorSize();
  state.counters["walk_to_dd_median"] = ratios[ratios.size() / 2];
  state.counters["walk_to_dd_min"] = ratios.front();
  state.counters["walk_to_dd_max"] = ratios.back();
}
BENCHMARK(BM_ReadWalkAgainstDd)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
