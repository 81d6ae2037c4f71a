/*
 * Gathers what a write confirmation needs about its target drive. VolumeDisks maps a drive letter
 * to the disks under it by asking the volume for its extents. TWriteTarget checks every present
 * letter from A to Z against the target's own disks, lists the volumes found on it through
 * ReadConfirmVolume, and marks the target as a system disk when a system volume lies on it or its
 * place cannot be learnt. ConfirmDriveLine builds the one-line drive name with its capacity.
 */
#include "bench/window/ConfirmClasses.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "bench/engine/SPTI.h"
#include "bench/window/uBenchDevices.h"
#include "common/ssStrProcs.h"
#include "platform/storage/Volumes.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Files.h"
#include "platform/win32/Handles.h"
#include "platform/win32/ScopeExit.h"

namespace {

const char* const kNone = "/NONE/";

std::string RootOf(char letter) { return std::string(1, letter) + ":\\"; }

// Bit 0 of GetLogicalDrives is A, so for 'C' bit 2 is tested.
bool LetterExists(DWORD logicalDrives, char letter) {
  return (logicalDrives & (DWORD{1} << (letter - 'A'))) != 0;
}

// Asks the volume for its pieces, growing the answer until every piece fits.
std::vector<DISK_EXTENT> VolumeExtents(HANDLE volume) {
  // Sized for the header and one extent, so a volume in one piece is answered on the first call.
  std::vector<BYTE> buffer(sizeof(VOLUME_DISK_EXTENTS));
  for (;;) {
    DWORD returned = 0;
    if (DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer.data(),
                        static_cast<DWORD>(buffer.size()), &returned, nullptr))
      break;
    const DWORD error = GetLastError();
    DWORD count = 0;
    // On ERROR_MORE_DATA the partly filled buffer still begins with the extent count, which gives
    // the size needed; for three extents that is the offset of Extents plus three DISK_EXTENT
    // sizes.
    if (error == ERROR_MORE_DATA && returned >= sizeof count)
      std::memcpy(&count, buffer.data(), sizeof count);
    const std::size_t needed =
        offsetof(VOLUME_DISK_EXTENTS, Extents) + std::size_t{count} * sizeof(DISK_EXTENT);
    // Any other error, or a size that would not grow the buffer, raises instead of asking again,
    // so the loop cannot repeat with the same size.
    if (error != ERROR_MORE_DATA || needed <= buffer.size()) RaiseLastOSError(error);
    buffer.resize(needed);
  }
  // The count is read again from the successful answer, so exactly the extents returned are
  // copied.
  DWORD count = 0;
  std::memcpy(&count, buffer.data(), sizeof count);
  std::vector<DISK_EXTENT> extents(count);
  std::memcpy(extents.data(), buffer.data() + offsetof(VOLUME_DISK_EXTENTS, Extents),
              extents.size() * sizeof(DISK_EXTENT));
  return extents;
}

}  // namespace

std::vector<TDiskKey> VolumeDisks(char letter) {
  // CD-ROM letters map to CD-ROM keys and all others to disk keys, so they compare with the keys
  // in TWriteTarget's target.
  const BYTE kind =
      GetDriveTypeA(RootOf(letter).c_str()) == DRIVE_CDROM ? DEVICE_KIND_CDROM : DEVICE_KIND_DISK;
  const std::string path = DevicePath(DEVICE_KIND_VOLUME, static_cast<DWORD>(letter - 'A'));
  HANDLE volume = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (volume == INVALID_HANDLE_VALUE) RaiseLastOSError();
  std::vector<DISK_EXTENT> extents;
  {
    // Closes the handle even when VolumeExtents raises.
    const TScopeExit close([volume] { CloseHandle(volume); });
    extents = VolumeExtents(volume);
  }
  std::vector<TDiskKey> disks;
  for (const DISK_EXTENT& extent : extents) {
    const TDiskKey disk{kind, extent.DiskNumber};
    // A volume with two extents on one disk yields that disk once; the keys keep their order of
    // first appearance.
    if (std::find(disks.begin(), disks.end(), disk) == disks.end()) disks.push_back(disk);
  }
  return disks;
}

