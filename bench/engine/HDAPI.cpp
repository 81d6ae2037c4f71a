/*
 * Describes the drives the system exposes: their bus, kind, capacity text, INQUIRY strings and the
 * volume letters on them. TDriveDescriptionList::Scan opens each disk and CD-ROM number of the
 * chosen kinds and lets the factory's description read its info. It keeps those that report a
 * capacity, then maps volume letters onto the kept drives through their disk extents. Progress and
 * failures go through ScanMessage and ScanError, and a context can stop the scan between devices.
 */
#include "bench/engine/HDAPI.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "bench/engine/SPTI.h"
#include "common/ssStrProcs.h"
#include "platform/storage/Volumes.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Files.h"
#include "platform/win32/Handles.h"
#include "platform/win32/ScopeExit.h"

namespace {

// Indexed by the storage bus type after BusTypeFromStorage, which keeps the index within 0 to 15.
constexpr const char* kBusTypeNames[16] = {"Unknown", "SCSI", "ATAPI", "ATA",   "1394", "SSA",
                                           "FIBRE",   "USB",  "RAID",  "ISCSI", "SAS",  "SATA",
                                           "SD",      "MMC",  "Virt",  "FBVirt"};
constexpr const char* kDeviceKindNames[3] = {"Disk", "CD-ROM", "Flopy"};

// A number with up to `decimals` places, digits in groups of three, trailing zeros of the
// fraction dropped (and its point with them).
std::string FormatCapacityNumber(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  // Rounds once to a whole count of the smallest unit. For value 1.5 with 2 decimals, scaled is
  // 150, the integer part is 1 and the fraction "50" trims to "5", giving "1.5".
  const auto scaled = static_cast<std::int64_t>(std::llround(value * scale));
  const auto unit = static_cast<std::int64_t>(scale);
  std::string fraction = std::to_string(scaled % unit);
  // Pads the fraction back to its full width, so 1.05 keeps "05" before trailing zeros are
  // dropped.
  fraction.insert(0, decimals - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string text = IntToGroupedStr(scaled / unit);
  return fraction.empty() ? text : text + "." + fraction;
}

// Exactly `length` bytes from a descriptor offset (fewer at the buffer's end); empty for 0.
std::string DescriptorBytes(const TStorageDescriptor& descriptor, DWORD offset, size_t length) {
  // An offset of 0 marks an absent field, and an offset at or past the descriptor's end also gives
  // nothing.
  if (offset == 0 || offset >= descriptor.size()) return "";
  length = std::min(length, descriptor.size() - offset);
  return std::string(reinterpret_cast<const char*>(descriptor.data()) + offset, length);
}

}  // namespace

// Bus types above 15 become 0, Unknown.
BYTE BusTypeFromStorage(BYTE busType) { return busType <= 15 ? busType : 0; }

std::string BusTypeName(BYTE busType) { return kBusTypeNames[BusTypeFromStorage(busType)]; }

// Kinds 3 and above give an empty name.
std::string DeviceKindName(BYTE kind) { return kind < 3 ? kDeviceKindNames[kind] : ""; }

std::string CapacityText(DWORD sectorSize, std::uint64_t count) {
  // Computed in double so that a large sector count cannot overflow; the units are powers of 1024.
  // For example, 512-byte sectors times 3,907,029,168 give about 2.0e12 bytes, which is at least
  // kTB, so the text is 1.819 TB.
  const double bytes = static_cast<double>(sectorSize) * static_cast<double>(count);
  constexpr double kMB = 1024.0 * 1024;
  constexpr double kGB = kMB * 1024;
  constexpr double kTB = kGB * 1024;
  if (bytes >= kTB) return FormatCapacityNumber(bytes / kTB, 3) + " TB";
  if (bytes >= kGB) return FormatCapacityNumber(bytes / kGB, 2) + " GB";
  return FormatCapacityNumber(bytes / kMB, 1) + " MB";
}

std::string VolumeMaskToStr(DWORD mask) {
  std::string text;
  // Letters come out in alphabetical order, comma-separated without spaces, for example "C,E".
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (!(mask & VolumeLetterBit(letter))) continue;
    if (!text.empty()) text += ',';
    text += letter;
  }
  return text;
}

std::vector<DWORD> VolumeDiskExtents(char letter) {
  const std::string path = DevicePath(DEVICE_KIND_VOLUME, static_cast<DWORD>(letter - 'A'));
  HANDLE volume = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (volume == INVALID_HANDLE_VALUE) RaiseLastOSError();
  VOLUME_DISK_EXTENTS extents{};
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0,
                                  &extents, sizeof extents, &returned, nullptr);
  // Read before CloseHandle, which could overwrite the thread's last error.
  const DWORD error = GetLastError();
  CloseHandle(volume);
  if (!ok) RaiseLastOSError(error);
  std::vector<DWORD> disks;
  // The buffer has room for one extent; a volume of more pieces failed above.
  for (DWORD i = 0; i < std::min<DWORD>(extents.NumberOfDiskExtents, 1); ++i)
    disks.push_back(extents.Extents[i].DiskNumber);
  return disks;
}

