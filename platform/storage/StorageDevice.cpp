/*
 * Answers Windows-style device I/O control codes for one drive by turning them into SCSI requests
 * on a DriveBackend. IoControl serialises each call under FLock and passes it to Dispatch.
 * Dispatch routes SCSI pass-through (buffered and direct), SMART receive and send, and IDE
 * pass-through to handlers that check the caller's buffers, build a ScsiRequest and call the
 * backend's Execute. The ATA handlers share RunAta, which wraps the task file in an ATA
 * PASS-THROUGH (16) CDB and reads the result from the status and sense. Property and capability
 * queries are answered from the backend's Describe, and disk extents from the list given at
 * construction, which needs no backend.
 */
#include "platform/storage/StorageDevice.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/storage/SenseData.h"
#include "platform/win32/Errors.h"

namespace storage {

namespace {

// The time-out of every command that RunAta sends.
constexpr DWORD kAtaTimeoutSeconds = 30;
constexpr DWORD kAtaBlock = 512;

// memcpy reads and writes the structures at any alignment, so the caller's byte buffers need no
// particular placement.
template <class T>
T LoadStruct(const BYTE* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

template <class T>
void StoreStruct(BYTE* p, const T& value) {
  std::memcpy(p, &value, sizeof(T));
}

// The pass-through request in either layout, reduced to what the layer needs.
struct PassThroughHeader {
  DWORD length = 0;
  BYTE cdbLength = 0;
  BYTE senseInfoLength = 0;
  BYTE dataIn = 0;
  DWORD dataTransferLength = 0;
  DWORD timeOutValue = 0;
  ULONGLONG dataBufferOffset = 0;
  BYTE* dataBuffer = nullptr;  // the direct form's data, in the caller's memory
  DWORD senseInfoOffset = 0;
  BYTE cdb[16] = {};
};

// The direct layout carries a pointer to the data and the others an offset from the start of the
// request; all 16 CDB bytes are copied, whatever cdbLength says.
template <class T>
void Normalise(const BYTE* in, PassThroughHeader& h) {
  const auto spt = LoadStruct<T>(in);
  h.length = spt.Length;
  h.cdbLength = spt.CdbLength;
  h.senseInfoLength = spt.SenseInfoLength;
  h.dataIn = spt.DataIn;
  h.dataTransferLength = spt.DataTransferLength;
  h.timeOutValue = spt.TimeOutValue;
  if constexpr (std::is_same_v<T, SCSI_PASS_THROUGH_DIRECT>)
    h.dataBuffer = static_cast<BYTE*>(spt.DataBuffer);
  else
    h.dataBufferOffset = spt.DataBufferOffset;
  h.senseInfoOffset = spt.SenseInfoOffset;
  std::memcpy(h.cdb, spt.Cdb, sizeof h.cdb);
}

// Fills h from a request in the layout the code names; false for one too short or of another size.
bool ReadPassThroughHeader(const BYTE* in, DWORD inSize, bool direct, PassThroughHeader& h) {
  if (!in) return false;
  // The Length field, the first USHORT, must equal the size of the layout chosen. The buffered
  // code accepts the native layout or the 32-bit one, told apart by that field.
  const USHORT length = inSize >= sizeof(USHORT) ? LoadStruct<USHORT>(in) : 0;
  if (direct) {
    if (inSize < sizeof(SCSI_PASS_THROUGH_DIRECT) || length != sizeof(SCSI_PASS_THROUGH_DIRECT))
      return false;
    Normalise<SCSI_PASS_THROUGH_DIRECT>(in, h);
  } else if (length == sizeof(SCSI_PASS_THROUGH) && inSize >= sizeof(SCSI_PASS_THROUGH)) {
    Normalise<SCSI_PASS_THROUGH>(in, h);
  } else if (length == sizeof(SCSI_PASS_THROUGH32) && inSize >= sizeof(SCSI_PASS_THROUGH32)) {
    Normalise<SCSI_PASS_THROUGH32>(in, h);
  } else {
    return false;
  }
  return true;
}

// true when [offset, offset + size) lies after the header and inside a buffer of limit bytes.
bool AreaFits(ULONGLONG offset, ULONGLONG size, DWORD header, DWORD limit) {
  // Written so that nothing overflows: offset <= limit comes first, so limit - offset cannot
  // underflow. For example, with header 48 and limit 560, offset 48 fits 512 bytes but not 513.
  return offset >= header && offset <= limit && size <= limit - offset;
}

// Bytes an ATA data command moves: IDENTIFY is one block whatever its count says.
DWORD AtaDataLength(const IDEREGS& regs) {
  if (regs.bCommandReg == kAtaIdentify) return kAtaBlock;
  // READ LOG moves the count register's number of blocks, reading 0 as 1, so a count of 4 gives
  // 2048 bytes; every other command moves one block.
  if (regs.bFeaturesReg == kSmartReadLog)
    return std::max<DWORD>(regs.bSectorCountReg, 1) * kAtaBlock;
  return kAtaBlock;
}

// features→features, count→count, sector number→LBA low, cylinder low→LBA mid, cylinder high→LBA
// high, drive/head→device, command→command.
AtaTaskFile TaskFileOf(const IDEREGS& r) {
  return AtaTaskFile{r.bFeaturesReg, r.bSectorCountReg, r.bSectorNumberReg, r.bCylLowReg,
                     r.bCylHighReg,  r.bDriveHeadReg,   r.bCommandReg};
}

IDEREGS RegistersOf(const AtaOutcome& outcome) {
  const AtaTaskFile& r = outcome.registers;
  // In the reverse direction the error register takes the features slot, the status takes the
  // command slot, and the reserved byte is 0.
  return IDEREGS{outcome.error, r.count,  r.lbaLow,       r.lbaMid,
                 r.lbaHigh,     r.device, outcome.status, 0};
}

bool IsSmartCommand(const IDEREGS& regs, std::initializer_list<BYTE> features) {
  return regs.bCommandReg == kAtaSmart &&
         std::find(features.begin(), features.end(), regs.bFeaturesReg) != features.end();
}

// A failing command that came back with ATA registers: the drive's error register goes to the
// caller in the driver status.
void NoteDriveError(SENDCMDOUTPARAMS& header, const std::optional<AtaOutcome>& outcome,
                    DWORD error) {
  // Only a failed command whose ATA registers were decoded reports the drive's error register.
  if (!outcome || !error) return;
  header.DriverStatus.bDriverError = SMART_IDE_ERROR;
  header.DriverStatus.bIDEError = outcome->error;
}

// Puts the header of a SMART reply before the data already in place.
bool FinishSmart(const SENDCMDOUTPARAMS& header, DWORD error, BYTE* out, DWORD& returned) {
  // Only the part before bBuffer is written, so data that the drive already put at bBuffer stays.
  // The returned count is that header plus cBufferSize, even on failure.
  std::memcpy(out, &header, offsetof(SENDCMDOUTPARAMS, bBuffer));
  returned = offsetof(SENDCMDOUTPARAMS, bBuffer) + header.cBufferSize;
  return error ? FailWith(error) : true;
}

// Appends a string area to a descriptor and returns its offset (0 for an absent string).
DWORD AppendString(std::vector<BYTE>& descriptor, const std::string& text) {
  // An empty string gets offset 0, which marks it absent; each string present ends in a NUL.
  if (text.empty()) return 0;
  auto offset = static_cast<DWORD>(descriptor.size());
  descriptor.insert(descriptor.end(), text.begin(), text.end());
  descriptor.push_back(0);
  return offset;
}

}  // namespace

StorageDevice::StorageDevice(std::unique_ptr<DriveBackend> drive) : FDrive(std::move(drive)) {}

StorageDevice::StorageDevice(std::vector<DISK_EXTENT> extents, std::unique_ptr<DriveBackend> disk)
    : FDrive(std::move(disk)), FExtents(std::move(extents)) {}

// The functions a sector read runs through are hot: the linker puts them together, so a
// read after a system call finds its code in few cache lines and pages.
[[gnu::hot]] bool StorageDevice::IoControl(DWORD code, const void* inBuffer, DWORD inSize,
                                           void* outBuffer, DWORD outSize, DWORD* returnedBytes) {
  auto in = static_cast<const BYTE*>(inBuffer);
  auto out = static_cast<BYTE*>(outBuffer);
  // A null buffer is taken as zero bytes, so each handler's size checks refuse it.
  if (!in) inSize = 0;
  if (!out) outSize = 0;
  DWORD returned = 0;
  bool ok;
  {
    // Dispatch runs entirely under the lock, so calls into the backend never overlap; the returned
    // count is stored only after the lock is released.
    std::lock_guard lock(FLock);
    ok = Dispatch(code, in, inSize, out, outSize, returned);
  }
  if (returnedBytes) *returnedBytes = returned;
  return ok;
}

[[gnu::hot]] bool StorageDevice::Dispatch(DWORD code, const BYTE* in, DWORD inSize, BYTE* out,
                                          DWORD outSize, DWORD& returned) {
  // Checked before the backend, so a volume given extents and no drive still answers this code.
  if (code == IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS) return DiskExtents(out, outSize, returned);
  if (!FDrive) return FailWith(ERROR_INVALID_FUNCTION);
  switch (code) {
    case IOCTL_SCSI_PASS_THROUGH: return ScsiPassThrough(in, inSize, out, outSize, returned, false);
    case IOCTL_SCSI_PASS_THROUGH_DIRECT:
      return ScsiPassThrough(in, inSize, out, outSize, returned, true);
    case SMART_RCV_DRIVE_DATA: return SmartReceive(in, inSize, out, outSize, returned);
    case SMART_SEND_DRIVE_COMMAND: return SmartSend(in, inSize, out, outSize, returned);
    case IOCTL_IDE_PASS_THROUGH: return IdePassThrough(in, inSize, out, outSize, returned);
    case IOCTL_STORAGE_QUERY_PROPERTY: return QueryProperty(in, inSize, out, outSize, returned);
    case IOCTL_SCSI_GET_CAPABILITIES: return Capabilities(out, outSize, returned);
  }
  return FailWith(ERROR_INVALID_FUNCTION);
}

[[gnu::hot]] bool StorageDevice::ScsiPassThrough(const BYTE* in, DWORD inSize, BYTE* out,
                                                 DWORD outSize, DWORD& returned, bool direct) {
  PassThroughHeader h;
  if (!ReadPassThroughHeader(in, inSize, direct, h)) return FailWith(ERROR_INVALID_PARAMETER);
  // out must hold the whole header, because the header is copied back into it.
  if (outSize < h.length || h.cdbLength == 0 || h.cdbLength > 16 ||
      h.dataIn > SCSI_IOCTL_DATA_UNSPECIFIED)
    return FailWith(ERROR_INVALID_PARAMETER);
  // The sense area must lie after the header and inside out.
  if (h.senseInfoLength > 0 && !AreaFits(h.senseInfoOffset, h.senseInfoLength, h.length, outSize))
    return FailWith(ERROR_INVALID_PARAMETER);

  ScsiRequest request;
  request.cdb = h.cdb;
  request.cdbLength = h.cdbLength;
  request.timeoutSeconds = h.timeOutValue;
  request.length = h.dataTransferLength;
  // Only a nonzero length sets a direction and a buffer; in the buffered form, an unspecified
  // direction with data is sent as data-out.
  if (h.dataTransferLength > 0) {
    bool dataIn = h.dataIn == SCSI_IOCTL_DATA_IN;
    request.direction = dataIn ? DataDirection::In : DataDirection::Out;
    if (direct) {
      if (!h.dataBuffer || h.dataIn == SCSI_IOCTL_DATA_UNSPECIFIED)
        return FailWith(ERROR_INVALID_PARAMETER);
      request.data = h.dataBuffer;
    } else {
      // Buffered data lies in out for data-in and in the input for data-out, so each is checked
      // against the size of its own buffer.
      if (!AreaFits(h.dataBufferOffset, h.dataTransferLength, h.length, dataIn ? outSize : inSize))
        return FailWith(ERROR_INVALID_PARAMETER);
      // Data to send is only read; data received goes straight into the caller's buffer.
      request.data = dataIn ? out + h.dataBufferOffset : const_cast<BYTE*>(in) + h.dataBufferOffset;
    }
  }

  ScsiReply reply = FDrive->Execute(request);
  // A backend failure leaves out untouched.
  if (reply.error) return FailWith(reply.error);

  // The header is copied back unless the caller gave one buffer for both; the status, sense length
  // and transferred count then overwrite their fields.
  if (out != in) std::memcpy(out, in, h.length);
  // The sense length is the smaller of what the drive gave and the room the caller set aside.
  BYTE senseLength = std::min(reply.senseLength, h.senseInfoLength);
  // ScsiStatus, SenseInfoLength and DataTransferLength sit at the same place in both layouts.
  out[offsetof(SCSI_PASS_THROUGH, ScsiStatus)] = reply.status;
  out[offsetof(SCSI_PASS_THROUGH, SenseInfoLength)] = senseLength;
  StoreStruct(out + offsetof(SCSI_PASS_THROUGH, DataTransferLength), reply.transferred);
  if (senseLength > 0) std::memcpy(out + h.senseInfoOffset, reply.sense.data(), senseLength);
  // A buffered read returns up to the end of the data, so offset 80 with 512 bytes gives 592.
  // Otherwise the header or the end of the sense counts, whichever is larger.
  if (request.direction == DataDirection::In && !direct)
    returned = static_cast<DWORD>(h.dataBufferOffset + reply.transferred);
  else
    returned = std::max<DWORD>(h.length, senseLength ? h.senseInfoOffset + senseLength : 0);
  return true;
}

DWORD StorageDevice::RunAta(AtaTaskFile taskFile, DataDirection direction, BYTE* data, DWORD length,
                            bool wantRegisters, std::optional<AtaOutcome>& outcome,
                            DWORD& transferred) {
  // The count register carries the length of a data command, as the transport expects.
  if (direction != DataDirection::None) taskFile.count = static_cast<BYTE>(length / kAtaBlock);
  auto cdb = BuildAtaPassThrough16(taskFile, direction, wantRegisters);
  ScsiRequest request{cdb.data(),        static_cast<BYTE>(cdb.size()), direction, data, length,
                      kAtaTimeoutSeconds};
  ScsiReply reply = FDrive->Execute(request);
  if (reply.error) return reply.error;
  // The count is taken before the status is checked, so a failing command still reports it.
  transferred = reply.transferred;
  // GOOD is success, and any status other than CHECK CONDITION is a device error. With CHECK
  // CONDITION, decoded registers decide by their ERR bit, and only without them are the sense
  // codes looked at.
  if (reply.status == SCSISTAT_GOOD) return 0;
  if (reply.status != SCSISTAT_CHECK_CONDITION) return ERROR_IO_DEVICE;
  outcome = DecodeAtaOutcome(reply);
  if (outcome) return (outcome->status & kAtaStatusError) ? ERROR_IO_DEVICE : 0;
  // ILLEGAL REQUEST for the CDB itself: the drive has no ATA road.
  const SenseCodes codes = DecodeSenseCodes(reply.sense);
  const bool refused =
      codes.key == SCSI_SENSE_ILLEGAL_REQUEST &&
      (codes.asc == SCSI_ADSENSE_ILLEGAL_COMMAND || codes.asc == SCSI_ADSENSE_INVALID_CDB);
  return refused ? ERROR_INVALID_FUNCTION : ERROR_IO_DEVICE;
}

bool StorageDevice::SmartReceive(const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                                 DWORD& returned) {
  // The request must reach bBuffer, and out must hold the reply header so that even a refusal can
  // report DriverStatus.
  if (inSize < offsetof(SENDCMDINPARAMS, bBuffer)) return FailWith(ERROR_INVALID_PARAMETER);
  if (outSize < offsetof(SENDCMDOUTPARAMS, bBuffer)) return FailWith(ERROR_INSUFFICIENT_BUFFER);
  IDEREGS regs = LoadStruct<IDEREGS>(in + offsetof(SENDCMDINPARAMS, irDriveRegs));
  SENDCMDOUTPARAMS header{};
  BYTE* data = out + offsetof(SENDCMDOUTPARAMS, bBuffer);
  bool known = regs.bCommandReg == kAtaIdentify ||
               IsSmartCommand(regs, {kSmartReadData, kSmartReadThresholds, kSmartReadLog});
  DWORD length = AtaDataLength(regs);
  DWORD error = 0;
  // A refused command still writes the header with the driver error and returns its size.
  if (!known) {
    header.DriverStatus.bDriverError = SMART_INVALID_COMMAND;
    error = ERROR_INVALID_PARAMETER;
  } else if (outSize < offsetof(SENDCMDOUTPARAMS, bBuffer) + length) {
    header.DriverStatus.bDriverError = SMART_INVALID_BUFFER;
    error = ERROR_INSUFFICIENT_BUFFER;
  } else {
    std::optional<AtaOutcome> outcome;
    DWORD transferred = 0;
    // The drive's data goes straight into the caller's buffer after the header.
    error = RunAta(TaskFileOf(regs), DataDirection::In, data, length, false, outcome, transferred);
    NoteDriveError(header, outcome, error);
    // cBufferSize stays 0 on failure, so only the header is returned.
    if (!error) header.cBufferSize = transferred;
  }
  return FinishSmart(header, error, out, returned);
}

bool StorageDevice::SmartSend(const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                              DWORD& returned) {
  if (inSize < offsetof(SENDCMDINPARAMS, bBuffer)) return FailWith(ERROR_INVALID_PARAMETER);
  if (outSize < offsetof(SENDCMDOUTPARAMS, bBuffer)) return FailWith(ERROR_INSUFFICIENT_BUFFER);
  IDEREGS regs = LoadStruct<IDEREGS>(in + offsetof(SENDCMDINPARAMS, irDriveRegs));
  SENDCMDOUTPARAMS header{};
  DWORD error = 0;
  // Any other feature, and any command that is not SMART, is refused with SMART_INVALID_COMMAND.
  if (!IsSmartCommand(regs, {kSmartExecuteOffline, kSmartEnable, kSmartDisable, kSmartReturnStatus,
                             kSmartAutosave})) {
    header.DriverStatus.bDriverError = SMART_INVALID_COMMAND;
    error = ERROR_INVALID_PARAMETER;
  } else {
    // RETURN STATUS answers in the registers, which come back after the header when they fit.
    bool wantRegisters = regs.bFeaturesReg == kSmartReturnStatus;
    std::optional<AtaOutcome> outcome;
    DWORD transferred = 0;
    error = RunAta(TaskFileOf(regs), DataDirection::None, nullptr, 0, wantRegisters, outcome,
                   transferred);
    NoteDriveError(header, outcome, error);
    // RunAta decodes registers only from a CHECK CONDITION, so a GOOD reply leaves none, and only
    // the header is returned.
    if (!error && wantRegisters && outcome &&
        outSize >= offsetof(SENDCMDOUTPARAMS, bBuffer) + sizeof(IDEREGS)) {
      StoreStruct(out + offsetof(SENDCMDOUTPARAMS, bBuffer), RegistersOf(*outcome));
      header.cBufferSize = sizeof(IDEREGS);
    }
  }
  return FinishSmart(header, error, out, returned);
}

bool StorageDevice::IdePassThrough(const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                                   DWORD& returned) {
  constexpr DWORD kData = offsetof(IDE_PASS_THROUGH_BUFFER, DataBuffer);
  // The registers sit at the start of the input and DataBufferSize follows them; both must lie
  // before DataBuffer.
  if (inSize < kData) return FailWith(ERROR_INVALID_PARAMETER);
  IDEREGS regs = LoadStruct<IDEREGS>(in);
  DWORD length = LoadStruct<ULONG>(in + offsetof(IDE_PASS_THROUGH_BUFFER, DataBufferSize));
  // The block count must fit the one-byte count register, so the most is 255 × 512 = 130560 bytes.
  if (length % kAtaBlock != 0 || length / kAtaBlock > 255) return FailWith(ERROR_INVALID_PARAMETER);
  if (outSize < kData + length) return FailWith(ERROR_INSUFFICIENT_BUFFER);
  // Only data-in and non-data commands are carried: the reads the drive tools need.
  DataDirection direction = length ? DataDirection::In : DataDirection::None;
  std::optional<AtaOutcome> outcome;
  DWORD transferred = 0;
  DWORD error =
      RunAta(TaskFileOf(regs), direction, out + kData, length, false, outcome, transferred);
  // A failure without registers returns nothing in out. With registers, they and the transferred
  // count are written before the error is reported.
  if (error && !outcome) return FailWith(error);
  // Without decoded registers, the input registers are echoed back with error 0 and a ready
  // status.
  IDEREGS result = outcome ? RegistersOf(*outcome)
                           : IDEREGS{0,
                                     regs.bSectorCountReg,
                                     regs.bSectorNumberReg,
                                     regs.bCylLowReg,
                                     regs.bCylHighReg,
                                     regs.bDriveHeadReg,
                                     kAtaStatusReady,
                                     0};
  StoreStruct(out, result);
  StoreStruct(out + offsetof(IDE_PASS_THROUGH_BUFFER, DataBufferSize),
              static_cast<ULONG>(transferred));
  // The header up to DataBuffer plus the bytes actually received.
  returned = kData + transferred;
  return error ? FailWith(error) : true;
}

bool StorageDevice::QueryProperty(const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                                  DWORD& returned) {
  // PropertyId and QueryType must both be present.
  if (inSize < offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters))
    return FailWith(ERROR_INVALID_PARAMETER);
  auto property = LoadStruct<DWORD>(in);
  auto query = LoadStruct<DWORD>(in + offsetof(STORAGE_PROPERTY_QUERY, QueryType));
  if (property != StorageDeviceProperty && property != StorageAdapterProperty)
    return FailWith(ERROR_NOT_SUPPORTED);
  // An exists query succeeds with 0 bytes returned and does not call Describe.
  if (query == PropertyExistsQuery) return true;
  if (query != PropertyStandardQuery) return FailWith(ERROR_INVALID_PARAMETER);
  // Version and Size must fit, so that even a short buffer tells the caller the full size.
  if (outSize < 2 * sizeof(DWORD)) return FailWith(ERROR_INSUFFICIENT_BUFFER);
  DriveInfo info;
  if (DWORD error = FDrive->Describe(info)) return FailWith(error);

