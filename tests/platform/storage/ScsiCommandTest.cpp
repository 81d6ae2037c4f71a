// SCSI commands on emulated drives through IOCTL_SCSI_PASS_THROUGH.
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/storage/ScsiCodes.h"
#include "platform/storage/StorageIoctl.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Files.h"
#include "platform/win32/Handles.h"
#include "tests/platform/storage/StorageFixture.h"

using namespace storage_test;

namespace {

// 2^32 sectors is 2 TiB at 512 bytes. From this size on, the last LBA no longer fits below
// FFFFFFFFh in READ CAPACITY (10).
constexpr ULONGLONG k2TiBSectors = 1ull << 32;

// Copies length bytes starting at from; the caller keeps from + length within data.
std::string Text(const std::vector<BYTE>& data, std::size_t from, std::size_t length) {
  return std::string(data.begin() + from, data.begin() + from + length);
}

// Reads a big-endian 32-bit value at offset at. The READ CAPACITY answers below use it for LBAs
// and block lengths.
DWORD BE32(const std::vector<BYTE>& d, std::size_t at) {
  return DWORD(d[at]) << 24 | DWORD(d[at + 1]) << 16 | DWORD(d[at + 2]) << 8 | d[at + 3];
}

using ScsiCommands = EmulatedDriveTest;

TEST_F(ScsiCommands, InquiryCarriesTheDescribedStrings) {
  HANDLE drive = OpenSingleDrive(
      "sectors = 1000\nvendor = SEAGATE\nproduct = ST3500418AS\nrevision = CC38\nserial = "
      "5VM1ABCD\n");
  ASSERT_NE(drive, INVALID_HANDLE_VALUE);
  auto standard = SendCdb(drive, {0x12, 0, 0, 0, 96, 0}, SCSI_IOCTL_DATA_IN, 96);
  ASSERT_TRUE(standard.ok);
  EXPECT_EQ(standard.status, 0);
  EXPECT_EQ(standard.transferred, 96u);
  // Byte 4 counts the bytes after byte 4, so a full 96-byte answer holds 91 there.
  EXPECT_EQ(standard.data[4] + 5, 96);
  // Vendor, product and revision are space-padded to their fixed 8, 16 and 4 bytes. The serial
  // follows in the bytes from 36.
  EXPECT_EQ(Text(standard.data, 8, 8), "SEAGATE ");
  EXPECT_EQ(Text(standard.data, 16, 16), "ST3500418AS     ");
  EXPECT_EQ(Text(standard.data, 32, 4), "CC38");
  EXPECT_EQ(Text(standard.data, 36, 8), "5VM1ABCD");

  // An allocation length of 5 returns 5 bytes; the serial page names the serial alone.
  EXPECT_EQ(SendCdb(drive, {0x12, 0, 0, 0, 5, 0}, SCSI_IOCTL_DATA_IN, 36).transferred, 5u);
  // Sets the EVPD bit and asks for page 80h, the unit serial number page. Byte 3 gives the page
  // length, so the serial is read without padding.
  auto serial = SendCdb(drive, {0x12, 1, 0x80, 0, 64, 0}, SCSI_IOCTL_DATA_IN, 64);
  ASSERT_TRUE(serial.ok);
  EXPECT_EQ(Text(serial.data, 4, serial.data[3]), "5VM1ABCD");
}

TEST_F(ScsiCommands, ReadCapacityTurnsTo16ByteFormBeyond2TiB) {
  // last10 is what READ CAPACITY (10) must report. That is the last LBA while it is below
  // FFFFFFFFh; otherwise it is FFFFFFFFh, which tells the caller to use the 16-byte form.
  struct Case {
    ULONGLONG sectors;
    DWORD sectorSize;
    DWORD last10;
  } cases[] = {
      {1000, 512, 999},
      {k2TiBSectors - 1, 512, 0xFFFFFFFE},
      {k2TiBSectors, 512, 0xFFFFFFFF},  // last LBA FFFFFFFFh itself needs READ CAPACITY (16)
      {k2TiBSectors + 1000, 512, 0xFFFFFFFF},
      {3000, 4096, 2999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sectors);
    // Each case opens a new drive with its own sector count and sector size.
    HANDLE drive = OpenSingleDrive("sectors = " + std::to_string(c.sectors) +
                                   "\nsector size = " + std::to_string(c.sectorSize) + "\n");
    auto cap10 = SendCdb(drive, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SCSI_IOCTL_DATA_IN, 8);
    ASSERT_TRUE(cap10.ok);
    EXPECT_EQ(BE32(cap10.data, 0), c.last10);
    EXPECT_EQ(BE32(cap10.data, 4), c.sectorSize);
    std::vector<BYTE> cdb16(16);
    // SERVICE ACTION IN (16), opcode 9Eh with service action 10h, is READ CAPACITY (16). Byte 13
    // is the low byte of the allocation length, 32.
    cdb16[0] = 0x9E, cdb16[1] = 0x10, cdb16[13] = 32;
    auto cap16 = SendCdb(drive, cdb16, SCSI_IOCTL_DATA_IN, 32);
    ASSERT_TRUE(cap16.ok);
    // The 16-byte answer holds the last LBA in 8 bytes, read here as two big-endian halves. For
    // 2^32 + 1000 sectors it is 4,294,968,295.
    EXPECT_EQ((ULONGLONG(BE32(cap16.data, 0)) << 32) | BE32(cap16.data, 4), c.sectors - 1);
    EXPECT_EQ(BE32(cap16.data, 8), c.sectorSize);
  }
}

TEST_F(ScsiCommands, WritesLandInTheImageAndReadBack) {
  struct Case {
    bool use16;
    ULONGLONG lba;
  } cases[] = {{false, 5}, {true, 7}, {true, k2TiBSectors + 3}};
  // A single drive of 2^32 + 100 sectors lets the last case write beyond the 32-bit LBA range.
  HANDLE drive = OpenSingleDrive("sectors = " + std::to_string(k2TiBSectors + 100) + "\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lba);
    std::vector<BYTE> pattern(1024);
    // The pattern depends on the LBA, so each case writes different bytes; BYTE keeps the low 8
    // bits of i * 7 + lba.
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = BYTE(i * 7 + c.lba);
    // Only the 16-byte form can address k2TiBSectors + 3. The 10-byte case uses LBA 5, which
    // survives the DWORD cast.
    auto write = c.use16 ? Cdb16(SCSIOP_WRITE16, c.lba, 2) : Cdb10(SCSIOP_WRITE, DWORD(c.lba), 2);
    auto written = SendCdb(drive, write, SCSI_IOCTL_DATA_OUT, 1024, pattern);
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.status, 0);

    auto read = c.use16 ? Cdb16(SCSIOP_READ16, c.lba, 2) : Cdb10(SCSIOP_READ, DWORD(c.lba), 2);
    auto back = SendCdb(drive, read, SCSI_IOCTL_DATA_IN, 1024);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.transferred, 1024u);
    EXPECT_EQ(back.data, pattern);

