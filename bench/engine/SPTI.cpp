/*
 * Builds SCSI command blocks and sends them to a device handle through the Windows pass-through
 * controls, then builds drive queries on top of that. SendPassThrough picks one of two paths.
 * Whole 512-byte units of sector data move directly between the drive and the caller's memory. Any
 * other request is laid out in a page buffer as header, sense area and data. ExecutePassThrough
 * turns the SCSI status into exceptions, and the capacity, INQUIRY and serial routines use it. The
 * storage-property and capability queries give vendor strings and transfer limits, and DevicePath
 * with OpenDeviceHandle gives the handle that every call takes.
 */
#include "bench/engine/SPTI.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/ssScsiDefs.h"
#include "common/ssStrProcs.h"
#include "platform/storage/ByteOrder.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Files.h"

namespace {

using storage::LoadBE;
using storage::StoreBE;

// Used when an adapter query fails or reports no usable limit.
constexpr int kDefaultMaxTransfer = 65536;
constexpr int kPageSize = 4096;
// Only data lengths that are whole multiples of this take the direct path.
constexpr DWORD kSectorUnit = 512;

// A 16-bit sector count of the smallest sectors: a block the size of the largest transfer is
// always counted in 16 bits.
constexpr std::uint64_t kLargest16BitBlock = 0xFFFFu * 512;

// The smaller of the page limit and the length limit. Fewer than two pages would give a page
// limit of nothing, so such a report (and a length of 0) falls back to the default.
int MaxTransferOf(DWORD maximumTransferLength, DWORD maximumPhysicalPages) {
  // One page is held back from the physical-page count. For example, 17 pages give 16 * 4096 =
  // 65536. With a length limit of 131072, the result is min(65536, 131072, 33553920) = 65536.
  const std::uint64_t byPages = maximumPhysicalPages > 1
                                    ? std::uint64_t{maximumPhysicalPages - 1} * kPageSize
                                    : kDefaultMaxTransfer;
  const std::uint64_t byLength =
      maximumTransferLength > 0 ? maximumTransferLength : kDefaultMaxTransfer;
  return static_cast<int>(std::min({byPages, byLength, kLargest16BitBlock}));
}

// The direct request as it lies in memory: the native header, then the sense area; the data
// stays in the caller's memory.
struct TSPTDRequest {
  SCSI_PASS_THROUGH_DIRECT Header;
  // 32 bytes, which matches the sense length requested and the clamp applied after each call.
  BYTE Sense[32];
};
// The sense area must follow the header with no gap, so the offset FillRequest stores points at
// it.
static_assert(offsetof(TSPTDRequest, Sense) == sizeof(SCSI_PASS_THROUGH_DIRECT));

// The fields both request forms share; the sense area follows the header when it is wanted.
template <class Request>
void FillRequest(Request& request, const TCdb& cdb, DWORD dataLength, BYTE dataIn, bool wantSense,
                 DWORD timeOut) {
  request.Header.Length = sizeof request.Header;
  request.Header.CdbLength = cdb.Length;
  // A length of 0 tells the driver to return no sense data.
  request.Header.SenseInfoLength = wantSense ? 32 : 0;
  request.Header.DataIn = dataIn;
  request.Header.DataTransferLength = dataLength;
  request.Header.TimeOutValue = timeOut;
  // The offset is counted from the start of the request structure. That gives 48 for the buffered
  // form and sizeof the native header for the direct form.
  request.Header.SenseInfoOffset = wantSense ? offsetof(Request, Sense) : 0;
  // Only cdb.Length bytes are copied; the rest of the Cdb field stays zero from the
  // value-initialised request.
  std::memcpy(request.Header.Cdb, cdb.Bytes.data(), cdb.Length);
}

// Sends the direct form, where only the header and sense travel through the control call and
// DataBuffer points at the caller's memory. It returns the SCSI status, and Win32Check raises when
// the call itself fails.
BYTE SendDirect(HANDLE handle, const TCdb& cdb, void* data, DWORD dataLength, BYTE dataIn,
                BYTE* senseDest, BYTE& senseLength, DWORD timeOut, DWORD& transferred) {
  TSPTDRequest request{};
  FillRequest(request, cdb, dataLength, dataIn, senseDest != nullptr, timeOut);
  request.Header.DataBuffer = data;
  DWORD returned = 0;
  // The same structure is the input and the output, so the driver's status, sense length and byte
  // count land back in it.
  Win32Check(DeviceIoControl(handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request,
                             &request, sizeof request, &returned, nullptr));
  senseLength = std::min<BYTE>(request.Header.SenseInfoLength, 32);
  if (senseDest) std::memcpy(senseDest, request.Sense, senseLength);
  // Only a read reports a byte count; every other direction reports 0.
  transferred = dataIn == SCSI_IOCTL_DATA_IN ? request.Header.DataTransferLength : 0;
  return request.Header.ScsiStatus;
}

}  // namespace

