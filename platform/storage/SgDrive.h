// A real drive reached through the kernel's SCSI generic road (SG_IO on its block device
// node), described from sysfs. Owns the open device node.
#pragma once

#include <optional>
#include <string>

#include "platform/storage/DriveBackend.h"
#include "platform/win32/FileIo.h"

namespace storage {

// What SG_IO said about one command, reduced to the fields the reply is built from.
struct SgOutcome {
  int ioctlErrno = 0;  // errno when the ioctl itself failed, else 0
  BYTE status = 0;
  WORD hostStatus = 0;
  WORD driverStatus = 0;
  BYTE senseWritten = 0;
  int resid = 0;
  DWORD length = 0;
};

// The reply for an SG_IO outcome: a command that did not reach the drive, or that the host
// adapter or driver failed, is a Win32 failure even when its SCSI status reads GOOD.
ScsiReply ReplyFromSgOutcome(const SgOutcome& outcome, const BYTE* sense);

// The bus a block device sits on, from its sysfs device path; nvme gives nothing.
std::optional<STORAGE_BUS_TYPE> BusTypeFromSysfsPath(const std::string& devicePath, bool sataLink,
                                                     BYTE deviceType);

class SgDrive : public DriveBackend {
 public:
  // Opens a device node such as /dev/sda, read-only unless writable is set; throws EOSError
  // (NVMe: ERROR_NOT_SUPPORTED). A write command on a read-only drive is refused
  // (ERROR_ACCESS_DENIED) even where the kernel would let root send it.
  SgDrive(const std::string& node, bool writable);
  SgDrive(const SgDrive&) = delete;
  SgDrive& operator=(const SgDrive&) = delete;

  ScsiReply Execute(const ScsiRequest& request) override;
  DWORD Describe(DriveInfo& info) override;

 private:
  TFileDescriptor FFile;
  bool FWritable = false;
  std::string FName;  // kernel name, "sda"
};

}  // namespace storage