    // The image holds sector n at byte n * 512, so the written bytes must be found there. For the
    // last case that is (2^32 + 3) * 512.
    std::ifstream image(Path("disk0.img"), std::ios::binary);
    image.seekg(std::streamoff(c.lba * 512));
    std::vector<BYTE> stored(1024);
    image.read(reinterpret_cast<char*>(stored.data()), 1024);
    EXPECT_EQ(stored, pattern);
  }
  // VERIFY (16) of the sectors just written beyond 2 TiB, moving no data.
  auto verify = SendCdb(drive, Cdb16(SCSIOP_VERIFY16, k2TiBSectors + 3, 2), SCSI_IOCTL_DATA_IN, 0);
  ASSERT_TRUE(verify.ok);
  EXPECT_EQ(verify.status, 0);
}

TEST_F(ScsiCommands, OutOfRangeAndUnknownCommandsAreIllegalRequests) {
  // ASC 21h is LBA out of range and 20h is invalid command operation code, both under ILLEGAL
  // REQUEST, key 5. The all-ones LBA must also count as out of range.
  struct Case {
    const char* what;
    std::vector<BYTE> cdb;
    BYTE dataIn;
    DWORD length;
    BYTE asc;
  } cases[] = {
      {"read(10) past the end", Cdb10(SCSIOP_READ, 999, 2), SCSI_IOCTL_DATA_IN, 1024, 0x21},
      {"read(16) past the end", Cdb16(SCSIOP_READ16, 1000, 1), SCSI_IOCTL_DATA_IN, 512, 0x21},
      {"write(10) past the end", Cdb10(SCSIOP_WRITE, 1000, 1), SCSI_IOCTL_DATA_OUT, 512, 0x21},
      {"verify(10) past the end", Cdb10(SCSIOP_VERIFY, 4000, 1), SCSI_IOCTL_DATA_IN, 0, 0x21},
      {"huge LBA", Cdb16(SCSIOP_READ16, ~0ull, 1), SCSI_IOCTL_DATA_IN, 512, 0x21},
      {"test unit ready", {0, 0, 0, 0, 0, 0}, SCSI_IOCTL_DATA_IN, 0, 0x20},
      {"mode sense", {0x1A, 0, 0x3F, 0, 64, 0}, SCSI_IOCTL_DATA_IN, 64, 0x20},
      {"ATA pass-through on a drive without ATA", std::vector<BYTE>(12, 0), SCSI_IOCTL_DATA_IN, 0,
       0x20},
  };
  // The last case's CDB starts as twelve zeros, so its opcode is set here to A1h, ATA PASS-THROUGH
  // (12). The "ata = none" drive refuses it.
  cases[7].cdb[0] = 0xA1;
  HANDLE drive = OpenSingleDrive("sectors = 1000\nata = none\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The zero-filled buffer serves as write data or as read space.
    auto result = SendCdb(drive, c.cdb, c.dataIn, c.length, std::vector<BYTE>(c.length));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.status, 2);
    // At least 14 bytes, enough to reach the ASC and ASCQ at bytes 12 and 13 of fixed-format
    // sense.
    EXPECT_GE(result.senseLength, 14);
    EXPECT_EQ(result.senseKey(), 0x05);
    EXPECT_EQ(result.asc(), c.asc);
    EXPECT_EQ(result.ascq(), 0x00);
  }
}

