// Entry point of the storage layer: makes "\\.\PhysicalDriveN", "\\.\CdRomN" and "\\.\X:" open
// through CreateFileA. Programs and tests call InstallStorageLayer once before opening drives.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/Types.h"

void InstallStorageLayer();

namespace storage {

// The device-namespace opener InstallStorageLayer installs: path is the whole "\\.\..." name.
HANDLE OpenDevicePath(const std::string& path, DWORD access, DWORD shareMode, DWORD flags);

// What is wrong with the device map that DRIVEBENCH_DEVICE_MAP names, a line each: a map that
// cannot be read, a drive whose description cannot be read or whose image cannot be made, a
// device node that is missing. Empty without a map or when nothing is wrong.
std::vector<std::string> DeviceMapProblems();

}  // namespace storage
