/*
 * Builds buffered SCSI pass-through, SMART and IDE pass-through requests for the tests and reads
 * back what DeviceIoControl left in them. SendCdb lays out one buffer as header, 32 sense bytes
 * and data, and the same buffer serves as input and output. EmulatedDriveTest installs the storage
 * layer before each test, writes .drive files and a device map into its temporary folder, and
 * points the map variable at that map. On teardown it closes the handles it opened through Open.
 */
#include "tests/platform/storage/StorageFixture.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/storage/DeviceMap.h"
#include "platform/storage/SenseData.h"
#include "platform/storage/StorageLayer.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Files.h"
#include "platform/win32/Handles.h"

namespace storage_test {

namespace {

// Sense follows the header directly, and data starts after a fixed 32-byte sense area, matching
// the SenseInfoLength that SendCdb asks for.
constexpr DWORD kSenseOffset = sizeof(SCSI_PASS_THROUGH);
constexpr DWORD kDataOffset = kSenseOffset + 32;

}  // namespace

// Each accessor decodes the whole sense array again, so fixed and descriptor sense both yield key,
// ASC and ASCQ.
BYTE CdbResult::senseKey() const { return DecodeSenseCodes(sense).key; }
BYTE CdbResult::asc() const { return DecodeSenseCodes(sense).asc; }
BYTE CdbResult::ascq() const { return DecodeSenseCodes(sense).ascq; }

CdbResult SendCdb(HANDLE device, const std::vector<BYTE>& cdb, BYTE dataIn, DWORD length,
                  const std::vector<BYTE>& data, DWORD timeoutSeconds) {
  std::vector<BYTE> buffer(kDataOffset + length);
  SCSI_PASS_THROUGH spt{};
  spt.Length = sizeof spt;
  spt.CdbLength = static_cast<UCHAR>(cdb.size());
  spt.SenseInfoLength = 32;
  spt.DataIn = dataIn;
  spt.DataTransferLength = length;
  spt.TimeOutValue = timeoutSeconds;
  spt.DataBufferOffset = kDataOffset;
  spt.SenseInfoOffset = kSenseOffset;
  std::memcpy(spt.Cdb, cdb.data(), cdb.size());
  std::memcpy(buffer.data(), &spt, sizeof spt);
  // A command without data has an empty vector, whose data() may be null.
  if (dataIn != SCSI_IOCTL_DATA_IN && !data.empty())
    std::memcpy(buffer.data() + kDataOffset, data.data(),
                std::min<std::size_t>(data.size(), length));
  // For data-in, the output must reach through the data area so that the length bytes come back.
  // Otherwise only header and sense are returned, and the data area keeps the bytes that were
  // sent.
  DWORD outSize = dataIn == SCSI_IOCTL_DATA_IN ? kDataOffset + length : kDataOffset;
  DWORD returned = 0;
  CdbResult result;
  result.ok = DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH, buffer.data(),
                              static_cast<DWORD>(buffer.size()), buffer.data(), outSize, &returned,
                              nullptr) != FALSE;
  // On failure the header is not read back, so status, sense and data keep their defaults.
  if (!result.ok) {
    result.error = GetLastError();
    return result;
  }
  // The call rewrites the header in the buffer, so status, the returned sense length and the
  // transferred count are taken from the copy read back here.
  std::memcpy(&spt, buffer.data(), sizeof spt);
  result.status = spt.ScsiStatus;
  result.senseLength = spt.SenseInfoLength;
  result.transferred = spt.DataTransferLength;
  std::memcpy(result.sense.data(), buffer.data() + kSenseOffset, 32);
  // data holds the whole length-sized area, even beyond what transferred reports.
  result.data.assign(buffer.begin() + kDataOffset, buffer.end());
  return result;
}

// The fields are big-endian: LBA in bytes 2–5 and count in bytes 7–8. For example, lba 0x00012345
// with count 300 gives 00 01 23 45 at bytes 2–5 and 01 2C at bytes 7–8.
std::vector<BYTE> Cdb10(BYTE opcode, DWORD lba, WORD count) {
  return {opcode,    0, BYTE(lba >> 24),  BYTE(lba >> 16), BYTE(lba >> 8),
          BYTE(lba), 0, BYTE(count >> 8), BYTE(count),     0};
}

