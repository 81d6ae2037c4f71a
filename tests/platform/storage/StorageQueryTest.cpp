// The storage queries (descriptors, capabilities, volume extents) and the volume letters.
#include <cstring>

#include "platform/storage/StorageIoctl.h"
#include "platform/storage/Volumes.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Files.h"
#include "tests/platform/storage/StorageFixture.h"

using namespace storage_test;

namespace {

// Copies a structure out of a byte buffer with memcpy, so offsets that are not aligned for T can
// still be read.
template <class T>
T Load(const BYTE* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

using StorageQueries = EmulatedDriveTest;

// The inquiry strings come back space-padded to fixed widths of 8, 16 and 4 bytes. The serial
// number is NUL-terminated instead, and "bus = usb" sets the bus type.
TEST_F(StorageQueries, DeviceDescriptorCarriesInquiryStringsAndBus) {
  HANDLE drive = OpenSingleDrive(
      "sectors = 100\nvendor = WDC\nproduct = WD5000AAKS\nrevision = 01.0\nserial = WX1\nbus = "
      "usb\n");
  STORAGE_PROPERTY_QUERY query{StorageDeviceProperty, PropertyStandardQuery, {0}};
  BYTE out[512] = {};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, out,
                              sizeof out, &returned, nullptr));
  // Size is the full descriptor size, and it equals what the 512-byte buffer got back.
  auto d = Load<STORAGE_DEVICE_DESCRIPTOR>(out);
  EXPECT_EQ(d.Size, returned);
  EXPECT_EQ(d.BusType, BusTypeUsb);
  ASSERT_NE(d.VendorIdOffset, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out + d.VendorIdOffset), 8), "WDC     ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out + d.ProductIdOffset), 16), "WD5000AAKS      ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out + d.ProductRevisionOffset), 4), "01.0");
  EXPECT_STREQ(reinterpret_cast<char*>(out + d.SerialNumberOffset), "WX1");

  // A buffer too short for the strings still gets the header with the full size.
  BYTE shortOut[40] = {};
  // A 40-byte buffer cuts the descriptor short. The call still succeeds and returns 40 bytes, and
  // Size keeps the full length, so a caller can learn how much room to pass next time.
  ASSERT_TRUE(DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, shortOut,
                              sizeof shortOut, &returned, nullptr));
  EXPECT_EQ(returned, sizeof shortOut);
  EXPECT_EQ(Load<STORAGE_DEVICE_DESCRIPTOR>(shortOut).Size, d.Size);
}

TEST_F(StorageQueries, AdapterLimitsAndCapabilities) {
  // The description has no bus line, and the adapter reports SATA.
  HANDLE drive = OpenSingleDrive("sectors = 100\nmax transfer = 131072\nmax pages = 33\n");
  STORAGE_PROPERTY_QUERY query{StorageAdapterProperty, PropertyStandardQuery, {0}};
  BYTE out[32] = {};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, out,
                              sizeof out, &returned, nullptr));
  auto adapter = Load<STORAGE_ADAPTER_DESCRIPTOR>(out);
  EXPECT_EQ(adapter.MaximumTransferLength, 131072u);
  EXPECT_EQ(adapter.MaximumPhysicalPages, 33u);
  EXPECT_EQ(adapter.BusType, BusTypeSata);

  // Length must be set on input. The same struct receives the answer, and both limits must agree
  // with the adapter descriptor.
  IO_SCSI_CAPABILITIES caps{};
  caps.Length = sizeof caps;
  ASSERT_TRUE(DeviceIoControl(drive, IOCTL_SCSI_GET_CAPABILITIES, &caps, sizeof caps, &caps,
                              sizeof caps, &returned, nullptr));
  EXPECT_EQ(caps.MaximumTransferLength, 131072u);
  EXPECT_EQ(caps.MaximumPhysicalPages, 33u);

  // A 20-byte buffer is too short for the capabilities structure.
  EXPECT_FALSE(DeviceIoControl(drive, IOCTL_SCSI_GET_CAPABILITIES, &caps, 20, &caps, 20, &returned,
                               nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // A physical drive handle has no extents to report.
  EXPECT_FALSE(DeviceIoControl(drive, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, out,
                               sizeof out, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION) << "a drive has no extents";
}

class Volumes : public EmulatedDriveTest {
 protected:
  // The map holds two disks, a CD-ROM and five letters, each extent read as disk:offset:length. C
  // lies on disk 0 at byte 1048576 and carries the system flag, E spans disks 0 and 1, and F is
  // the CD. G is removable with no file system, and H is a 2^44-byte volume on disk 1.
  void SetUp() override {
    EmulatedDriveTest::SetUp();
    SetMap("PhysicalDrive0 = " + AddDrive("d0", "sectors = 100000\nvendor = DISK0\n") +
           "\nPhysicalDrive1 = " + AddDrive("d1", "sectors = 100000\n") +
           "\nCdRom0 = " + AddDrive("cd", "sectors = 1000\n") +
           "\nC: = root=/ label=SYSTEM fs=NTFS total=20000000 free=5000000 system "
           "extent=0:1048576:20000000\n"
           "E: = root=span fs=NTFS total=1000 free=0 extent=0:30000000:1000 extent=1:0:1000\n"
           "F: = root=cd fs=CDFS type=cdrom extent=0:0:512000\n"
           "G: = type=removable extent=1:2048:4096\n"
           "H: = fs=NTFS total=17592186044416 free=8796093022208 extent=1:4096:8192\n");
  }
};

TEST_F(Volumes, LettersTypesAndInformation) {
  // Bits 2, 4, 5, 6 and 7 are C, E, F, G and H. D has no map line, so bit 3 stays clear.
  EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7));
  struct Case {
    const char* root;
    UINT type;
  } types[] = {{"C:\\", DRIVE_FIXED},
               {"f:\\", DRIVE_CDROM},
               {"G:", DRIVE_REMOVABLE},
               {"D:\\", DRIVE_NO_ROOT_DIR},
               {"nonsense", DRIVE_NO_ROOT_DIR}};
  // Roots match without regard to case and with or without the backslash. A letter not in the map
  // and a string that is no root both give DRIVE_NO_ROOT_DIR.
  for (const auto& t : types) EXPECT_EQ(GetDriveTypeA(t.root), t.type) << t.root;

  char label[32], fs[32];
  DWORD serial, component, flags;
  ASSERT_TRUE(GetVolumeInformationA("C:\\", label, sizeof label, &serial, &component, &flags, fs,
                                    sizeof fs));
  EXPECT_STREQ(label, "SYSTEM");
  EXPECT_STREQ(fs, "NTFS");
  // G has no fs entry, so it has no volume information to give.
  EXPECT_FALSE(
      GetVolumeInformationA("G:\\", label, sizeof label, nullptr, nullptr, nullptr, fs, sizeof fs))
      << "an unformatted volume";
  // A 3-byte label buffer cannot hold "SYSTEM" and its terminator.
  EXPECT_FALSE(GetVolumeInformationA("C:\\", label, 3, nullptr, nullptr, nullptr, fs, sizeof fs));
  EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);

  // C is the one letter with the system flag, and F's root=cd resolves inside the test folder.
  EXPECT_EQ(storage::SystemVolumeLetter(), 'C');
  EXPECT_EQ(storage::VolumeMountPoint('f'), Path("cd"));
}

