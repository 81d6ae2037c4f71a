#include "platform/win32/Shell.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "harness/TempFolder.h"
#include "platform/win32/Errors.h"

namespace {

// Records what would have been started instead of starting the desktop's program.
class ShellExecuteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FPrevious = SetDesktopLauncher([this](const std::vector<std::string>& arguments) {
      FStarted = arguments;
      return FLauncherWorks ? ProgramEndedWith(0) : ProgramEnd();
    });
  }
  void TearDown() override { SetDesktopLauncher(FPrevious); }

  INT_PTR Open(const char* verb, const std::string& file, const char* folder = nullptr) {
    FStarted.reset();
    return reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, verb, file.c_str(), nullptr, folder, 1));
  }

  DesktopLauncher FPrevious;
  std::optional<std::vector<std::string>> FStarted;
  bool FLauncherWorks = true;
  TempFolder FFolder;
};

TEST_F(ShellExecuteTest, HandsTheTargetToTheOpenerAsOneArgument) {
  std::ofstream(FFolder / "-odd name;$(x).txt") << "x";
  const struct {
    const char* verb;
    std::string file;
    const char* folder;
    std::string opened;
  } cases[] = {
      {nullptr, "https://example.org/a b?c=\"d\"", nullptr, "https://example.org/a b?c=\"d\""},
      {"open", "mailto:someone@example.org", nullptr, "mailto:someone@example.org"},
      // A relative name taken from the folder comes out absolute, so it cannot pass for an option.
      {"open", "-odd name;$(x).txt", FFolder.Path().c_str(), FFolder / "-odd name;$(x).txt"},
      {"explore", FFolder.Path(), nullptr, FFolder.Path()},
  };
  for (const auto& c : cases) {
    EXPECT_GT(Open(c.verb, c.file, c.folder), 32) << c.file;
    ASSERT_TRUE(FStarted) << c.file;
    EXPECT_EQ(*FStarted, (std::vector<std::string>{"xdg-open", c.opened}));
  }
}

TEST_F(ShellExecuteTest, RefusesWhatHasNoProgram) {
  EXPECT_EQ(Open("open", FFolder / "missing.txt"), SE_ERR_FNF);
  EXPECT_EQ(Open("open", ""), SE_ERR_FNF);
  EXPECT_EQ(Open("print", FFolder.Path()), SE_ERR_NOASSOC);
  EXPECT_FALSE(FStarted);
  FLauncherWorks = false;
  EXPECT_EQ(Open("open", FFolder.Path()), SE_ERR_NOASSOC);
}

TEST(ChildProcessTest, ArgumentsArriveUnchangedAndTheExitCodeComesBack) {
  TempFolder folder;
  // The script checks its argument and its working folder; 5 means both were as given.
  const std::string tricky = "a b;\"c\" $(d) 'e'";
  auto process =
      ChildProcess::Start("sh",
                          {"-c", "[ \"$1\" = \"$2\" ] && [ \"$(pwd)\" = \"$3\" ] && exit 5; exit 1",
                           "sh", tricky, tricky, folder.Path()},
                          folder.Path());
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->ExitCode(), STILL_ACTIVE);
  EXPECT_TRUE(process->Wait());
  EXPECT_EQ(process->ExitCode(), 5u);
}

TEST(ChildProcessTest, MissingProgramDoesNotStart) {
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(ChildProcess::Start("/no/such/program", {}), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
