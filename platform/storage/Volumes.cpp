#include "platform/storage/Volumes.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>
#include <optional>

#include "platform/storage/Sysfs.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"

namespace storage {

namespace {

constexpr DWORD kBytesPerSector = 512;

std::optional<DeviceMap> CurrentMap() {
  try {
    return DeviceMap::Load();
  } catch (const Exception& e) {
    std::cerr << "storage: " << e.Message() << "\n";
    return std::nullopt;
  }
}

// "X:\", "X:/" or "X:" name the letter's root.
std::optional<char> LetterOf(LPCSTR rootPath) {
  if (!rootPath || !std::isalpha(static_cast<unsigned char>(rootPath[0])) || rootPath[1] != ':')
    return std::nullopt;
  if (rootPath[2] != '\0' && !((rootPath[2] == '\\' || rootPath[2] == '/') && rootPath[3] == '\0'))
    return std::nullopt;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(rootPath[0])));
}

// The volume of a root path, with the map it came from; the last error set when there is none.
std::optional<VolumeEntry> VolumeOf(LPCSTR rootPath) {
  auto letter = LetterOf(rootPath);
  if (!letter) {
    SetLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  auto map = CurrentMap();
  if (!map) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  const VolumeEntry* volume = map->Volume(*letter);
  if (!volume) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  return *volume;
}

bool CopyText(const std::string& text, LPSTR buffer, DWORD size) {
  if (!buffer) return true;
  if (text.size() + 1 > size) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

std::string VolumeMountPoint(char letter) {
  const auto upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  auto map = CurrentMap();
  const VolumeEntry* volume = map ? map->Volume(upper) : nullptr;
  return volume ? volume->root : std::string();
}

char SystemVolumeLetter() {
  const std::string letters = SystemVolumeLetters();
  return letters.empty() ? '\0' : letters.front();
}

std::string SystemVolumeLetters() {
  std::string letters;
  auto map = CurrentMap();
  if (!map) return letters;
  for (const auto& [letter, volume] : map->Volumes())
    if (volume.system) letters += letter;
  return letters;
}

std::optional<bool> HoldsSystem(DriveKind kind, DWORD number) {
  auto map = CurrentMap();
  if (!map) return std::nullopt;
  const DriveEntry* target = map->Drive(kind, number);
  if (!target) return false;
  const std::string identity = DriveIdentity(*target);
  if (identity.empty()) return std::nullopt;
  // The drives under the volumes marked system, and any entry that reaches the same disk.
  for (const auto& [letter, volume] : map->Volumes()) {
    if (!volume.system) continue;
    const DriveKind volumeKind =
        volume.driveType == DRIVE_CDROM ? DriveKind::CdRom : DriveKind::Physical;
    for (const DISK_EXTENT& extent : volume.extents) {
      if (volumeKind == kind && extent.DiskNumber == number) return true;
      const DriveEntry* drive = map->Drive(volumeKind, extent.DiskNumber);
      if (drive && DriveIdentity(*drive) == identity) return true;
    }
  }
  // The real disks under "/", whatever letter the root has or whether it has one.
  const auto& drives = map->Drives();
  if (std::none_of(drives.begin(), drives.end(),
                   [](const auto& drive) { return !drive.second.emulated; }))
    return false;
  const auto root = RootPieces();
  if (!root) return std::nullopt;
  return std::any_of(root->begin(), root->end(),
                     [&](const DiskPiece& piece) { return identity == "disk:" + piece.disk; });
}

}  // namespace storage

using namespace storage;

DWORD GetLogicalDrives() {
  auto map = CurrentMap();
  if (!map) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  DWORD mask = 0;
  for (const auto& [letter, volume] : map->Volumes()) mask |= DWORD{1} << (letter - 'A');
  return mask;
}

UINT GetDriveTypeA(LPCSTR rootPath) {
  auto volume = VolumeOf(rootPath);
  return volume ? volume->driveType : DRIVE_NO_ROOT_DIR;
}

BOOL GetVolumeInformationA(LPCSTR rootPath, LPSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maxComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemName,
                           DWORD fileSystemNameSize) {
  auto volume = VolumeOf(rootPath);
  if (!volume) return FALSE;
  if (volume->fileSystem.empty()) return FailWith(ERROR_UNRECOGNIZED_VOLUME);
  if (!CopyText(volume->label, volumeName, volumeNameSize) ||
      !CopyText(volume->fileSystem, fileSystemName, fileSystemNameSize))
    return FailWith(ERROR_BAD_LENGTH);
  if (serialNumber) *serialNumber = 0;
  if (maxComponentLength) *maxComponentLength = 255;
  if (fileSystemFlags) *fileSystemFlags = 0;
  return TRUE;
}

BOOL GetDiskFreeSpaceA(LPCSTR rootPath, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters) {
  auto volume = VolumeOf(rootPath);
  if (!volume) return FALSE;
  ULONGLONG cluster = 4096, total = 0, free = 0;
  if (volume->totalBytes) {
    total = *volume->totalBytes;
    free = volume->freeBytes.value_or(0);
  } else {
    struct statvfs info {};
    if (volume->root.empty()) return FailWith(ERROR_NOT_READY);
    if (::statvfs(volume->root.c_str(), &info) != 0) return FailFromErrno();
    cluster = info.f_frsize;
    total = static_cast<ULONGLONG>(info.f_blocks) * info.f_frsize;
    free = static_cast<ULONGLONG>(info.f_bavail) * info.f_frsize;
  }
  cluster = std::max<ULONGLONG>(cluster, kBytesPerSector);
  // Cluster counts are 32-bit: larger volumes report larger clusters.
  while (total / cluster > 0xFFFFFFFFu) cluster *= 2;
  if (sectorsPerCluster) *sectorsPerCluster = static_cast<DWORD>(cluster / kBytesPerSector);
  if (bytesPerSector) *bytesPerSector = kBytesPerSector;
  if (freeClusters) *freeClusters = static_cast<DWORD>(free / cluster);
  if (totalClusters) *totalClusters = static_cast<DWORD>(total / cluster);
  return TRUE;
}
