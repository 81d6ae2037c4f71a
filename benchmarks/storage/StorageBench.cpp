// What the storage layer adds to a sector read: sequential reads of a cached emulated drive
// through IOCTL_SCSI_PASS_THROUGH_DIRECT (the road the drive code's sector reads take) against
// pread of the same image at the same block size, in interleaved pairs of passes. Prints, per
// block size, each side's median time per command with its spread and the median of the
// pairs' ratios. usage: storage_bench [pairs]   (9 unless given)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "benchmarks/support/BenchMeasure.h"
#include "platform/storage/DeviceMap.h"
#include "platform/storage/ScsiCodes.h"
#include "platform/storage/StorageIoctl.h"
#include "platform/storage/StorageLayer.h"
#include "platform/win32/FileIo.h"
#include "platform/win32/Files.h"
#include "platform/win32/Handles.h"

namespace {

constexpr std::size_t kImageBytes = 128u << 20;
constexpr DWORD kSector = 512;
// Bytes read per pass: enough commands at one sector for a stable time, the image at 2048.
constexpr std::size_t kPassBytes = 32u << 20;
constexpr DWORD kBlockSectors[] = {1, 8, 64, 256, 2048};

// A filled image of an emulated drive in a temporary folder, named by the device map, opened
// both as the drive and as a plain file.
class BenchDrive {
 public:
  BenchDrive() {
    char folder[] = "/tmp/storage-bench-XXXXXX";
    if (!::mkdtemp(folder)) throw std::runtime_error("cannot create the drive's folder");
    FFolder = folder;
    std::ofstream(FFolder + "/disk.drive")
        << "image = disk.img\nsectors = " << kImageBytes / kSector << "\nmax transfer = 1048576\n";
    std::ofstream(FFolder + "/devices.map") << "PhysicalDrive0 = disk.drive\n";
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
    std::ofstream image(FFolder + "/disk.img", std::ios::binary);
    for (std::size_t done = 0; done < kImageBytes; done += block.size())
      image.write(block.data(), static_cast<std::streamsize>(block.size()));
    image.close();
    ::setenv(storage::kDeviceMapVariable, (FFolder + "/devices.map").c_str(), 1);
    InstallStorageLayer();
    Drive = CreateFileA("\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    Image = TFileDescriptor(::open((FFolder + "/disk.img").c_str(), O_RDONLY));
    if (Drive == INVALID_HANDLE_VALUE || !Image.Valid())
      throw std::runtime_error("cannot open the emulated drive or its image");
  }
  BenchDrive(const BenchDrive&) = delete;
  BenchDrive& operator=(const BenchDrive&) = delete;
  ~BenchDrive() {
    CloseHandle(Drive);
    Image.Close();
    std::filesystem::remove_all(FFolder);
  }

  HANDLE Drive = INVALID_HANDLE_VALUE;
  TFileDescriptor Image;

 private:
  std::string FFolder;
};

// The direct request with its sense area behind it, as the drive code sends it.
struct DirectRequest {
  SCSI_PASS_THROUGH_DIRECT Header;
  BYTE Sense[32];
};

// One pass of READ (10) commands of `sectors` each through the direct pass-through request.
void PassThroughPass(HANDLE drive, DWORD sectors, std::vector<BYTE>& data) {
  const DWORD length = sectors * kSector;
  for (std::size_t done = 0; done < kPassBytes; done += length) {
    const auto lba = static_cast<DWORD>((done % kImageBytes) / kSector);
    DirectRequest request{};
    auto& spt = request.Header;
    spt.Length = sizeof spt;
    spt.CdbLength = 10;
    spt.SenseInfoLength = sizeof request.Sense;
    spt.DataIn = SCSI_IOCTL_DATA_IN;
    spt.DataTransferLength = length;
    spt.TimeOutValue = 10;
    spt.DataBuffer = data.data();
    spt.SenseInfoOffset = offsetof(DirectRequest, Sense);
    const BYTE cdb[10] = {SCSIOP_READ, 0, BYTE(lba >> 24),    BYTE(lba >> 16), BYTE(lba >> 8),
                          BYTE(lba),   0, BYTE(sectors >> 8), BYTE(sectors),   0};
    std::memcpy(spt.Cdb, cdb, sizeof cdb);
    DWORD returned = 0;
    if (!DeviceIoControl(drive, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request, &request,
                         sizeof request, &returned, nullptr) ||
        spt.ScsiStatus != SCSISTAT_GOOD || spt.DataTransferLength != length)
      throw std::runtime_error("a pass-through read failed");
  }
}

void PreadPass(int image, DWORD sectors, std::vector<BYTE>& data) {
  const std::size_t length = std::size_t{sectors} * kSector;
  for (std::size_t done = 0; done < kPassBytes; done += length) {
    const auto offset = static_cast<off_t>(done % kImageBytes);
    if (::pread(image, data.data(), length, offset) != static_cast<ssize_t>(length))
      throw std::runtime_error("pread failed");
  }
}

// Median and extremes of a list of figures.
struct Spread {
  double Median, Min, Max;
};
Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  try {
    BenchDrive bench;
    std::vector<BYTE> data(std::size_t{kBlockSectors[std::size(kBlockSectors) - 1]} * kSector);
    PreadPass(bench.Image.Get(), 2048, data);  // the whole image into the page cache
    std::printf("reads of a cached %zu MiB image, %zu MiB a pass, %d pairs; times per command\n",
                kImageBytes >> 20, kPassBytes >> 20, pairs);
    for (DWORD sectors : kBlockSectors) {
      const double commands = static_cast<double>(kPassBytes / (std::size_t{sectors} * kSector));
      std::vector<double> layer, plain, ratios;
      for (int i = 0; i < pairs; ++i) {
        const auto layerPass = [&] { PassThroughPass(bench.Drive, sectors, data); };
        const auto plainPass = [&] { PreadPass(bench.Image.Get(), sectors, data); };
        // Each side goes first in every other pair, so neither always finds the other's cache.
        double layerSeconds, plainSeconds;
        if (i % 2 == 0) {
          layerSeconds = SecondsOf(layerPass);
          plainSeconds = SecondsOf(plainPass);
        } else {
          plainSeconds = SecondsOf(plainPass);
          layerSeconds = SecondsOf(layerPass);
        }
        layer.push_back(layerSeconds / commands * 1e6);
        plain.push_back(plainSeconds / commands * 1e6);
        ratios.push_back(layerSeconds / plainSeconds);
      }
      const Spread l = SpreadOf(layer), p = SpreadOf(plain), r = SpreadOf(ratios);
      std::printf(
          "%4u sectors: pass-through %8.2f us (%.2f..%.2f), pread %8.2f us (%.2f..%.2f), "
          "pass-through/pread median %.3f (%.3f..%.3f)\n",
          sectors, l.Median, l.Min, l.Max, p.Median, p.Min, p.Max, r.Median, r.Min, r.Max);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "storage_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
