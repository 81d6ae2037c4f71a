// Entry point of the storage layer: makes "\\.\PhysicalDriveN", "\\.\CdRomN" and "\\.\X:" open
// through CreateFileA. Programs and tests call InstallStorageLayer once before opening drives.
#pragma once

#include <string>

#include "platform/win32/Types.h"

void InstallStorageLayer();

namespace storage {

// The device-namespace opener InstallStorageLayer installs: path is the whole "\\.\..." name.
HANDLE OpenDevicePath(const std::string& path, DWORD access, DWORD shareMode, DWORD flags);

}  // namespace storage
