// Device enumeration: TDriveDescription, one drive found by a scan with its capacity, bus,
// vendor strings and volume letters; TDriveDescriptionList, the owning list a scan fills;
// THDAPIContext, through which a scan learns that it was cancelled.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/engine/SPTI.h"
#include "platform/win32/Types.h"

// Bus types as the storage descriptor gives them (0 for anything unknown).
BYTE BusTypeFromStorage(BYTE busType);
std::string BusTypeName(BYTE busType);
constexpr BYTE BUS_TYPE_USB = 7;
// "Disk", "CD-ROM", "Flopy".
std::string DeviceKindName(BYTE kind);
// A set of device kinds: bit K for kind K.
constexpr BYTE DeviceKindBit(BYTE kind) { return static_cast<BYTE>(1u << kind); }

// A capacity of count sectors in MB, GB or TB, e.g. "931.51 GB".
std::string CapacityText(DWORD sectorSize, std::uint64_t count);
// The letters of a volume letter set (bit N + 1 for the letter 'A' + N), joined by ",".
std::string VolumeMaskToStr(DWORD mask);
constexpr DWORD VolumeLetterBit(char letter) { return 1u << (letter - 'A' + 1); }
// The disk numbers a volume lies on; raises the Win32 error when the volume cannot be asked.
std::vector<DWORD> VolumeDiskExtents(char letter);

class TDriveDescriptionList;

class THDAPIContext {
 public:
  virtual ~THDAPIContext() = default;
  virtual bool Cancelled() = 0;
};

class TDriveDescription {
 public:
  TDriveDescription(DWORD number, BYTE kind) : FNumber(number), FKind(kind) {}
  virtual ~TDriveDescription() = default;

  // Reads the drive on a handle the scan opened; false for a drive without capacity, which
  // the scan drops.
  virtual bool ReadInfo(TDriveDescriptionList& list, DWORD number, HANDLE handle, BYTE kind);

  DWORD Number() const noexcept { return FNumber; }
  BYTE Kind() const noexcept { return FKind; }
  bool Use16() const noexcept { return FUse16; }
  std::uint64_t LastLBA() const noexcept { return FLastLBA; }
  DWORD SectorSize() const noexcept { return FSectorSize; }
  BYTE BusType() const noexcept { return FBusType; }
  DWORD MaxTransfer() const noexcept { return FMaxTransfer; }
  // As the drive reports them, padded; readers trim them.
  const std::string& Vendor() const noexcept { return FVendor; }
  const std::string& Product() const noexcept { return FProduct; }
  const std::string& Revision() const noexcept { return FRevision; }
  const std::string& SerialNumber() const noexcept { return FSerialNumber; }
  DWORD VolumeMask() const noexcept { return FVolumeMask; }
  void AddVolume(char letter) { FVolumeMask |= VolumeLetterBit(letter); }

 protected:
  // Last LBA, sector size and command width.
  void ReadDriveCapacity(HANDLE handle);

  DWORD FNumber;
  BYTE FKind;
  bool FUse16 = false;
  std::uint64_t FLastLBA = 0;
  DWORD FSectorSize = 0;
  BYTE FBusType = 0;
  DWORD FMaxTransfer = 0;
  std::string FVendor;
  std::string FProduct;
  std::string FRevision;
  std::string FSerialNumber;
  DWORD FVolumeMask = 0;
};

// Makes the descriptions a list fills, so a descendant list can hold a descendant class.
using TDriveDescriptionFactory =
    std::function<std::unique_ptr<TDriveDescription>(DWORD number, BYTE kind)>;

// The drives of the last scan; it owns them. A description it has handed out stays valid as long
// as the list lives: a new scan or Clear retires the old descriptions instead of freeing them,
// since a window or a test may still hold one (the drive under test, a copy's target).
class TDriveDescriptionList {
 public:
  static constexpr DWORD MaxDeviceNumber = 20;

  explicit TDriveDescriptionList(TDriveDescriptionFactory factory = {});
  virtual ~TDriveDescriptionList() = default;

  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  TDriveDescription* GetItem(int index) const { return FItems.at(index).get(); }
  TDriveDescription* FindDevice(BYTE kind, DWORD number) const;
  void Clear();

  // Tries numbers 0 to 19 of each kind of the set (disks, then CD-ROM devices), then maps the
  // volume letters onto the drives found. A cancelled scan keeps what it found and maps no
  // letters.
  virtual void Scan(THDAPIContext* context, BYTE kinds);

  static std::string CapacityText(DWORD sectorSize, std::uint64_t count) {
    return ::CapacityText(sectorSize, count);
  }

 protected:
  // Progress hooks of a scan; a descendant shows them.
  virtual void BeginScan() {}
  virtual void ScanMessage(const std::string&) {}
  virtual void ScanError(const std::string&) {}
  void MapVolumesToDrives();

 private:
  TDriveDescriptionFactory FFactory;
  std::vector<std::unique_ptr<TDriveDescription>> FItems;
  // Descriptions of earlier scans; a few per rescan.
  std::vector<std::unique_ptr<TDriveDescription>> FRetired;
};
