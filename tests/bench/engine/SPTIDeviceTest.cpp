/*
 * Tests TSPTIDevice against emulated drives. Each test describes drive 0 as text (sectors, faults,
 * vendor, limits, vanishing), then builds a device on it and checks several behaviours: the choice
 * between 10- and 16-byte commands, sector transfers, error messages with status and sense,
 * INQUIRY parsing, transfer limits, lost-drive recovery and scoped write access. ReadCapacity must
 * come before the transfers it should affect; tests that skip it exercise the 10-byte path.
 * ShortInquiry is inserted as a handle so that ReadInquirySerial sees truncated INQUIRY data.
 */
#include "bench/engine/SPTIDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "common/ssScsiDefs.h"
#include "platform/storage/SenseData.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Handles.h"
#include "tests/bench/engine/EmulatedDrives.h"

namespace {

class SPTIDeviceTest : public EmulatedDrivesTest {};

// Fills bytes with seed + 7*i truncated to a byte, so seed 3 gives 3, 10, 17, ... This lets a
// shifted or partial copy show up as a mismatch.
std::vector<BYTE> Pattern(size_t size, BYTE seed) {
  std::vector<BYTE> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<BYTE>(seed + i * 7);
  return data;
}

// The constructor's second argument is given the opposite of the expected width, so the check
// shows that ReadCapacity's answer decides it. With 4294967295 sectors the last LBA 0xFFFFFFFE
// fits the 10-byte command. With one sector more, the last LBA reaches 0xFFFFFFFF and the 16-byte
// command is used.
TEST_F(SPTIDeviceTest, CapacityDecidesTheCommandWidth) {
  const struct {
    const char* sectors;
    std::uint64_t lastLBA;
    bool use16;
  } cases[] = {
      {"1000000", 999999, false},
      {"4294967295", 0xFFFFFFFEull, false},
      {"4294967296", 0xFFFFFFFFull, true},
      {"5000000000", 4999999999ull, true},
  };
  for (const auto& c : cases) {
    SetSingleDrive(std::string("sectors = ") + c.sectors + "\n");
    TSPTIDevice device(0, !c.use16, DEVICE_KIND_DISK);
    device.ReadCapacity();
    EXPECT_EQ(device.LastLBA(), c.lastLBA) << c.sectors;
    EXPECT_EQ(device.SectorSize(), 512u);
    EXPECT_EQ(device.Use16(), c.use16) << c.sectors;
  }
}

TEST_F(SPTIDeviceTest, WritesReadsAndVerifiesSectors) {
  SetSingleDrive("sectors = 5000000000\n");
  TSPTIDevice device(0, false, DEVICE_KIND_DISK);
  device.ReadCapacity();
  const std::vector<BYTE> data = Pattern(4 * 512, 3);
  std::vector<BYTE> back(4 * 512);

  // Across the 32-bit LBA boundary, at the sectors asked for: the start stays untouched.
  for (const std::uint64_t lba : {std::uint64_t{100}, (std::uint64_t{1} << 32) + 100 - 2}) {
    device.WriteSectors(4, data.data(), lba);
    device.ReadSectors(4, back.data(), lba);
    EXPECT_EQ(back, data) << lba;
    device.VerifySectors(4, lba);
  }
  // Sectors 98 and 99 lie just before the write at 100; reading back zeros shows nothing landed
  // early.
  device.ReadSectors(2, back.data(), 98);
  EXPECT_EQ(std::vector<BYTE>(back.begin(), back.begin() + 1024), std::vector<BYTE>(1024, 0));
}

TEST_F(SPTIDeviceTest, TenByteCommandsStopAtTheLastLBATheyReach) {
  // A drive used with 10-byte commands: its capacity was not read, so they stay.
  SetSingleDrive("sectors = 5000000000\n");
  TSPTIDevice device(0, false, DEVICE_KIND_DISK);
  std::vector<BYTE> buffer(2 * 512);
  // 0xFFFFFFFF is still addressable with 10-byte commands, so this read succeeds. The fill
  // afterwards lets a later zero prove no data was written.
  device.ReadSectors(1, buffer.data(), 0xFFFFFFFFull);  // the last LBA they reach
  std::fill(buffer.begin(), buffer.end(), 0xAB);

  const struct {
    const char* name;
    std::function<void()> transfer;
    const char* message;
  } cases[] = {
      {"read at 2^32", [&] { device.ReadSectors(1, buffer.data(), 0x100000000ull); },
       "Sectors 4 294 967 296(1) reading error; "},
      {"verify across 2^32", [&] { device.VerifySectors(2, 0xFFFFFFFFull); },
       "Sectors 4 294 967 295(2) verifying error; "},
      {"write past 2^32", [&] { device.WriteSectors(1, buffer.data(), 0x100000005ull); },
       "Sectors 4 294 967 301(1) writing error; "},
  };
  // Each case must throw a plain Exception, not an ESCSIError. That shows the device refused the
  // command itself instead of sending it.
  for (const auto& c : cases) {
    try {
      c.transfer();
      ADD_FAILURE() << c.name << " must fail";
    } catch (const ESCSIError&) {
      ADD_FAILURE() << c.name << " must fail before reaching the drive";
    } catch (const Exception& e) {
      // rfind with position 0 checks that the message starts with the expected context; sector
      // numbers are grouped by spaces.
      EXPECT_EQ(e.Message().rfind(c.message, 0), 0u) << e.Message();
      EXPECT_NE(e.Message().find("FFFFFFFFh"), std::string::npos) << e.Message();
    }
  }
  // The write went nowhere: the sector its low 32 bits name is still blank.
  device.ReadSectors(1, buffer.data(), 5);
  EXPECT_EQ(buffer[0], 0);
}

TEST_F(SPTIDeviceTest, FailedReadCarriesContextStatusAndSense) {
  // Sector 1003 lies inside the eight sectors 1000..1007, so the read fails with the drive's sense
  // data.
  SetSingleDrive("sectors = 100000\nfault = read 1003\n");
  TSPTIDevice device(0, false, DEVICE_KIND_DISK);
  device.ReadCapacity();
  std::vector<BYTE> buffer(8 * 512);
  try {
    device.ReadSectors(8, buffer.data(), 1000);
    FAIL() << "the read must fail";
  } catch (const ESCSIError& e) {
    EXPECT_EQ(e.Message(), "Sectors 1 000(8) reading error; Medium Error : Unrecovered Read Error");
    EXPECT_EQ(e.Status(), SCSISTAT_CHECK_CONDITION);
    // ASC 0x11 is the SCSI code for an unrecovered read error, matching the message text.
    EXPECT_EQ(DecodeSenseCodes(e.Sense()).asc, 0x11);
  }
  try {
    device.VerifySectors(8, 1000);
    FAIL() << "the verify must fail";
  } catch (const ESCSIError& e) {
    EXPECT_EQ(e.Message().rfind("Sectors 1 000(8) verifying error; Medium Error", 0), 0u);
  }
}

TEST_F(SPTIDeviceTest, DescriptorAndInquiry) {
  const struct {
    const char* vendor;
    const char* serial;
  } cases[] = {
      {"ibm", "K1L2M3N4"},         // the vendor is compared in upper case
      {"MAXTOR", "K1L2M3N4P5Q6"},  // 12 characters
      {"ACME", ""},                // a maker that keeps no serial there
  };
  // The same serial is configured each time; the vendor alone decides how much of it
  // GetSerialNumber returns.
  for (const auto& c : cases) {
    SetSingleDrive(std::string("sectors = 1000\nvendor = ") + c.vendor +
                   "\nproduct = Model X\nrevision = 1.2\nserial = K1L2M3N4P5Q6R7\nbus = usb\n");
    TSPTIDevice device(0, false, DEVICE_KIND_DISK);
    EXPECT_EQ(device.GetSerialNumber(), c.serial) << c.vendor;
    // 7 is BusTypeUsb in the Windows storage bus type enumeration, matching "bus = usb".
    EXPECT_EQ(device.GetBusType(), 7);
    EXPECT_EQ(device.GetProductId().substr(0, 7), "Model X");
    EXPECT_EQ(device.GetProductRevision().substr(0, 3), "1.2");
    EXPECT_EQ(InquiryLength(device.Handle(), 10), 96);
  }
}

// A drive whose INQUIRY claims 96 bytes (vendor SEAGATE, serial AB12CDEF at byte 36) but
// returns no more than a given number of them.
class ShortInquiry : public KernelObject {
 public:
  // FReturns caps how many INQUIRY bytes the fake drive hands back, whatever length was requested.
  explicit ShortInquiry(DWORD returns) : FReturns(returns) {}

