// Volume letters: which exist, what kind of drive holds each, their label, file system and
// free space. Letters come from the device map (DeviceMap.h); a letter's root is "X:\".
#pragma once

#include <optional>
#include <string>

#include "platform/storage/DeviceMap.h"
#include "platform/win32/Types.h"

// Bit N set for the letter 'A' + N.
DWORD GetLogicalDrives();
UINT GetDriveTypeA(LPCSTR rootPath);
BOOL GetVolumeInformationA(LPCSTR rootPath, LPSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maxComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemName, DWORD fileSystemNameSize);
BOOL GetDiskFreeSpaceA(LPCSTR rootPath, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters);

namespace storage {

// The folder a letter's root opens, empty for a letter without a volume.
std::string VolumeMountPoint(char letter);
// The letter of the volume that holds the system ('\0' when none does).
char SystemVolumeLetter();
// The letters of every volume marked as holding the system, in order.
std::string SystemVolumeLetters();
// Whether a write to the drive could reach the system: a volume marked system lies on it or
// on a map entry naming the same disk or image, or it is a real disk under the root
// filesystem. Nothing when that cannot be told (the map cannot be read, the drive's entry
// cannot be told apart, or the map reaches real devices while the disks under "/" cannot be
// found): every drive then counts as the system's.
std::optional<bool> HoldsSystem(DriveKind kind, DWORD number);

}  // namespace storage