TEST_F(ScsiCommands, MalformedRequestsAreRefused) {
  HANDLE drive = OpenSingleDrive("sectors = 1000\nmax transfer = 65536\n");
  // Room for the header, 32 sense bytes right behind it, and one 512-byte sector behind those.
  std::vector<BYTE> buffer(sizeof(SCSI_PASS_THROUGH) + 32 + 512);
  // Builds a valid request for READ (10) of LBA 0 and lets change spoil one field. It then sends
  // the shared buffer as both input and output, with output limited to outSize, and returns
  // ERROR_SUCCESS or the IOCTL's error.
  auto send = [&](auto change, DWORD outSize) {
    SCSI_PASS_THROUGH spt{};
    spt.Length = sizeof spt;
    spt.CdbLength = 10;
    spt.DataIn = SCSI_IOCTL_DATA_IN;
    spt.DataTransferLength = 512;
    spt.TimeOutValue = 1;
    spt.SenseInfoLength = 32;
    spt.SenseInfoOffset = sizeof spt;
    spt.DataBufferOffset = sizeof spt + 32;
    auto cdb = Cdb10(SCSIOP_READ, 0, 1);
    std::memcpy(spt.Cdb, cdb.data(), cdb.size());
    change(spt);
    std::memcpy(buffer.data(), &spt, sizeof spt);
    DWORD returned;
    BOOL ok = DeviceIoControl(drive, IOCTL_SCSI_PASS_THROUGH, buffer.data(), DWORD(buffer.size()),
                              buffer.data(), outSize, &returned, nullptr);
    return ok ? ERROR_SUCCESS : GetLastError();
  };
  DWORD full = DWORD(buffer.size());
  EXPECT_EQ(send([](SCSI_PASS_THROUGH&) {}, full), ERROR_SUCCESS);
  // Length 40 matches neither the structure's own size nor the 44 of the 32-bit layout.
  EXPECT_EQ(send([](SCSI_PASS_THROUGH& s) { s.Length = 40; }, full), ERROR_INVALID_PARAMETER);
  // A CDB longer than the 16 bytes a request can hold.
  EXPECT_EQ(send([](SCSI_PASS_THROUGH& s) { s.CdbLength = 17; }, full), ERROR_INVALID_PARAMETER);
  // An output one byte short can no longer hold the whole 512-byte data area behind the sense.
  EXPECT_EQ(send([](SCSI_PASS_THROUGH&) {}, full - 1), ERROR_INVALID_PARAMETER);  // data area
  // Sense at offset 4 would lie inside the header.
  EXPECT_EQ(send([](SCSI_PASS_THROUGH& s) { s.SenseInfoOffset = 4; }, full),
            ERROR_INVALID_PARAMETER);
  // An offset near the top of the range, where adding the data length overflows or runs far
  // outside the buffer.
  EXPECT_EQ(send([](SCSI_PASS_THROUGH& s) { s.DataBufferOffset = ~0ull - 100; }, full),
            ERROR_INVALID_PARAMETER);
  // Longer than the adapter's largest transfer.
  auto result = SendCdb(drive, Cdb10(SCSIOP_READ, 0, 136), SCSI_IOCTL_DATA_IN, 136 * 512);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, ERROR_INVALID_PARAMETER);
}

