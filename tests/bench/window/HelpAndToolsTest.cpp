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
#include "tests/support/EventWait.h"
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

// Writes a stand-in program of that name into the folder, as a new file: one still running
// reads on in its own.
void WriteProgram(const TempFolder& folder, const char* name, const std::string& text) {
  std::filesystem::remove(folder / name);
  std::ofstream(folder / name) << text;
  std::filesystem::permissions(folder / name, std::filesystem::perms::owner_all);
}

// The tools are looked for on PATH: the first of each kind that is installed is started; without
// one the command is disabled and its tooltip says what to install.
TEST(DesktopTools, TheInstalledToolStartsAndAMissingOrFailingOneIsExplained) {
  const TempFolder programs;
  const ScopedVariable path("PATH", programs.Path());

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
  const std::string started = programs / "started";
  WriteProgram(programs, "gparted", "#!/bin/sh\n");
  WriteProgram(programs, "gnome-disks", "#!/bin/sh\necho \"$0\" > \"" + started + "\"\n");
  QAction installed;
  BindDesktopTool(installed, TDesktopTool::DiskManager);
  EXPECT_TRUE(installed.isEnabled());
  EXPECT_EQ(installed.toolTip(), "Opens gnome-disks");
  installed.trigger();
  std::string startedProgram;
  EXPECT_TRUE(ProcessEventsUntil([&] {
    std::ifstream(started) >> startedProgram;
    return !startedProgram.empty();
  }));
  EXPECT_EQ(startedProgram, programs / "gnome-disks");

  // A tool that cannot start says why.
  std::ofstream(programs / "notes.txt") << "not a program\n";  // no one may run it
  WriteProgram(programs, "gnome-disks", "#!" + programs / "notes.txt" + "\n");
  QString message;
  AnswerMessage("mbOK", &message);
  installed.trigger();
  EXPECT_EQ(message.toStdString(),
            "Cannot start \"" + (programs / "gnome-disks") + "\": Access is denied.");
}

// A tool whose interpreter is missing names it; one that ends at once with a failure says its
// exit code, or the signal that ended it, and the last lines of what it wrote to its error
// output. Each stand-in runs to its end; its message is awaited.
TEST(DesktopTools, AToolThatFailsSaysWhat) {
  const TempFolder programs;
  const ScopedVariable path("PATH", programs.Path());
  const std::string tool = programs / "gnome-disks";
  std::string longOutput, lastTen;  // 200 lines, of which the message shows the last ten
  for (int i = 1; i <= 200; ++i) {
    const std::string line = "line " + std::to_string(i);
    longOutput += line + "\n";
    if (i > 190) lastTen += (lastTen.empty() ? "" : "\n") + line;
  }
  std::ofstream(programs / "long.txt") << longOutput;
  const struct {
    const char* name;
    std::string program, message;
  } cases[] = {
      {"EndsWithAnError", "#!/bin/sh\necho 'gnome-disks: cannot open display' >&2\nexit 3\n",
       "\"" + tool + "\" ended with exit code 3:\ngnome-disks: cannot open display"},
      {"EndsWithAnErrorAndSaysNothing", "#!/bin/sh\nexit 1\n",
       "\"" + tool + "\" ended with exit code 1."},
      {"EndsOnASignal",
       "#!/bin/sh\nulimit -c 0\necho 'gnome-disks: crashed' >&2\nkill -s SEGV $$\n",
       "\"" + tool + "\" ended on signal 11 (Segmentation fault):\ngnome-disks: crashed"},
      {"NamesAMissingInterpreter", "#!/no/such/interpreter -x\n",
       "Cannot start \"" + tool +
           "\": the interpreter \"/no/such/interpreter\" named in its first line is missing."},
      {"SaysMuch", "#!/bin/sh\n/bin/cat \"" + programs / "long.txt" + "\" >&2\nexit 2\n",
       "\"" + tool + "\" ended with exit code 2:\n" + lastTen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteProgram(programs, "gnome-disks", c.program);
    QAction command;
    BindDesktopTool(command, TDesktopTool::DiskManager);
    QString message;
    OnNextModal([&](QDialog& dialog) {
      if (auto* label = Child<QLabel>(dialog, "Message")) message = label->text();
      SaveScreenshot(dialog, (std::string("DesktopTool") + c.name).c_str());
      Click(dialog, "mbOK");
    });
    command.trigger();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !message.isEmpty(); }));
    EXPECT_EQ(message.toStdString(), c.message);
  }
}

}  // namespace
