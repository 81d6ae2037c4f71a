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

// Kept error output is read back from its end: within the limit, from a whole line (a single
// line longer than the limit from a whole character), without the last line break; what the
// program wrote elsewhere is not in it, and output that was not kept reads as nothing.
TEST(ChildProcessTest, KeptErrorOutputIsReadFromItsEnd) {
  const auto errorOutput = [](const std::string& script, std::size_t limit, ChildErrors errors) {
    auto process = ChildProcess::Start("sh", {"-c", script}, {}, errors);
    EXPECT_NE(process, nullptr);
    if (!process) return std::string("(not started)");
    process->Wait();
    return process->ErrorOutput(limit);
  };
  const struct {
    const char* script;
    std::size_t limit;
    std::string output;
  } cases[] = {
      {"echo out; echo one >&2; echo two >&2", 100, "one\ntwo"},
      {"echo first >&2; echo second >&2; echo third >&2", 13, "second\nthird"},
      {"echo first >&2; echo second >&2; echo third >&2", 12, "third"},
      {"printf 'ab\\303\\251cd' >&2", 4,
       "\xC3\xA9"
       "cd"},
      {"printf 'ab\\303\\251cd' >&2", 3, "cd"},  // the cut "é" goes whole
      {"exit 0", 100, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(errorOutput(c.script, c.limit, ChildErrors::Kept), c.output) << c.script;
  EXPECT_EQ(errorOutput("true", 100, ChildErrors::Inherited), "");
}

TEST(ChildProcessTest, AMissingInterpreterIsNamed) {
  TempFolder folder;
  const struct {
    const char* text;
    const char* missing;
  } cases[] = {
      {"#!/no/such/interpreter -e\necho\n", "/no/such/interpreter"},
      {"#! \t/no/such/sh\n", "/no/such/sh"},
      {"#!/bin/sh\nexit 0\n", ""},  // there
      {"echo no line names one\n", ""},
  };
  for (const auto& c : cases) {
    std::ofstream(folder / "script") << c.text;
    EXPECT_EQ(MissingInterpreter(folder / "script"), c.missing) << c.text;
  }
  EXPECT_EQ(MissingInterpreter(folder / "missing"), "");
}

}  // namespace
