// Sequential reads of an emulated drive through IOCTL_SCSI_PASS_THROUGH against pread of the
// same image: what the storage layer adds to a read. Prints the ratio of the two at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/storage/DeviceMap.h"
#include "platform/storage/StorageIoctl.h"
#include "platform/storage/StorageLayer.h"
#include "platform/win32/Files.h"
#include "platform/win32/Handles.h"

namespace {

constexpr std::size_t kImageBytes = 128u << 20;
constexpr DWORD kSector = 512;

// A filled image of an emulated drive in a temporary folder, named by the device map.
class BenchDrive {
 public:
  BenchDrive() {
    char folder[] = "/tmp/storage-bench-XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    FFolder = folder;
    std::ofstream(FFolder + "/disk.drive")
        << "image = disk.img\nsectors = " << kImageBytes / kSector << "\nmax transfer = 1048576\n";
    std::ofstream(FFolder + "/devices.map") << "PhysicalDrive0 = disk.drive\n";
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = char(i * 31);
    std::ofstream image(FFolder + "/disk.img", std::ios::binary);
    for (std::size_t done = 0; done < kImageBytes; done += block.size())
      image.write(block.data(), block.size());
    image.close();
    ::setenv(storage::kDeviceMapVariable, (FFolder + "/devices.map").c_str(), 1);
    InstallStorageLayer();
    Drive = CreateFileA("\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    Image = ::open((FFolder + "/disk.img").c_str(), O_RDONLY);
    if (Drive == INVALID_HANDLE_VALUE || Image < 0) std::abort();
  }
  ~BenchDrive() {
    CloseHandle(Drive);
    ::close(Image);
    std::filesystem::remove_all(FFolder);
  }

  HANDLE Drive = INVALID_HANDLE_VALUE;
  int Image = -1;

 private:
  std::string FFolder;
};

BenchDrive& Bench() {
  static BenchDrive drive;
  return drive;
}

void PassThroughRead(benchmark::State& state) {
  const DWORD length = static_cast<DWORD>(state.range(0));
  constexpr DWORD kSense = sizeof(SCSI_PASS_THROUGH), kData = kSense + 32;
  std::vector<BYTE> buffer(kData + length);
  HANDLE drive = Bench().Drive;
  ULONGLONG lba = 0;
  for (auto _ : state) {
    SCSI_PASS_THROUGH spt{};
    spt.Length = sizeof spt;
    spt.CdbLength = 10;
    spt.SenseInfoLength = 32;
    spt.DataIn = SCSI_IOCTL_DATA_IN;
    spt.DataTransferLength = length;
    spt.TimeOutValue = 10000;
    spt.DataBufferOffset = kData;
    spt.SenseInfoOffset = kSense;
    DWORD count = length / kSector;
    BYTE cdb[10] = {0x28,      0, BYTE(lba >> 24),  BYTE(lba >> 16), BYTE(lba >> 8),
                    BYTE(lba), 0, BYTE(count >> 8), BYTE(count),     0};
    std::memcpy(spt.Cdb, cdb, sizeof cdb);
    std::memcpy(buffer.data(), &spt, sizeof spt);
    DWORD returned;
    if (!DeviceIoControl(drive, IOCTL_SCSI_PASS_THROUGH, buffer.data(), DWORD(buffer.size()),
                         buffer.data(), DWORD(buffer.size()), &returned, nullptr) ||
        buffer[offsetof(SCSI_PASS_THROUGH, ScsiStatus)] != 0)
      state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(buffer.data());
    lba = (lba + count) % (kImageBytes / kSector);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * length);
}

void PreadImage(benchmark::State& state) {
  const std::size_t length = static_cast<std::size_t>(state.range(0));
  std::vector<BYTE> buffer(length);
  int image = Bench().Image;
  off_t offset = 0;
  for (auto _ : state) {
    if (::pread(image, buffer.data(), length, offset) != ssize_t(length))
      state.SkipWithError("pread failed");
    benchmark::DoNotOptimize(buffer.data());
    offset = (offset + off_t(length)) % off_t(kImageBytes);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}

BENCHMARK(PassThroughRead)->Arg(64 << 10)->Arg(1 << 20)->MinTime(1.0);
BENCHMARK(PreadImage)->Arg(64 << 10)->Arg(1 << 20)->MinTime(1.0);

// Keeps each run's time per read to print the layer's cost beside pread's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs)
      if (!run.error_occurred) FTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  void PrintRatios() const {
    for (const char* size : {"65536", "1048576"}) {
      auto layer = FTimes.find(std::string("PassThroughRead/") + size + "/min_time:1.000");
      auto plain = FTimes.find(std::string("PreadImage/") + size + "/min_time:1.000");
      if (layer == FTimes.end() || plain == FTimes.end()) continue;
      std::printf("reads of %s bytes: DeviceIoControl / pread = %.3f\n", size,
                  layer->second / plain->second);
    }
  }

 private:
  std::map<std::string, double> FTimes;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
