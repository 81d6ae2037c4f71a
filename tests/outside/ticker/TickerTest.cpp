// The single-progress stand-in created by class identifier, as the report server uses it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>

#include "platform/com/Com.h"
#include "tests/support/FailureOf.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "typelibs/TickerLib.h"

namespace {

// Every test in this file needs one QApplication for the progress window.
[[maybe_unused]] ::testing::Environment* const gApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment<QApplication>("ticker_tests"));
// Registers the ticker library so CoTProgress::Create finds it by class identifier.
[[maybe_unused]] ::testing::Environment* const gServers =
    ::testing::AddGlobalTestEnvironment(new RegisteredServers{"libTicker.so"});

// Only a visible top-level window counts, so a hidden form reads as no window.
QWidget* TickerWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == "TickerForm" && widget->isVisible()) return widget;
  return nullptr;
}

TEST(Ticker, ShowsItsStepsAndAsksBeforeItCountsAnInterruption) {
  ComPtr<ITickerProgress> progress = CoTProgress::Create();
  OleCheck(progress->Init(0));
  OleCheck(progress->put_CanBreak(1));
  // Position is set before any range exists; it must not bring up the window.
  OleCheck(progress->put_Position(-1));
  OleCheck(
      progress->put_BreakQuestion(BStr(u"Do You realy want to interrupt saving process?").Get()));
  OleCheck(progress->put_Caption(BStr(u"Saving into \"/srv/reports/disk0.txt\"").Get()));
  EXPECT_EQ(TickerWindow(), nullptr);  // it shows once it has a range
  OleCheck(progress->put_Max(3));
  // Two steps within a range of 3 leave the bar at 2.
  for (int i = 0; i < 2; ++i) OleCheck(progress->StepIt());
  QWidget* window = TickerWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Saving into \"/srv/reports/disk0.txt\"");
  EXPECT_EQ(window->findChild<QProgressBar*>("pbProgress")->value(), 2);
  SaveScreenshot(*window, "TickerProgress");

  auto* button = window->findChild<QPushButton*>("btBreak");
  // Starts at true so the check below shows that get_Interrupted really wrote false.
  VARIANT_BOOL interrupted = VARIANT_TRUE;
  QString question;
  // The next message box gets the No answer, and its text is kept in question for the check below.
  AnswerMessage("mbNo", &question);
  button->click();
  OleCheck(progress->get_Interrupted(&interrupted));
  EXPECT_EQ(interrupted, VARIANT_FALSE);
  EXPECT_EQ(question, "Do You realy want to interrupt saving process?");
  AnswerMessage("mbYes");
  button->click();
  OleCheck(progress->get_Interrupted(&interrupted));
  EXPECT_EQ(interrupted, VARIANT_TRUE);

  // Turning CanBreak off hides the break button on the shown window.
  OleCheck(progress->put_CanBreak(0));
  EXPECT_FALSE(button->isVisible());
}

TEST(Ticker, MembersWaitForInit) {
  ComPtr<ITickerProgress> progress = CoTProgress::Create();
  // Any member called before Init fails with this message.
  EXPECT_EQ(FailureOf([&] { OleCheck(progress->StepIt()); }), "Missing call \"Init\"");
}

}  // namespace