  // Only pass-through requests come here.
  bool IoControl(DWORD, const void*, DWORD, void* out, DWORD, DWORD* returned) override {
    auto* request = static_cast<BYTE*>(out);
    SCSI_PASS_THROUGH32 header;
    std::memcpy(&header, request, sizeof header);
    // Byte 4 is the additional length: 91 + 5 header bytes = 96, the full length the drive claims.
    BYTE answer[96] = {0, 0, 5, 2, 91};
    std::memcpy(answer + 8, "SEAGATE ST3500    ", 16);
    std::memcpy(answer + 36, "AB12CDEF", 8);
    // Returns the smallest of the request's buffer, the cap and the 96 bytes available. For
    // example, a cap of 40 gives 40 bytes.
    const DWORD length = std::min({header.DataTransferLength, FReturns, DWORD{sizeof answer}});
    std::memcpy(request + header.DataBufferOffset, answer, length);
    header.DataTransferLength = length;
    // The header is copied back so the caller sees the shortened DataTransferLength.
    std::memcpy(request, &header, sizeof header);
    *returned = header.DataBufferOffset + length;
    return true;
  }

 private:
  DWORD FReturns;
};

TEST(ReadInquirySerial, EndsWhereTheReturnedDataEnds) {
  const struct {
    DWORD returns;
    const char* serial;
  } cases[] = {{96, "AB12CDEF"}, {40, "AB12"}, {36, ""}, {12, ""}};
  for (const auto& c : cases) {
    const HANDLE handle = InsertHandle(std::make_shared<ShortInquiry>(c.returns));
    EXPECT_EQ(ReadInquirySerial(handle, 10), c.serial) << c.returns;
    CloseHandle(handle);
  }
}

// The expected limit is the smaller of max transfer and (pages-1)*4096. For example, 131072 with
// 17 pages gives 16*4096 = 65536. With fewer than two pages, 65536 is used, capped by max
// transfer, so 32768 stays 32768. The last case is also capped at 0xFFFF sectors of 512 bytes.
TEST_F(SPTIDeviceTest, LargestTransferFromTheAdapter) {
  const struct {
    const char* limits;
    int maxTransfer;
  } cases[] = {
      {"max transfer = 131072\nmax pages = 17\n", 65536},
      {"max transfer = 65536\nmax pages = 33\n", 65536},
      {"max transfer = 262144\nmax pages = 65\n", 262144},
      // Fewer than two pages would leave no room at all: the default stands in.
      {"max transfer = 131072\nmax pages = 1\n", 65536},
      {"max transfer = 131072\nmax pages = 0\n", 65536},
      {"max transfer = 32768\nmax pages = 0\n", 32768},
      // A block of 512-byte sectors as large as this still has a 16-bit count.
      {"max transfer = 67108864\nmax pages = 20000\n", 0xFFFF * 512},
  };
  for (const auto& c : cases) {
    SetSingleDrive(std::string("sectors = 1000\n") + c.limits);
    TSPTIDevice device(0, false, DEVICE_KIND_DISK);
    EXPECT_EQ(device.GetMaxTransfer(), c.maxTransfer) << c.limits;
    EXPECT_EQ(device.RequestBuffer().size(), size_t(c.maxTransfer) + SPTI_BUFFER_EXTRA);
    // The request buffer must start on a 4096-byte page boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(device.RequestBuffer().data()) % 4096, 0u);
  }
}

TEST_F(SPTIDeviceTest, LostDeviceIsReopenedAndTheErrorStillReported) {
  // The drive answers one command, the READ CAPACITY, and then vanishes.
  SetSingleDrive("sectors = 1000\nvanish after = 1\n");
  TSPTIDevice device(0, false, DEVICE_KIND_DISK);
  device.ReadCapacity();
  const HANDLE lost = device.Handle();
  std::vector<BYTE> buffer(512);
  try {
    try {
      device.ReadSectors(1, buffer.data(), 0);
    } catch (const std::exception& e) {
      // HandleError must rethrow. If it returned, control would reach the FAIL below.
      device.HandleError(e);
    }
    FAIL() << "the error must reach the caller";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), ERROR_DEV_NOT_EXIST);
    // One line that names the drive and the system's code.
    EXPECT_EQ(
        e.Message(),
        "Device \"\\\\.\\PhysicalDrive0\" is lost; Sectors 0(1) reading error; system error code " +
            std::to_string(ERROR_DEV_NOT_EXIST));
  }
  // The device reopened on a new handle, and the next read succeeds on it.
  EXPECT_TRUE(device.IsOpen());
  EXPECT_NE(device.Handle(), lost);
  device.ReadSectors(1, buffer.data(), 0);
}

