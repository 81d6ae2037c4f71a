/*
 * Sends SCSI commands to a Linux block device node through the SG_IO ioctl and describes the drive
 * from sysfs. The constructor works out the kernel name and opens the node, falling back to
 * read-only when a writable open is refused. Execute fills an sg_io_hdr_t from the request, runs
 * the ioctl and hands the raw results to ReplyFromSgOutcome. That function turns ioctl, host and
 * driver failures into Win32 errors and otherwise copies the status, the sense data and the
 * transferred length. Describe reads the identity strings and queue limits from sysfs and takes
 * the bus from BusTypeFromSysfsPath.
 */
#include "platform/storage/SgDrive.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/storage/Sysfs.h"
#include "platform/storage/TextFields.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"

namespace storage {

namespace {

// Used when the request gives no time-out; SG_IO counts in milliseconds.
constexpr unsigned kDefaultTimeoutMs = 60000;
// Host adapter results of the Linux SCSI midlayer.
constexpr WORD kHostNoConnect = 0x01;
constexpr WORD kHostTimeOut = 0x03;
constexpr WORD kHostBadTarget = 0x04;
// Driver results: 08h only says sense data came with a CHECK CONDITION.
constexpr WORD kDriverTimeout = 0x06;
constexpr WORD kDriverSense = 0x08;

// Maps the errno of a failed SG_IO ioctl to a Win32 error; codes not listed go through the general
// errno mapping.
DWORD ErrorFromIoctl(int error) {
  switch (error) {
    case ENOTTY: return ERROR_INVALID_FUNCTION;  // the node does not take SCSI commands
    case ENOENT: return ERROR_DEV_NOT_EXIST;
    default: return Win32ErrorFromErrno(error);
  }
}

// A command that changes the medium: data going to the drive, or one of the write opcodes.
bool ChangesMedium(const ScsiRequest& r) {
  // A data-out command counts as changing the medium whatever its opcode; the opcode list is
  // consulted only when the CDB has at least one byte.
  if (r.direction == DataDirection::Out) return true;
  constexpr BYTE kWrites[] = {0x0A, 0x2A, 0xAA, 0x8A, 0x2E, 0xAE, 0x8E, 0x41, 0x93};
  return r.cdbLength > 0 &&
         std::find(std::begin(kWrites), std::end(kWrites), r.cdb[0]) != std::end(kWrites);
}

}  // namespace

ScsiReply ReplyFromSgOutcome(const SgOutcome& o, const BYTE* sense) {
  ScsiReply reply;
  // A failed ioctl means the command never ran, so no other field of the outcome is looked at.
  if (o.ioctlErrno) {
    reply.error = ErrorFromIoctl(o.ioctlErrno);
    return reply;
  }
  // Any nonzero host status fails the command: a time-out gives ERROR_SEM_TIMEOUT, no-connect and
  // bad-target give ERROR_DEV_NOT_EXIST, and the rest give ERROR_IO_DEVICE.
  if (o.hostStatus != 0) {
    reply.error = o.hostStatus == kHostTimeOut ? ERROR_SEM_TIMEOUT
                  : (o.hostStatus == kHostNoConnect || o.hostStatus == kHostBadTarget)
                      ? ERROR_DEV_NOT_EXIST
                      : ERROR_IO_DEVICE;
    return reply;
  }
  // Only the low four bits hold the driver result. Driver sense beside CHECK CONDITION is the
  // normal carrier of sense data and passes through; for example 08h with status 02h goes on,
  // while 08h with GOOD, or any other nonzero result, is a failure.
  WORD driver = o.driverStatus & 0x0F;
  if (driver != 0 && (o.status == SCSISTAT_GOOD || driver != kDriverSense)) {
    reply.error = driver == kDriverTimeout ? ERROR_SEM_TIMEOUT : ERROR_IO_DEVICE;
    return reply;
  }
  reply.status = o.status;
  // Sense data goes on as the drive wrote it, fixed or descriptor format.
  reply.senseLength = std::min<BYTE>(o.senseWritten, kSenseSize);
  if (reply.senseLength) std::memcpy(reply.sense.data(), sense, reply.senseLength);
  // Clamping resid into [0, length] keeps the subtraction from wrapping; for example, length 4096
  // and resid 512 give 3584 bytes transferred.
  auto resid = static_cast<DWORD>(std::clamp<long long>(o.resid, 0, o.length));
  reply.transferred = o.length - resid;
  return reply;
}

std::optional<STORAGE_BUS_TYPE> BusTypeFromSysfsPath(const std::string& path, bool sataLink,
                                                     BYTE deviceType) {
  // The tests run in order: a path holding both "/usb" and "/ata" counts as USB, and device type 5
  // under "/ata" counts as ATAPI.
  auto has = [&](const char* part) { return path.find(part) != std::string::npos; };
  if (has("/nvme")) return std::nullopt;
  if (has("/usb")) return BusTypeUsb;
  if (has("/ata")) return deviceType == 5 ? BusTypeAtapi : sataLink ? BusTypeSata : BusTypeAta;
  if (has("/end_device-")) return BusTypeSas;
  return BusTypeScsi;
}

SgDrive::SgDrive(const std::string& node, bool writable) {
  std::error_code ignored;
  // With the error_code overload, a failed canonical() gives an empty path and so an empty name,
  // and the node's own file name is used instead.
  FName = std::filesystem::canonical(node, ignored).filename().string();
  if (FName.empty()) FName = std::filesystem::path(node).filename().string();
  // rfind with position 0 tests for the "nvme" prefix only.
  if (FName.rfind("nvme", 0) == 0)
    throw EOSError(ERROR_NOT_SUPPORTED, node + ": NVMe drives are not supported");
  // O_NONBLOCK lets an empty CD-ROM drive open; SG_IO itself always blocks.
  int flags = O_NONBLOCK | O_CLOEXEC;
  FFile = TFileDescriptor(::open(node.c_str(), (writable ? O_RDWR : O_RDONLY) | flags));
  // FWritable comes from the first open alone, so a drive reached through the read-only fallback
  // stays read-only.
  FWritable = writable && FFile.Valid();
  // errno still holds the result of the first open here, since nothing runs in between.
  if (!FFile.Valid() && writable && (errno == EROFS || errno == EACCES))
    FFile = TFileDescriptor(::open(node.c_str(), O_RDONLY | flags));
  if (!FFile.Valid()) throw EOSError(Win32ErrorFromErrno(errno), "cannot open " + node);
}

ScsiReply SgDrive::Execute(const ScsiRequest& r) {
  // The refusal comes before the kernel is called, so the reply carries no status and no sense.
  if (!FWritable && ChangesMedium(r)) {
    ScsiReply refused;
    refused.error = ERROR_ACCESS_DENIED;
    return refused;
  }
  std::array<BYTE, kSenseSize> sense{};
  sg_io_hdr_t h{};
  h.interface_id = 'S';
  h.dxfer_direction = r.direction == DataDirection::In    ? SG_DXFER_FROM_DEV
                      : r.direction == DataDirection::Out ? SG_DXFER_TO_DEV
                                                          : SG_DXFER_NONE;
  h.cmd_len = r.cdbLength;
  h.cmdp = const_cast<BYTE*>(r.cdb);
  h.mx_sb_len = kSenseSize;
  h.sbp = sense.data();
  // A no-data command passes length 0 and a null pointer, whatever the request holds.
  h.dxfer_len = r.direction == DataDirection::None ? 0 : r.length;
  h.dxferp = r.direction == DataDirection::None ? nullptr : r.data;
  // Seconds become milliseconds in 64 bits, capped at UINT_MAX so a huge time-out cannot wrap; 30
  // s gives 30000.
  h.timeout = r.timeoutSeconds == 0 ? kDefaultTimeoutMs
                                    : static_cast<unsigned>(std::min<unsigned long long>(
                                          r.timeoutSeconds * 1000ull, UINT_MAX));
  SgOutcome outcome;
  // The header fields are copied even when the ioctl fails, but ReplyFromSgOutcome then reads only
  // the errno.
  if (::ioctl(FFile.Get(), SG_IO, &h) < 0) outcome.ioctlErrno = errno;
  outcome.status = h.status;
  outcome.hostStatus = h.host_status;
  outcome.driverStatus = h.driver_status;
  outcome.senseWritten = h.sb_len_wr;
  outcome.resid = h.resid;
  // Taken from the header, so a no-data command reports 0 transferred.
  outcome.length = h.dxfer_len;
  return ReplyFromSgOutcome(outcome, sense.data());
}

DWORD SgDrive::Describe(DriveInfo& info) {
  std::string block = "/sys/class/block/" + FName;
  // A name with no entry under /sys/class/block is reported as a missing device.
  if (!std::filesystem::exists(block)) return ERROR_DEV_NOT_EXIST;
  std::string device = block + "/device";
  // A missing type file reads as 0; the strings are padded to the INQUIRY widths of 8, 16 and 4.
  info.deviceType = static_cast<BYTE>(ReadSysfsNumber(device + "/type").value_or(0));
  info.vendor = Padded(ReadSysfsText(device + "/vendor"), 8);
  info.product = Padded(ReadSysfsText(device + "/model"), 16);
  info.revision = Padded(ReadSysfsText(device + "/rev"), 4);
  info.serial = Trimmed(ReadUnitSerial(device + "/vpd_pg80"));
  info.removable = ReadSysfsNumber(block + "/removable").value_or(0) != 0;
  std::error_code ignored;
  std::string path = std::filesystem::canonical(device, ignored).string();
  auto bus = BusTypeFromSysfsPath(path, IsSataPath(path), info.deviceType);
  // An NVMe path gives ERROR_NOT_SUPPORTED, with info already partly filled.
  if (!bus) return ERROR_NOT_SUPPORTED;
  info.busType = *bus;
  // An unreadable limit falls back to 64 KB and 17 segments; the byte count is capped at
  // 0x80000000, so 1280 KB gives 1310720 bytes.
  auto kb = ReadSysfsNumber(block + "/queue/max_sectors_kb").value_or(64);
  info.maxTransfer = static_cast<DWORD>(std::min<ULONGLONG>(kb * 1024, 0x80000000u));
  info.maxPhysicalPages =
      static_cast<DWORD>(ReadSysfsNumber(block + "/queue/max_segments").value_or(17));
  return 0;
}

}  // namespace storage
