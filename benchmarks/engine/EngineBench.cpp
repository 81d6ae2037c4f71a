// Sequential VerifySectors and ReadSectors of TSPTIDevice over an emulated 4 GiB drive, each
// pass beside a dd over the same image with the same block size, so both read pages that are
// in the page cache. The counters give both rates and the drive layer's share of dd's rate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/engine/SPTIDevice.h"
#include "platform/storage/DeviceMap.h"
#include "platform/storage/StorageLayer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kSectors = (std::uint64_t{4} << 30) / 512;
constexpr WORD kBlockSectors = 128;
constexpr std::uint64_t kBlockBytes = kBlockSectors * 512;

// A folder with the drive's description, a device map naming it PhysicalDrive0 and its 4 GiB
// image, filled with data once (a hole would read as zeros without touching a page) and kept
// for the next run.
const fs::path& DriveFolder() {
  static const fs::path folder = [] {
    const fs::path dir = fs::temp_directory_path() / "engine-bench-drive";
    fs::create_directories(dir);
    const fs::path image = dir / "disk0.img";
    if (!fs::exists(image) || fs::file_size(image) != kSectors * 512) {
      std::ofstream out(image, std::ios::binary | std::ios::trunc);
      std::vector<char> chunk(1 << 20);
      for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31 + 7);
      for (std::uint64_t written = 0; written < kSectors * 512; written += chunk.size())
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    std::ofstream(dir / "disk0.drive") << "image = disk0.img\nsectors = " << kSectors << "\n";
    std::ofstream(dir / "devices.map") << "PhysicalDrive0 = disk0.drive\n";
    ::setenv(storage::kDeviceMapVariable, (dir / "devices.map").c_str(), 1);
    InstallStorageLayer();
    return dir;
  }();
  return folder;
}

double SecondsOf(const std::function<void()>& action) {
  const auto start = Clock::now();
  action();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void PassAgainstDd(benchmark::State& state, bool read) {
  const std::string dd = "dd if=" + (DriveFolder() / "disk0.img").string() +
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