  std::vector<BYTE> descriptor;
  if (property == StorageDeviceProperty) {
    // The fixed part comes first and the strings are appended after it. The structure is copied in
    // last, once its offsets are known, and only up to RawDeviceProperties, so the appended bytes
    // stay.
    descriptor.resize(sizeof(STORAGE_DEVICE_DESCRIPTOR));
    STORAGE_DEVICE_DESCRIPTOR d{};
    d.Version = sizeof(STORAGE_DEVICE_DESCRIPTOR);
    d.DeviceType = info.deviceType;
    d.RemovableMedia = info.removable;
    d.VendorIdOffset = AppendString(descriptor, info.vendor);
    d.ProductIdOffset = AppendString(descriptor, info.product);
    d.ProductRevisionOffset = AppendString(descriptor, info.revision);
    d.SerialNumberOffset = AppendString(descriptor, info.serial);
    d.BusType = info.busType;
    d.Size = static_cast<DWORD>(descriptor.size());
    std::memcpy(descriptor.data(), &d, offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties));
  } else {
    STORAGE_ADAPTER_DESCRIPTOR a{};
    // The adapter descriptor has no strings, so Version and Size are both its structure size.
    a.Version = a.Size = sizeof(STORAGE_ADAPTER_DESCRIPTOR);
    a.MaximumTransferLength = info.maxTransfer;
    a.MaximumPhysicalPages = info.maxPhysicalPages;
    a.BusType = static_cast<BYTE>(info.busType);
    descriptor.resize(sizeof a);
    std::memcpy(descriptor.data(), &a, sizeof a);
  }
  // A short buffer gets the beginning; Size tells the caller how much there is.
  returned = std::min<DWORD>(outSize, static_cast<DWORD>(descriptor.size()));
  std::memcpy(out, descriptor.data(), returned);
  return true;
}

