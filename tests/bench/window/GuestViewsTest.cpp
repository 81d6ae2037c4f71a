// The drive views on the guest's SATA disk (model BENCHDISK, serial SN1) that run-vm gives,
// reached through the kernel's SCSI stack; run inside the guest, not by ctest.
#include <gtest/gtest.h>

#include <QTreeWidget>

#include "DriveSMARTDevice.h"
#include "ViewTestSupport.h"
#include "bench/window/fmHDDId.h"
#include "bench/window/fmSMART.h"
#include "platform/storage/StorageLayer.h"

namespace {

class GuestViews : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    InstallStorageLayer();
  }
};

TEST_F(GuestViews, SataDiskIdentityAndAttributes) {
  TCustomDevice drive(0, false, DEVICE_KIND_DISK);
  std::array<BYTE, ATA_BLOCK_SIZE> identify{};
  drive.ReadIdentify(identify.data());

  TframeHDDId id;
  id.ShowIdentify(identify, nullptr);
  const auto serial = id.findChild<QTreeWidget*>("tvGroup")->findItems(
      "Serial number", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(serial.size(), 1);
  EXPECT_EQ(serial[0]->text(1), "SN1");
  AnswerSaveDialog("id.txt");
  EXPECT_TRUE(id.SaveReport());

  DriveSMARTDevice device(drive);
  TframeSMART smart;
  smart.AttachDevice(&device, 14);
  smart.ReadAndShow(false);
  auto* attributes = smart.findChild<QTreeWidget*>("lvAttributes");
  ASSERT_GE(attributes->topLevelItemCount(), 2);
  EXPECT_NE(attributes->topLevelItem(0)->text(0), "HDD does not support S.M.A.R.T.");
}

}  // namespace
