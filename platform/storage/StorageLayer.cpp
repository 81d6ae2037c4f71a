#include "platform/storage/StorageLayer.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string_view>

#include "platform/storage/DeviceMap.h"
#include "platform/storage/EmulatedDrive.h"
#include "platform/storage/SgDrive.h"
#include "platform/storage/StorageDevice.h"
#include "platform/storage/TextFields.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Files.h"

namespace storage {

namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";

std::unique_ptr<DriveBackend> OpenDrive(const DriveEntry& entry, bool writable) {
  if (entry.emulated)
    return std::make_unique<EmulatedDrive>(LoadEmulatedDriveDescription(entry.path), writable);
  return std::make_unique<SgDrive>(entry.path, writable);
}

// A volume carries commands to its disk when it lies on one disk only.
std::unique_ptr<DriveBackend> OpenVolumeDisk(const DeviceMap& map, const VolumeEntry& volume,
                                             bool writable) {
  std::set<DWORD> disks;
  for (const auto& extent : volume.extents) disks.insert(extent.DiskNumber);
  if (disks.size() != 1) return nullptr;
  DriveKind kind = volume.driveType == DRIVE_CDROM ? DriveKind::CdRom : DriveKind::Physical;
  const DriveEntry* drive = map.Drive(kind, *disks.begin());
  if (!drive) return nullptr;
  try {
    return OpenDrive(*drive, writable);
  } catch (const EOSError&) {
    return nullptr;  // the volume still answers for its extents
  }
}

}  // namespace

HANDLE OpenDevicePath(const std::string& path, DWORD access, DWORD, DWORD) {
  if (path.rfind(kDevicePrefix, 0) != 0) return FailWithInvalidHandle(ERROR_FILE_NOT_FOUND);
  std::string name = Lower(path.substr(kDevicePrefix.size()));
  bool writable = (access & GENERIC_WRITE) != 0;
  try {
    DeviceMap map = DeviceMap::Load();
    if (name.size() == 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
      const VolumeEntry* volume = map.Volume(static_cast<char>(std::toupper(name[0])));
      if (!volume) return FailWithInvalidHandle(ERROR_FILE_NOT_FOUND);
      return InsertHandle(
          std::make_shared<StorageDevice>(volume->extents, OpenVolumeDisk(map, *volume, writable)));
    }
    auto drive = ParseDriveName(name);
    const DriveEntry* entry = drive ? map.Drive(drive->first, drive->second) : nullptr;
    if (!entry) return FailWithInvalidHandle(ERROR_FILE_NOT_FOUND);
    return InsertHandle(std::make_shared<StorageDevice>(OpenDrive(*entry, writable)));
  } catch (const EOSError& e) {
    // The code alone would not say which image or node could not be opened.
    std::cerr << "storage: " << e.Message() << "\n";
    return FailWithInvalidHandle(e.ErrorCode());
  } catch (const Exception& e) {
    // A faulty map or drive description: the code says little, so the text goes to the log.
    std::cerr << "storage: " << e.Message() << "\n";
    return FailWithInvalidHandle(ERROR_INVALID_DATA);
  }
}

std::vector<std::string> DeviceMapProblems() {
  const char* variable = std::getenv(kDeviceMapVariable);
  if (!variable || !*variable) return {};
  DeviceMap map;
  try {
    map = DeviceMap::Load();
  } catch (const Exception& e) {
    return {e.Message()};
  }
  std::vector<std::string> problems;
  for (const auto& [key, entry] : map.Drives()) {
    const std::string name =
        (key.first == DriveKind::CdRom ? "CdRom" : "PhysicalDrive") + std::to_string(key.second);
    std::error_code error;
    if (!entry.emulated) {
      if (!std::filesystem::exists(entry.path, error))
        problems.push_back(name + ": the device " + entry.path + " does not exist");
      continue;
    }
    try {
      const EmulatedDriveDescription d = LoadEmulatedDriveDescription(entry.path);
      const auto folder = std::filesystem::path(d.imagePath).parent_path();
      if (!std::filesystem::is_directory(folder, error))
        problems.push_back(name + ": the folder of the image " + d.imagePath + " does not exist");
    } catch (const Exception& e) {
      problems.push_back(name + ": " + e.Message());
    }
  }
  return problems;
}

}  // namespace storage

void InstallStorageLayer() { SetDeviceNamespaceOpener(&storage::OpenDevicePath); }
