// The fault map of emulated drives: failing, intermittent, slow and hanging LBA ranges and a
// drive that disappears.
#include "platform/storage/ScsiCodes.h"
#include "platform/storage/StorageIoctl.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Files.h"
#include "platform/win32/Handles.h"
#include "platform/win32/ManualClock.h"
#include "tests/platform/storage/StorageFixture.h"

using namespace storage_test;

namespace {

// Reads bytes 3 to 6 of fixed-format sense as one big-endian number, the INFORMATION field, which
// each failing case compares with its expected failing LBA. For example, bytes 00 00 01 90 give
// 400.
DWORD Information(const CdbResult& r) {
  return DWORD(r.sense[3]) << 24 | DWORD(r.sense[4]) << 16 | DWORD(r.sense[5]) << 8 | r.sense[6];
}

using FaultMap = EmulatedDriveTest;

TEST_F(FaultMap, FailingRangesAnswerWithTheirSense) {
  // Each fault names one direction and either an LBA or an inclusive range. Without a given sense,
  // the cases below expect read faults to answer 03/11/00 and write faults 03/0C/00.
  HANDLE drive = OpenSingleDrive(
      "sectors = 10000\n"
      "fault = read 100-103\n"
      "fault = read 200 sense 03/11/04\n"
      "fault = write 300-309\n"
      "fault = write 400 sense 03/0C/02\n");
  struct Case {
    const char* what;
    std::vector<BYTE> cdb;
    BYTE dataIn;
    BYTE key, asc, ascq;  // key 0: the command succeeds
    // The LBA that INFORMATION must name is the first sector of the request that lies inside a
    // fault, not the request's start. So READ at 96 for 8 sectors reports 100.
    DWORD failingLba;
    // Bytes moved before the failing sector. READ at 96 for 8 stops after sectors 96 to 99, so 4 *
    // 512; WRITE at 399 for 2 writes only 399, so 512; a fault on the first sector moves 0.
    DWORD transferred;
  } cases[] = {
      {"read into a bad range", Cdb10(SCSIOP_READ, 96, 8), SCSI_IOCTL_DATA_IN, 3, 0x11, 0, 100,
       4 * 512},
      {"read with given sense", Cdb10(SCSIOP_READ, 200, 1), SCSI_IOCTL_DATA_IN, 3, 0x11, 4, 200, 0},
      {"verify of a bad range", Cdb10(SCSIOP_VERIFY, 103, 1), SCSI_IOCTL_DATA_IN, 3, 0x11, 0, 103,
       0},
      {"write into a bad range", Cdb10(SCSIOP_WRITE, 305, 2), SCSI_IOCTL_DATA_OUT, 3, 0x0C, 0, 305,
       0},
      {"write with given sense", Cdb10(SCSIOP_WRITE, 399, 2), SCSI_IOCTL_DATA_OUT, 3, 0x0C, 2, 400,
       512},
      {"read of a write-failing range", Cdb10(SCSIOP_READ, 300, 10), SCSI_IOCTL_DATA_IN, 0, 0, 0, 0,
       10 * 512},
      {"write of a read-failing range", Cdb10(SCSIOP_WRITE, 100, 4), SCSI_IOCTL_DATA_OUT, 0, 0, 0,
       0, 4 * 512},
      {"read next to a bad range", Cdb10(SCSIOP_READ, 104, 8), SCSI_IOCTL_DATA_IN, 0, 0, 0, 0,
       8 * 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // VERIFY moves no data, so its length is 0. Otherwise only byte 8, the low byte of the CDB's
    // transfer length, is read, which holds because every count here is below 256.
    DWORD length = c.cdb[0] == SCSIOP_VERIFY ? 0 : DWORD(c.cdb[8]) * 512;
    auto result = SendCdb(drive, c.cdb, c.dataIn, length, std::vector<BYTE>(length));
    // ok is the IOCTL's own success; a CHECK CONDITION still comes back with ok set, status 2 and
    // the sense filled in.
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.transferred, c.transferred);
    if (c.key == 0) {
      EXPECT_EQ(result.status, 0);
      continue;
    }
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.senseKey(), c.key);
    EXPECT_EQ(result.asc(), c.asc);
    EXPECT_EQ(result.ascq(), c.ascq);
    EXPECT_TRUE(result.sense[0] & 0x80) << "information field valid";
    EXPECT_EQ(Information(result), c.failingLba);
  }
}

TEST_F(FaultMap, IntermittentRangeFailsGivenTimesThenReads) {
  HANDLE drive = OpenSingleDrive("sectors = 1000\nfault = intermittent 50-59 times 2\n");
  // The first two reads of a sector in the range fail with MEDIUM ERROR, and the third read of the
  // same LBA below succeeds, so the "times 2" count is spent by failed reads.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto failed = SendCdb(drive, Cdb10(SCSIOP_READ, 55, 1), SCSI_IOCTL_DATA_IN, 512);
    ASSERT_TRUE(failed.ok);
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.senseKey(), 0x03);
  }
  auto read = SendCdb(drive, Cdb10(SCSIOP_READ, 55, 1), SCSI_IOCTL_DATA_IN, 512);
  EXPECT_EQ(read.status, 0);
}

