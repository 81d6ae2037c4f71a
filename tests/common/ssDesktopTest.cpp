// Opening with the desktop. The opener is the test sandbox's stand-in xdg-open, a real process
// that ends with the exit code a test names, so its end is awaited as a desktop's opener is.
#include "common/ssDesktop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <fstream>
#include <optional>

#include "common/ssDlgExtW.h"
#include "harness/TempFolder.h"
#include "tests/support/EventWait.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestSandbox.h"

namespace {

class OpenWithDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(FFile) << "LBA 4660\r\n"; }

  // Opens `target`; the reason of a failure lands in FReason, checked to come on the main thread.
  bool Open(const std::string& target, const std::string& folder = {}) {
    FReason.reset();
    return OpenWithDesktop(
        target,
        [this](const std::string& reason) {
          EXPECT_EQ(QThread::currentThread(), QApplication::instance()->thread());
          FReason = reason;
        },
        folder);
  }
  std::string WaitForReason() {
    EXPECT_TRUE(ProcessEventsUntil([&] { return FReason.has_value(); }));
    return FReason.value_or("(none)");
  }
  // Waits until the stand-in opener has been handed these targets, one a line.
  void WaitUntilOpened(const std::string& lines) {
    std::string recorded;
    const bool done = ProcessEventsUntil([&] {
      std::ifstream in(FRecord);
      recorded.assign(std::istreambuf_iterator<char>(in), {});
      return recorded == lines;
    });
    EXPECT_TRUE(done) << recorded;
  }

  TempFolder FFolder;
  const std::string FFile = FFolder / "Defects.txt";
  const std::string FRecord = FFolder / "opened.txt";
  const ScopedVariable FRecording{kOpenerRecordVariable, FRecord};
  ScopedVariable FExit{kOpenerExitVariable};
  std::optional<std::string> FReason;
};

// The opener's exit codes as xdg-open documents them, told on the main thread once it has ended.
TEST_F(OpenWithDesktopTest, TheOpenersFailureIsToldWithItsReason) {
  const struct {
    const char* exit;
    const char* reason;
  } cases[] = {
      {"1", "xdg-open failed with exit code 1"}, {"2", "the file does not exist"},
      {"3", "no program is set up to open it"},  {"4", "the program that opens it failed"},
      {"9", "xdg-open failed with exit code 9"},
  };
  std::string opened;
  for (const auto& c : cases) {
    FExit.Set(c.exit);
    EXPECT_TRUE(Open(FFile)) << c.exit;
    EXPECT_EQ(WaitForReason(), c.reason) << c.exit;
    opened += FFile + "\n";
  }
  WaitUntilOpened(opened);
}

// What cannot be handed to the opener is told before the call returns. A relative name is taken
// from the folder given; an address goes as it is.
TEST_F(OpenWithDesktopTest, WhatCannotBeHandedOverIsToldAtOnce) {
  EXPECT_FALSE(Open(FFolder / "gone.txt"));
  EXPECT_EQ(FReason, "the file does not exist");
  {
    const TempFolder noPrograms;
    const ScopedVariable path("PATH", noPrograms.Path());
    EXPECT_FALSE(Open(FFile));
    EXPECT_EQ(FReason, "xdg-open is not installed (xdg-utils)");
  }

  const std::string address = "https://www.marlowlab.example/a b";
  EXPECT_TRUE(Open("Defects.txt", FFolder.Path()));
  WaitUntilOpened(FFile + "\n");
  EXPECT_TRUE(Open(address));
  WaitUntilOpened(FFile + "\n" + address + "\n");
  EXPECT_EQ(FReason, std::nullopt);
}

// Without a handler of its own, the caller's user is told in an error message.
TEST_F(OpenWithDesktopTest, WithoutAHandlerTheUserIsToldInAMessage) {
  FExit.Set("3");
  QString told;
  QTimer answer;
  answer.setInterval(1);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* form = dynamic_cast<TMessageForm*>(QApplication::activeModalWidget());
    if (!form || !form->isVisible()) return;
    told = form->findChild<QLabel*>("Message")->text();
    EXPECT_EQ(form->windowTitle(), "Error");
    SaveScreenshot(*form, "OpenWithDesktopFailed");
    form->findChild<QPushButton*>("mbOK")->click();
  });
  answer.start();
  EXPECT_TRUE(OpenWithDesktop(FFile));
  EXPECT_TRUE(ProcessEventsUntil([&] { return !told.isEmpty(); }));
  EXPECT_EQ(told.toStdString(), "Cannot open \"" + FFile + "\": no program is set up to open it.");
}

}  // namespace