void TDriveDescription::ReadDriveCapacity(HANDLE handle) {
  // The capacity is queried with the SPTI timeout, and its three parts are stored as returned.
  const TDriveCapacity capacity = QueryCapacity(handle, SPTI_TIMEOUT);
  FLastLBA = capacity.LastLBA;
  FSectorSize = capacity.SectorSize;
  FUse16 = capacity.Use16;
}

bool TDriveDescription::ReadInfo(TDriveDescriptionList&, DWORD, HANDLE handle, BYTE) {
  ReadDriveCapacity(handle);
  // A drive reporting last LBA 0 is not listed, and its storage descriptor is not read.
  if (FLastLBA == 0) return false;
  TStorageDescriptor descriptor;
  GetStorageDescriptor(handle, descriptor);
  const STORAGE_DEVICE_DESCRIPTOR header = DeviceDescriptorHeader(descriptor);
  // The bus type is read as its low byte.
  FBusType = BusTypeFromStorage(static_cast<BYTE>(header.BusType));
  // At most 8, 16 and 4 bytes, taken verbatim without trimming.
  FVendor = DescriptorBytes(descriptor, header.VendorIdOffset, 8);
  FProduct = DescriptorBytes(descriptor, header.ProductIdOffset, 16);
  FRevision = DescriptorBytes(descriptor, header.ProductRevisionOffset, 4);
  FMaxTransfer = static_cast<DWORD>(ScsiCapsMaxTransfer(handle));
  try {
    FSerialNumber = ReadInquirySerial(handle, SPTI_TIMEOUT);
  } catch (const std::exception&) {
    FSerialNumber.clear();  // a drive without a readable serial is still listed
  }
  return true;
}

TDriveDescriptionList::TDriveDescriptionList(TDriveDescriptionFactory factory)
    : FFactory(std::move(factory)) {
  // A null factory is replaced so that Scan can always call FFactory.
  if (!FFactory)
    FFactory = [](DWORD number, BYTE kind) {
      return std::make_unique<TDriveDescription>(number, kind);
    };
}

TDriveDescription* TDriveDescriptionList::FindDevice(BYTE kind, DWORD number) const {
  // A linear search that returns the first match, or null.
  for (const auto& item : FItems)
    if (item->Kind() == kind && item->Number() == number) return item.get();
  return nullptr;
}

void TDriveDescriptionList::Clear() {
  // Cleared descriptions move to FRetired instead of being destroyed, so pointers handed out
  // before a rescan still point at live objects while the list exists.
  std::move(FItems.begin(), FItems.end(), std::back_inserter(FRetired));
  FItems.clear();
}

void TDriveDescriptionList::Scan(THDAPIContext* context, BYTE kinds) {
  Clear();
  BeginScan();
  for (BYTE kind : {DEVICE_KIND_DISK, DEVICE_KIND_CDROM}) {
    if (!(kinds & DeviceKindBit(kind))) continue;
    for (DWORD number = 0; number < MaxDeviceNumber; ++number) {
      // Checked before each device number; a cancelled scan returns without mapping volumes.
      if (context && context->Cancelled()) return;
      char digits[16];
      // The number appears in hex, so disk 10 is named "DiskA".
      std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(number));
      const std::string name = DeviceKindName(kind) + digits;
      const std::string path = DevicePath(kind, number);
      HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH, nullptr);
      if (handle == INVALID_HANDLE_VALUE) {
        ScanError(FormatNameValue(name, SysErrorMessage(GetLastError()), 40, '.'));
      } else {
        ScanMessage(FormatNameValue(name, "Access Ok", 40, '.'));
        // Closes the handle on every way out of this block, including a throwing ReadInfo.
        const TScopeExit close([handle] { CloseHandle(handle); });
        try {
          auto description = FFactory(number, kind);
          // Descriptions whose ReadInfo returns false are dropped; exceptions are reported and the
          // scan moves on.
          if (description->ReadInfo(*this, number, handle, kind))
            FItems.push_back(std::move(description));
        } catch (const std::exception& e) {
          ScanError(e.what());
        }
      }
      // A blank message separates the entries of consecutive device numbers.
      ScanMessage(" ");
    }
  }
  MapVolumesToDrives();
}

void TDriveDescriptionList::MapVolumesToDrives() {
  const DWORD letters = GetLogicalDrives();
  // Starts at C, so A and B are never mapped; bit 0 of the mask stands for A.
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    if (!(letters & (1u << (letter - 'A')))) continue;
    const std::string root = std::string(1, letter) + ":\\";
    BYTE kind;
    switch (GetDriveTypeA(root.c_str())) {
      case DRIVE_REMOVABLE:
      // Removable and fixed volumes map to disks and CD volumes to CD-ROMs; any other type is
      // skipped.
      case DRIVE_FIXED: kind = DEVICE_KIND_DISK; break;
      case DRIVE_CDROM: kind = DEVICE_KIND_CDROM; break;
      default: continue;
    }
    try {
      // Each disk number in the volume's extents adds the letter to the matching drive of that
      // kind, if the scan kept one.
      for (DWORD disk : VolumeDiskExtents(letter))
        if (TDriveDescription* drive = FindDevice(kind, disk)) drive->AddVolume(letter);
    } catch (const std::exception&) {
      // A volume that cannot be asked stays unmapped.
    }
  }
}
