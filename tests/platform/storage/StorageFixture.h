// Emulated drives in a temporary folder, named by a device map, and the requests the drive
// code sends them through DeviceIoControl.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "harness/TempFolder.h"
#include "platform/storage/DeviceMap.h"
#include "platform/storage/StorageIoctl.h"
#include "platform/win32/Types.h"

namespace storage_test {

// What one SCSI pass-through request returned.
struct CdbResult {
  bool ok = false;
  DWORD error = 0;  // last error when !ok
  BYTE status = 0;
  BYTE senseLength = 0;
  std::array<BYTE, 32> sense{};
  DWORD transferred = 0;
  std::vector<BYTE> data;  // the data area after the request
  BYTE senseKey() const;   // from either sense format
  BYTE asc() const;
  BYTE ascq() const;
};

// A buffered pass-through request as the drive code builds it: header, sense, data.
// Data in when dataIn is SCSI_IOCTL_DATA_IN (length bytes come back), else data is sent.
CdbResult SendCdb(HANDLE device, const std::vector<BYTE>& cdb, BYTE dataIn, DWORD length,
                  const std::vector<BYTE>& data = {}, DWORD timeoutSeconds = 1);

std::vector<BYTE> Cdb10(BYTE opcode, DWORD lba, WORD count);
std::vector<BYTE> Cdb16(BYTE opcode, ULONGLONG lba, DWORD count);

// SMART_RCV_DRIVE_DATA / SMART_SEND_DRIVE_COMMAND with the given registers; returns the output
// buffer (16 bytes of header, then data) and sets ok and the last error.
std::vector<BYTE> SmartRequest(HANDLE device, DWORD code, const IDEREGS& regs, DWORD dataLength,
                               bool& ok);
IDEREGS SmartRegisters(BYTE feature, BYTE lbaLow = 0);
IDEREGS IdentifyRegisters();
// IOCTL_IDE_PASS_THROUGH with one buffer for registers, length and data, which the caller
// filled with FFh; returns the buffer after the call and sets ok.
std::vector<BYTE> IdePassThrough(HANDLE device, const IDEREGS& regs, DWORD dataLength, bool& ok);
// Characters of an ATA string: two per word, the first in the high byte.
std::string AtaString(const BYTE* words, int count);

class EmulatedDriveTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes <name>.drive with an image <name>.img beside it; the text lacks the image line.
  std::string AddDrive(const std::string& name, const std::string& description);
  // Writes the device map and points the storage layer at it.
  void SetMap(const std::string& text);
  // Shorthand: a map with PhysicalDrive0 described by the text.
  HANDLE OpenSingleDrive(const std::string& description);
  HANDLE Open(const std::string& path);
  std::string Path(const std::string& name) const { return FFolder / name; }

 private:
  TempFolder FFolder;
  ScopedVariable FMapVariable{storage::kDeviceMapVariable};
  std::vector<HANDLE> FHandles;
};

}  // namespace storage_test