// The 10-byte layout is opcode, flags, a 4-byte LBA at bytes 2-5, a group byte, then a 2-byte
// count at bytes 7-8. For example, LBA 0x12345678 becomes bytes 12 34 56 78.
TCdb MakeTransferCdb10(BYTE opcode, DWORD lba, WORD count) {
  TCdb cdb;
  cdb.Length = 10;
  cdb.Bytes[0] = opcode;
  StoreBE(&cdb.Bytes[2], lba, 4);
  StoreBE(&cdb.Bytes[7], count, 2);
  return cdb;
}

// The 16-byte layout puts an 8-byte LBA at bytes 2-9 and a 4-byte count at bytes 10-13.
TCdb MakeTransferCdb16(BYTE opcode, std::uint64_t lba, DWORD count) {
  TCdb cdb;
  cdb.Length = 16;
  cdb.Bytes[0] = opcode;
  StoreBE(&cdb.Bytes[2], lba, 8);
  StoreBE(&cdb.Bytes[10], count, 4);
  return cdb;
}

TCdb MakeReadCapacity10Cdb() {
  TCdb cdb;
  cdb.Length = 10;
  cdb.Bytes[0] = SCSIOP_READ_CAPACITY;
  return cdb;
}

// The allocation length of 32 matches the 32-byte answer array in ReadCapacity16.
TCdb MakeReadCapacity16Cdb() {
  TCdb cdb;
  cdb.Length = 16;
  cdb.Bytes[0] = SCSIOP_READ_CAPACITY16;
  cdb.Bytes[1] = 0x10;  // service action READ CAPACITY (16)
  StoreBE(&cdb.Bytes[10], 32, 4);
  return cdb;
}

// A 6-byte INQUIRY with every flag clear, so the drive returns the standard data and no vital
// product page.
TCdb MakeInquiryCdb(WORD allocationLength) {
  TCdb cdb;
  cdb.Length = 6;
  cdb.Bytes[0] = SCSIOP_INQUIRY;
  // Bytes 3-4; data of 256 bytes and more needs the high byte too.
  StoreBE(&cdb.Bytes[3], allocationLength, 2);
  return cdb;
}