bool StorageDevice::Capabilities(BYTE* out, DWORD outSize, DWORD& returned) {
  if (outSize < sizeof(IO_SCSI_CAPABILITIES)) return FailWith(ERROR_INSUFFICIENT_BUFFER);
  DriveInfo info;
  if (DWORD error = FDrive->Describe(info)) return FailWith(error);
  IO_SCSI_CAPABILITIES caps{};
  caps.Length = sizeof caps;
  caps.MaximumTransferLength = info.maxTransfer;
  caps.MaximumPhysicalPages = info.maxPhysicalPages;
  StoreStruct(out, caps);
  returned = sizeof caps;
  return true;
}

bool StorageDevice::DiskExtents(BYTE* out, DWORD outSize, DWORD& returned) {
  // A device with no extents list, or an empty one, does not answer this code.
  if (!FExtents || FExtents->empty()) return FailWith(ERROR_INVALID_FUNCTION);
  if (outSize < sizeof(VOLUME_DISK_EXTENTS)) return FailWith(ERROR_INSUFFICIENT_BUFFER);
  const auto& extents = *FExtents;
  // The count is stored first, so a buffer too small for the extents still tells the caller how
  // many there are. The earlier size check keeps the room calculation from underflowing: room for
  // one entry and two extents gives ERROR_MORE_DATA with 4 bytes returned.
  StoreStruct(out, static_cast<DWORD>(extents.size()));
  std::size_t room = (outSize - offsetof(VOLUME_DISK_EXTENTS, Extents)) / sizeof(DISK_EXTENT);
  if (extents.size() > room) {
    returned = sizeof(DWORD);
    return FailWith(ERROR_MORE_DATA);
  }
  std::memcpy(out + offsetof(VOLUME_DISK_EXTENTS, Extents), extents.data(),
              extents.size() * sizeof(DISK_EXTENT));
  returned = static_cast<DWORD>(offsetof(VOLUME_DISK_EXTENTS, Extents) +
                                extents.size() * sizeof(DISK_EXTENT));
  return true;
}

}  // namespace storage
