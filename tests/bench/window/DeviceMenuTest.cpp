/*
 * Tests the stop dialog that runs a worker thread, and the device selection menu over an emulated
 * device map. The fixture writes two drive descriptions, a 2048-sector SATA disk and a 4096-sector
 * USB disk. It adds an E: volume on disk 1 whose root is a folder, and points the storage layer at
 * the map through an environment variable. WhenDialogShows keeps re-arming a timer until the named
 * modal window is visible, then runs its action there. Together the tests cover cancel and failure
 * in the stop dialog, drives held by a named mutex, map lines that cannot open, the row context
 * menu and SelectDevice's result.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "ViewTestSupport.h"
#include "bench/engine/DiskAccess.h"
#include "bench/window/fmSPTIDevMenu.h"
#include "bench/window/fmStop.h"
#include "bench/window/uDesktopTools.h"
#include "platform/storage/DeviceMap.h"
#include "platform/storage/StorageLayer.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Timing.h"

#include "tests/support/Screenshot.h"

namespace fs = std::filesystem;

namespace {

// Ends only when the thread is told to terminate, so the dialog's Cancel is the only way out.
class LoopUntilCancelled : public TLifeThread {
 protected:
  void DoWork() override {
    while (!Terminated()) Sleep(1);
  }
};

class FailingWork : public TLifeThread {
 protected:
  // The message is checked after RunThreadWithStopDialog passes the exception to the caller.
  void DoWork() override { throw Exception("scan broke"); }
};

class QuickWork : public TLifeThread {
 protected:
  void DoWork() override { Done = true; }

 public:
  // Atomic because the worker writes it and the test thread reads it.
  std::atomic<bool> Done{false};
};

// Runs once the modal dialog of the given name is up.
void WhenDialogShows(const char* name, std::function<void(QWidget&)> action) {
  // Captured by value because the timer outlives this call; it polls every millisecond until a
  // visible top-level widget has the name.
  QTimer::singleShot(1, [name, action] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == name && w->isVisible()) return action(*w);
    WhenDialogShows(name, action);
  });
}

class DeviceMenuTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    InstallStorageLayer();
    // E: is mounted on the folder e, so Explore opens that path.
    fs::create_directories(Folder / "e");
    std::ofstream(Folder / "disk0.drive") << "image = disk0.img\nsectors = 2048\nbus = sata\n"
                                          << "vendor = ATA\nproduct = FIRST\nserial = S0\n";
    std::ofstream(Folder / "disk1.drive") << "image = disk1.img\nsectors = 4096\nbus = usb\n"
                                          << "vendor = USB\nproduct = SECOND\n";
    // E:'s extent starts on disk 1, so its letter belongs to the second drive's row.
    std::ofstream(Folder / "devices.map")
        << "PhysicalDrive0 = disk0.drive\nPhysicalDrive1 = disk1.drive\n"
        << "E: = root=" << (Folder / "e").string() << " fs=NTFS extent=1:0:4096\n";
    ::setenv(storage::kDeviceMapVariable, (Folder / "devices.map").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv(storage::kDeviceMapVariable);
    ViewTest::TearDown();
  }
};

QStringList MenuTexts(QWidget& form) {
  QStringList texts;
  for (QAction* action : form.findChild<QMenu*>("pmDevices")->actions())
    texts << (action->isSeparator() ? "-" : action->text());
  return texts;
}

}  // namespace

TEST(StopDialog, CancelEndsTheWorkFailuresComeBackAndAFinishedRunCounts) {
  LoopUntilCancelled looping;
  WhenDialogShows("frmStop", [](QWidget& dialog) {
    SaveScreenshot(dialog, "StopDialog");
    dialog.findChild<QPushButton*>("btCancel")->click();
  });
  // Cancel stops the looping work, and the call reports false.
  EXPECT_FALSE(
      RunThreadWithStopDialog("Wait", "Enum devices...", TFormPosition::ScreenCenter, looping));

  FailingWork failing;
  try {
    RunThreadWithStopDialog("Wait", "Enum devices...", TFormPosition::ScreenCenter, failing);
    ADD_FAILURE() << "the failure was lost";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "scan broke");
  }

  QuickWork quick;
  // Work that finishes by itself makes the call return true.
  EXPECT_TRUE(RunThreadWithStopDialog("Wait", "Enum devices...", TFormPosition::Default, quick));
  EXPECT_TRUE(quick.Done);
}

TEST_F(DeviceMenuTest, HeldDrivesAreMarkedAndCannotBeChosen) {
  TCustomDriveDescriptionList list;
  TfrmSPTIDevMenu menu("Select device to work with", list, {});
  auto* rows = menu.findChild<QTreeWidget*>("lvDevices");
  menu.findChild<QPushButton*>("btRefresh")->click();
  ASSERT_EQ(rows->topLevelItemCount(), 2);
  EXPECT_EQ(rows->topLevelItem(0)->text(3), "ATA FIRST 1.0");
  // Row 1 is disk 1, which has 4096 sectors, shown with a grouping space, and carries the volume
  // E.
  EXPECT_EQ(rows->topLevelItem(1)->text(5), "4 096");
  EXPECT_EQ(rows->topLevelItem(1)->text(7), "E");
  EXPECT_FALSE(menu.findChild<QPushButton*>("btHelp")->isVisibleTo(&menu));
  // The desktop tools' buttons are enabled exactly when a tool of their kind is installed.
  EXPECT_EQ(menu.findChild<QPushButton*>("btDiskManager")->isEnabled(),
            !FindDesktopTool(TDesktopTool::DiskManager).empty());
  EXPECT_EQ(menu.findChild<QPushButton*>("btDeviceManager")->isEnabled(),
            !FindDesktopTool(TDesktopTool::DeviceManager).empty());

  // A mutex named after disk 1's instance marks it as held by another instance; IsDeviceInUse sees
  // it, while disk 0 stays free.
  HANDLE guard =
      CreateMutexA(nullptr, FALSE, (DeviceInstanceName(1, DEVICE_KIND_DISK) + "_mutex").c_str());
  ASSERT_NE(guard, nullptr);
  EXPECT_TRUE(IsDeviceInUse(1, DEVICE_KIND_DISK));
  EXPECT_FALSE(IsDeviceInUse(0, DEVICE_KIND_DISK));
  // The held drive's row and the line under the list say why Ok is off.
  auto* held = menu.findChild<QLabel*>("lbHeld");
  // Selecting the held drive disables Ok and shows why, both under the list and in the row's
  // tooltip.
  menu.Select({1, DEVICE_KIND_DISK});
  EXPECT_FALSE(menu.findChild<QPushButton*>("btOk")->isEnabled());
  ASSERT_TRUE(held->isVisibleTo(&menu));
  EXPECT_EQ(held->text(),
            "Drive 1 is held by another DriveBench: work with it in that window, or choose another "
            "drive.");
  EXPECT_EQ(rows->topLevelItem(1)->toolTip(0), "Held by another DriveBench");
  menu.show();
  Grab(menu, "DeviceMenu-held");
  // Moving to a free drive restores Ok and hides the reason again.
  menu.Select({0, DEVICE_KIND_DISK});
  EXPECT_TRUE(menu.findChild<QPushButton*>("btOk")->isEnabled());
  EXPECT_FALSE(held->isVisibleTo(&menu));
  EXPECT_TRUE(rows->topLevelItem(0)->toolTip(0).isEmpty());
  Grab(menu, "DeviceMenu");
  CloseHandle(guard);
}

TEST_F(DeviceMenuTest, MapProblemsAreListedUnderTheDrivesThatOpened) {
  TCustomDriveDescriptionList list;
  TfrmSPTIDevMenu menu("Select device to work with", list, {});
  auto* problems = menu.findChild<QLabel*>("lbMapProblems");
  EXPECT_FALSE(problems->isVisibleTo(&menu));

  // Three bad lines are appended: a missing file, a description whose sector count does not parse,
  // and a folder named as a drive. The two good drives still list.
  std::ofstream(Folder / "devices.map", std::ios::app)
      << "PhysicalDrive2 = missing.drive\nPhysicalDrive3 = disk3.drive\nPhysicalDrive4 = e\n";
  std::ofstream(Folder / "disk3.drive") << "image = nowhere/disk3.img\nsectors = 12x\n";
  menu.findChild<QPushButton*>("btRefresh")->click();
  EXPECT_EQ(menu.findChild<QTreeWidget*>("lvDevices")->topLevelItemCount(), 2);
  ASSERT_TRUE(problems->isVisibleTo(&menu));
  const QString folder = QString::fromStdString(Folder.string());
  EXPECT_EQ(problems->text(),
            "The device map names drives that cannot be opened:\n"
            "PhysicalDrive2: cannot read the drive description " +
                folder + "/missing.drive: Cannot open file \"" + folder +
                "/missing.drive\". The system cannot find the file specified.\n"
                "PhysicalDrive3: " +
                folder +
                "/disk3.drive:2: \"12x\" is not a decimal number in range\n"
                "PhysicalDrive4: the drive description " +
                folder + "/e is a folder, not a file");
  menu.show();
  Grab(menu, "DeviceMenu-map-problems");
}

TEST_F(DeviceMenuTest, RowMenuOffersTheVolumesOfTheSelectedDriveOnly) {
  TCustomDriveDescriptionList list;
  {
    // A context that never cancels lets the scan run to the end without a dialog.
    struct Never : THDAPIContext {
      bool Cancelled() override { return false; }
    } context;
    list.Scan(&context, DeviceKindBit(DEVICE_KIND_DISK));
  }
  TfrmSPTIDevMenu menu("Select", list, {});
  auto* rows = menu.findChild<QTreeWidget*>("lvDevices");
  const QStringList base = {"Refresh", "Display device manager", "Display disk manager", "-"};
  // Disk 1 carries E:, so its menu adds a separator and one Explore entry after the base items.
  menu.Select({1, DEVICE_KIND_DISK});
  Q_EMIT rows->customContextMenuRequested(QPoint());
  const QStringList withVolume = base + QStringList{"-", "Explore \"E:\\\""};
  EXPECT_EQ(MenuTexts(menu), withVolume);
  // A letter's root opens the folder its volume is mounted on.
  menu.findChild<QMenu*>("pmDevices")->actions().back()->trigger();
  EXPECT_EQ(Opened, std::vector<std::string>{(Folder / "e").string()});
  // The popup is hidden before it is requested again.
  menu.findChild<QMenu*>("pmDevices")->hide();
  // Disk 0 has no volume, so only the base entries remain.
  menu.Select({0, DEVICE_KIND_DISK});
  Q_EMIT rows->customContextMenuRequested(QPoint());
  EXPECT_EQ(MenuTexts(menu), base);
  menu.findChild<QMenu*>("pmDevices")->hide();
}

TEST_F(DeviceMenuTest, SelectDeviceReturnsTheConfirmedDrive) {
  TCustomDriveDescriptionList list;
  struct Never : THDAPIContext {
    bool Cancelled() override { return false; }
  } context;
  list.Scan(&context, DeviceKindBit(DEVICE_KIND_DISK));
  TDriveDescription* chosen = nullptr;
  // Picks the second row, which is disk 1, and confirms.
  WhenDialogShows("frmSPTIDevMenu", [](QWidget& menu) {
    auto* rows = menu.findChild<QTreeWidget*>("lvDevices");
    rows->setCurrentItem(rows->topLevelItem(1));
    menu.findChild<QPushButton*>("btOk")->click();
  });
  ASSERT_TRUE(
      SelectDevice("Select device to work with", list, TFormPosition::ScreenCenter, {}, chosen));
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->Number(), 1u);

  WhenDialogShows("frmSPTIDevMenu",
                  [](QWidget& menu) { menu.findChild<QPushButton*>("btCancel")->click(); });
  // Cancel returns false and leaves chosen as it was from the first call.
  EXPECT_FALSE(SelectDevice("Select", list, TFormPosition::Default, {}, chosen));
  EXPECT_EQ(chosen->Number(), 1u);
}