BYTE SendPassThrough(HANDLE handle, const TCdb& cdb, void* data, DWORD dataLength, BYTE dataIn,
                     BYTE* senseDest, BYTE& senseLength, DWORD timeOut, TSPTIBuffer* buffer,
                     DWORD& transferred) {
  // Sector data goes straight between the drive and the caller's memory: copying it through
  // the request buffer would cost as much again as the transfer. Short answers (INQUIRY,
  // READ CAPACITY) keep the buffered form every driver takes.
  if (data && dataLength > 0 && dataLength % kSectorUnit == 0 &&
      dataIn != SCSI_IOCTL_DATA_UNSPECIFIED)
    return SendDirect(handle, cdb, data, dataLength, dataIn, senseDest, senseLength, timeOut,
                      transferred);
  // The buffer needs the data plus the 80-byte request and 3 more bytes.
  const size_t needed = size_t{dataLength} + SPTI_BUFFER_EXTRA;
  TSPTIBuffer local;
  // The caller's buffer is reused when it is large enough. Otherwise a buffer local to this call
  // is used, and raw must not outlive this call.
  if (!buffer || buffer->size() < needed) {
    local.resize(needed);
    buffer = &local;
  }
  BYTE* raw = buffer->data();
  // Only the bytes this request uses are cleared, so a large reused buffer costs no more than a
  // small one.
  std::memset(raw, 0, needed);

  TSPTIRequest request{};
  FillRequest(request, cdb, dataLength, dataIn, senseDest != nullptr, timeOut);
  // The data follows the sense area at offset 80.
  request.Header.DataBufferOffset = SPTI_DATA_OFFSET;
  std::memcpy(raw, &request, sizeof request);
  // Outgoing data is copied in. For a read the data region stays zeroed until the driver fills it.
  if (dataIn != SCSI_IOCTL_DATA_IN && data && dataLength > 0)
    std::memcpy(raw + SPTI_DATA_OFFSET, data, dataLength);

  // By default the whole request goes in, and only the part up to the end of the sense area comes
  // back.
  DWORD inSize = dataLength + SPTI_BUFFER_EXTRA;
  DWORD outSize = request.Header.SenseInfoOffset + 32;
  if (dataIn == SCSI_IOCTL_DATA_IN) {
    // A read sends and receives header, sense and data alike. For example, a 36-byte INQUIRY uses
    // 36 + 80 = 116 bytes each way.
    inSize = outSize = dataLength + SPTI_DATA_OFFSET;
  } else if (dataIn == SCSI_IOCTL_DATA_OUT) {
    // A write receives back only the header and sense; its data does not return.
    outSize = SPTI_DATA_OFFSET;
  }
  DWORD returned = 0;
  Win32Check(DeviceIoControl(handle, IOCTL_SCSI_PASS_THROUGH, raw, inSize, raw, outSize, &returned,
                             nullptr));

  // Reads back the header the driver updated, which holds the status, sense length and transfer
  // count.
  std::memcpy(&request, raw, sizeof request);
  senseLength = std::min<BYTE>(request.Header.SenseInfoLength, 32);
  if (senseDest) std::memcpy(senseDest, request.Sense, senseLength);
  transferred = 0;
  if (dataIn == SCSI_IOCTL_DATA_IN) {
    transferred = request.Header.DataTransferLength;
    // All dataLength bytes are copied back. transferred tells how many of them the drive actually
    // supplied.
    if (data && dataLength > 0) std::memcpy(data, raw + SPTI_DATA_OFFSET, dataLength);
  }
  return request.Header.ScsiStatus;
}

void ExecutePassThrough(HANDLE handle, const TCdb& cdb, void* data, DWORD dataLength, BYTE dataIn,
                        DWORD timeOut, TSPTIBuffer* buffer, DWORD* transferred) {
  // Handed to ESCSIError, so the sense of a CHECK CONDITION travels with the exception.
  TSenseBuffer sense{};
  BYTE senseLength = 0;
  DWORD received = 0;
  BYTE status;
  try {
    status = SendPassThrough(handle, cdb, data, dataLength, dataIn, sense.data(), senseLength,
                             timeOut, buffer, received);
    // The count is reported before the status is judged, so a failed command still gives its byte
    // count.
    if (transferred) *transferred = received;
  } catch (const std::exception& e) {
    // A refused control call or a buffer failure gets this context added.
    RaiseSCSIContext("SPTI Command sending error", e);
  }
  // GOOD returns quietly, CHECK CONDITION raises with the sense data, and any other status raises
  // a plain exception.
  if (status == SCSISTAT_GOOD) return;
  if (status == SCSISTAT_CHECK_CONDITION) throw ESCSIError("", sense, status);
  throw Exception("Unknown SPI error");
}

// The READ CAPACITY (10) answer is a 4-byte last LBA followed by a 4-byte block length, both
// big-endian.
void ReadCapacity10(HANDLE handle, DWORD& lastLBA, DWORD& blockLength, DWORD timeOut) {
  BYTE answer[8] = {};
  try {
    ExecutePassThrough(handle, MakeReadCapacity10Cdb(), answer, sizeof answer, SCSI_IOCTL_DATA_IN,
                       timeOut, nullptr);
  } catch (const std::exception& e) {
    RaiseSCSIContext("Device capacity reading error", e);
  }
  // For example, bytes 00 00 FF FF give last LBA 65535, which is 65536 sectors.
  lastLBA = static_cast<DWORD>(LoadBE(answer, 4));
  blockLength = static_cast<DWORD>(LoadBE(answer + 4, 4));
}