// The same big-endian layout in 16 bytes: the 64-bit LBA in bytes 2–9, a 32-bit count in bytes
// 10–13, and every other byte zero.
std::vector<BYTE> Cdb16(BYTE opcode, ULONGLONG lba, DWORD count) {
  std::vector<BYTE> cdb(16);
  cdb[0] = opcode;
  for (int i = 0; i < 8; ++i) cdb[2 + i] = BYTE(lba >> (56 - 8 * i));
  for (int i = 0; i < 4; ++i) cdb[10 + i] = BYTE(count >> (24 - 8 * i));
  return cdb;
}

std::vector<BYTE> SmartRequest(HANDLE device, DWORD code, const IDEREGS& regs, DWORD dataLength,
                               bool& ok) {
  // A 32-byte input with only the drive registers filled in, at their SENDCMDINPARAMS offset;
  // every other field stays zero.
  std::array<BYTE, 32> in{};
  std::memcpy(in.data() + offsetof(SENDCMDINPARAMS, irDriveRegs), &regs, sizeof regs);
  // The output holds 16 header bytes, the data and one byte more, and its first four bytes are
  // preset to dataLength.
  std::vector<BYTE> out(16 + dataLength + 1);
  DWORD length = dataLength;
  std::memcpy(out.data(), &length, 4);
  DWORD returned = 0;
  ok = DeviceIoControl(device, code, in.data(), 32, out.data(), static_cast<DWORD>(out.size()),
                       &returned, nullptr) != FALSE;
  return out;
}

// The feature and lbaLow fill the first and third registers, the sector count is 1, and the
// remaining registers are constant.
IDEREGS SmartRegisters(BYTE feature, BYTE lbaLow) {
  return IDEREGS{feature, 1, lbaLow, 0x4F, 0xC2, 0xA0, 0xB0, 0};
}

IDEREGS IdentifyRegisters() { return IDEREGS{0, 0, 0, 0, 0, 0xA0, 0xEC, 0}; }

std::vector<BYTE> IdePassThrough(HANDLE device, const IDEREGS& regs, DWORD dataLength, bool& ok) {
  // Prefilling with FFh lets a test see which data bytes the call did not overwrite.
  std::vector<BYTE> buffer(offsetof(IDE_PASS_THROUGH_BUFFER, DataBuffer) + dataLength, 0xFF);
  std::memcpy(buffer.data(), &regs, sizeof regs);
  // The registers lead the buffer and the data size sits at its own offset; the same buffer goes
  // in and comes back out.
  std::memcpy(buffer.data() + offsetof(IDE_PASS_THROUGH_BUFFER, DataBufferSize), &dataLength, 4);
  const auto size = static_cast<DWORD>(buffer.size());
  DWORD returned = 0;
  ok = DeviceIoControl(device, IOCTL_IDE_PASS_THROUGH, buffer.data(), size, buffer.data(), size,
                       &returned, nullptr) != FALSE;
  return buffer;
}

// Swaps each byte pair: the bytes "BADC" with count 2 give "ABCD". Padding is not trimmed.
std::string AtaString(const BYTE* words, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += {char(words[2 * i + 1]), char(words[2 * i])};
  return text;
}

void EmulatedDriveTest::SetUp() { InstallStorageLayer(); }

void EmulatedDriveTest::TearDown() {
  // Only handles that Open recorded are closed.
  for (HANDLE handle : FHandles) CloseHandle(handle);
}

std::string EmulatedDriveTest::AddDrive(const std::string& name, const std::string& description) {
  // Only the .drive file is written, with the image line first and the description after it. The
  // map refers to the bare file name that is returned, not to the full path.
  std::ofstream(Path(name + ".drive")) << "image = " << name << ".img\n" << description;
  return name + ".drive";
}

void EmulatedDriveTest::SetMap(const std::string& text) {
  // The temporary stream closes at the end of this statement, so the map file is complete before
  // the variable points at it.
  std::ofstream(Path("devices.map")) << text;
  FMapVariable.Set(Path("devices.map"));
}

HANDLE EmulatedDriveTest::OpenSingleDrive(const std::string& description) {
  // The map line becomes "PhysicalDrive0 = disk0.drive".
  SetMap("PhysicalDrive0 = " + AddDrive("disk0", description) + "\n");
  return Open("\\\\.\\PhysicalDrive0");
}

HANDLE EmulatedDriveTest::Open(const std::string& path) {
  HANDLE handle =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  // A failed open is not recorded, so TearDown never closes INVALID_HANDLE_VALUE.
  if (handle != INVALID_HANDLE_VALUE) FHandles.push_back(handle);
  return handle;
}

}  // namespace storage_test
