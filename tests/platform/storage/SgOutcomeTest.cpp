// How the SG_IO road turns the kernel's answer into a reply and reads the bus from sysfs.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/storage/SgDrive.h"
#include "platform/win32/Errors.h"

using namespace storage;

namespace {

// Each case checks only the Win32 error of a failed or faulty outcome. As the labels name them,
// the first brace field is an errno, the third the host byte and the fourth the driver byte. The
// CHECK CONDITION case shows that a host error wins over a status that would otherwise be handed
// on.
TEST(SgOutcome, FailuresBecomeWin32Errors) {
  struct Case {
    const char* what;
    SgOutcome outcome;
    DWORD error;
  } cases[] = {
      {"device gone", {ENODEV}, ERROR_DEV_NOT_EXIST},
      {"no such device address", {ENXIO}, ERROR_DEV_NOT_EXIST},
      {"closed descriptor", {EBADF}, ERROR_INVALID_HANDLE},
      {"not a SCSI device", {ENOTTY}, ERROR_INVALID_FUNCTION},
      {"host: no connect", {0, 0, 0x01}, ERROR_DEV_NOT_EXIST},
      {"host: time-out", {0, 0, 0x03}, ERROR_SEM_TIMEOUT},
      {"host: bus reset", {0, 0, 0x08}, ERROR_IO_DEVICE},
      {"host error under CHECK CONDITION", {0, 2, 0x07, 0x08, 18}, ERROR_IO_DEVICE},
      {"driver time-out with GOOD status", {0, 0, 0, 0x06}, ERROR_SEM_TIMEOUT},
      {"driver error with GOOD status", {0, 0, 0, 0x04}, ERROR_IO_DEVICE},
      {"driver sense flag with GOOD status", {0, 0, 0, 0x08}, ERROR_IO_DEVICE},
  };
  // A zeroed sense buffer, since none of these cases should reach sense data.
  BYTE sense[32] = {};
  for (const auto& c : cases)
    EXPECT_EQ(ReplyFromSgOutcome(c.outcome, sense).error, c.error) << c.what;
}

// Unlike the failure cases, a driver sense flag alongside CHECK CONDITION (status 2) is no error:
// the status and the 20 sense bytes reach the reply as they are.
TEST(SgOutcome, AnswersPassOnStatusSenseAndLength) {
  // Sense in descriptor format; the reply must copy it as it stands, without turning it into fixed
  // format.
  BYTE descriptor[32] = {0x72, 0x03, 0x11, 0x00, 0, 0, 0, 0x0C};
  auto check = ReplyFromSgOutcome({0, 2, 0, 0x08, 20, 0, 512}, descriptor);
  EXPECT_EQ(check.error, 0u);
  EXPECT_EQ(check.status, 2);
  EXPECT_EQ(check.senseLength, 20);
  EXPECT_EQ(check.sense[0], 0x72) << "descriptor format handed on";
  EXPECT_EQ(check.sense[2], 0x11);

  // A busy status is handed on as a status, not turned into an error.
  auto busy = ReplyFromSgOutcome({0, 8, 0, 0, 0, 0, 0}, descriptor);
  EXPECT_EQ(busy.error, 0u);
  EXPECT_EQ(busy.status, 8);

  // A short read: the reply's transferred count must be 512, although the last field holds 1024.
  auto shortRead = ReplyFromSgOutcome({0, 0, 0, 0, 0, 512, 1024}, descriptor);
  EXPECT_EQ(shortRead.transferred, 512u);
}

// Under the same ata port path, the sata flag separates SATA from parallel ATA, and device type 5
// gives ATAPI. A usb segment gives USB, a pseudo adapter's host gives SCSI, and an NVMe path with
// no SCSI host gives no bus at all.
TEST(SgOutcome, BusTypeFromTheDevicePath) {
  struct Case {
    const char* path;
    bool sata;
    BYTE type;
    std::optional<STORAGE_BUS_TYPE> bus;
  } cases[] = {
      {"/sys/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", true, 0, BusTypeSata},
      {"/sys/devices/pci0000:00/0000:00:01.1/ata2/host1/target1:0:0/1:0:0:0", false, 0, BusTypeAta},
      {"/sys/devices/pci0000:00/0000:00:01.1/ata2/host1/target1:0:1/1:0:1:0", false, 5,
       BusTypeAtapi},
      {"/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0", false, 0,
       BusTypeUsb},
      {"/sys/devices/pseudo_0/adapter0/host2/target2:0:0/2:0:0:0", false, 0, BusTypeScsi},
      {"/sys/devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1", false, 0, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BusTypeFromSysfsPath(c.path, c.sata, c.type), c.bus) << c.path;
}

}  // namespace
