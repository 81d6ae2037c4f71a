// Volume letters: which exist, what kind of drive holds each, their label, file system and
// free space. Letters come from the device map (DeviceMap.h); a letter's root is "X:\".
#pragma once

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

}  // namespace storage
