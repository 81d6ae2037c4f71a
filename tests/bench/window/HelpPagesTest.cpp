// Each window with a Help button, opened as the test bench opens it: its Help asks for a page of
// the suite's help folder, and that page names the window's tabs and fields as the window shows
// them, each on its own tab.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/options/ufSettings.h"
#include "bench/window/fmSPTIDevMenu.h"
#include "bench/window/uTestWizard.h"
#include "bench/window/ufCMD.h"
#include "tests/bench/engine/EmulatedDrives.h"
#include "tests/bench/window/HelpPages.h"
#include "tests/bench/window/ModalDriving.h"
#include "tests/support/QtApplicationEnvironment.h"

namespace {

// Registers the QApplication environment at namespace scope, so it is in place during static
// initialisation, before any test of this file runs.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QApplication>("helppagestests"));

// HELP_FOLDER is a build-time macro. Every topic a window asks for is resolved against this
// folder, both by the adapter's existence check and by the page comparison in the test.
const std::filesystem::path kHelpFolder = HELP_FOLDER;

class HelpPages : public EmulatedDrivesTest {
 protected:
  void SetUp() override {
    EmulatedDrivesTest::SetUp();
    // Builds two emulated disks (8192 and 4096 sectors) and a volume D:. Each drive line joins the
    // name AddDrive returns with its map key, so the device menu has several entries to show.
    SetMap("PhysicalDrive0 = " +
           AddDrive("disk0", "sectors = 8192\nvendor = VEND\nproduct = DISK0\n") +
           "\nPhysicalDrive1 = " +
           AddDrive("disk1", "sectors = 4096\nvendor = VEND\nproduct = DISK1\n") +
           "\nD: = label=DATA fs=NTFS total=1048576 free=524288 extent=0:0:1048576\n");
    // Only disks are scanned. Host then points at the first disk and at the fixture's own members,
    // so those members must outlive every window opened through Host.
    Drives.Scan(nullptr, DeviceKindBit(DEVICE_KIND_DISK));
    Host.Drive = Drives.FindDevice(DEVICE_KIND_DISK, 0);
    Host.Devices = &Drives;
    Host.Options = &Options;
    // The windows' help: the pages of the help folder, the topic asked for kept.
    Host.Help = THelpAdapter([this](const std::string& topic) { Topic = topic; },
                             [](const std::string& topic) {
                               return std::filesystem::is_regular_file(kHelpFolder / topic);
                             });
    // 8191 is disk0's last sector (8192 sectors, numbered from 0), so the parameter forms load a
    // range that lies within the selected drive.
    Params.EndLBA = 8191;
  }

  TDriveDescriptionList Drives;
  TMainSettings Options;
  TTestDialogHost Host;
  TTestParams Params;
  TTesterLBAWalkParams Walk{Params};
  std::string Topic;
};

TEST_F(HelpPages, EachWindowsHelpNamesItsTabsAndFields) {
  struct TWindow {
    std::string Name;
    bool ExtScan;
    std::function<std::unique_ptr<QWidget>()> Open;
  };
  std::vector<TWindow> windows = {
      {"Options", false,
       [&] {
         auto form = std::make_unique<TfrmSettings>(0, Host.Help);
         form->SetSettings(Options);
         return form;
       }},
      {"Device selection", false,
       [&] {
         auto menu =
             std::make_unique<TfrmSPTIDevMenu>("Select device to work with", Drives, Host.Help);
         menu->Select({0, DEVICE_KIND_DISK});
         return menu;
       }},
  };
  // Parameter windows and wizard pages are each opened twice, with ExtScan off and on, because
  // Options.ExtScan is set just before Open and can change what they show.
  for (const bool extScan : {false, true}) {
    windows.push_back({"Test parameters", extScan, [&] {
                         auto form = std::make_unique<TfrmCMD>(Host);
                         form->SetParams(Params, Walk);
                         return form;
                       }});
    // State is captured by value. A reference capture would leave every entry seeing the loop
    // variable after the loop has ended.
    for (int state = wsOperation; state <= wsCacheTest; ++state)
      windows.push_back({"wizard page " + std::to_string(state), extScan, [&, state] {
                           std::unique_ptr<TfrmCMDBase> page =
                               CreateWizardPage(state, Host, 1, nullptr);
                           page->Load(Params, Walk);
                           return page;
                         }});
  }

  std::set<std::string> topics;
  for (const TWindow& window : windows) {
    SCOPED_TRACE(window.Name + (window.ExtScan ? ", extended errors handling" : ""));
    Options.ExtScan = window.ExtScan;
    const std::unique_ptr<QWidget> form = window.Open();
    form->show();
    // Clearing Topic makes a Help click that asks for nothing fail the ASSERT below, instead of
    // reusing the previous window's topic.
    Topic.clear();
    ASSERT_TRUE(Find<QAbstractButton>(*form, "btHelp")->isVisible());
    Click(*form, "btHelp");
    ASSERT_FALSE(Topic.empty());
    // An empty string means the page and the window's names agree. Topic is streamed so a failure
    // says which page differed.
    EXPECT_EQ(HelpPageDifferences(kHelpFolder / Topic, DialogNames(*form)), "") << Topic;
    topics.insert(Topic);
  }

  // Every page belongs to one of these windows or to the main window, whose test compares its
  // page.
  topics.insert("index.htm");
  // Only .htm files directly in the folder count. The comparison fails both on a page no window
  // asked for and on an asked topic that has no page.
  std::set<std::string> pages;
  for (const auto& entry : std::filesystem::directory_iterator(kHelpFolder))
    if (entry.path().extension() == ".htm") pages.insert(entry.path().filename().string());
  EXPECT_EQ(pages, topics);
}

}  // namespace
