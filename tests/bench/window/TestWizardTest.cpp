// The test wizard, driven page by page by the object names of its controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <filesystem>

#include "bench/engine/TestWalkers.h"
#include "bench/window/uTestWizard.h"
#include "bench/window/ufCMDBase.h"
#include "bench/window/ufConfirm.h"
#include "tests/bench/engine/EmulatedDrives.h"
#include "tests/bench/window/ModalDriving.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/Screenshot.h"

namespace {

// Runs the test wizard against three emulated disks and checks, by the object names of the modal
// pages it shows, which pages appear for each choice of tests, ExtScan and area mode, and what
// those pages write back into TTestParams. The fixture's Run starts a 1 ms timer and then enters
// RunTestWizard. On each tick the timer takes the active modal page, records its name, title and
// heading, ticks the chosen operation boxes on the first page, and hands the page to a callback
// that must leave it. Each test then compares what was recorded and the resulting parameters.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("testwizardtests"));

using Pages = std::vector<std::string>;

// Disk 0 holds the system volume; disk 1 is the drive under test, disk 2 a copy target whose
// last LBA is 1,000.
class TestWizardTest : public EmulatedDrivesTest {
 protected:
  void SetUp() override {
    EmulatedDrivesTest::SetUp();
    // Sector counts per disk, giving last LBAs of 8,191, 81,919 and 1,000.
    const char* const disks[] = {"sectors = 8192", "sectors = 81920", "sectors = 1001"};
    std::string map;
    for (int disk = 0; disk < 3; ++disk)
      map += "PhysicalDrive" + std::to_string(disk) + " = " +
             AddDrive("disk" + std::to_string(disk), std::string(disks[disk]) +
                                                         "\nvendor = VEND\nproduct = DISK" +
                                                         std::to_string(disk) + "\n") +
             "\n";
    // The C: line puts the system volume on disk 0, as the class comment describes.
    SetMap(map + "C: = label=SYS fs=NTFS total=1048576 free=524288 system extent=0:0:1048576\n");
    // The scan must come before FindDevice, which looks up the drives it found.
    Drives.Scan(nullptr, DeviceKindBit(DEVICE_KIND_DISK));
    Host.Drive = Drives.FindDevice(DEVICE_KIND_DISK, 1);
    Host.Devices = &Drives;
    Host.Options = &Options;
    // 81,920 sectors on disk 1 make 81,919 its last LBA, so by default the range covers the whole
    // drive under test.
    Params.EndLBA = 81919;
  }

  // Runs the wizard; each page shown is recorded and handed to `act`, which leaves it. The
  // default leaves every page with ">>" and chooses `kinds` on the first.
  bool Run(std::vector<BYTE> kinds, std::function<void(TfrmCMDBase&)> act = {}) {
    // By default each page is left with Next, so the wizard runs through to its end.
    if (!act) act = [](TfrmCMDBase& page) { Click(page, "btNext"); };
    // A QPointer becomes null if the page it watches is destroyed, so the comparison below never
    // touches a deleted page.
    QPointer<QWidget> handled;
    QTimer pages;
    pages.setInterval(1);
    QObject::connect(&pages, &QTimer::timeout, [&] {
      auto* page = dynamic_cast<TfrmCMDBase*>(QApplication::activeModalWidget());
      // Skips ticks with no visible wizard page, and the page already handled, which is still
      // modal until `act`'s click takes effect.
      if (!page || !page->isVisible() || page == handled) return;
      handled = page;
      Shown.push_back(page->objectName().toStdString());
      Titles.push_back(page->windowTitle().toStdString());
      Headings.push_back(Find<QLabel>(*page, "lbCaption")->text().toStdString());
      // More than 20 pages means the wizard is looping, so it is cancelled rather than left to
      // hang the test.
      if (Shown.size() > 20) return Click(*page, "btCancel");
      if (page->objectName() == "frmCMDOperation" && Shown.size() == 1) {
        // The boxes are indexed by the kind's value, so this relies on wkVerify, wkRead, wkWrite
        // and wkCacheTest being 0 to 3 in this order.
        static const char* const boxes[] = {"chbVerify", "chbRead", "chbWrite", "chbCacheTest"};
        for (BYTE kind : kinds) Click(*page, boxes[kind]);
        // Choosing write or cache test brings up a TfrmConfirm, which is answered with its OK
        // button.
        if (std::any_of(kinds.begin(), kinds.end(),
                        [](BYTE k) { return k == wkWrite || k == wkCacheTest; }))
          Press<TfrmConfirm>("btOk");
      }
      // `act` must leave the page with Next, Back or Cancel, or the timer keeps skipping it and
      // the wizard never returns.
      act(*page);
    });
    // The timer starts before RunTestWizard because that call blocks in the pages' modal loops
    // until the wizard ends. Its result is true when the wizard finishes and false when it is
    // cancelled.
    pages.start();
    return RunTestWizard(Host, Params, Walk);
  }

