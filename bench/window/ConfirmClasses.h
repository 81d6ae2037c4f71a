// What the write confirmation shows and decides, apart from its window: the line that names the
// target drive, the volumes lying on it as they are now, and whether it holds the system volume.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bench/engine/HDAPI.h"

// One drive of the machine: device kind and number.
using TDiskKey = std::pair<BYTE, DWORD>;

// Every drive a volume lies on, all of its pieces counted; raises the Win32 error when the
// volume cannot be asked.
std::vector<TDiskKey> VolumeDisks(char letter);

// One mounted volume of the target drive as the dialog lists it.
struct TConfirmVolume {
  char Letter = 'C';
  std::string Root;        // "X:\"
  std::string Label;       // "/NONE/" when empty or unreadable
  std::string FileSystem;  // "/NONE/" when unreadable
  std::string Total;       // capacity texts
  std::string Free;
  int UsedPercent = 0;
  bool System = false;
};

// The target of a write, read once when made.
class TWriteTarget {
 public:
  explicit TWriteTarget(const TDriveDescription& drive);

  // Model, firmware and serial when IDENTIFY confirmed the drive, else vendor, product and
  // revision; then the capacity.
  const std::string& DriveLine() const noexcept { return FDriveLine; }
  const std::vector<TConfirmVolume>& Volumes() const noexcept { return FVolumes; }
  // The drive holds the system volume, or where the system volume lies cannot be learnt.
  bool SystemDisk() const noexcept { return FSystemDisk; }

 private:
  std::string FDriveLine;
  std::vector<TConfirmVolume> FVolumes;
  bool FSystemDisk = false;
};

// The drive line of a description.
std::string ConfirmDriveLine(const TDriveDescription& drive);
// Label, file system, sizes and usage of a volume root.
TConfirmVolume ReadConfirmVolume(char letter);
