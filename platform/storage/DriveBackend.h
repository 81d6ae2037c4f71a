// One road to a drive: carries a SCSI command to it and describes the drive. Two roads exist,
// the kernel's SG_IO (SgDrive) and the emulated drive (EmulatedDrive).
#pragma once

#include <array>
#include <string>

#include "platform/storage/ScsiCodes.h"
#include "platform/storage/StorageIoctl.h"
#include "platform/win32/Types.h"

namespace storage {

enum class DataDirection { None, In, Out };

// A command as the drive receives it. data points at length bytes to fill (In) or send (Out).
struct ScsiRequest {
  const BYTE* cdb = nullptr;
  BYTE cdbLength = 0;
  DataDirection direction = DataDirection::None;
  BYTE* data = nullptr;
  DWORD length = 0;
  DWORD timeoutSeconds = 0;  // 0: the road's default
};

constexpr BYTE kSenseSize = 32;

// What came back. error != 0 means the command did not complete (the Win32 code to report);
// otherwise status, sense and the bytes transferred are the drive's answer.
struct ScsiReply {
  DWORD error = 0;
  BYTE status = SCSISTAT_GOOD;
  BYTE senseLength = 0;
  std::array<BYTE, kSenseSize> sense{};
  DWORD transferred = 0;
};

// What the storage queries report about a drive.
struct DriveInfo {
  std::string vendor;  // INQUIRY fields as the drive pads them: 8, 16 and 4 characters
  std::string product;
  std::string revision;
  std::string serial;
  STORAGE_BUS_TYPE busType = BusTypeUnknown;
  BYTE deviceType = 0;  // peripheral device type (0 disk, 5 CD/DVD)
  bool removable = false;
  DWORD maxTransfer = 65536;
  DWORD maxPhysicalPages = 17;
};

class DriveBackend {
 public:
  virtual ~DriveBackend() = default;
  virtual ScsiReply Execute(const ScsiRequest& request) = 0;
  // 0 and info filled, or the Win32 code of the failure.
  virtual DWORD Describe(DriveInfo& info) = 0;
};

}  // namespace storage