  TDriveDescriptionList Drives;
  TMainSettings Options;
  TTestDialogHost Host;
  TTestParams Params;
  // Walk is built from Params, so Params must stay declared above it: members are initialised in
  // declaration order.
  TTesterLBAWalkParams Walk{Params};
  Pages Shown;
  std::vector<std::string> Titles;
  // Each page's own title, above its description.
  std::vector<std::string> Headings;
};

TEST_F(TestWizardTest, PagesFollowTheOperationsTheModeAndExtScan) {
  const struct {
    const char* Name;
    std::vector<BYTE> Kinds;
    bool ExtScan;
    BYTE AreaMode;
    Pages Expected;
  } cases[] = {
      {"cache test only", {wkCacheTest}, false, 1, {"frmCMDOperation", "frmCMDCacheTest"}},
      {"verify without ExtScan",
       {wkVerify},
       false,
       1,
       {"frmCMDOperation", "frmCMDRange", "frmCMDErr", "frmCMDTiming"}},
      {"verify with ExtScan, a range",
       {wkVerify},
       true,
       0,
       {"frmCMDOperation", "frmCMDTestMode", "frmCMDRange", "frmCMDErrExt", "frmCMDTiming"}},
      {"verify with ExtScan, a part of the disk",
       {wkVerify},
       true,
       1,
       {"frmCMDOperation", "frmCMDTestMode", "frmCMDPercent", "frmCMDErrExt", "frmCMDTiming"}},
      {"write, read, cache test: their pages in fixed order",
       {wkWrite, wkRead, wkCacheTest},
       false,
       0,
       {"frmCMDOperation", "frmCMDRead", "frmCMDWrite", "frmCMDCacheTest", "frmCMDRange",
        "frmCMDErr", "frmCMDTiming"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Shown.clear();
    Titles.clear();
    Headings.clear();
    // Params is reset for each case because the previous run of the wizard wrote into it.
    Params = {};
    Params.EndLBA = 81919;
    Params.AreaMode = c.AreaMode;
    Options.ExtScan = c.ExtScan;
    bool integrityEnabled = false;
    EXPECT_TRUE(Run(c.Kinds, [&](TfrmCMDBase& page) {
      if (page.objectName() == "frmCMDRead")
        integrityEnabled = Find<QCheckBox>(page, "chbIntegrityTest")->isEnabled();
      // With no Help adapter set on Host, no page shows a Help button.
      EXPECT_FALSE(Find<QWidget>(page, "btHelp")->isVisible());
      Click(page, "btNext");
    }));
    EXPECT_EQ(Shown, c.Expected);
    // Pages are numbered in the order shown, so the third page shown is titled "Step 3".
    for (std::size_t i = 0; i < Titles.size(); ++i)
      EXPECT_EQ(Titles[i], "Step " + std::to_string(i + 1));
    for (std::size_t i = 0; i < Headings.size(); ++i) EXPECT_FALSE(Headings[i].empty()) << Shown[i];
    // The first KindCount entries of Params.Kinds must be the kinds ticked, in the order they were
    // ticked.
    EXPECT_EQ(std::vector<BYTE>(Params.Kinds.begin(), Params.Kinds.begin() + Params.KindCount),
              c.Kinds);
    // Without ExtScan the wizard resets AreaMode to 0. For example, "verify without ExtScan"
    // starts with AreaMode 1 and must end with 0. The cache-test-only case is left out.
    if (!c.ExtScan && c.Kinds != std::vector<BYTE>{wkCacheTest}) {
      EXPECT_EQ(Params.AreaMode, 0);
    }
    // The integrity box on the read page is enabled only when write is also chosen. Cases with no
    // read page leave integrityEnabled false.
    EXPECT_EQ(integrityEnabled, c.Kinds.front() == wkWrite);
  }
}

// With help, each page offers Help for its own page, and only where that page is there.
TEST_F(TestWizardTest, EachPagesHelpOpensItsOwnTopic) {
  std::vector<std::string> asked, offered;
  // Each topic the wizard opens is recorded. Every topic counts as present except CMDRange.htm, so
  // the range page must hide its Help button.
  Host.Help = THelpAdapter([&](const std::string& topic) { asked.push_back(topic); },
                           [](const std::string& topic) { return topic != "CMDRange.htm"; });
  EXPECT_TRUE(Run({wkVerify}, [&](TfrmCMDBase& page) {
    if (Find<QWidget>(page, "btHelp")->isVisible()) {
      offered.push_back(page.objectName().toStdString());
      Click(page, "btHelp");
    }
    Click(page, "btNext");
  }));
  // The timing page asks for CMDTimingW.htm, not a topic named after the page itself.
  EXPECT_EQ(asked, (std::vector<std::string>{"CMDOperation.htm", "CMDErr.htm", "CMDTimingW.htm"}));
  EXPECT_EQ(offered, (std::vector<std::string>{"frmCMDOperation", "frmCMDErr", "frmCMDTiming"}));
}

TEST_F(TestWizardTest, BackReturnsToThePageBeforeAndCancelEndsAtOnce) {
  Options.ExtScan = true;
  Params.AreaMode = 1;
  int errorsPageVisits = 0;
  EXPECT_FALSE(Run({wkVerify}, [&](TfrmCMDBase& page) {
    // On the first visit the error page goes back; on the second it cancels, so Run returns false.
    if (page.objectName() == "frmCMDErrExt" && ++errorsPageVisits == 1)
      return Click(page, "btPrior");
    if (page.objectName() == "frmCMDErrExt") return Click(page, "btCancel");
    Click(page, "btNext");
  }));
  EXPECT_EQ(Shown, (Pages{"frmCMDOperation", "frmCMDTestMode", "frmCMDPercent", "frmCMDErrExt",
                          "frmCMDPercent", "frmCMDErrExt"}));
  // A page shown again after Back keeps its step number: the fifth page recorded is still step 3.
  EXPECT_EQ(Titles[4], "Step 3");

  // Without ExtScan the test mode page is never shown, also not on the way back.
  Shown.clear();
  Options.ExtScan = false;
  EXPECT_FALSE(Run({wkWrite}, [&](TfrmCMDBase& page) {
    // The range page goes back, the write page is then recorded as the fourth page, and the size
    // check cancels it.
    if (page.objectName() == "frmCMDRange") return Click(page, "btPrior");
    if (Shown.size() > 3) return Click(page, "btCancel");
    Click(page, "btNext");
  }));
  EXPECT_EQ(Shown, (Pages{"frmCMDOperation", "frmCMDWrite", "frmCMDRange", "frmCMDWrite"}));
}

TEST_F(TestWizardTest, NextWithoutATestSaysThatOneMustBeChosen) {
  QString said;
  int visits = 0;
  EXPECT_FALSE(Run({}, [&](TfrmCMDBase& page) {
    // Cancels any later visit, so the run cannot continue past the first page.
    if (++visits > 1) return Click(page, "btCancel");
    // Next with no test chosen shows a message box. The handler reads its text, closes it with OK
    // and cancels the page.
    OnModal<TMessageForm>([&](TMessageForm& message) {
      said = Find<QLabel>(message, "Message")->text();
      Click(message, "mbOK");
      Click(page, "btCancel");
    });
    Click(page, "btNext");
  }));
  EXPECT_EQ(said, "Choose at least one test to run.");
  EXPECT_EQ(Shown, (Pages{"frmCMDOperation"}));
}

TEST_F(TestWizardTest, TheTimingPageMovesTheSlowThresholdWithTheGoodOne) {
  EXPECT_TRUE(Run({wkVerify}, [&](TfrmCMDBase& page) {
    if (page.objectName() == "frmCMDTiming") {
      auto* good = Find<QSpinBox>(page, "seGood");
      EXPECT_EQ(good->value(), 5);
      // Raising Good from its default of 5 to 8 must also carry Slow and Down to 23, both on the
      // page and in Params.
      good->setValue(8);
      EXPECT_EQ(Find<QSpinBox>(page, "seSlow")->value(), 23);
      EXPECT_EQ(Find<QSpinBox>(page, "seDown")->value(), 23);
    }
    Click(page, "btNext");
  }));
  EXPECT_EQ(Params.VerifyTiming.Good, 8);
  EXPECT_EQ(Params.VerifyTiming.Slow, 23);
}

TEST_F(TestWizardTest, TheCacheTestPageRefusesDataPastTheDrivesEnd) {
  // 20,480 sectors of 512 bytes make 10 MB.
  Params.CacheDataSize = 0;  // 10 MB: 20,480 sectors
  EXPECT_TRUE(Run({wkCacheTest}, [&](TfrmCMDBase& page) {
    if (page.objectName() == "frmCMDCacheTest") {
      auto* start = Find<QLineEdit>(page, "edCacheStart");
      start->setText("61440");  // 61,440 + 20,480 passes the last LBA, 81,919
      Click(page, "btNext");
      // The refused Next leaves the page open.
      EXPECT_TRUE(page.isVisible());
      // Focus returns to the start field, unless no widget has focus at all.
      EXPECT_TRUE(start->hasFocus() || !QApplication::focusWidget());
      // 61,000 + 20,480 = 81,480, which fits below 81,919, so the next Next is accepted.
      start->setText("61000");
    }
    Click(page, "btNext");
  }));
  EXPECT_EQ(Params.CacheStartLBA, 61000);
}

// The range page's Max reaches the drive's last sector, as the one-page dialog's does.
TEST_F(TestWizardTest, TheRangePagesMaxEntersTheDrivesLastLBA) {
  // EndLBA is set far below the drive's end, so Max can only reach 81,919 by reading the drive.
  Params.EndLBA = 100;
  EXPECT_TRUE(Run({wkVerify}, [&](TfrmCMDBase& page) {
    if (page.objectName() == "frmCMDRange") {
      Click(page, "sbMax");
      // The field groups digits with spaces.
      EXPECT_EQ(Find<QLineEdit>(page, "edStop")->text(), "81 919");
    }
    Click(page, "btNext");
  }));
  EXPECT_EQ(Params.EndLBA, 81919);
}

TEST_F(TestWizardTest, ACopyTargetShorterThanTheRangeAsksToCutIt) {
  // 2,000 is past disk 2's last LBA of 1,000.
  Params.EndLBA = 2000;
  EXPECT_TRUE(Run({wkRead}, [&](TfrmCMDBase& page) {
    if (page.objectName() == "frmCMDRead") {
      // The first pick is the source drive itself, which the page turns down with this message.
      // The nested pick then chooses disk 2.
      PickInMenu(1, "You have selected source device as a destination device!",
                 [] { PickInMenu(2, nullptr, {}); });
      Click(page, "chbCopy");
      EXPECT_TRUE(Find<QCheckBox>(page, "chbCopy")->isChecked());
      EXPECT_NE(Find<QLabel>(page, "lbDest")->text().indexOf("DISK2"), -1);
      // The confirmation contains a question about cutting the range, which is answered Yes before
      // the confirmation is accepted.
      OnModal<TfrmConfirm>([](TfrmConfirm& confirm) {
        Press<TMessageForm>("mbYes");
        Click(confirm, "btOk");
      });
    }
    Click(page, "btNext");
  }));
  EXPECT_TRUE(Params.CopyToDisk);
  // The range is cut to the target's last LBA.
  EXPECT_EQ(Params.EndLBA, 1000);
  EXPECT_EQ(Params.CopyTarget, Drives.FindDevice(DEVICE_KIND_DISK, 2));
}

TEST_F(TestWizardTest, Screenshots) {
  Options.ExtScan = true;
  Params.AreaMode = 1;
  // Saves a picture of each page on the way through the wizard with write and read, ExtScan and a
  // part of the disk chosen.
  EXPECT_TRUE(Run({wkWrite, wkRead}, [&](TfrmCMDBase& page) {
    page.adjustSize();
    SaveScreenshot(page, ("wizard-" + page.objectName()).toUtf8().constData());
    Click(page, "btNext");
  }));
}

}  // namespace
