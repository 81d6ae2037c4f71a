#include "bench/engine/ATATransports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "bench/engine/SPTIDevice.h"
#include "bench/engine/aaATAClasses.h"
#include "common/ssScsiDefs.h"
#include "platform/win32/Handles.h"
#include "tests/bench/engine/EmulatedDrives.h"

namespace {

class ATATransportsTest : public EmulatedDrivesTest {};

const char kDrive[] =
    "sectors = 1000000\nmodel = BENCH MODEL 7\nfirmware = FW42\nserial = SER123\n"
    "attribute 5 = flags 0033 value 99 worst 98 raw 12 threshold 36\n"
    "attribute 194 = flags 0022 value 40 worst 30 raw 40 threshold 0\n";

TEST_F(ATATransportsTest, IdentifyOverEveryRoad) {
  // Modes below SAT_MODE_STANDARD name the control-code methods (0 SMART codes, 1 IDE
  // pass-through).
  const struct {
    const char* bridge;
    const char* road;
    BYTE mode;
  } cases[] = {
      {"sat", "method 1", 0},
      {"sat", "method 2", 1},
      {"sat", "standard", SAT_MODE_STANDARD},
      {"samsung", "samsung", SAT_MODE_SAMSUNG},
      {"logitec", "logitec", SAT_MODE_LOGITEC},
      {"sunplus", "sunplus", SAT_MODE_SUNPLUS},
      {"jmicron", "jmicron", SAT_MODE_JMICRON},
      {"cypress", "cypress", SAT_MODE_CYPRESS},
  };
  for (const auto& c : cases) {
    SetSingleDrive(std::string(kDrive) + "ata = " + c.bridge + "\n");
    TSPTIDevice device(0, false, DEVICE_KIND_DISK);
    TATAIdData id;
    id.SetSize(ATA_SECTOR);
    if (c.mode < SAT_MODE_STANDARD)
      ReadIdentifyIoctl(device.Handle(), id.Memory(), c.mode);
    else
      SATReadIdentify(device.Handle(), 0, id.Memory(), &device.RequestBuffer(), c.mode, 512);
    EXPECT_EQ(id.ModelNumber().substr(0, 13), "BENCH MODEL 7") << c.road;
    EXPECT_EQ(id.FirmwareRevision().substr(0, 4), "FW42") << c.road;
  }
}

TEST_F(ATATransportsTest, SMARTDataAndThresholdsDecode) {
  SetSingleDrive(std::string(kDrive) + "ata = jmicron\n");
  TSPTIDevice device(0, false, DEVICE_KIND_DISK);
  TSMARTList::TBlock data{}, thresholds{};
  SATReadSMARTData(device.Handle(), 0, data.data(), &device.RequestBuffer(), SAT_MODE_JMICRON, 512);
  SATReadSMARTThresholds(device.Handle(), 0, thresholds.data(), &device.RequestBuffer(),
                         SAT_MODE_JMICRON, 512);
  TSMARTList list;
  list.LoadData(data, thresholds);
  ASSERT_NE(list.FindAttribute(5), nullptr);
  EXPECT_EQ(list.FindAttribute(5)->Value, 99);
  EXPECT_EQ(list.FindAttribute(5)->Raw, 12u);
  EXPECT_EQ(list.FindAttribute(5)->Threshold, 36);
  EXPECT_EQ(list.FindAttribute(194)->Worst, 30);
  EXPECT_EQ(list.OfflineCapabilities() & (1 << ocSelectiveSelfTest), 1 << ocSelectiveSelfTest);
}

TEST_F(ATATransportsTest, FailuresCarryTheirContext) {
  SetSingleDrive("sectors = 1000\nsmart = disabled\nata = sat\n");
  TSPTIDevice device(0, false, DEVICE_KIND_DISK);
  BYTE block[512];
  try {
    SATReadSelfTestLog(device.Handle(), 0, block, &device.RequestBuffer(), SAT_MODE_STANDARD, 512);
    FAIL() << "a drive without S.M.A.R.T. refuses the log";
  } catch (const ESCSI_ATA_PASS_THROUGH& e) {
    EXPECT_EQ(e.Message(),
              "S.M.A.R.T. self test log reading error; SAT command error: Device error detected "
              "51/04 (ABR)");
  }
  try {
    ExecuteOfflineIoctl(device.Handle(), 1);
    FAIL() << "a drive without S.M.A.R.T. refuses the self-test";
  } catch (const EOSError& e) {
    EXPECT_EQ(
        e.Message().rfind("S.M.A.R.T. Self Test Error; ATA Command sending error (method 1); ", 0),
        0u);
  }

  // A bridge that knows only its maker's form refuses the standard CDB.
  SetSingleDrive("sectors = 1000\nata = cypress\n");
  TSPTIDevice bridged(0, false, DEVICE_KIND_DISK);
  try {
    SATReadSMARTData(bridged.Handle(), 0, block, &bridged.RequestBuffer(), SAT_MODE_STANDARD, 512);
    FAIL();
  } catch (const ESCSI_ATA_PASS_THROUGH& e) {
    EXPECT_EQ(e.Message(),
              "S.M.A.R.T. attributes read error; SAT command sending error: Illegal Request : "
              "Invalid Command Operation Code");
  }
  try {
    SATReadSMARTData(bridged.Handle(), 0, block, &bridged.RequestBuffer(), 4, 512);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "S.M.A.R.T. attributes read error; Unknow SAT access mode");
  }
}