// The counts are DWORDs, so the cluster must be large enough for the cluster count to fit. With
// H's 2^44 bytes, a 4096-byte cluster would give 2^32 clusters, one past the DWORD maximum, so at
// least 8192 bytes are needed.
TEST_F(Volumes, FreeSpaceInClustersThatFit32Bits) {
  struct Case {
    const char* root;
    ULONGLONG total, free;
  } cases[] = {{"C:\\", 20000000, 5000000}, {"H:\\", 1ull << 44, 1ull << 43}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    DWORD sectorsPerCluster, bytesPerSector, freeClusters, totalClusters;
    ASSERT_TRUE(GetDiskFreeSpaceA(c.root, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                                  &totalClusters));
    // Byte counts rounded down to whole clusters must match, and the total may lose less than one
    // cluster to the rounding.
    ULONGLONG cluster = ULONGLONG(sectorsPerCluster) * bytesPerSector;
    EXPECT_EQ(cluster * totalClusters, c.total / cluster * cluster);
    EXPECT_EQ(cluster * freeClusters, c.free / cluster * cluster);
    EXPECT_GT(cluster * totalClusters, c.total - cluster);
  }
  // Q has no map line.
  EXPECT_FALSE(GetDiskFreeSpaceA("Q:\\", nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Volumes, ExtentsOfOneAndOfSeveralDisks) {
  HANDLE c = Open("\\\\.\\C:");
  ASSERT_NE(c, INVALID_HANDLE_VALUE);
  VOLUME_DISK_EXTENTS one{};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(c, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &one, sizeof one,
                              &returned, nullptr));
  // C's one extent comes back exactly as its map line gives it: disk 0, offset 1048576, length
  // 20000000.
  EXPECT_EQ(one.NumberOfDiskExtents, 1u);
  EXPECT_EQ(one.Extents[0].DiskNumber, 0u);
  EXPECT_EQ(one.Extents[0].StartingOffset.QuadPart, 1048576);
  EXPECT_EQ(one.Extents[0].ExtentLength.QuadPart, 20000000);

  // The 32-byte buffer holds one extent: a volume over two disks says how many there are.
  HANDLE e = Open("\\\\.\\E:");
  EXPECT_FALSE(DeviceIoControl(e, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &one,
                               sizeof one, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  // On ERROR_MORE_DATA the count is still written, so the caller learns how many extents to make
  // room for.
  EXPECT_EQ(one.NumberOfDiskExtents, 2u);
  // An 8-byte header comes before the extents, and then there is room for two, so the second
  // extent starts at 8 + sizeof(DISK_EXTENT).
  BYTE room[8 + 2 * sizeof(DISK_EXTENT)];
  ASSERT_TRUE(DeviceIoControl(e, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, room,
                              sizeof room, &returned, nullptr));
  EXPECT_EQ(Load<DISK_EXTENT>(room + 8 + sizeof(DISK_EXTENT)).DiskNumber, 1u);

  // A volume on one disk carries commands to that disk; one spread over two does not.
  auto inquiry = SendCdb(c, {0x12, 0, 0, 0, 36, 0}, SCSI_IOCTL_DATA_IN, 36);
  ASSERT_TRUE(inquiry.ok);
  EXPECT_EQ(std::string(inquiry.data.begin() + 8, inquiry.data.begin() + 13), "DISK0");
  // E spans two disks, so there is no single disk to carry the command to.
  auto refused = SendCdb(e, {0x12, 0, 0, 0, 36, 0}, SCSI_IOCTL_DATA_IN, 36);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, ERROR_INVALID_FUNCTION);
}

}  // namespace