TEST_F(ScsiCommands, ThirtyTwoBitRequestLayoutIsUnderstood) {
  HANDLE drive = OpenSingleDrive("sectors = 1000\n");
  std::vector<BYTE> pattern(512, 0x5A);
  // Sector 9 is first filled with 5Ah through the usual request, so the 32-bit read has known
  // data.
  ASSERT_TRUE(SendCdb(drive, Cdb10(SCSIOP_WRITE, 9, 1), SCSI_IOCTL_DATA_OUT, 512, pattern).ok);

  // Length 44, DataBufferOffset at 20, sense at 48 and data at 80.
  std::vector<BYTE> buffer(80 + 512);
  SCSI_PASS_THROUGH32 spt{};
  // Length 44 is what marks the request as the 32-bit layout.
  spt.Length = 44;
  spt.CdbLength = 10;
  spt.SenseInfoLength = 32;
  spt.DataIn = SCSI_IOCTL_DATA_IN;
  spt.DataTransferLength = 512;
  spt.TimeOutValue = 10000;
  spt.DataBufferOffset = 80;
  spt.SenseInfoOffset = 48;
  auto cdb = Cdb10(SCSIOP_READ, 9, 1);
  std::memcpy(spt.Cdb, cdb.data(), cdb.size());
  std::memcpy(buffer.data(), &spt, sizeof spt);
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(drive, IOCTL_SCSI_PASS_THROUGH, buffer.data(), DWORD(buffer.size()),
                              buffer.data(), DWORD(buffer.size()), &returned, nullptr));
  // The reply's header is copied back to read the status and the length moved.
  std::memcpy(&spt, buffer.data(), sizeof spt);
  EXPECT_EQ(spt.ScsiStatus, 0);
  EXPECT_EQ(spt.DataTransferLength, 512u);
  EXPECT_EQ(std::vector<BYTE>(buffer.begin() + 80, buffer.end()), pattern);
}