// A driver or bridge that answers every ATA road with success but hands back only 100 bytes,
// or the drive's refusal in the reply itself.
class FaultyReplies : public KernelObject {
 public:
  explicit FaultyReplies(bool aborted) : FAborted(aborted) {}

  bool IoControl(DWORD code, const void*, DWORD, void* out, DWORD, DWORD* returned) override {
    auto* reply = static_cast<BYTE*>(out);
    const DWORD data = FAborted ? 512 : 100;
    if (code == SMART_RCV_DRIVE_DATA || code == SMART_SEND_DRIVE_COMMAND) {
      const DWORD sent = code == SMART_RCV_DRIVE_DATA ? data : 0;
      SENDCMDOUTPARAMS header{};
      header.cBufferSize = sent;
      if (FAborted) header.DriverStatus = {SMART_IDE_ERROR, 0x04, {}, {}};
      std::memcpy(reply, &header, offsetof(SENDCMDOUTPARAMS, bBuffer));
      *returned = offsetof(SENDCMDOUTPARAMS, bBuffer) + sent;
    } else if (code == IOCTL_IDE_PASS_THROUGH) {
      const IDEREGS registers{BYTE(FAborted ? 0x04 : 0),    0, 0, 0, 0, 0xA0,
                              BYTE(FAborted ? 0x51 : 0x50), 0};
      std::memcpy(reply, &registers, sizeof registers);
      std::memcpy(reply + offsetof(IDE_PASS_THROUGH_BUFFER, DataBufferSize), &data, sizeof data);
      *returned = offsetof(IDE_PASS_THROUGH_BUFFER, DataBuffer) + data;
    } else {  // SCSI pass-through: GOOD status, the request left as it was sent
      std::memcpy(reply + offsetof(SCSI_PASS_THROUGH32, DataTransferLength), &data, sizeof data);
      *returned = SPTI_DATA_OFFSET + data;
    }
    return true;
  }

 private:
  bool FAborted;
};