TEST_F(SPTIDeviceTest, HandleErrorClosesAHandleWhoseNumberNowNamesAnotherDrive) {
  SetSingleDrive("sectors = 1000\nvanish after = 1\n");
  TSPTIDevice device(0, false, DEVICE_KIND_DISK);
  device.ReadCapacity();
  // After the capacity read, PhysicalDrive0 is remapped to a different drive. Reopening then finds
  // another model, so the device stays closed.
  SetMap("PhysicalDrive0 = " + AddDrive("other", "sectors = 1000\nproduct = OTHER DISK\n") + "\n");
  std::vector<BYTE> buffer(512);
  try {
    device.ReadSectors(1, buffer.data(), 0);
  } catch (const std::exception& e) {
    EXPECT_THROW(device.HandleError(e), EOSError);
  }
  EXPECT_FALSE(device.IsOpen());
}

TEST_F(SPTIDeviceTest, AnIoErrorIsALostDriveWhenTheSameDriveCannotBeOpenedAgain) {
  const struct {
    const char* Name;
    const char*
        Other;  // the drive the map names PhysicalDrive0 afterwards; "" none, nullptr unchanged
    bool Lost;
  } cases[] = {
      {"the same drive opens again", nullptr, false},
      {"the drive is gone", "", true},
      {"another model has the number now", "sectors = 1000\nproduct = OTHER DISK\n", true},
      {"a drive of another size has the number now", "sectors = 2000\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The IO fault at 500 lies inside the verify's 496..503, so every case hits it.
    SetSingleDrive("sectors = 1000\nfault = io 500\n");
    TSPTIDevice device(0, false, DEVICE_KIND_DISK);
    device.ReadCapacity();
    // nullptr leaves the map as it is. An empty description clears the map, and any other
    // description maps the number to a new drive.
    if (c.Other) SetMap(*c.Other ? "PhysicalDrive0 = " + AddDrive("other", c.Other) + "\n" : "");
    try {
      device.VerifySectors(8, 496);
      ADD_FAILURE() << "the verify must fail";
    } catch (const EOSError& e) {
      EXPECT_EQ(IsDeviceLostError(e), c.Lost) << e.Message();
      if (c.Lost)
        EXPECT_EQ(
            e.Message(),
            "Device \"\\\\.\\PhysicalDrive0\" is lost; Sectors 496(8) verifying error; system "
            "error code " +
                std::to_string(ERROR_IO_DEVICE));
      else
        EXPECT_EQ(e.Message().find("is lost"), std::string::npos) << e.Message();
    }
    // The device stays open only when the reopened drive is the same one.
    EXPECT_EQ(device.IsOpen(), !c.Lost);
  }
}

TEST_F(SPTIDeviceTest, AReadThatReturnsLessThanAskedFails) {
  const struct {
    const char* Sectors;
    const char* Context;
  } cases[] = {{"100000", "Sectors 1 000(8) reading error"},
               {"5000000000", "Sectors 1 000(8) reading (16) error"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sectors);
    // The drive stops before sector 1003. It returns 1000..1002, 3*512 = 1536 of the 4096 bytes
    // asked for.
    SetSingleDrive(std::string("sectors = ") + c.Sectors + "\nfault = short 1003\n");
    TSPTIDevice device(0, false, DEVICE_KIND_DISK);
    device.ReadCapacity();
    std::vector<BYTE> buffer(8 * 512);
    try {
      device.ReadSectors(8, buffer.data(), 1000);
      ADD_FAILURE() << "the read must fail";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), std::string(c.Context) + "; The drive returned 1 536 of 4 096 bytes");
      EXPECT_FALSE(IsDeviceLostError(e));
    }
    // Three sectors ending at 1002 read fine, showing the short read did not mark the drive lost.
    device.ReadSectors(3, buffer.data(), 1000);
  }
}

