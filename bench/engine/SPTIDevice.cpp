/*
 * TSPTIDevice drives one device, chosen by kind and number, through the SPTI routines. It keeps
 * the handle, a transfer buffer sized to the adapter's limit, the capacity fields that select 10-
 * or 16-byte commands, and a saved storage descriptor that identifies the drive. The handle
 * belongs to the object only when the object opened it itself; a handle given to the constructor
 * is never closed or reopened. Writes hold a TWriteAccess, which reopens the handle when the first
 * writer arrives and when the last one leaves. Transfer errors go through RaiseTransferError,
 * which may reopen the device and compare its identity and capacity to tell a lost drive from a
 * failed command.
 */
#include "bench/engine/SPTIDevice.h"

#include <algorithm>

#include "bench/engine/HDAPI.h"
#include "common/ssScsiDefs.h"
#include "common/ssStrProcs.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Handles.h"

namespace {

// The highest LBA a 10-byte command can carry.
constexpr std::uint64_t kLastLBA10 = 0xFFFFFFFFu;

// A command that did not complete for a reason of the road, not of the medium: it may mean
// the drive went away.
bool IsIoDeviceError(const std::exception& e) {
  const auto* os = dynamic_cast<const EOSError*>(&e);
  // SCSI errors are excluded even when they are also EOSError, because only a failure of the
  // request itself counts here.
  return os && !dynamic_cast<const ESCSIError*>(&e) && os->ErrorCode() == ERROR_IO_DEVICE;
}

}  // namespace

TSPTIDevice::TSPTIDevice(BYTE number, bool use16, BYTE kind, HANDLE handle)
    : FNumber(number), FKind(kind), FUse16(use16) {
  // With no handle given, the device opens its own. A given handle is used as it is, without
  // setting FOwnsHandle.
  if (handle == INVALID_HANDLE_VALUE) {
    Open();
  } else {
    FHandle = handle;
    AllocBuffer();
    TakeIdentity();
  }
}

TSPTIDevice::~TSPTIDevice() {
  // A borrowed handle is left to its owner.
  if (FOwnsHandle && IsOpen()) CloseHandle(FHandle);
}

void TSPTIDevice::Open() {
  if (IsOpen()) return;
  FHandle = OpenDeviceHandle(DevicePath(FKind, FNumber), Writable());
  FOwnsHandle = true;
  AllocBuffer();
  // The identity is taken only on the first open, so later reopens compare against the original
  // drive.
  if (!FIdentity) TakeIdentity();
}

TSPTIDevice::TWriteAccess::TWriteAccess(TSPTIDevice& device) : FDevice(device) {
  // Only the first writer reopens. If that reopen fails, the count is restored so a later access
  // tries again.
  if (FDevice.FWriters++ > 0) return;
  try {
    FDevice.ReopenForAccess();
  } catch (...) {
    --FDevice.FWriters;
    throw;
  }
}

TSPTIDevice::TWriteAccess::~TWriteAccess() {
  // Only the last writer reopens, so the handle is opened again with Writable() as it stands once
  // the count has dropped.
  if (--FDevice.FWriters > 0) return;
  try {
    FDevice.ReopenForAccess();
  } catch (const std::exception&) {
    // Left closed: the next command reports the device.
  }
}

void TSPTIDevice::ReopenForAccess() {
  // A borrowed or closed handle is never reopened.
  if (!FOwnsHandle || !IsOpen()) return;
  Close();
  Open();
}

void TSPTIDevice::Close() {
  if (!IsOpen()) return;
  CloseHandle(FHandle);
  FHandle = INVALID_HANDLE_VALUE;
  // The buffer is released with the handle and reallocated by AllocBuffer on the next Open.
  // FMaxTransfer stays cached.
  FBuffer = TSPTIBuffer();
}

void TSPTIDevice::SetActive(bool value) {
  if (value == IsOpen()) return;
  value ? Open() : Close();
}

void TSPTIDevice::AllocBuffer() {
  // Sized so that a buffered request of the largest transfer reuses this buffer instead of
  // allocating one per call.
  if (FBuffer.empty() && IsOpen()) FBuffer.resize(GetMaxTransfer() + SPTI_BUFFER_EXTRA);
}

int TSPTIDevice::GetMaxTransfer() {
  // 0 means not yet queried. The smaller of the two answers wins; for example, 65536 and 131072
  // give 65536.
  if (FMaxTransfer == 0)
    FMaxTransfer = std::min(AdapterMaxTransfer(FHandle), ScsiCapsMaxTransfer(FHandle));
  return FMaxTransfer;
}

void TSPTIDevice::ExecuteCDB(const TCdb& cdb, void* data, DWORD dataLength, BYTE dataIn,
                             DWORD* transferred) {
  ExecutePassThrough(FHandle, cdb, data, dataLength, dataIn, FTimeOut, &FBuffer, transferred);
}

void TSPTIDevice::ReadCapacity() {
  const TDriveCapacity capacity = QueryCapacity(FHandle, FTimeOut);
  FLastLBA = capacity.LastLBA;
  FSectorSize = capacity.SectorSize;
  FUse16 = capacity.Use16;
}

void TSPTIDevice::RaiseTransferError(const char* action, std::uint64_t lba, WORD count,
                                     const std::exception& e) {
  const std::string context = "Sectors " + IntToGroupedStr(static_cast<std::int64_t>(lba)) + "(" +
                              IntToGroupedStr(count) + ") " + action;
  // The drive counts as lost when the error says so directly, or when an I/O device error is
  // followed by a Reopen that fails. That Reopen also checks the capacity.
  if (IsDeviceLostError(e) || (IsIoDeviceError(e) && !Reopen(true))) {
    // One line, with the code of the system's error; its text would say again what "lost" says.
    const auto* os = dynamic_cast<const EOSError*>(&e);
    // A directly lost device keeps the system's code; otherwise the code is ERROR_DEV_NOT_EXIST.
    throw EOSError(IsDeviceLostError(e) ? os->ErrorCode() : ERROR_DEV_NOT_EXIST,
                   "Device \"" + DevicePath(FKind, FNumber) + "\" is lost; " + context +
                       "; system error code " + std::to_string(os ? os->ErrorCode() : 0));
  }
  RaiseSCSIContext(context, e);
}

