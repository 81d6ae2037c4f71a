// What the drive benchmarks share: an emulated 4 GiB drive named PhysicalDrive0 whose image
// is filled with data (a hole would read as zeros without touching a page) and kept in the
// temporary folder for later runs, and a stopwatch for one action.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/storage/DeviceMap.h"
#include "platform/storage/StorageLayer.h"

inline constexpr std::int64_t kBenchDriveSectors = (std::int64_t{4} << 30) / 512;

// The drive's folder: its description, the device map naming it and the image disk0.img. The
// first call installs the storage layer over that map.
inline const std::filesystem::path& BenchDriveFolder() {
  namespace fs = std::filesystem;
  static const fs::path folder = [] {
    constexpr std::uintmax_t kImageBytes = static_cast<std::uintmax_t>(kBenchDriveSectors) * 512;
    const fs::path dir = fs::temp_directory_path() / "engine-bench-drive";
    fs::create_directories(dir);
    const fs::path image = dir / "disk0.img";
    if (!fs::exists(image) || fs::file_size(image) != kImageBytes) {
      std::ofstream out(image, std::ios::binary | std::ios::trunc);
      std::vector<char> chunk(1 << 20);
      for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31 + 7);
      for (std::uintmax_t written = 0; written < kImageBytes; written += chunk.size())
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    std::ofstream(dir / "disk0.drive")
        << "image = disk0.img\nsectors = " << kBenchDriveSectors << "\n";
    std::ofstream(dir / "devices.map") << "PhysicalDrive0 = disk0.drive\n";
    ::setenv(storage::kDeviceMapVariable, (dir / "devices.map").c_str(), 1);
    InstallStorageLayer();
    return dir;
  }();
  return folder;
}

inline double SecondsOf(const std::function<void()>& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