// The (16) answer has an 8-byte last LBA and a 4-byte block length at bytes 8-11. The remaining
// bytes of the 32 are not read.
void ReadCapacity16(HANDLE handle, std::uint64_t& lastLBA, DWORD& blockLength, DWORD timeOut) {
  BYTE answer[32] = {};
  try {
    ExecutePassThrough(handle, MakeReadCapacity16Cdb(), answer, sizeof answer, SCSI_IOCTL_DATA_IN,
                       timeOut, nullptr);
  } catch (const std::exception& e) {
    RaiseSCSIContext("Device capacity (16) reading error", e);
  }
  lastLBA = LoadBE(answer, 8);
  blockLength = static_cast<DWORD>(LoadBE(answer + 8, 4));
}

TDriveCapacity QueryCapacity(HANDLE handle, DWORD timeOut) {
  DWORD lastLBA = 0;
  TDriveCapacity capacity;
  ReadCapacity10(handle, lastLBA, capacity.SectorSize, timeOut);
  capacity.LastLBA = lastLBA;
  // FFFFFFFFh from the 10-byte command means the drive has more sectors than 32 bits can number.
  // The 16-byte answer then replaces both the LBA and the sector size.
  capacity.Use16 = lastLBA == 0xFFFFFFFFu;
  if (capacity.Use16) ReadCapacity16(handle, capacity.LastLBA, capacity.SectorSize, timeOut);
  return capacity;
}

// Asks for the first 5 bytes only. Byte 4 holds the length that follows it, so the total is that
// value plus 5.
int InquiryLength(HANDLE handle, DWORD timeOut) {
  BYTE answer[36] = {};
  try {
    ExecutePassThrough(handle, MakeInquiryCdb(5), answer, sizeof answer, SCSI_IOCTL_DATA_IN,
                       timeOut, nullptr);
  } catch (const std::exception& e) {
    RaiseSCSIContext("Inquiry data size reading error", e);
  }
  // For example, byte 4 = 91 gives 96. A 0 there, or a short answer, gives the floor of 36.
  return std::max(answer[4] + 5, 36);
}

void ReadInquiry(HANDLE handle, TCustomMemory& memory, DWORD timeOut, DWORD* transferred) {
  try {
    // The first call sizes the memory and the second fetches exactly that much. The length is at
    // most 255 + 5 = 260, so it fits the WORD below.
    memory.SetSize(InquiryLength(handle, SPTI_TIMEOUT));
    ExecutePassThrough(handle, MakeInquiryCdb(static_cast<WORD>(memory.Size())), memory.Memory(),
                       static_cast<DWORD>(memory.Size()), SCSI_IOCTL_DATA_IN, timeOut, nullptr,
                       transferred);
  } catch (const std::exception& e) {
    RaiseSCSIContext("Inquiry (ext) data reading error", e);
  }
}

// The vendor identification at bytes 8-15 is trimmed and upper-cased. For the listed makers, the
// bytes from 36 on are read as the serial: 8 bytes for some makers and 12 for others.
std::string ReadInquirySerial(HANDLE handle, DWORD timeOut) {
  TCustomMemory inquiry;
  DWORD returned = 0;
  try {
    ReadInquiry(handle, inquiry, timeOut, &returned);
  } catch (const std::exception& e) {
    RaiseSCSIContext("Device serial number reading error", e);
  }
  // Only the bytes the drive returned are its answer; a short answer gives a short serial.
  const size_t answered = std::min<size_t>(returned, static_cast<size_t>(inquiry.Size()));
  const char* data = reinterpret_cast<const char*>(inquiry.Memory());
  std::string vendor = answered >= 16 ? Trim(std::string_view(data + 8, 8)) : "";
  for (char& c : vendor) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  size_t length = 0;
  if (vendor == "SEAGATE" || vendor == "IBM" || vendor == "HITACHI") length = 8;
  if (vendor == "QUANTUM" || vendor == "MAXTOR" || vendor == "FUJITSU") length = 12;
  // For example, a Seagate drive that returned 40 bytes gives min(8, 4) = 4 bytes. Any answer of
  // 36 bytes or fewer, or a vendor not listed, gives an empty string.
  length = answered > 36 ? std::min(length, answered - 36) : 0;
  // Control characters become dots, so binary vendor bytes cannot break the text.
  return ReplaceControlChars(std::string_view(data + 36, length), '.');
}