void TSPTIDevice::Transfer(BYTE opcode10, BYTE opcode16, WORD count, void* data, BYTE dataIn,
                           std::uint64_t lba, const char* action10, const char* action16) {
  // Verify passes no data and so has length 0. For a read, 128 sectors of 512 bytes give 65536
  // bytes.
  const DWORD length = data ? DWORD{count} * FSectorSize : 0;
  const char* action = FUse16 ? action16 : action10;
  try {
    DWORD transferred = 0;
    if (FUse16) {
      ExecuteCDB(MakeTransferCdb16(opcode16, lba, count), data, length, dataIn, &transferred);
    } else {
      // A 10-byte command carries 32 bits of LBA: sectors past them would silently be the
      // ones at the start of the drive.
      if (lba + (count > 0 ? count - 1 : 0) > kLastLBA10)
        throw Exception("The sectors lie past LBA FFFFFFFFh, beyond the reach of 10-byte commands");
      ExecuteCDB(MakeTransferCdb10(opcode10, static_cast<DWORD>(lba), count), data, length, dataIn,
                 &transferred);
    }
    // What the drive did not send would be handed on as sector data.
    if (dataIn == SCSI_IOCTL_DATA_IN && length > 0 && transferred < length)
      throw Exception("The drive returned " + IntToGroupedStr(transferred) + " of " +
                      IntToGroupedStr(length) + " bytes");
  } catch (const std::exception& e) {
    // The range and short-read exceptions raised above also pass through here.
    RaiseTransferError(action, lba, count, e);
  }
}

void TSPTIDevice::ReadSectors(WORD count, void* buffer, std::uint64_t lba) {
  Transfer(SCSIOP_READ, SCSIOP_READ16, count, buffer, SCSI_IOCTL_DATA_IN, lba, "reading error",
           "reading (16) error");
}

void TSPTIDevice::WriteSectors(WORD count, const void* buffer, std::uint64_t lba) {
  // The write access lasts for the whole transfer and is released when this method returns.
  const TWriteAccess access(*this);
  // Data out: the buffer is only read.
  Transfer(SCSIOP_WRITE, SCSIOP_WRITE16, count, const_cast<void*>(buffer), SCSI_IOCTL_DATA_OUT, lba,
           "writing error", "writing error");
}

void TSPTIDevice::VerifySectors(WORD count, std::uint64_t lba) {
  // No data moves, so the length is 0 and there is no short-read check.
  Transfer(SCSIOP_VERIFY, SCSIOP_VERIFY16, count, nullptr, SCSI_IOCTL_DATA_IN, lba,
           "verifying error", "verifying (16) error");
}

TStorageDescriptor TSPTIDevice::StorageDescriptor() {
  TStorageDescriptor descriptor;
  GetStorageDescriptor(FHandle, descriptor);
  return descriptor;
}

std::string TSPTIDevice::GetVendorId() {
  const TStorageDescriptor d = StorageDescriptor();
  return DescriptorText(d, DeviceDescriptorHeader(d).VendorIdOffset);
}

std::string TSPTIDevice::GetProductId() {
  const TStorageDescriptor d = StorageDescriptor();
  return DescriptorText(d, DeviceDescriptorHeader(d).ProductIdOffset);
}

std::string TSPTIDevice::GetProductRevision() {
  const TStorageDescriptor d = StorageDescriptor();
  return DescriptorText(d, DeviceDescriptorHeader(d).ProductRevisionOffset);
}

BYTE TSPTIDevice::GetBusType() {
  return static_cast<BYTE>(DeviceDescriptorHeader(StorageDescriptor()).BusType);
}

std::string TSPTIDevice::GetSerialNumber() { return ReadInquirySerial(FHandle, FTimeOut); }

std::string TSPTIDevice::GetCapacityText() const { return CapacityText(FSectorSize, FLastLBA); }

// When the query fails the identity stays empty, and Reopen then accepts whatever drive the number
// names.
void TSPTIDevice::TakeIdentity() {
  try {
    FIdentity = StorageDescriptor();
  } catch (const std::exception&) {
    FIdentity.reset();
  }
}

bool TSPTIDevice::Reopen(bool checkCapacity) {
  // A borrowed handle is taken as unchanged.
  if (!FOwnsHandle) return true;
  Close();
  try {
    Open();
    // Device numbers follow the drives present: after a removal the number may name another.
    bool same = !FIdentity || StorageDescriptor() == *FIdentity;
    // The capacity is compared only when it was read before, since FLastLBA stays 0 until it is.
    if (same && checkCapacity && FLastLBA != 0) {
      const TDriveCapacity capacity = QueryCapacity(FHandle, FTimeOut);
      same = capacity.LastLBA == FLastLBA && capacity.SectorSize == FSectorSize;
    }
    if (same) return true;
  } catch (const std::exception&) {
    // Not there any more.
  }
  // A mismatch or failure leaves the device closed, so no command reaches another drive under the
  // same number.
  Close();
  return false;
}

void TSPTIDevice::HandleError(const std::exception& e) {
  // The next command reports the device again when it did not come back.
  if (IsDeviceLostError(e)) Reopen(false);
  RaiseSCSIContext("", e);
}
