// The SCSI pass-through request on a device handle and the routines built on it: READ
// CAPACITY, INQUIRY and the vendor serial number, the storage queries for bus, vendor strings
// and the largest transfer, and the device paths.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/ssFSMemory.h"
#include "platform/storage/PageBuffer.h"
#include "platform/storage/ScsiCodes.h"
#include "platform/storage/StorageIoctl.h"
#include "platform/win32/Types.h"

// A command descriptor block: up to 16 bytes, multi-byte fields big-endian.
struct TCdb {
  std::array<BYTE, 16> Bytes{};
  BYTE Length = 0;
};

// READ, WRITE and VERIFY: LBA and sector count.
TCdb MakeTransferCdb10(BYTE opcode, DWORD lba, WORD count);
TCdb MakeTransferCdb16(BYTE opcode, std::uint64_t lba, DWORD count);
TCdb MakeReadCapacity10Cdb();
TCdb MakeReadCapacity16Cdb();
TCdb MakeInquiryCdb(WORD allocationLength);

// The request as it lies in its buffer: the 32-bit pass-through header (Length 44), the sense
// area, then the data.
struct TSPTIRequest {
  SCSI_PASS_THROUGH32 Header;
  BYTE Padding[4];
  BYTE Sense[32];
};
static_assert(offsetof(TSPTIRequest, Sense) == 48);
static_assert(sizeof(TSPTIRequest) == 80);
constexpr DWORD SPTI_DATA_OFFSET = sizeof(TSPTIRequest);
// What a request buffer needs beyond the data.
constexpr DWORD SPTI_BUFFER_EXTRA = SPTI_DATA_OFFSET + 3;
constexpr DWORD SPTI_TIMEOUT = 10000;  // seconds

// Requests are carried in page-aligned memory that is filled only as far as a request needs.
using TSPTIBuffer = storage::PageBuffer;

// One request. Sector data (whole 512-byte units) to or from the caller's memory moves there
// directly (IOCTL_SCSI_PASS_THROUGH_DIRECT); other requests are carried in the buffer (made
// for this call when none is given or it is too small). Returns the SCSI status; only a refused
// request raises (the Win32 error).
BYTE SendPassThrough(HANDLE handle, const TCdb& cdb, void* data, DWORD dataLength, BYTE dataIn,
                     BYTE* senseDest, BYTE& senseLength, DWORD timeOut, TSPTIBuffer* buffer,
                     DWORD& transferred);
// SendPassThrough that raises: ESCSIError for CHECK CONDITION, "Unknown SPI error" for any
// other status but GOOD, the request's own failure with the context "SPTI Command sending
// error". transferred, when given, receives the bytes the drive returned.
void ExecutePassThrough(HANDLE handle, const TCdb& cdb, void* data, DWORD dataLength, BYTE dataIn,
                        DWORD timeOut, TSPTIBuffer* buffer, DWORD* transferred = nullptr);

void ReadCapacity10(HANDLE handle, DWORD& lastLBA, DWORD& blockLength, DWORD timeOut);
void ReadCapacity16(HANDLE handle, std::uint64_t& lastLBA, DWORD& blockLength, DWORD timeOut);
// What READ CAPACITY says of a drive, and the command width it needs.
struct TDriveCapacity {
  std::uint64_t LastLBA = 0;
  DWORD SectorSize = 0;
  bool Use16 = false;  // the last LBA lies past 32 bits
};
// READ CAPACITY (10), and (16) when the drive answers FFFFFFFFh to it.
TDriveCapacity QueryCapacity(HANDLE handle, DWORD timeOut);
// The length of the standard INQUIRY data, at least 36.
int InquiryLength(HANDLE handle, DWORD timeOut);
// transferred, when given, receives the bytes the drive returned.
void ReadInquiry(HANDLE handle, TCustomMemory& memory, DWORD timeOut, DWORD* transferred = nullptr);
// The serial number some makers put in the vendor bytes of INQUIRY, as far as the drive
// returned them; empty for the others.
std::string ReadInquirySerial(HANDLE handle, DWORD timeOut);

using TStorageDescriptor = std::array<BYTE, 512>;
void GetStorageDescriptor(HANDLE handle, TStorageDescriptor& buffer);
// The fixed fields at the start of the buffer.
STORAGE_DEVICE_DESCRIPTOR DeviceDescriptorHeader(const TStorageDescriptor& buffer);
// The zero-terminated text at a descriptor offset; empty for offset 0.
std::string DescriptorText(const TStorageDescriptor& buffer, DWORD offset);
// The largest transfer in bytes by the two adapter queries; 65536 when a query fails.
int AdapterMaxTransfer(HANDLE handle);
int ScsiCapsMaxTransfer(HANDLE handle);

// Device kinds.
constexpr BYTE DEVICE_KIND_DISK = 0;
constexpr BYTE DEVICE_KIND_CDROM = 1;
constexpr BYTE DEVICE_KIND_VOLUME = 2;
// "\\.\PhysicalDriveN", "\\.\CdRomN" or "\\.\X:" (the number of a volume is its letter's
// index); empty for another kind.
std::string DevicePath(BYTE kind, DWORD number);
// Opens for reading only (what listing, identifying and read or verify tests need: a block
// device closed after writing is probed again by the system), or for reading and writing; a
// failure raises "Device "path" opening error" and the system's text of the error.
HANDLE OpenDeviceHandle(const std::string& path, bool writable = false);