TEST(ATATransports, ShortOrRefusedRepliesAreFailures) {
  using Read = std::function<void(HANDLE, TSPTIBuffer&, void*)>;
  const Read method1 = [](HANDLE h, TSPTIBuffer&, void* to) { ReadIdentifyIoctl(h, to, 0); };
  const Read method2 = [](HANDLE h, TSPTIBuffer&, void* to) { ReadIdentifyIoctl(h, to, 1); };
  const struct {
    const char* road;
    bool aborted;
    Read read;
    const char* message;
  } cases[] = {
      {"method 1", false, method1,
       "IDE(ATA) HDD ID reading error; ATA Command sending error (data receiving, method 1); "
       "Short reply: 100 of 512 bytes"},
      {"method 1", true, method1,
       "IDE(ATA) HDD ID reading error; ATA Command sending error (data receiving, method 1); "
       "The command failed: driver error 1, drive error 04h"},
      {"method 1 send", true, [](HANDLE h, TSPTIBuffer&, void*) { ExecuteOfflineIoctl(h, 1); },
       "S.M.A.R.T. Self Test Error; ATA Command sending error (method 1); The command failed: "
       "driver error 1, drive error 04h"},
      {"method 2", false, method2,
       "IDE(ATA) HDD ID reading error; ATA Command sending error (data receiving, method 2); "
       "Short reply: 100 of 512 bytes"},
      {"method 2", true, method2,
       "IDE(ATA) HDD ID reading error; ATA Command sending error (data receiving, method 2); "
       "The drive aborted the command: status 51h, error 04h"},
      {"standard", false,
       [](HANDLE h, TSPTIBuffer& b, void* to) {
         SATReadIdentify(h, 0, to, &b, SAT_MODE_STANDARD, 512);
       },
       "ATA Identify read error; Short reply: 100 of 512 bytes"},
      {"jmicron", false,
       [](HANDLE h, TSPTIBuffer& b, void* to) {
         SATReadSMARTData(h, 0, to, &b, SAT_MODE_JMICRON, 512);
       },
       "S.M.A.R.T. attributes read error; JMicron SAT command sending error; Short reply: 100 "
       "of 512 bytes"},
  };
  for (const auto& c : cases) {
    const HANDLE handle = InsertHandle(std::make_shared<FaultyReplies>(c.aborted));
    TSPTIBuffer buffer(4096 + SPTI_BUFFER_EXTRA);
    BYTE block[512];
    try {
      c.read(handle, buffer, block);
      ADD_FAILURE() << c.road << " took an incomplete reply as data";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message) << c.road;
    }
    CloseHandle(handle);
  }
}

TEST(MakeSATCdb, BuildsEachMakersForm) {
  const TATARegs readData{0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0, 0};
  const TATARegs offline{0xD4, 0x00, 0x02, 0x4F, 0xC2, 0xA0, 0xB0, 0};
  const struct {
    TATARegs regs;
    TSATDirection direction;
    BYTE mode;
    std::vector<BYTE> cdb;
  } cases[] = {
      {readData,
       TSATDirection::DataIn,
       SAT_MODE_JMICRON,
       {0xDF, 0x10, 0x00, 0x02, 0x00, 0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0}},
      {offline,
       TSATDirection::NoData,
       SAT_MODE_STANDARD,
       {0xA1, 0x06, 0x06, 0xD4, 0x00, 0x02, 0x4F, 0xC2, 0xA0, 0xB0, 0x00, 0x00}},
      {readData,
       TSATDirection::DataIn,
       SAT_MODE_STANDARD,
       {0xA1, 0x08, 0x0E, 0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0, 0x00, 0x00}},
      {readData,
       TSATDirection::DataIn,
       SAT_MODE_SAMSUNG,
       {0xFE, 0x00, 0xD0, 0x00, 0x01, 0x00, 0x00, 0x00, 0x4F, 0x00, 0xC2, 0x00, 0xA0, 0xB0}},
      {readData,
       TSATDirection::DataIn,
       SAT_MODE_LOGITEC,
       {0xE0, 0x00, 0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0, 0x4C}},
      {readData,
       TSATDirection::DataIn,
       SAT_MODE_SUNPLUS,
       {0xF8, 0x00, 0x22, 0x10, 0x01, 0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0}},
      {readData,
       TSATDirection::DataIn,
       SAT_MODE_CYPRESS,
       {0x24, 0x24, 0x00, 0xBE, 0x01, 0x00, 0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const TCdb cdb = MakeSATCdb(c.regs, c.direction, c.mode);
    EXPECT_EQ(std::vector<BYTE>(cdb.Bytes.begin(), cdb.Bytes.begin() + cdb.Length), c.cdb)
        << AccessModeName(c.mode);
  }
  EXPECT_EQ(AccessModeName(9), "JMICRON SAT PASS THROUGH");
  EXPECT_EQ(AccessModeName(0), "");
}

}  // namespace