TEST_F(SPTIDeviceTest, IsOpenForWritingOnlyWhileAWriteHoldsIt) {
  SetSingleDrive("sectors = 1000\n");
  TSPTIDevice device(0, false, DEVICE_KIND_DISK);
  const std::vector<BYTE> data = Pattern(512, 5);
  // A write command straight on the handle, past the device's own write: what the handle allows.
  const auto handleWrites = [&] {
    try {
      device.ExecuteCDB(MakeTransferCdb10(SCSIOP_WRITE, 7, 1), const_cast<BYTE*>(data.data()), 512,
                        SCSI_IOCTL_DATA_OUT);
      return true;
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode(), ERROR_ACCESS_DENIED);
      return false;
    }
  };
  EXPECT_FALSE(handleWrites());
  // WriteSectors gains write access only for its own command; the handle is read-only again
  // afterwards.
  device.WriteSectors(1, data.data(), 3);  // opens for writing for this one command
  EXPECT_FALSE(handleWrites());
  {
    // Two guards are held at once. After both leave scope, Writable is false.
    const TSPTIDevice::TWriteAccess test(device);
    const TSPTIDevice::TWriteAccess nested(device);
    EXPECT_TRUE(handleWrites());
  }
  EXPECT_FALSE(device.Writable());
  EXPECT_FALSE(handleWrites());
  std::vector<BYTE> back(512);
  device.ReadSectors(1, back.data(), 3);
  EXPECT_EQ(back, data);
}

TEST(DevicePath, NamesEachKind) {
  EXPECT_EQ(DevicePath(DEVICE_KIND_DISK, 3), "\\\\.\\PhysicalDrive3");
  EXPECT_EQ(DevicePath(DEVICE_KIND_CDROM, 0), "\\\\.\\CdRom0");
  EXPECT_EQ(DevicePath(DEVICE_KIND_VOLUME, 2), "\\\\.\\C:");
  // Kind 7 is not one of the three known kinds and yields an empty path.
  EXPECT_EQ(DevicePath(7, 0), "");
  try {
    // Opening a drive that does not exist must throw a plain Exception whose message names the
    // path.
    OpenDeviceHandle("\\\\.\\PhysicalDrive99");
    FAIL();
  } catch (const EOSError&) {
    FAIL() << "an opening failure is a plain exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind("Device \"\\\\.\\PhysicalDrive99\" opening error ", 0), 0u);
  }
}

}  // namespace
