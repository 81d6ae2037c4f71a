// The SG_IO road against the kernel's SCSI stack, run inside the guest that scripts/vm-tests.sh
// boots: PhysicalDrive0 is an AHCI SATA disk (model BENCHDISK, serial SN1, 64 MiB, one ext4
// partition from sector 2048 mounted at /tmp/vol), PhysicalDrive1 a scsi_debug disk whose
// sectors 4660 to 4663 fail with MEDIUM ERROR, reported in descriptor-format sense.
#include <cstring>
#include <numeric>

#include "platform/storage/StorageIoctl.h"
#include "platform/storage/StorageLayer.h"
#include "platform/storage/Volumes.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Files.h"
#include "platform/win32/Handles.h"
#include "tests/platform/storage/StorageFixture.h"

using namespace storage_test;

namespace {

// 64 MiB in 512-byte sectors is 64 * 2048 = 131,072, so READ CAPACITY must report 131,071 as the
// last LBA.
constexpr ULONGLONG kSataSectors = 64 * 2048;
// The partition's first sector: the volume extent below must start at 2048 * 512 = 1,048,576
// bytes.
constexpr ULONGLONG kPartitionStart = 2048;
constexpr const char* kMountPoint = "/tmp/vol";

class GuestDrives : public ::testing::Test {
 protected:
  void SetUp() override { InstallStorageLayer(); }
  // Closes every handle that Open kept. Failed opens are never stored, so INVALID_HANDLE_VALUE is
  // never closed.
  void TearDown() override {
    for (HANDLE h : FHandles) CloseHandle(h);
  }
  // Opens read-write with both share modes and OPEN_EXISTING, so a path without a drive fails;
  // callers read GetLastError for the reason.
  HANDLE Open(const char* path) {
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) FHandles.push_back(h);
    return h;
  }
  std::vector<HANDLE> FHandles;
};

TEST_F(GuestDrives, SataDiskAnswersScsiCommands) {
  HANDLE disk = Open("\\\\.\\PhysicalDrive0");
  ASSERT_NE(disk, INVALID_HANDLE_VALUE) << GetLastError();
  // INQUIRY with allocation length 36 and a 10 s time-out. Bytes 8 to 15 are the vendor, which for
  // an ATA disk behind the kernel's SCSI stack is "ATA" padded to 8 bytes; the model follows from
  // byte 16.
  auto inquiry = SendCdb(disk, {0x12, 0, 0, 0, 36, 0}, SCSI_IOCTL_DATA_IN, 36, {}, 10);
  ASSERT_TRUE(inquiry.ok) << inquiry.error;
  EXPECT_EQ(std::string(inquiry.data.begin() + 8, inquiry.data.begin() + 16), "ATA     ");
  EXPECT_EQ(std::string(inquiry.data.begin() + 16, inquiry.data.begin() + 25), "BENCHDISK");

  auto capacity = SendCdb(disk, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SCSI_IOCTL_DATA_IN, 8, {}, 10);
  ASSERT_TRUE(capacity.ok);
  // READ CAPACITY (10) returns the last LBA big-endian in bytes 0 to 3 and the block length in
  // bytes 4 to 7, whose low half, bytes 6 and 7, holds 512.
  DWORD last = DWORD(capacity.data[0]) << 24 | capacity.data[1] << 16 | capacity.data[2] << 8 |
               capacity.data[3];
  EXPECT_EQ(last, kSataSectors - 1);
  EXPECT_EQ(capacity.data[6] << 8 | capacity.data[7], 512);

  std::vector<BYTE> pattern(1024);
  // BYTE wraps, so the pattern runs 3, 4, ..., 255, 0, 1, ... over the 1,024 bytes.
  std::iota(pattern.begin(), pattern.end(), 3);
  // The sectors are written with WRITE (10) and read back with READ (16), so both CDB forms must
  // reach the same sectors 100 and 101.
  auto write = SendCdb(disk, Cdb10(0x2A, 100, 2), SCSI_IOCTL_DATA_OUT, 1024, pattern, 10);
  ASSERT_TRUE(write.ok);
  EXPECT_EQ(write.status, 0);
  auto read = SendCdb(disk, Cdb16(0x88, 100, 2), SCSI_IOCTL_DATA_IN, 1024, {}, 10);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.data, pattern);

  STORAGE_PROPERTY_QUERY query{StorageDeviceProperty, PropertyStandardQuery, {0}};
  BYTE out[512] = {};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(disk, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, out,
                              sizeof out, &returned, nullptr));
  STORAGE_DEVICE_DESCRIPTOR d;
  // The descriptor's offsets count from the start of out, so the serial is read from out, not from
  // the copy d.
  std::memcpy(&d, out, sizeof d);
  EXPECT_EQ(d.BusType, BusTypeSata);
  EXPECT_STREQ(reinterpret_cast<char*>(out + d.SerialNumberOffset), "SN1");
  IO_SCSI_CAPABILITIES caps{};
  // The same structure serves as both the input and the output buffer.
  ASSERT_TRUE(DeviceIoControl(disk, IOCTL_SCSI_GET_CAPABILITIES, &caps, sizeof caps, &caps,
                              sizeof caps, &returned, nullptr));
  EXPECT_GE(caps.MaximumTransferLength, 65536u);
}

