// Opening with the desktop. The opener is the test sandbox's stand-in xdg-open, a real process
// that ends with the exit code a test names, so its end is awaited as a desktop's opener is.
#include "common/ssDesktop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <fstream>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A stand-in opener the test lets answer: it waits for a line on a FIFO that the test holds
// open, so the line waits there whenever the opener comes to read it.
class HeldOpener {
 public:
  explicit HeldOpener(const TempFolder& folder)
      : FFifo(folder / ("hold" + std::to_string(++count))) {
    EXPECT_EQ(mkfifo(FFifo.c_str(), 0600), 0);
    FHold.Set(FFifo);
    FWriter = open(FFifo.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(FWriter, 0);
  }
  ~HeldOpener() {
    if (FWriter >= 0) close(FWriter);
  }
  void Answer() { EXPECT_EQ(write(FWriter, "\n", 1), 1); }

 private:
  static inline int count = 0;
  const std::string FFifo;
  ScopedVariable FHold{kOpenerHoldVariable};
  int FWriter = -1;
};

bool ShowsBusyCursor() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  return cursor && cursor->shape() == Qt::BusyCursor;
}

// While the opener looks for a program, the application shows it is at work, until the opener
// answers, with a failure or without one.
TEST_F(OpenWithDesktopTest, TheCursorIsBusyUntilTheOpenerAnswers) {
  for (const char* exit : {"3", "0"}) {
    FExit.Set(exit);
    HeldOpener opener(FFolder);
    EXPECT_TRUE(Open(FFile));
    EXPECT_TRUE(ShowsBusyCursor()) << exit;
    WaitUntilOpened(FFile + "\n" + (exit[0] == '0' ? FFile + "\n" : ""));
    EXPECT_TRUE(ShowsBusyCursor()) << exit;
    EXPECT_FALSE(FReason.has_value());
    opener.Answer();
    EXPECT_TRUE(ProcessEventsUntil([] { return !QGuiApplication::overrideCursor(); })) << exit;
    if (exit[0] == '3') {
      EXPECT_EQ(WaitForReason(), "no program is set up to open it");
    }
  }
  EXPECT_FALSE(FReason.has_value());
}

// An opener that has found the program may wait for it to end: once the user is taken from this
// application (its last active window gives the focus to another program's), the cursor is no
// longer busy.
TEST_F(OpenWithDesktopTest, TheCursorIsNoLongerBusyOnceTheOpenedProgramTakesOver) {
  HeldOpener opener(FFolder);
  EXPECT_TRUE(Open(FFile));
  EXPECT_TRUE(ShowsBusyCursor());
  QEvent deactivated(QEvent::ApplicationDeactivate);
  QCoreApplication::sendEvent(QCoreApplication::instance(), &deactivated);
  EXPECT_FALSE(QGuiApplication::overrideCursor());
  opener.Answer();
  WaitUntilOpened(FFile + "\n");
  EXPECT_TRUE(ProcessEventsUntil([] { return QGuiApplication::overrideCursor() == nullptr; }));
  // A later opener shows it again.
  HeldOpener next(FFolder);
  EXPECT_TRUE(Open(FFile));
  EXPECT_TRUE(ShowsBusyCursor());
  next.Answer();
  EXPECT_TRUE(ProcessEventsUntil([] { return !QGuiApplication::overrideCursor(); }));
}

}  // namespace