std::string ConfirmDriveLine(const TDriveDescription& drive) {
  std::vector<std::string> parts;
  const auto* bench = dynamic_cast<const TBenchDriveDescription*>(&drive);
  const auto* ata = dynamic_cast<const TCustomDriveDescription*>(&drive);
  // The bench description is tried first and the ATA branch runs only for descriptions that are
  // not bench ones; either needs a matched IDENTIFY, else vendor, product and revision are used.
  if (bench && bench->IdentifyMatched())
    parts = {bench->Model(), bench->FirmwareRevision(), bench->SerialNumber()};
  else if (!bench && ata && ata->IdentifyMatched())
    parts = {ata->Model(), ata->FirmwareRevision(), ata->SerialNumber()};
  else
    parts = {drive.Vendor(), drive.Product(), drive.Revision()};
  std::string line;
  for (const std::string& part : parts) {
    // Blank parts are skipped and each kept part ends in a space, so {"ABC ", "", "12"} gives "ABC
    // 12 " before the capacity.
    const std::string text = Trim(part);
    if (text.empty()) continue;
    line += text + ' ';
  }
  // LastLBA is the last addressable sector, so the sector count is one more.
  return line + CapacityText(drive.SectorSize(), drive.LastLBA() + 1);
}

TConfirmVolume ReadConfirmVolume(char letter) {
  TConfirmVolume volume;
  volume.Letter = letter;
  volume.Root = RootOf(letter);
  char label[MAX_PATH + 1] = {};
  char fileSystem[MAX_PATH + 1] = {};
  if (GetVolumeInformationA(volume.Root.c_str(), label, sizeof label, nullptr, nullptr, nullptr,
                            fileSystem, sizeof fileSystem)) {
    volume.Label = label[0] ? label : kNone;
    volume.FileSystem = fileSystem;
  } else {
    volume.Label = volume.FileSystem = kNone;
  }
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
  if (GetDiskFreeSpaceA(volume.Root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                        &totalClusters)) {
    // Products are taken in 64 bits so a large volume does not wrap a DWORD; CapacityText gets
    // sector counts and the sector size.
    const std::uint64_t total = std::uint64_t{sectorsPerCluster} * totalClusters;
    const std::uint64_t free = std::uint64_t{sectorsPerCluster} * freeClusters;
    volume.Total = CapacityText(bytesPerSector, total);
    volume.Free = CapacityText(bytesPerSector, free);
    // A whole percent, rounded down: total 1000 and free 250 give 75. With no positive total, or
    // free above total, it stays 0; if GetDiskFreeSpaceA fails, Total and Free also stay empty.
    if (total > 0 && free <= total)
      volume.UsedPercent = static_cast<int>((total - free) * 100 / total);
  }
  return volume;
}

TWriteTarget::TWriteTarget(const TDriveDescription& drive) : FDriveLine(ConfirmDriveLine(drive)) {
  const DWORD present = GetLogicalDrives();
  const std::string systemLetters = storage::SystemVolumeLetters();

  // The drives a write reaches: the drive itself, or for a volume every drive it lies on.
  std::vector<TDiskKey> target;
  char ownLetter = '\0';
  if (drive.Kind() == DEVICE_KIND_VOLUME) {
    // Volume numbers count from A, so number 2 is C.
    ownLetter = static_cast<char>('A' + drive.Number());
    // If its disks cannot be read, target stays empty and the volume is still matched through
    // ownLetter below.
    try {
      target = VolumeDisks(ownLetter);
    } catch (const std::exception&) {
      // Its own letter still names it.
    }
  } else {
    target.push_back({drive.Kind(), drive.Number()});
  }

  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // A letter is on the drive when the description's volume mask has it, when it is the volume
    // itself, or when one of its disks is in target.
    bool onDrive = (drive.VolumeMask() & VolumeLetterBit(letter)) != 0 || letter == ownLetter;
    bool unknown = false;
    if (LetterExists(present, letter)) {
      try {
        for (const TDiskKey& disk : VolumeDisks(letter))
          onDrive = onDrive || std::find(target.begin(), target.end(), disk) != target.end();
      } catch (const EOSError& e) {
        // A volume without pieces lies on no drive; any other failure leaves it unknown.
        unknown = e.ErrorCode() != ERROR_INVALID_FUNCTION;
      } catch (const std::exception&) {
        unknown = true;
      }
    }
    const bool system = systemLetters.find(letter) != std::string::npos;
    // Where the system volume lies must be known before any drive may be written.
    if (system && unknown) FSystemDisk = true;
    if (!onDrive) continue;
    TConfirmVolume volume = ReadConfirmVolume(letter);
    volume.System = system;
    FSystemDisk = FSystemDisk || system;
    FVolumes.push_back(std::move(volume));
  }

  // Beyond the letters: a system volume without one, two entries naming one disk, and a root
  // whose disks cannot be found, which leaves every drive unsafe.
  for (const TDiskKey& disk : target) {
    // Each target disk is also asked directly; a missing answer counts the same as holding the
    // system.
    const auto kind =
        disk.first == DEVICE_KIND_CDROM ? storage::DriveKind::CdRom : storage::DriveKind::Physical;
    const std::optional<bool> holds = storage::HoldsSystem(kind, disk.second);
    if (!holds || *holds) FSystemDisk = true;
  }
}