TEST_F(GuestDrives, SataDiskAnswersAtaThroughEveryRoad) {
  HANDLE disk = Open("\\\\.\\PhysicalDrive0");
  ASSERT_NE(disk, INVALID_HANDLE_VALUE);
  bool ok = false;
  // SMART IDENTIFY DEVICE. The returned buffer has a 16-byte header before the 512 identify bytes,
  // hence the + 16.
  auto identify = SmartRequest(disk, SMART_RCV_DRIVE_DATA, IdentifyRegisters(), 512, ok);
  ASSERT_TRUE(ok) << GetLastError();
  const BYTE* id = identify.data() + 16;
  // IDENTIFY words 27 to 46 hold the model and words 10 to 19 the serial, at 2 bytes per word.
  EXPECT_EQ(AtaString(id + 2 * 27, 20).substr(0, 9), "BENCHDISK");
  EXPECT_EQ(AtaString(id + 2 * 10, 10).find("SN1"), 0u);

  std::vector<BYTE> ide = IdePassThrough(disk, IdentifyRegisters(), 512, ok);
  ASSERT_TRUE(ok) << GetLastError();
  // The IDE pass-through reply carries its data 12 bytes in, and that data must equal SMART's
  // identify data byte for byte.
  EXPECT_EQ(std::memcmp(ide.data() + 12, id, 512), 0);

  // ATA PASS-THROUGH (12). Byte 1 selects PIO data-in; byte 2 says the length is given in blocks
  // in the sector count; byte 4 is that count of 1; byte 8 is the device; byte 9 is IDENTIFY
  // DEVICE, ECh.
  auto sat = SendCdb(disk, {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0xA0, 0xEC, 0, 0}, SCSI_IOCTL_DATA_IN,
                     512, {}, 10);
  ASSERT_TRUE(sat.ok);
  EXPECT_EQ(sat.status, 0);
  // Only the 40 model bytes are compared across the SCSI road.
  EXPECT_EQ(std::memcmp(sat.data.data() + 2 * 27, id + 2 * 27, 40), 0);

  // SMART READ DATA (D0h) and READ THRESHOLDS (D1h) each return a 512-byte block whose bytes sum
  // to 0 modulo 256 and whose first attribute entry starts at byte 2.
  for (BYTE feature : {BYTE(0xD0), BYTE(0xD1)}) {
    auto block = SmartRequest(disk, SMART_RCV_DRIVE_DATA, SmartRegisters(feature), 512, ok);
    ASSERT_TRUE(ok) << GetLastError();
    EXPECT_EQ(std::accumulate(block.begin() + 16, block.begin() + 16 + 512, 0u) % 256, 0u);
    EXPECT_NE(block[16 + 2], 0) << "first attribute id";
  }
  // SMART RETURN STATUS (DAh) answers in the registers, read at bytes 3 and 4 after the 16-byte
  // header. LBA mid 4Fh with high C2h means no threshold is exceeded.
  auto status = SmartRequest(disk, SMART_SEND_DRIVE_COMMAND, SmartRegisters(0xDA), 8, ok);
  ASSERT_TRUE(ok) << GetLastError();
  EXPECT_EQ(status[16 + 3], 0x4F);
  EXPECT_EQ(status[16 + 4], 0xC2);
}

