/*
 * Drives the test-parameters dialog TfrmCMD against emulated disks and checks what reaches
 * TTestParams and TTesterLBAWalkParams. The fixture registers four emulated disks, maps volumes
 * onto them, scans them into Drives and points Host at disk 1, the device list and Options. Run
 * registers a handler with OnModal before ExecuteTestDialog opens the modal dialog, so the handler
 * works on the dialog while it is up; a dialog it leaves visible is rejected so the call returns.
 * Nested confirmations, message boxes and menus are answered the same way, registered before the
 * click that opens them. A second group checks the default defect file name and the writability
 * check.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "bench/window/fmSPTIDevMenu.h"
#include "bench/window/ufCMD.h"
#include "bench/window/ufCMDTimingAll.h"
#include "bench/window/ufConfirm.h"
#include "common/NIntEdit.h"
#include "common/ssDlgExtW.h"
#include "tests/bench/engine/EmulatedDrives.h"
#include "tests/bench/window/ModalDriving.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/Screenshot.h"

namespace {

// A global environment, so the QApplication exists before any widget in these tests is made.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("testdialogtests"));

// Disk 0 holds the system volume; disk 1 is the drive under test, disk 2 a copy target whose
// last LBA is 1,000 and disk 3 one with another sector size.
class TestDialogTest : public EmulatedDrivesTest {
 protected:
  void SetUp() override {
    EmulatedDrivesTest::SetUp();
    // Disk 2's 1001 sectors make its last LBA 1000; disk 3 differs from the others in sector size.
    const char* const disks[] = {"sectors = 8192", "sectors = 8192", "sectors = 1001",
                                 "sectors = 8192\nsector size = 4096"};
    std::string map;
    // Each disk gets its description plus bus and identity lines, and the map line ties
    // PhysicalDriveN to the name AddDrive returns.
    for (int disk = 0; disk < 4; ++disk)
      map += "PhysicalDrive" + std::to_string(disk) + " = " +
             AddDrive("disk" + std::to_string(disk),
                      std::string(disks[disk]) + "\nbus = sas\nvendor = VEND\nproduct = DISK" +
                          std::to_string(disk) + "\nrevision = R1\n") +
             "\n";
    // C: lies on disk 0 and is marked system; D: lies on disk 1, the drive under test.
    SetMap(map +
           "C: = label=SYS fs=NTFS total=1048576 free=524288 system extent=0:0:1048576\n"
           "D: = label=DATA fs=NTFS total=1048576 free=524288 extent=1:0:1048576\n");
    Drives.Scan(nullptr, DeviceKindBit(DEVICE_KIND_DISK));
    Host.Drive = Disk(1);
    Host.Devices = &Drives;
    Host.Options = &Options;
    // 8192 sectors give a last LBA of 8191, so the stop starts at the whole drive.
    Params.EndLBA = 8191;
  }

  // Throws so a missing disk fails the test at once instead of passing a null description on.
  const TDriveDescription* Disk(DWORD number) {
    const TDriveDescription* drive = Drives.FindDevice(DEVICE_KIND_DISK, number);
    if (!drive) throw std::runtime_error("no disk " + std::to_string(number));
    return drive;
  }

  // Shows the dialog and runs `drive` on it; a dialog left open is cancelled.
  bool Run(const std::function<void(TfrmCMD&)>& drive) {
    // The handler is captured by value because it runs inside the modal loop started below.
    OnModal<TfrmCMD>([drive](TfrmCMD& form) {
      drive(form);
      // Rejecting a dialog left open lets tests that press neither OK nor Cancel still end, with
      // Run returning false.
      if (form.isVisible()) form.reject();
    });
    return TfrmCMD::ExecuteTestDialog(Host, Params, Walk);
  }

  TDriveDescriptionList Drives;
  TMainSettings Options;
  TTestDialogHost Host;
  TTestParams Params;
  TTesterLBAWalkParams Walk{Params};
};

TEST_F(TestDialogTest, ShowsTheRecordWithTheErrorTabOfTheScanMode) {
  // Params.StopOnError feeds the plain error tab and Walk.StopOnError the extended one; setting
  // them opposite makes each tab show its own source.
  for (const bool extScan : {false, true}) {
    SCOPED_TRACE(extScan);
    Options.ExtScan = extScan;
    Params.StartLBA = 1234567;
    Params.Operation = 2;
    Params.WritePattern = 0xA5C3;
    Params.StopOnError = !extScan;
    Walk.StopOnError = extScan;
    Run([&](TfrmCMD& form) {
      EXPECT_EQ(form.windowTitle(), "Test parameters");
      auto* pages = Find<QTabWidget>(form, "pcCMD");
      EXPECT_EQ(pages->currentIndex(), 0);
      EXPECT_EQ(pages->isTabVisible(1), !extScan);
      EXPECT_EQ(pages->isTabVisible(2), extScan);
      // 1234567 is shown with grouped digits.
      EXPECT_EQ(Find<QLineEdit>(form, "edStart")->text(), "1 234 567");
      EXPECT_EQ(Find<QLineEdit>(form, "edStop")->text(), "8 191");
      EXPECT_TRUE(Find<QRadioButton>(form, "rbWrite")->isChecked());
      EXPECT_EQ(Find<TNIntEdit>(form, "edPattern")->Value(), 0xA5C3);
      const char* const stopOnError = extScan ? "chbStopOnErrorExt" : "chbStopOnError";
      EXPECT_TRUE(Find<QCheckBox>(form, stopOnError)->isChecked());
      EXPECT_EQ(Find<QCheckBox>(form, "chbDontSeekErrors")->text(),
                "Don`t search sector where error occured");
      if (!extScan) SaveScreenshot(form, "TestParameters");
    });
  }
}

TEST_F(TestDialogTest, EnablesTheOptionsOfTheCheckedOperation) {
  struct Case {
    const char* operation;
    bool data, pattern, copy;
  };
  // Write enables the data choice and the pattern, read enables copying, verify none; btSelect
  // stays off until copying is checked.
  for (const Case& c : {Case{"rbVerify", false, false, false}, Case{"rbRead", false, false, true},
                        Case{"rbWrite", true, true, false}}) {
    SCOPED_TRACE(c.operation);
    Run([&](TfrmCMD& form) {
      Click(form, c.operation);
      EXPECT_EQ(Find<QWidget>(form, "cbData")->isEnabled(), c.data);
      EXPECT_EQ(Find<QWidget>(form, "edPattern")->isEnabled(), c.pattern);
      EXPECT_EQ(Find<QWidget>(form, "chbCopy")->isEnabled(), c.copy);
      EXPECT_FALSE(Find<QWidget>(form, "btSelect")->isEnabled());
    });
  }
  Run([&](TfrmCMD& form) {
    Click(form, "rbWrite");
    auto* data = Find<QComboBox>(form, "cbData");
    // Choosing data entry 1 and emitting activated as a user pick would turns the pattern edit
    // off.
    data->setCurrentIndex(1);
    emit data->activated(1);
    EXPECT_FALSE(Find<QWidget>(form, "edPattern")->isEnabled());
  });
}

TEST_F(TestDialogTest, ErrorHandlingGoesToTheRecordOrTheWalkByScanMode) {
  for (const bool extScan : {false, true}) {
    SCOPED_TRACE(extScan);
    Options.ExtScan = extScan;
    // Both cleared first, so the click turns on exactly one of them.
    Params.StopOnError = Walk.StopOnError = false;
    EXPECT_TRUE(Run([&](TfrmCMD& form) {
      Click(form, extScan ? "chbStopOnErrorExt" : "chbStopOnError");
      // "100.9" loads as StartLBA 100, the fraction dropped.
      Find<QLineEdit>(form, "edStart")->setText("100.9");
      Click(form, "btOk");
    }));
    EXPECT_EQ(Params.StopOnError, !extScan);
    EXPECT_EQ(Walk.StopOnError, extScan);
    EXPECT_EQ(Params.StartLBA, 100);
  }
}

TEST_F(TestDialogTest, ExtendedErrorTabEnablesItsDefectFileAndJump) {
  Options.ExtScan = true;
  Run([&](TfrmCMD& form) {
    auto* defects = Find<QWidget>(form, "edDefectsExt");
    auto* jump = Find<QWidget>(form, "edErrJumpExt");
    EXPECT_FALSE(defects->isEnabled());
    Click(form, "chbSaveDefectsExt");
    Click(form, "chbErrJumpExt");
    EXPECT_TRUE(defects->isEnabled());
    EXPECT_TRUE(jump->isEnabled());
    // Stop on error turns off the defect file, the jump and the save-defects check box.
    Click(form, "chbStopOnErrorExt");
    EXPECT_FALSE(defects->isEnabled());
    EXPECT_FALSE(jump->isEnabled());
    EXPECT_FALSE(Find<QWidget>(form, "chbSaveDefectsExt")->isEnabled());
  });
}

TEST_F(TestDialogTest, RefusesARangeOutsideTheDriveOrReversed) {
  // 0 to 8192 passes the last LBA 8191 and 500 to 499 is reversed; each raises a message answered
  // OK and the dialog stays open, so Run returns false.
  for (const auto& [start, stop] : {std::pair{"0", "8192"}, std::pair{"500", "499"}}) {
    SCOPED_TRACE(stop);
    EXPECT_FALSE(Run([&](TfrmCMD& form) {
      Find<QLineEdit>(form, "edStart")->setText(start);
      Find<QLineEdit>(form, "edStop")->setText(stop);
      Press<TMessageForm>("mbOK");
      Click(form, "btOk");
      EXPECT_TRUE(form.isVisible());
    }));
  }
}

// A test "to the maximum" reaches the drive's last sector.
TEST_F(TestDialogTest, MaxEntersTheDrivesLastLBA) {
  // Starting at 100 makes sbMax's change visible.
  Params.EndLBA = 100;
  EXPECT_TRUE(Run([&](TfrmCMD& form) {
    Click(form, "sbMax");
    EXPECT_EQ(Find<QLineEdit>(form, "edStop")->text(), "8 191");
    Click(form, "btOk");
  }));
  EXPECT_EQ(Params.EndLBA, 8191);
}

TEST_F(TestDialogTest, WritingNeedsTheDriveConfirmed) {
  // The kinds left by the wizard become the single entry 2 once writing is confirmed.
  Params.Kinds = {0, 2, 3};  // left from the wizard
  Params.KindCount = 3;
  for (const bool confirmed : {false, true}) {
    SCOPED_TRACE(confirmed);
    EXPECT_EQ(Run([&](TfrmCMD& form) {
                Click(form, "rbWrite");
                Find<TNIntEdit>(form, "edPattern")->SetValue(0x1234);
                // Cancelling the confirmation leaves Operation 0 and the pattern 0x5555, the
                // record's values before the dialog.
                Press<TfrmConfirm>(confirmed ? "btOk" : "btCancel");
                Click(form, "btOk");
              }),
              confirmed);
    EXPECT_EQ(Params.Operation, confirmed ? 2 : 0);
    EXPECT_EQ(Params.WritePattern, confirmed ? 0x1234 : 0x5555);
  }
  EXPECT_EQ(Params.KindCount, 1);
  EXPECT_EQ(Params.Kinds[0], 2);
}

TEST_F(TestDialogTest, CopyBeyondTheTargetAsksToCutTheRange) {
  Params.Operation = 1;
  Params.CopyToDisk = true;
  // The copy target's last LBA is 1000.
  Params.CopyTarget = Disk(2);
  EXPECT_TRUE(Run([&](TfrmCMD& form) {
    // Stop 2000 passes the target's 1000; the confirmation's handler answers the cut question Yes
    // and confirms, so EndLBA becomes 1000.
    Find<QLineEdit>(form, "edStop")->setText("2000");
    OnModal<TfrmConfirm>([](TfrmConfirm& confirm) {
      Press<TMessageForm>("mbYes");
      Click(confirm, "btOk");
    });
    Click(form, "btOk");
  }));
  EXPECT_EQ(Params.EndLBA, 1000);
  EXPECT_EQ(Params.CopyTarget, Disk(2));

  EXPECT_FALSE(Run([&](TfrmCMD& form) {
    Find<QLineEdit>(form, "edStop")->setText("2000");
    OnModal<TfrmConfirm>([](TfrmConfirm& confirm) {
      // Answering No keeps 2000 and the dialog open, so Run returns false.
      Press<TMessageForm>("mbNo");
      Click(confirm, "btOk");
    });
    Click(form, "btOk");
    EXPECT_EQ(Find<QLineEdit>(form, "edStop")->text(), "2000");
    EXPECT_TRUE(form.isVisible());
  }));

  // Up to the target's last LBA no question is asked.
  EXPECT_TRUE(Run([&](TfrmCMD& form) {
    // EndLBA is already 1000, so only the confirmation appears.
    Press<TfrmConfirm>("btOk");
    Click(form, "btOk");
  }));
}

TEST_F(TestDialogTest, CopyTargetIsNeitherTheSourceNorOfAnotherSectorSize) {
  Params.Operation = 1;
  EXPECT_FALSE(Run([&](TfrmCMD& form) {
    // The first pick, disk 1, is the source and is refused with a message; the second, disk 3 of
    // another sector size, gets its own message; the menu is then cancelled, leaving copying
    // unchecked.
    PickInMenu(1, "You have selected source device as a destination device!", [] {
      PickInMenu(3, "Размер сектора для выбранного устройства не совпадает с текущим!",
                 [] { Press<TfrmSPTIDevMenu>("btCancel"); });
    });
    Click(form, "chbCopy");
    EXPECT_FALSE(Find<QCheckBox>(form, "chbCopy")->isChecked());
    EXPECT_FALSE(Find<QWidget>(form, "btSelect")->isEnabled());
  }));

  EXPECT_TRUE(Run([&](TfrmCMD& form) {
    // Disk 2 is accepted without a message.
    PickInMenu(2, nullptr, {});
    Click(form, "chbCopy");
    EXPECT_TRUE(Find<QWidget>(form, "btSelect")->isEnabled());
    // A stop of 1000 is within the target, so no cut question is asked.
    Find<QLineEdit>(form, "edStop")->setText("1000");
    Press<TfrmConfirm>("btOk");
    Click(form, "btOk");
  }));
  EXPECT_TRUE(Params.CopyToDisk);
  EXPECT_EQ(Params.CopyTarget, Disk(2));
}

TEST_F(TestDialogTest, HelpAndThresholdsReachTheRecordOnlyThroughOk) {
  std::string topic;
  // The help callback records the topic it is asked to show.
  Host.Help = [&](const std::string& shown) { topic = shown; };
  for (const bool confirmed : {false, true}) {
    SCOPED_TRACE(confirmed);
    EXPECT_EQ(Run([&](TfrmCMD& form) {
                EXPECT_TRUE(Find<QPushButton>(form, "btHelp")->isVisible());
                Click(form, "btHelp");
                // The thresholds dialog handler is queued before btTiming opens it and sets the
                // good verify threshold to 7.
                OnModal<TfrmCMDTimingAll>([](TfrmCMDTimingAll& timing) {
                  Find<QSpinBox>(timing, "seGoodVerify")->setValue(7);
                  Click(timing, "btOk");
                });
                Click(form, "btTiming");
                Click(form, confirmed ? "btOk" : "btCancel");
              }),
              confirmed);
    // The 7 lands in Params only through OK; Cancel leaves the earlier 5.
    EXPECT_EQ(Params.VerifyTiming.Good, confirmed ? 7 : 5);
  }
  EXPECT_EQ(topic, "Testing.htm");
  // Without help, or without the dialog's page, Help is not offered.
  for (const THelpAdapter& none :
       {THelpAdapter(),
        THelpAdapter([](const std::string&) {}, [](const std::string&) { return false; })}) {
    Host.Help = none;
    Run([&](TfrmCMD& form) { EXPECT_FALSE(Find<QPushButton>(form, "btHelp")->isVisible()); });
  }
}

}  // namespace

namespace {

// The default defect list is the drive's own of the day, its name safe in any folder.
TEST(DefectFileNames, TheDriveAndTheDayMakeASafeName) {
  // Leading and trailing spaces are trimmed, spaces and characters such as / : ? * become
  // underscores, model and serial are joined by an underscore, an empty serial is left out, and
  // the name ends in ".LBA".
  const struct {
    const char* Model;
    const char* Serial;
    const char* Expected;
  } cases[] = {
      {"BENCH DISK 20M", "BENCH0001", "/d/BENCH_DISK_20M_BENCH0001_2026-12-14.LBA"},
      {"  WD/Blue: 1TB?  ", " S*1 ", "/d/WD_Blue__1TB__S_1_2026-12-14.LBA"},
      {"NO SERIAL", "", "/d/NO_SERIAL_2026-12-14.LBA"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DefaultDefectFileName("/d", c.Model, c.Serial, "2026-12-14"), c.Expected);
}

// Whether a list can be written is found out without touching what is there.
TEST(DefectFileNames, AProblemIsFoundWithoutChangingAnything) {
  // The process id keeps folders of parallel runs apart.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("defectfile-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string kept = (folder / "kept.LBA").string(), fresh = (folder / "fresh.LBA").string();
  std::ofstream(kept) << "kept";
  std::ofstream(folder / "file") << "a file, not a folder";
  // An existing file and one not yet there both pass with an empty text, and checking the new one
  // must not create it.
  EXPECT_EQ(DefectFileProblem(kept), "");
  EXPECT_EQ(DefectFileProblem(fresh), "");
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(DefectFileProblem(""), "no file is named for it");
  EXPECT_EQ(DefectFileProblem(folder.string()), "it is a folder");
  // A path through a regular file is reported; its wording is not pinned.
  EXPECT_NE(DefectFileProblem((folder / "file" / "x.LBA").string()), "");
  std::ifstream in(kept);
  // The existing file's content is unchanged, so the check neither truncated nor rewrote it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
  std::filesystem::remove_all(folder);
}

}  // namespace
