// A drive that goes away during a walk, run inside the guest (scripts/vm-tests.sh): the
// scsi_debug disk, PhysicalDrive1 (sectors 4660-4663 fail with MEDIUM ERROR), is deleted
// through sysfs while a read walk runs over it. The walk must end with one error naming the
// lost drive instead of turning the rest of the disk into defects. A rescan of its host brings
// the disk back afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/engine/KsLbaWalker.h"
#include "bench/engine/SPTIDevice.h"
#include "common/ssScsiDefs.h"
#include "platform/storage/StorageLayer.h"
#include "tests/support/Watchdog.h"

namespace fs = std::filesystem;

namespace {

// The kernel name of the scsi_debug disk ("sdb"), or "" when there is none.
std::string ScsiDebugDisk() {
  for (const auto& entry : fs::directory_iterator("/sys/block")) {
    std::ifstream model(entry.path() / "device" / "model");
    std::string text;
    std::getline(model, text);
    if (text.rfind("scsi_debug", 0) == 0) return entry.path().filename().string();
  }
  return "";
}

// The scan file of the SCSI host a disk hangs on.
std::string HostScanFile(const std::string& disk) {
  for (const auto& part : fs::canonical("/sys/block/" + disk + "/device"))
    if (part.string().rfind("host", 0) == 0)
      return "/sys/class/scsi_host/" + part.string() + "/scan";
  return "";
}

class TDeletingWalker : public TKsLbaWalkerBase {
 public:
  TDeletingWalker(std::string disk, std::int64_t deleteAt)
      : FDevice(1, false, DEVICE_KIND_DISK), FDisk(std::move(disk)), FDeleteAt(deleteAt) {
    FDevice.ReadCapacity();
  }
  std::vector<std::string> Log;
  std::int64_t LastLBA() const { return static_cast<std::int64_t>(FDevice.LastLBA()); }

 protected:
  void DoBlock(std::int32_t count, std::int64_t lba) override {
    if (lba >= FDeleteAt && !FDeleted) {
      FDeleted = true;
      std::ofstream("/sys/block/" + FDisk + "/device/delete") << "1\n";
    }
    FBuffer.resize(static_cast<std::size_t>(count) * FDevice.SectorSize());
    FDevice.ReadSectors(static_cast<WORD>(count), FBuffer.data(), static_cast<std::uint64_t>(lba));
  }
  void LogError(const std::string& text) override { Log.push_back(text); }
  void LogMessage(const std::string& text) override { Log.push_back(text); }
  bool IsTerminated() override { return false; }
  bool IsStopRequested() override { return false; }
  void Progress(double, TDateTime, TDateTime, std::int64_t) override {}
  void SetProgressRange(std::int64_t) override {}
  void ShowStatus(const std::string&) override {}
  void ShowCounter(const std::string&) override {}

 private:
  TSPTIDevice FDevice;
  std::string FDisk;
  std::int64_t FDeleteAt;
  bool FDeleted = false;
  std::vector<BYTE> FBuffer;
};

TEST(GuestLostDrive, ADeletedDiskEndsTheWalkWithOneError) {
  InstallStorageLayer();
  const std::string disk = ScsiDebugDisk();
  ASSERT_FALSE(disk.empty()) << "no scsi_debug disk";
  const std::string scan = HostScanFile(disk);
  ASSERT_FALSE(scan.empty());

  TTestParams testParams;
  TTesterLBAWalkParams params(testParams);
  std::string failure;
  std::vector<std::string> log;
  std::int64_t stopLBA = 0;
  {
    TDeletingWalker walker(disk, 8192);
    params.EndLBA = walker.LastLBA();
    params.BlockSize = 128;
    params.SearchPasses = 1;
    TWalkProgress progress;
    try {
      walker.Walk(params, nullptr, progress, false, stopLBA);
    } catch (const EOSError& e) {
      failure = e.Message();
      EXPECT_TRUE(IsDeviceLostError(e)) << e.Message();
    }
    log = walker.Log;
  }
  // Bring the disk back for whatever runs after (an emulated guest on a busy machine may take
  // its time: only the watchdog ends the wait for a rescan that never ends).
  std::ofstream(scan) << "- - -\n";
  const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
  while (ScsiDebugDisk().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

  EXPECT_NE(failure.find("Device \"\\\\.\\PhysicalDrive1\" is lost"), std::string::npos) << failure;
  EXPECT_EQ(stopLBA, 8192);
  // The four bad sectors, each found by the search of its block, and nothing of the rest.
  EXPECT_EQ(params.ErrorCount, 4);
  EXPECT_EQ(params.ErrorSectors, 4);
  std::string lines;
  for (const std::string& line : log) lines += line + "\n";
  EXPECT_EQ(log.size(), 9u) << lines;
}

}  // namespace
