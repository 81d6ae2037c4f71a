#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include "common/ssDlgExt.h"
#include "tests/bench/window/BenchWindowTestEnvironment.h"
#include "tests/support/MessageButtons.h"

namespace {

// Shows the 8-bit dialog and drives it once it is up; gives the modal result.
int ShowEx(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons, BYTE defaultButton,
           const std::function<void(TMessageForm&)>& drive) {
  int result = -1;
  WhileModal(
      [&] {
        result = MessageDlgEx(message, type, buttons, defaultButton);
        return true;
      },
      [&](QDialog& dialog) {
        auto* form = dynamic_cast<TMessageForm*>(&dialog);
        ASSERT_TRUE(form);
        drive(*form);
      });
  return result;
}

TEST(MessageDlgEx, EveryButtonWithItsOwnCaptionAndEscapeOnCancel) {
  const int result = ShowEx("Overwrite drive 2?", mtConfirmation, 0x7FF, 0, [](TMessageForm& form) {
    ExpectEveryButtonInItsOrder(form);
    EXPECT_EQ(form.focusWidget(), form.findChild<QPushButton*>("mbYes"));
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  EXPECT_EQ(result, mrCancel);
}

TEST(MessageDlgEx, OneShortWordKeepsTheNarrowestButtonAndCustomHasNoIcon) {
  QApplication::setApplicationDisplayName("DriveBench");
  const int result = ShowEx("Done", mtCustom, MsgDlgBtn(mbOK), 0, [](TMessageForm& form) {
    const QFontMetrics metrics(form.font());
    const int unitX =
        metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52;
    EXPECT_GE(form.findChild<QPushButton*>("mbOK")->width(), (50 * unitX + 2) / 4);
    EXPECT_FALSE(form.findChild<QLabel*>("Image"));
    EXPECT_EQ(form.windowTitle(), "DriveBench");
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  EXPECT_EQ(result, mrOk);
}

// A short message still leaves the title bar room for its whole title beside the window's
// buttons, so that the window manager does not cut "Information" down to "Infor...tion".
TEST(MessageDlgEx, AShortMessageKeepsItsTitleWhole) {
  for (const TMsgDlgType type : {mtInformation, mtConfirmation, mtWarning, mtError}) {
    ShowEx("Done", type, MsgDlgBtn(mbOK), 0, [](TMessageForm& form) {
      QFont bold = form.font();
      bold.setBold(true);
      EXPECT_GE(form.width(), QFontMetrics(bold).horizontalAdvance(form.windowTitle()) + 100)
          << form.windowTitle().toStdString();
      if (form.windowTitle() == "Information") SaveScreenshot(form, "MessageDlgEx-short");
      QTest::keyClick(&form, Qt::Key_Escape);
    });
  }
}

}  // namespace
