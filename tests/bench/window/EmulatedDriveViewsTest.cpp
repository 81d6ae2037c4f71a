// The two drive views fed by an emulated drive through the ATA road the device finds.
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <fstream>

#include "DriveSMARTDevice.h"
#include "ViewTestSupport.h"
#include "bench/window/fmHDDId.h"
#include "bench/window/fmSMART.h"
#include "platform/storage/DeviceMap.h"
#include "platform/storage/StorageLayer.h"

namespace fs = std::filesystem;

namespace {

// Installs the storage layer for each test; UseDrive then writes the single emulated drive and
// points the map at it.
class EmulatedDriveViewsTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    InstallStorageLayer();
  }
  void TearDown() override {
    ::unsetenv(storage::kDeviceMapVariable);
    ViewTest::TearDown();
  }
  void UseDrive(const std::string& description) {
    // The image line comes first, and the test's description follows it.
    std::ofstream(Folder / "disk0.drive") << "image = disk0.img\n" << description;
    std::ofstream(Folder / "devices.map") << "PhysicalDrive0 = disk0.drive\n";
    ::setenv(storage::kDeviceMapVariable, (Folder / "devices.map").c_str(), 1);
  }
};

}  // namespace

TEST_F(EmulatedDriveViewsTest, IdentifyAndAttributesOfAUSBDriveBehindABridge) {
  UseDrive(
      "sectors = 1000000\nbus = usb\nata = jmicron\nmodel = BENCH MODEL 7\n"
      "firmware = FW42\nserial = SER123\n"
      "attribute 5 = flags 0033 value 99 worst 98 raw 12 threshold 36\n"
      "attribute 194 = flags 0022 value 40 worst 30 raw 40 threshold 0\n");
  // Reading the identify data is what makes the device settle on its ATA road, here the SAT
  // pass-through of the USB bridge.
  TCustomDevice drive(0, false, DEVICE_KIND_DISK);
  std::array<BYTE, ATA_BLOCK_SIZE> identify{};
  drive.ReadIdentify(identify.data());
  EXPECT_EQ(drive.ATAAccess(), aaSAT);

  TframeHDDId id;
  id.resize(700, 400);
  id.show();
  id.ShowIdentify(identify, nullptr);
  const auto model = id.findChild<QTreeWidget*>("tvGroup")->findItems(
      "Model", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(model.size(), 1);
  EXPECT_EQ(model[0]->text(1), "BENCH MODEL 7");
  Grab(id, "HDDIdEmulated");

  // The SMART view reads data, thresholds and logs through the drive, wrapped in DriveSMARTDevice.
  DriveSMARTDevice device(drive);
  TframeSMART smart;
  smart.resize(900, 400);
  smart.show();
  smart.AttachDevice(&device, 14);
  smart.ReadAndShow(false);
  auto* attributes = smart.findChild<QTreeWidget*>("lvAttributes");
  // The description defines attributes 5 and 194, which appear as two rows in that order.
  ASSERT_EQ(attributes->topLevelItemCount(), 2);
  EXPECT_EQ(attributes->topLevelItem(0)->text(1), "Reallocated Sector Count");
  EXPECT_EQ(attributes->topLevelItem(0)->text(2), "99");
  EXPECT_EQ(attributes->topLevelItem(1)->text(5), "40");
  Grab(smart, "SMARTEmulated");
}