TEST_F(GuestDrives, MediumErrorComesBackWithItsSense) {
  HANDLE disk = Open("\\\\.\\PhysicalDrive1");
  ASSERT_NE(disk, INVALID_HANDLE_VALUE);
  // Sectors 4600 to 4607 lie before the failing 4660 to 4663, so this read must succeed.
  EXPECT_EQ(SendCdb(disk, Cdb10(0x28, 4600, 8), SCSI_IOCTL_DATA_IN, 4096, {}, 10).status, 0);
  auto failed = SendCdb(disk, Cdb10(0x28, 4660, 1), SCSI_IOCTL_DATA_IN, 512, {}, 10);
  ASSERT_TRUE(failed.ok) << failed.error;
  EXPECT_EQ(failed.status, 2);
  // Bit 7 is masked off. 72h is current descriptor format, which must be handed on as the drive
  // sent it rather than rewritten as fixed.
  EXPECT_EQ(failed.sense[0] & 0x7F, 0x72) << "descriptor format, as the drive sent it";
  EXPECT_EQ(failed.senseKey(), 0x03);
  EXPECT_EQ(failed.asc(), 0x11);
  EXPECT_EQ(failed.ascq(), 0x00);

  // ok starts true, so a false result can only come from SmartRequest.
  bool ok = true;
  SmartRequest(disk, SMART_RCV_DRIVE_DATA, IdentifyRegisters(), 512, ok);
  EXPECT_FALSE(ok) << "a SCSI disk has no ATA road";
}

TEST_F(GuestDrives, PartitionIsAVolumeOnDiskZero) {
  char letter = 0;
  // Scans C to Z and stops at the first letter whose mount point is kMountPoint.
  for (char l = 'C'; l <= 'Z' && !letter; ++l)
    if (storage::VolumeMountPoint(l) == kMountPoint) letter = l;
  ASSERT_NE(letter, 0) << "no letter for " << kMountPoint;
  std::string root = std::string(1, letter) + ":\\";
  // GetLogicalDrives gives bit 0 to A, so the letter's bit is letter - 'A'.
  EXPECT_TRUE(GetLogicalDrives() & (1u << (letter - 'A')));
  EXPECT_EQ(GetDriveTypeA(root.c_str()), DRIVE_FIXED);
  char label[64], fs[64];
  ASSERT_TRUE(GetVolumeInformationA(root.c_str(), label, sizeof label, nullptr, nullptr, nullptr,
                                    fs, sizeof fs));
  EXPECT_STREQ(fs, "ext4");
  DWORD spc, bps, freeClusters, totalClusters;
  ASSERT_TRUE(GetDiskFreeSpaceA(root.c_str(), &spc, &bps, &freeClusters, &totalClusters));
  // The 63 MiB partition must report more than 40 MiB in total.
  EXPECT_GT(ULONGLONG(spc) * bps * totalClusters, 40ull << 20);

  HANDLE volume = Open(("\\\\.\\" + std::string(1, letter) + ":").c_str());
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);
  VOLUME_DISK_EXTENTS extents{};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &extents,
                              sizeof extents, &returned, nullptr));
  EXPECT_EQ(extents.NumberOfDiskExtents, 1u);
  EXPECT_EQ(extents.Extents[0].DiskNumber, 0u);
  // The one extent must cover the partition from sector 2048 to the disk's end: (131,072 - 2,048)
  // * 512 = 66,060,288 bytes.
  EXPECT_EQ(extents.Extents[0].StartingOffset.QuadPart, LONGLONG(kPartitionStart * 512));
  EXPECT_EQ(extents.Extents[0].ExtentLength.QuadPart,
            LONGLONG((kSataSectors - kPartitionStart) * 512));

  // No drive 5 exists, so opening it fails with ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(Open("\\\\.\\PhysicalDrive5"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
