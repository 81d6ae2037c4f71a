// Reading the kernel's description of block devices from sysfs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/Types.h"

namespace storage {

// The first line of a sysfs attribute, trimmed; empty when it cannot be read.
std::string ReadSysfsText(const std::string& path);
std::optional<ULONGLONG> ReadSysfsNumber(const std::string& path);
// The serial number in a binary unit serial number page (VPD 80h).
std::string ReadUnitSerial(const std::string& path);
// true when the canonical device path runs through a libata port whose link is serial ATA.
bool IsSataPath(const std::string& devicePath);

// Block devices of /sys/block whose names start with prefix, in the kernel's naming order
// (sda ... sdz, sdaa ...).
std::vector<std::string> ListBlockDevices(const std::string& prefix);

// One piece of a block device on a whole disk: the disk's kernel name and the byte range.
struct DiskPiece {
  std::string disk;
  ULONGLONG offset = 0;
  ULONGLONG length = 0;
};

// The pieces of whole disks under a block device ("major:minor"), following device-mapper and
// md slaves down to the partitions and disks that hold them. `sys` is where sysfs is mounted.
std::vector<DiskPiece> DiskPiecesOf(const std::string& majorMinor, const std::string& sys = "/sys");

// The pieces of whole disks that hold the filesystem mounted at "/": through its block device,
// or for a filesystem on a device number without one (major 0: btrfs and the like) through the
// device the mount table names as its source and the other members sysfs lists for that
// filesystem. Nothing when they cannot be found (a root on ZFS, overlay, tmpfs or the network).
std::optional<std::vector<DiskPiece>> RootPieces(
    const std::string& mountInfo = "/proc/self/mountinfo", const std::string& sys = "/sys");

}  // namespace storage
