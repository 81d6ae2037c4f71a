// Sequential VerifySectors and ReadSectors of TSPTIDevice over an emulated 4 GiB drive, each
// pass beside a dd over the same image with the same block size, so both read pages that are
// in the page cache. The counters give both rates and the drive layer's share of dd's rate.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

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

}  // namespace

BENCHMARK_MAIN();
