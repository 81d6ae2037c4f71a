// The help adapter over the pages of a help file, and the desktop tools behind "Display device
// manager" and "Display disk manager".
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "bench/options/uHelpAdapter.h"
#include "bench/window/uDesktopTools.h"
#include "harness/TempFolder.h"
#include "platform/com/Com.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Shell.h"
#include "tests/tools/defects/DialogTestSupport.h"

namespace {

// A help object that records the topics it is asked for.
class TRecordingHelp : public ComObject<TRecordingHelp, IHelpBridgeObject> {
 public:
  HRESULT Init(LONG_PTR, BSTR) override { return S_OK; }
  HRESULT ShowTopic(BSTR Topic) override {
    Topics.emplace_back(BstrView(Topic));
    return S_OK;
  }
  HRESULT ShowKeyword(BSTR) override { return E_NOTIMPL; }
  std::vector<std::u16string> Topics;
};

TEST(HelpAdapter, ATopicHasHelpWhenItsPageIsThere) {
  const TempFolder folder;
  const std::filesystem::path helpFile = folder / "DriveBench.chm";
  std::filesystem::create_directories(helpFile / "about");
  std::ofstream(helpFile / "Testing.htm") << "<html></html>";
  std::ofstream(helpFile / "about/new_script.htm") << "<html></html>";
  const ComPtr<TRecordingHelp> help = MakeComObject<TRecordingHelp>();
  const THelpAdapter adapter = MakeHelpAdapter(ComPtr<IHelpBridgeObject>(help.Get()), helpFile);
  const struct {
    const char* topic;
    bool has;
  } cases[] = {{"Testing.htm", true},
               {"Settings.htm", false},
               {"about\\new_script.htm#top", true},
               {"about/new_script.htm", true},
               {"", false},
               {"about", false}};
  for (const auto& test : cases) EXPECT_EQ(adapter.Has(test.topic), test.has) << test.topic;
  adapter("Testing.htm");
  EXPECT_EQ(help->Topics, std::vector<std::u16string>{u"Testing.htm"});

  // No help object: no help at all; an adapter of a function alone has every topic.
  EXPECT_FALSE(MakeHelpAdapter(nullptr, helpFile).Has("Testing.htm"));
  EXPECT_FALSE(THelpAdapter().Has("Testing.htm"));
  EXPECT_TRUE(THelpAdapter([](const std::string&) {}).Has("Anything.htm"));
}

// The tools are looked for on PATH: the first of each kind that is installed is started; without
// one the command is disabled and its tooltip says what to install.
TEST(DesktopTools, TheInstalledToolStartsAndAMissingOrFailingOneIsExplained) {
  const TempFolder programs;
  const ScopedVariable path("PATH", programs.Path());
  std::vector<std::vector<std::string>> started;
  const DesktopLauncher previous =
      SetDesktopLauncher([&](const std::vector<std::string>& arguments) {
        started.push_back(arguments);
        return ProgramEndedWith(0);
      });

  QAction diskAction;
  QPushButton deviceButton;
  BindDesktopTool(diskAction, TDesktopTool::DiskManager);
  BindDesktopTool(deviceButton, TDesktopTool::DeviceManager);
  EXPECT_FALSE(diskAction.isEnabled());
  EXPECT_EQ(diskAction.toolTip().toStdString(),
            "No disk tool is installed; install GNOME Disks (gnome-disks), KDE Partition Manager "
            "(partitionmanager) or "
            "GParted (gparted).");
  EXPECT_FALSE(deviceButton.isEnabled());
  EXPECT_EQ(deviceButton.toolTip().toStdString(),
            "No device manager is installed; install HardInfo (hardinfo), KDE Info Center "
            "(kinfocenter) or lshw-gtk "
            "(lshw-gtk).");

  // GParted and GNOME Disks installed: GNOME Disks comes first.
  for (const char* name : {"gparted", "gnome-disks"}) {
    std::ofstream(programs / name) << "#!/bin/sh\n";
    std::filesystem::permissions(programs / name, std::filesystem::perms::owner_all);
  }
  QAction installed;
  BindDesktopTool(installed, TDesktopTool::DiskManager);
  EXPECT_TRUE(installed.isEnabled());
  EXPECT_EQ(installed.toolTip(), "Opens gnome-disks");
  installed.trigger();
  EXPECT_EQ(started, std::vector<std::vector<std::string>>{{programs / "gnome-disks"}});

  // A tool that cannot start says why.
  SetDesktopLauncher([](const std::vector<std::string>&) {
    SetLastError(ERROR_ACCESS_DENIED);
    return ProgramEnd();
  });
  QString message;
  AnswerMessage("mbOK", &message);
  installed.trigger();
  EXPECT_EQ(message.toStdString(),
            "Cannot start \"" + (programs / "gnome-disks") + "\": Access is denied.");
  SetDesktopLauncher(previous);
}

}  // namespace