// The buffer is zeroed first, so any text the driver wrote ends at a zero inside the 512 bytes.
// Win32Check raises when the query fails.
void GetStorageDescriptor(HANDLE handle, TStorageDescriptor& buffer) {
  buffer.fill(0);
  STORAGE_PROPERTY_QUERY query{StorageDeviceProperty, PropertyStandardQuery, {0}};
  DWORD returned = 0;
  Win32Check(DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                             buffer.data(), static_cast<DWORD>(buffer.size()), &returned, nullptr));
}

STORAGE_DEVICE_DESCRIPTOR DeviceDescriptorHeader(const TStorageDescriptor& buffer) {
  STORAGE_DEVICE_DESCRIPTOR header;
  // Copied out because a byte array gives no alignment for the structure.
  std::memcpy(&header, buffer.data(), sizeof header);
  return header;
}

std::string DescriptorText(const TStorageDescriptor& buffer, DWORD offset) {
  // An offset of 0 means the device gave no such string. An offset past the buffer also yields
  // empty.
  if (offset == 0 || offset >= buffer.size()) return "";
  const char* text = reinterpret_cast<const char*>(buffer.data()) + offset;
  // strnlen stops at the buffer end, so an unterminated string is cut at 512 bytes.
  return std::string(text, strnlen(text, buffer.size() - offset));
}

int AdapterMaxTransfer(HANDLE handle) {
  STORAGE_PROPERTY_QUERY query{StorageAdapterProperty, PropertyStandardQuery, {0}};
  STORAGE_ADAPTER_DESCRIPTOR adapter{};
  DWORD returned = 0;
  // A failed query falls back to the default instead of raising.
  if (!DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &adapter,
                       sizeof adapter, &returned, nullptr))
    return kDefaultMaxTransfer;
  return MaxTransferOf(adapter.MaximumTransferLength, adapter.MaximumPhysicalPages);
}

int ScsiCapsMaxTransfer(HANDLE handle) {
  IO_SCSI_CAPABILITIES caps{};
  // The driver expects the structure's size in Length on input.
  caps.Length = sizeof caps;
  DWORD returned = 0;
  if (!DeviceIoControl(handle, IOCTL_SCSI_GET_CAPABILITIES, &caps, sizeof caps, &caps, sizeof caps,
                       &returned, nullptr))
    return kDefaultMaxTransfer;
  return MaxTransferOf(caps.MaximumTransferLength, caps.MaximumPhysicalPages);
}

std::string DevicePath(BYTE kind, DWORD number) {
  switch (kind) {
    case DEVICE_KIND_DISK: return "\\\\.\\PhysicalDrive" + std::to_string(number);
    case DEVICE_KIND_CDROM: return "\\\\.\\CdRom" + std::to_string(number);
    // The number is an index into the letters, so 0 gives "\\.\A:" and 2 gives "\\.\C:".
    case DEVICE_KIND_VOLUME: return std::string("\\\\.\\") + static_cast<char>('A' + number) + ":";
    default: return "";
  }
}

HANDLE OpenDeviceHandle(const std::string& path, bool writable) {
  // Read and write sharing lets other openers of the device coexist. No overlapped flag is set,
  // which matches the synchronous DeviceIoControl calls made with a null OVERLAPPED.
  HANDLE handle =
      CreateFileA(path.c_str(), writable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    throw Exception("Device \"" + path + "\" opening error " + SysErrorMessage(GetLastError()));
  return handle;
}
