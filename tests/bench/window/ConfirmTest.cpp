/*
 * Checks the write confirmation against emulated disks. It covers which volumes TWriteTarget lists
 * for a disk, how their rows read, and when a disk counts as the system disk, and it drives the
 * ConfirmWrite dialog itself. Each test starts from four 8192-sector disks carrying the volumes of
 * kVolumes, scanned into the fixture's Drives list. Tests that need another layout call Use again
 * or write the map themselves. Dialog tests go through Confirm, which queues its action on the
 * event loop before ConfirmWrite shows its modal form, so the action runs against the form that is
 * then up.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>

#include "bench/engine/DiskAccess.h"
#include "bench/window/ConfirmClasses.h"
#include "bench/window/uBenchDevices.h"
#include "bench/window/ufConfirm.h"
#include "common/ssDlgExtW.h"
#include "platform/storage/Sysfs.h"
#include "tests/bench/engine/EmulatedDrives.h"
#include "tests/bench/window/BenchOptions.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/Screenshot.h"

namespace {

// The Qt application is registered once for the whole test program. gtest owns the environment,
// and the pointer is kept only so that the registration runs during static initialisation.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment<QApplication>("confirmtests"));

// Disk 0 holds the system volume C:; disk 1 a formatted D:, an unformatted E: and part of F:,
// which goes on over disk 2; disk 3 holds nothing.
const char kVolumes[] =
    "C: = label=SYS fs=NTFS total=1048576 free=524288 system extent=0:0:1048576\n"
    "D: = label=DATA fs=NTFS total=1000000 free=250000 extent=1:0:1000000\n"
    "E: = extent=1:1000000:4096\n"
    "F: = fs=FAT32 total=2097152 free=2097152 extent=1:2000000:1048576 extent=2:0:1048576\n";

// Every test begins with the four disks of Use and the volumes of kVolumes already scanned into
// Drives.
class ConfirmTest : public EmulatedDrivesTest {
 protected:
  // Use writes drives and the map through the base class, so the base setup has to run first.
  void SetUp() override {
    EmulatedDrivesTest::SetUp();
    Use(kVolumes);
  }

  // The four disks, the volumes and any further map lines.
  void Use(const std::string& volumes, const std::string& more = "") {
    // Extra lines go ahead of the disks and volumes. Each disk gets 8192 sectors and the product
    // name DISKn, which is what ConfirmDriveLine later prints as "VEND DISK1 R1".
    std::string map = more;
    for (int disk = 0; disk < 4; ++disk)
      map += "PhysicalDrive" + std::to_string(disk) + " = " +
             AddDrive("disk" + std::to_string(disk),
                      "sectors = 8192\nbus = sas\nvendor = VEND\nproduct = DISK" +
                          std::to_string(disk) + "\nrevision = R1\n") +
             "\n";
    // The whole map is replaced, and Drives is scanned again for disks only, so a second Use in a
    // test starts from the new layout.
    SetMap(map + volumes);
    Drives.Scan(nullptr, DeviceKindBit(DEVICE_KIND_DISK));
  }

  // Throwing instead of returning null makes a missing disk fail the test with its number rather
  // than crash on a null reference.
  const TDriveDescription& Disk(DWORD number) const {
    const TDriveDescription* drive = Drives.FindDevice(DEVICE_KIND_DISK, number);
    if (!drive) throw std::runtime_error("no disk " + std::to_string(number));
    return *drive;
  }

  // Filled by each Use; Disk looks drives up here.
  TDriveDescriptionList Drives;
};

// Joins the letters in the order Volumes() gives them, e.g. "DEF" for disk 1, and an empty string
// for a disk without volumes.
std::string Letters(const TWriteTarget& target) {
  std::string letters;
  for (const TConfirmVolume& volume : target.Volumes()) letters += volume.Letter;
  return letters;
}

TEST_F(ConfirmTest, ListsEveryVolumeOfTheDriveAndFindsTheSystemDisk) {
  struct Case {
    DWORD disk;
    const char* letters;
    bool system;
  };
  for (const Case& c :
       {Case{0, "C", true}, Case{1, "DEF", false}, Case{2, "F", false}, Case{3, "", false}}) {
    // The trace puts the disk number on any failing expectation inside the loop.
    SCOPED_TRACE(c.disk);
    const TWriteTarget target(Disk(c.disk));
    EXPECT_EQ(Letters(target), c.letters);
    EXPECT_EQ(target.SystemDisk(), c.system);
  }
}

TEST_F(ConfirmTest, VolumeRowsShowLabelFileSystemSizesAndUsage) {
  const TWriteTarget target(Disk(1));
  // Rows come in the order D, E, F, which is the order of their extents on disk 1.
  ASSERT_EQ(target.Volumes().size(), 3u);
  const TConfirmVolume& data = target.Volumes()[0];
  EXPECT_EQ(data.Root, "D:\\");
  EXPECT_EQ(data.Label, "DATA");
  EXPECT_EQ(data.FileSystem, "NTFS");
  // D: has total 1000000 and free 250000, so 750000 of 1000000 is used, which is 75 percent.
  EXPECT_EQ(data.UsedPercent, 75);
  EXPECT_FALSE(data.Total.empty());
  const TConfirmVolume& unformatted = target.Volumes()[1];
  // E: has neither a label nor a file system, so both read "/NONE/", and with no totals its usage
  // is 0.
  EXPECT_EQ(unformatted.Label, "/NONE/");
  EXPECT_EQ(unformatted.FileSystem, "/NONE/");
  EXPECT_EQ(unformatted.UsedPercent, 0);
  // F: has a file system but no label, so only the label falls back to "/NONE/".
  const TConfirmVolume& noLabel = target.Volumes()[2];
  EXPECT_EQ(noLabel.Label, "/NONE/");
  EXPECT_EQ(noLabel.FileSystem, "FAT32");
}

// After this Use, C: lies on disks 2 and 3, and disks 0 and 1 carry no volume at all.
TEST_F(ConfirmTest, ASystemVolumeSpanningDisksMakesEachOfThemTheSystemDisk) {
  // The scan cannot map a volume of several pieces, so the letters come from the volumes now.
  Use("C: = fs=NTFS total=2097152 free=0 system extent=2:0:1048576 extent=3:0:1048576\n");
  for (DWORD disk : {2u, 3u}) {
    SCOPED_TRACE(disk);
    const TWriteTarget target(Disk(disk));
    EXPECT_TRUE(target.SystemDisk());
    EXPECT_EQ(Letters(target), "C");
    EXPECT_TRUE(target.Volumes()[0].System);
  }
  // Disk 0 lost its system volume with the new map, so it is no longer refused.
  EXPECT_FALSE(TWriteTarget(Disk(0)).SystemDisk());
}

TEST_F(ConfirmTest, EveryRoadToTheSystemDiskIsRefused) {
  const struct {
    const char* Name;
    const char* Volumes;
    bool AgainAsDisk4;         // PhysicalDrive4 names disk 0's description again
    bool ImageAsDisk5;         // PhysicalDrive5 is a description of disk 0's image
    std::vector<bool> System;  // for disks 0 to 5 (4 and 5 only where they exist)
  } cases[] = {
      {"two volumes marked system",
       "C: = fs=NTFS total=1048576 free=0 system extent=0:0:1048576\n"
       "D: = fs=NTFS total=1048576 free=0 system extent=1:0:1048576\n",
       false,
       false,
       {true, true, false, false}},
      {"one disk under two names", kVolumes, true, true, {true, false, false, false, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string more;
    // The literal file name is the one the fixture's AddDrive("disk0", ...) gave disk 0.
    if (c.AgainAsDisk4) more += "PhysicalDrive4 = disk0.drive\n";
    if (c.ImageAsDisk5)
      more += "PhysicalDrive5 = " + AddDrive("again", "image = disk0.img\nsectors = 8192\n") + "\n";
    Use(c.Volumes, more);
    // The length of System decides how many disks are checked: four in the first case, six when
    // drives 4 and 5 exist.
    for (DWORD disk = 0; disk < c.System.size(); ++disk)
      EXPECT_EQ(TWriteTarget(Disk(disk)).SystemDisk(), c.System[disk]) << "disk " << disk;
  }
}

TEST_F(ConfirmTest, TheRootDiskIsRefusedWhateverLetterTheMapGivesIt) {
  // The map takes the letter C: for a volume of its own, so the root filesystem has none; the
  // machine's disk under "/" is still the system disk. Where that disk cannot be found, no
  // drive may be written.
  const auto root = storage::RootPieces();
  std::string map =
      "real devices = yes\nPhysicalDrive0 = " + AddDrive("disk0", "sectors = 8192\n") +
      "\nC: = fs=NTFS total=1048576 free=0 extent=0:0:1048576\n";
  // Drive 9 is mapped to the device node of the first piece under "/".
  if (root) map += "PhysicalDrive9 = /dev/" + root->front().disk + "\n";
  SetMap(map);
  // Built straight from number and kind, without a scan, so only the map decides what each refers
  // to.
  const TDriveDescription emulated(0, DEVICE_KIND_DISK), rootDisk(9, DEVICE_KIND_DISK);
  if (root) {
    EXPECT_TRUE(TWriteTarget(rootDisk).SystemDisk());
    EXPECT_FALSE(TWriteTarget(emulated).SystemDisk());
  } else {
    EXPECT_TRUE(TWriteTarget(emulated).SystemDisk());
  }
}

TEST_F(ConfirmTest, VolumeDisksCountsEveryPieceOnce) {
  // F: has one extent on disk 1 and one on disk 2, and each disk appears exactly once. A letter
  // with no volume throws EOSError.
  EXPECT_EQ(VolumeDisks('F'),
            (std::vector<TDiskKey>{{DEVICE_KIND_DISK, 1}, {DEVICE_KIND_DISK, 2}}));
  EXPECT_THROW(VolumeDisks('Q'), EOSError);
}

TEST_F(ConfirmTest, DriveLineNamesTheDriveAndItsCapacity) {
  // A SAS disk is named by vendor, product and revision. The capacity is 8192 sectors of 512
  // bytes.
  EXPECT_EQ(ConfirmDriveLine(Disk(1)), "VEND DISK1 R1 " + CapacityText(512, 8192));

  SetMap("PhysicalDrive0 = " +
         AddDrive("ata",
                  "sectors = 8192\nbus = sata\nmodel = BENCH MODEL 7\nfirmware = FW42\n"
                  "serial = SER123\n") +
         "\n");
  TCustomDriveDescriptionList ataDrives;
  // The scan thread runs directly instead of under a stop dialog. SetScanDialog returns the
  // previous handler, which is put back right after the scan.
  const auto previous =
      TCustomDriveDescriptionList::SetScanDialog([](TDevScanThread& thread) { thread.Run(); });
  ataDrives.Scan(nullptr, DeviceKindBit(DEVICE_KIND_DISK));
  TCustomDriveDescriptionList::SetScanDialog(previous);
  ASSERT_EQ(ataDrives.Count(), 1);
  EXPECT_EQ(ConfirmDriveLine(*ataDrives.GetItem(0)),
            "BENCH MODEL 7 FW42 SER123 " + CapacityText(512, 8192));

  const auto options = NewOptions();
  // The bench's own description factory must name the ATA drive the same way the plain list does.
  TDriveDescriptionList benchDrives(BenchDriveDescriptionFactory(*options));
  benchDrives.Scan(nullptr, DeviceKindBit(DEVICE_KIND_DISK));
  ASSERT_EQ(benchDrives.Count(), 1);
  EXPECT_EQ(ConfirmDriveLine(*benchDrives.GetItem(0)),
            "BENCH MODEL 7 FW42 SER123 " + CapacityText(512, 8192));
}

// Runs ConfirmWrite, driving its dialog once it is up; a dialog left open is cancelled.
bool Confirm(const TDriveDescription& drive, const std::function<void(TfrmConfirm&)>& action) {
  // A zero-delay timer fires only once the event loop runs, which is inside ConfirmWrite's modal
  // dialog. Capturing by reference holds because ConfirmWrite does not return before the dialog
  // closes.
  QTimer::singleShot(0, [&] {
    auto* form = dynamic_cast<TfrmConfirm*>(QApplication::activeModalWidget());
    if (!form) {
      ADD_FAILURE() << "no confirmation is shown";
      return;
    }
    action(*form);
    // Rejecting a dialog the action left open ends the modal loop, so ConfirmWrite returns.
    if (form->isVisible()) form->reject();
  });
  return ConfirmWrite(nullptr, drive);
}

// Throws with the button's name, so a renamed button fails the test with that name.
QPushButton& Button(QWidget& form, const char* name) {
  auto* button = form.findChild<QPushButton*>(name);
  if (!button) throw std::runtime_error(name);
  return *button;
}

TEST_F(ConfirmTest, TheSystemDiskIsRefusedFromTheStartSayingWhy) {
  QString reason;
  bool okEnabled = true;
  const bool confirmed = Confirm(Disk(0), [&](TfrmConfirm& form) {
    // Focus starts on Cancel, so pressing Enter does not confirm.
    EXPECT_EQ(form.focusWidget(), &Button(form, "btCancel"));
    SaveScreenshot(form, "write-confirmation");
    okEnabled = Button(form, "btOk").isEnabled();
    auto* label = form.findChild<QLabel*>("lbSystemDisk");
    if (label && label->isVisible()) reason = label->text();
    Button(form, "btOk").click();  // disabled: nothing happens
    Button(form, "btCancel").click();
  });
  EXPECT_FALSE(confirmed);
  EXPECT_FALSE(okEnabled);
  EXPECT_EQ(reason, "This disk is the system one!\nYou can`t start sector access writing.");
}

TEST_F(ConfirmTest, AnOtherDiskIsWrittenOnlyAfterOk) {
  struct Case {
    const char* button;
    bool confirmed;
  };
  // A null button means the window is closed instead, which must count as not confirmed.
  for (const Case& c : {Case{"btOk", true}, Case{"btCancel", false}, Case{nullptr, false}}) {
    SCOPED_TRACE(c.button ? c.button : "closed");
    EXPECT_EQ(Confirm(Disk(1),
                      [&](TfrmConfirm& form) {
                        // On a non-system disk, both the help button and the system-disk reason
                        // stay hidden.
                        EXPECT_FALSE(Button(form, "btHelp").isVisibleTo(&form));
                        EXPECT_FALSE(form.findChild<QLabel*>("lbSystemDisk")->isVisibleTo(&form));
                        if (c.button)
                          Button(form, c.button).click();
                        else
                          form.close();
                      }),
              c.confirmed);
  }
}

TEST_F(ConfirmTest, ADriveWithoutVolumesShowsOneRowAndCanBeConfirmed) {
  QString row;
  EXPECT_TRUE(Confirm(Disk(3), [&](TfrmConfirm& form) {
    auto* volumes = form.findChild<QTreeWidget*>("lvVolumes");
    // A failed ASSERT only leaves the lambda; Confirm then rejects the form, and the outer
    // EXPECT_TRUE fails as well.
    ASSERT_EQ(volumes->topLevelItemCount(), 1);
    row = volumes->topLevelItem(0)->text(0);
    EXPECT_TRUE(volumes->topLevelItem(0)->font(0).bold());
    Button(form, "btOk").click();
  }));
  EXPECT_EQ(row, "No volume of this disk is mounted in the system");
}

}  // namespace
