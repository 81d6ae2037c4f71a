// Which drive or volume each device path names: the machine's own devices by default, or the
// emulated drives and volumes a device map file (named by DRIVEBENCH_DEVICE_MAP) lists.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/storage/StorageIoctl.h"

// Drive types of GetDriveTypeA.
constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

namespace storage {

inline constexpr const char* kDeviceMapVariable = "DRIVEBENCH_DEVICE_MAP";

enum class DriveKind { Physical, CdRom };

// Where a drive lives: an emulated drive's description file, or a real device node.
struct DriveEntry {
  bool emulated = false;
  std::string path;
};

struct VolumeEntry {
  char letter = 'C';
  std::string root;  // mount point
  std::string label;
  std::string fileSystem;
  std::optional<ULONGLONG> totalBytes;  // fixed sizes of a listed volume; else from the root
  std::optional<ULONGLONG> freeBytes;
  UINT driveType = DRIVE_FIXED;
  bool system = false;
  std::vector<DISK_EXTENT> extents;
};

// "PhysicalDrive3" or "CdRom0", in any case; nothing for another name.
std::optional<std::pair<DriveKind, DWORD>> ParseDriveName(const std::string& name);

// What a drive entry reaches, so that two entries naming one disk can be told: a real device's
// whole disk, or an emulated drive's image file. Empty when it cannot be told (a description
// that cannot be read).
std::string DriveIdentity(const DriveEntry& entry);

class DeviceMap {
 public:
  // The map in force now: the file the variable names (throws Exception for a faulty one),
  // else the machine's devices.
  static DeviceMap Load();
  // The machine's devices alone.
  static DeviceMap FromMachine();
  static DeviceMap FromFile(const std::string& path);

  const DriveEntry* Drive(DriveKind kind, DWORD number) const;
  const VolumeEntry* Volume(char letter) const;
  const std::map<char, VolumeEntry>& Volumes() const { return FVolumes; }
  const std::map<std::pair<DriveKind, DWORD>, DriveEntry>& Drives() const { return FDrives; }

 private:
  std::map<std::pair<DriveKind, DWORD>, DriveEntry> FDrives;
  std::map<char, VolumeEntry> FVolumes;
};

}  // namespace storage