// The drive spends its time on the process's monotonic clock: on a manual clock each command takes
// exactly what the description says, scaled, however busy the machine is.
TEST_F(FaultMap, SlowRangesAnswerAndHangsTimeOut) {
  TManualClock clock;
  // Scaled waits: the drive's seconds pass a thousand times faster.
  HANDLE drive = OpenSingleDrive(
      "sectors = 1000\ntime scale = 0.001\n"
      "fault = slow 10-19 delay 500\n"
      "fault = slow 20-29 delay 5000\n"
      "fault = hang 30\n");
  // The expected times at scale 0.001 work out as follows. Delay 500 gives 500 ms * 0.001 =
  // 500,000 ns. Delay 5000 outlasts the 1 s time-out, so the request ends at 1,000,000 ns, as does
  // the hang at 30. LBA 31 lies outside every fault and, with no rate given, takes no time.
  struct Case {
    DWORD lba;
    bool answers;
    LONGLONG nanoseconds;  // the drive's time, scaled: a time-out ends at the request's 1 s
  } cases[] = {{15, true, 500'000}, {25, false, 1'000'000}, {30, false, 1'000'000}, {31, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lba);
    const LONGLONG before = clock.Now();
    // The last argument is the request's time-out of 1 s, which the time scale shrinks just like
    // the drive's own delays.
    auto result = SendCdb(drive, Cdb10(SCSIOP_READ, c.lba, 1), SCSI_IOCTL_DATA_IN, 512, {}, 1);
    EXPECT_EQ(clock.Now() - before, c.nanoseconds);
    EXPECT_EQ(result.ok, c.answers);
    if (c.answers)
      EXPECT_EQ(result.status, 0);
    else
      EXPECT_EQ(result.error, ERROR_SEM_TIMEOUT);
  }
}

// The surface moves sectors at the rate where a command's middle lies, falling from the first LBA
// to the last.
TEST_F(FaultMap, TransfersTakeTheTimeOfTheRate) {
  TManualClock clock;
  // The rate falls from 200 MB/s at LBA 0 to 100 MB/s at the last LBA, 2,000,000. MB means 10^6
  // bytes, since 1,024 bytes at 200 MB/s gives the 5,120 ns below.
  HANDLE drive = OpenSingleDrive("sectors = 2000001\nrate = 200-100 MB/s\n");
  // The middle case spans 1,000 sectors from 999,500, so its middle is LBA 1,000,000, half way.
  // That gives 150 MB/s, and 512,000 bytes / 150e6 is 3,413,333 ns.
  const struct {
    DWORD lba;
    WORD count;
    LONGLONG nanoseconds;
  } cases[] = {
      {0, 2, 5'120},               // 1,024 bytes at 200 MB/s
      {999'500, 1000, 3'413'333},  // 512,000 bytes at 150 MB/s
      {1'999'999, 2, 10'240},      // 1,024 bytes at 100 MB/s
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lba);
    const LONGLONG before = clock.Now();
    const auto result =
        SendCdb(drive, Cdb10(SCSIOP_READ, c.lba, c.count), SCSI_IOCTL_DATA_IN, c.count * 512u);
    EXPECT_EQ(result.status, 0);
    // One nanosecond of slack covers rounding of ideal times such as 3,413,333.3 ns, and the first
    // case's middle lying just past LBA 0.
    EXPECT_NEAR(static_cast<double>(clock.Now() - before), static_cast<double>(c.nanoseconds), 1);
  }
}

TEST_F(FaultMap, VanishedDriveAnswersNothingUntilReopened) {
  // With "vanish after = 3", the first three commands answer and later requests on this handle
  // fail with ERROR_DEV_NOT_EXIST.
  std::string description = "sectors = 1000\nvanish after = 3\n";
  HANDLE drive = OpenSingleDrive(description);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(SendCdb(drive, Cdb10(SCSIOP_READ, i, 1), SCSI_IOCTL_DATA_IN, 512).ok);
  auto lost = SendCdb(drive, Cdb10(SCSIOP_READ, 0, 1), SCSI_IOCTL_DATA_IN, 512);
  EXPECT_FALSE(lost.ok);
  EXPECT_EQ(lost.error, ERROR_DEV_NOT_EXIST);

  // The drive is gone for more than pass-through: the property query and a SMART request on the
  // same handle fail the same way.
  STORAGE_PROPERTY_QUERY query{StorageDeviceProperty, PropertyStandardQuery, {0}};
  BYTE descriptor[512];
  DWORD returned;
  EXPECT_FALSE(DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                               descriptor, sizeof descriptor, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DEV_NOT_EXIST);
  // ok starts true, so only SmartRequest itself can turn it false.
  bool ok = true;
  SmartRequest(drive, SMART_RCV_DRIVE_DATA, IdentifyRegisters(), 512, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), ERROR_DEV_NOT_EXIST);

  // A fresh handle on the drive's path answers again, so the vanished state does not outlive
  // reopening.
  HANDLE reopened = Open("\\\\.\\PhysicalDrive0");
  EXPECT_TRUE(SendCdb(reopened, Cdb10(SCSIOP_READ, 0, 1), SCSI_IOCTL_DATA_IN, 512).ok);
}

}  // namespace