TEST_F(ScsiCommands, DirectRequestsMoveTheDataInTheCallersMemory) {
  HANDLE drive = OpenSingleDrive("sectors = 1000\nfault = read 21\n");
  struct Request {
    // The header and sense share one block, so SenseInfoOffset can point at sense through offsetof
    // and the request's size covers both.
    SCSI_PASS_THROUGH_DIRECT header;
    BYTE sense[32];
  };
  // Fills a fresh request on each call. The transfer length is data's size, the CDB's count is
  // size / 512, and DataBuffer points into data itself, or is nullptr for empty data.
  auto send = [&](BYTE opcode, DWORD lba, std::vector<BYTE>& data, BYTE dataIn, Request& request) {
    request = Request{};
    request.header.Length = sizeof request.header;
    request.header.CdbLength = 10;
    request.header.SenseInfoLength = 32;
    request.header.SenseInfoOffset = offsetof(Request, sense);
    request.header.DataIn = dataIn;
    request.header.DataTransferLength = DWORD(data.size());
    request.header.DataBuffer = data.empty() ? nullptr : data.data();
    request.header.TimeOutValue = 10;
    auto cdb = Cdb10(opcode, lba, WORD(data.size() / 512));
    std::memcpy(request.header.Cdb, cdb.data(), cdb.size());
    DWORD returned = 0;
    return DeviceIoControl(drive, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request,
                           &request, sizeof request, &returned, nullptr);
  };
  Request request;
  std::vector<BYTE> pattern(1024);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = BYTE(i * 11);
  // Sectors 5 and 6 are written straight from pattern's memory.
  ASSERT_TRUE(send(SCSIOP_WRITE, 5, pattern, SCSI_IOCTL_DATA_OUT, request));
  EXPECT_EQ(request.header.ScsiStatus, 0);

  std::vector<BYTE> back(1024);
  ASSERT_TRUE(send(SCSIOP_READ, 5, back, SCSI_IOCTL_DATA_IN, request));
  EXPECT_EQ(request.header.ScsiStatus, 0);
  EXPECT_EQ(request.header.DataTransferLength, 1024u);
  EXPECT_EQ(back, pattern);

  // A failing read: CHECK CONDITION with the sense in the request, the good sector moved.
  ASSERT_TRUE(send(SCSIOP_READ, 20, back, SCSI_IOCTL_DATA_IN, request));
  EXPECT_EQ(request.header.ScsiStatus, 2);
  // On return, SenseInfoLength counts the sense bytes filled, and the low nibble of byte 2 is the
  // key: 3, MEDIUM ERROR.
  EXPECT_GT(request.header.SenseInfoLength, 0);
  EXPECT_EQ(request.sense[2] & 0x0F, 0x03);
  EXPECT_EQ(request.header.DataTransferLength, 512u);

  // Data without a place in memory, or a request of another layout, is refused.
  for (auto change : {+[](Request& r) { r.header.DataBuffer = nullptr; },
                      +[](Request& r) { r.header.Length = sizeof(SCSI_PASS_THROUGH32); }}) {
    // Each case first sends a good read so request holds a complete valid header, then spoils one
    // field and resends it as is. The + turns each lambda into a function pointer, so the braced
    // list has one element type.
    send(SCSIOP_READ, 5, back, SCSI_IOCTL_DATA_IN, request);
    change(request);
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(drive, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request,
                                 &request, sizeof request, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST_F(ScsiCommands, DevicePathsResolveThroughTheMap) {
  // Each map line ties a device name to a drive description added with AddDrive. The third
  // description has a non-numeric sector count.
  SetMap("PhysicalDrive0 = " + AddDrive("a", "sectors = 100\n") +
         "\nCdRom1 = " + AddDrive("b", "sectors = 200\n") +
         "\nPhysicalDrive2 = " + AddDrive("c", "sectors = x\n") + "\n");
  // Name lookup ignores case: physicaldrive0 finds PhysicalDrive0.
  EXPECT_NE(Open("\\\\.\\physicaldrive0"), INVALID_HANDLE_VALUE);
  EXPECT_NE(Open("\\\\.\\CdRom1"), INVALID_HANDLE_VALUE);
  struct Case {
    const char* path;
    DWORD error;
  } failures[] = {{"\\\\.\\PhysicalDrive1", ERROR_FILE_NOT_FOUND},
                  {"\\\\.\\CdRom0", ERROR_FILE_NOT_FOUND},
                  {"\\\\.\\PhysicalDriveX", ERROR_FILE_NOT_FOUND},
                  {"\\\\.\\Q:", ERROR_FILE_NOT_FOUND},
                  {"\\\\.\\PhysicalDrive2", ERROR_INVALID_DATA}};  // faulty description
  // Names absent from the map fail with ERROR_FILE_NOT_FOUND, malformed ones included. A mapped
  // drive whose description cannot be read fails with ERROR_INVALID_DATA instead.
  for (const auto& f : failures) {
    SCOPED_TRACE(f.path);
    EXPECT_EQ(Open(f.path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), f.error);
  }
}

TEST_F(ScsiCommands, AnImageInAMissingFolderIsNamedWhenTheDriveOpens) {
  // The image lies in a folder that does not exist, so the drive cannot open.
  SetMap("PhysicalDrive0 = " + AddDrive("a", "image = missing/a.img\nsectors = 100\n") + "\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Open("\\\\.\\PhysicalDrive0"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  const std::string said = ::testing::internal::GetCapturedStderr();
  // The message must carry the image's full path as Path resolves it.
  EXPECT_NE(said.find("cannot open the drive image " + Path("missing/a.img")), std::string::npos)
      << said;
}

TEST_F(ScsiCommands, ClosedHandleIsInvalid) {
  HANDLE drive = OpenSingleDrive("sectors = 100\n");
  ASSERT_TRUE(CloseHandle(drive));
  // The handle is already closed, so the request fails with ERROR_INVALID_HANDLE.
  auto result = SendCdb(drive, Cdb10(SCSIOP_READ, 0, 1), SCSI_IOCTL_DATA_IN, 512);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, ERROR_INVALID_HANDLE);
}

}  // namespace
