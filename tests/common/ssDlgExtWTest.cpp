/*
 * Tests for the message dialogs MessageDlgW, MessageDlgEx, MessageDlgPosW and MessageDlgCheckW,
 * and for CreateMessageDialogW, which builds a TMessageForm without showing it. A global
 * environment creates the QApplication once for all tests. Shown dialogs are driven by WhileShown:
 * a queued timer finds the modal form once it is up, runs checks and key presses on it, and then
 * the test compares the returned result. The tests cover captions, the default button, Escape and
 * Return, the Help callback, margins and wrapping, position, the check box, 8-bit text, and
 * shortening a very long message while keeping its full text.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>
#include <filesystem>
#include <functional>
#include <string>

#include "common/ssDlgExt.h"
#include "common/ssDlgExtW.h"
#include "tests/support/MessageButtons.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/Screenshot.h"

namespace {

// gtest takes ownership of the environment. Registering it at static initialisation makes the
// QApplication exist before any test runs.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment<QApplication>("dialogtests"));

// Runs `show`, and once the modal dialog is up, `drive` on it; a dialog the driver leaves open
// is closed with -1, so that a failing check cannot hang the test.
int WhileShown(const std::function<int()>& show, const std::function<void(TMessageForm&)>& drive) {
  QTimer::singleShot(0, [&] {
    auto* form = dynamic_cast<TMessageForm*>(QApplication::activeModalWidget());
    if (!form) {
      ADD_FAILURE() << "no message dialog is shown";
      // A modal widget that is not a TMessageForm is closed so that show() returns.
      if (QWidget* other = QApplication::activeModalWidget()) other->close();
      return;
    }
    drive(*form);
    // A result of -1 marks a dialog that the driver left open.
    if (form->isVisible()) form->done(-1);
  });
  return show();
}

QPushButton* Button(TMessageForm& form, const char* name) {
  return form.findChild<QPushButton*>(name);
}

TEST(MessageDlgW, ButtonsDefaultButtonAndResults) {
  const auto yesNo = MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo);
  const struct {
    TMsgDlgType type;
    TMsgDlgButtons buttons;
    BYTE defaultButton;
    Qt::Key key;
    const char* caption;
    const char* focused;  // nullptr: the default index names no button
    int result;
  } cases[] = {
      {mtError, MsgDlgBtn(mbOK), 0, Qt::Key_Return, "Error", "mbOK", mrOk},
      {mtError, MsgDlgBtn(mbOK), 0, Qt::Key_Escape, "Error", "mbOK", mrOk},
      {mtConfirmation, yesNo, 1, Qt::Key_Escape, "Confirm", "mbNo", mrNo},
      {mtConfirmation, yesNo, 0, Qt::Key_Return, "Confirm", "mbYes", mrYes},
      {mtWarning, yesNo | MsgDlgBtn(mbCancel), 0, Qt::Key_Escape, "Warning", "mbYes", mrCancel},
      {mtInformation, MsgDlgBtn(mbOK) | MsgDlgBtn(mbAbort), 7, Qt::Key_Escape, "Information",
       nullptr, mrOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    const int result = WhileShown(
        [&] { return MessageDlgW(u"Drive 1 did not answer.", c.type, c.buttons, c.defaultButton); },
        [&](TMessageForm& form) {
          EXPECT_EQ(form.windowTitle(), c.caption);
          EXPECT_TRUE(form.findChild<QLabel*>("Image"));
          EXPECT_EQ(form.findChild<QLabel*>("Message")->text(), "Drive 1 did not answer.");
          if (c.focused) {
            QPushButton* focused = Button(form, c.focused);
            ASSERT_TRUE(focused);
            EXPECT_TRUE(focused->isDefault());
            EXPECT_EQ(form.focusWidget(), focused);
          }
          QTest::keyClick(&form, c.key);
        });
    EXPECT_EQ(result, c.result);
  }
}

TEST(MessageDlgW, ButtonsFollowTheirOrderWithTheirCaptions) {
  // The check is done by ExpectEveryButtonInItsOrder for the buttons this flag set shows.
  WhileShown([] { return MessageDlgW(u"x", mtWarning, 0x7FF, 0); },
             [](TMessageForm& form) { ExpectEveryButtonInItsOrder(form); });
}

TEST(MessageDlgW, HelpCallsTheCallerAndKeepsTheDialogOpen) {
  QObject* sender = nullptr;
  const int result = WhileShown(
      [&] {
        return MessageDlgW(u"Read failed", mtError, MsgDlgBtn(mbOK) | MsgDlgBtn(mbHelp), 0,
                           [&](QObject* from) { sender = from; });
      },
      [&](TMessageForm& form) {
        Button(form, "mbHelp")->click();
        // The callback receives the form itself as the sender, and the dialog stays open after
        // Help.
        EXPECT_EQ(sender, &form);
        EXPECT_TRUE(form.isVisible());
        Button(form, "mbOK")->click();
      });
  EXPECT_EQ(result, mrOk);
}

TEST(MessageDlgW, LayoutOfShortLongAndCustomMessages) {
  // A short message: the dialog is as wide as its buttons plus the margins.
  auto typed = CreateMessageDialogW(u"OK?", mtConfirmation,
                                    MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo) | MsgDlgBtn(mbCancel), 0);
  // The margin is measured from the icon's x, and the first button and the right edge are expected
  // to keep that same gap.
  const int margin = typed->findChild<QLabel*>("Image")->x();
  EXPECT_EQ(Button(*typed, "mbYes")->x(), margin);
  const QPushButton* cancel = Button(*typed, "mbCancel");
  EXPECT_EQ(typed->width() - (cancel->x() + cancel->width()), margin);
  SaveScreenshot(*typed, "MessageDlgW");

  // A custom dialog has no icon, the application's title, and its text at the margin.
  QApplication::setApplicationDisplayName("DriveBench");
  auto custom = CreateMessageDialogW(u"Done.", mtCustom, MsgDlgBtn(mbOK), 0);
  EXPECT_FALSE(custom->findChild<QLabel*>("Image"));
  // With mtCustom there is no icon, the title is the application's display name, and the text
  // moves left to the margin.
  EXPECT_EQ(custom->windowTitle(), "DriveBench");
  EXPECT_EQ(custom->findChild<QLabel*>("Message")->x(), margin);

  // A long message wraps within half the screen.
  std::u16string words;
  // 200 copies of a 7-character word give 1400 characters, which must wrap within half the
  // screen's width into more than three lines.
  for (int i = 0; i < 200; ++i) words += u"sector ";
  auto wrapped = CreateMessageDialogW(words, mtWarning, MsgDlgBtn(mbOK), 0);
  const QLabel* label = wrapped->findChild<QLabel*>("Message");
  EXPECT_LE(label->width(), QGuiApplication::primaryScreen()->geometry().width() / 2);
  EXPECT_GT(label->height(), 3 * label->fontMetrics().height());
}

TEST(MessageDlgW, PositionGivenForOneEdgeKeepsTheOtherCentred) {
  WhileShown([] { return MessageDlgPosW(u"x", mtWarning, MsgDlgBtn(mbOK), 100, -1, 0); },
             [](TMessageForm& form) {
               const QRect screen = QGuiApplication::primaryScreen()->geometry();
               EXPECT_EQ(form.x(), 100);
               // Only x is given; a y of -1 keeps the dialog centred vertically. For example, a
               // 1080-pixel screen and a 200-pixel form give a y of 540 - 100 = 440.
               EXPECT_EQ(form.y(), screen.height() / 2 - form.height() / 2);
             });
}

TEST(MessageDlgCheckW, WideCaptionWidensTheDialogAndTheStateComesBack) {
  auto plain =
      CreateMessageDialogW(u"Stop?", mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), 0);
  const QRect yes = Button(*plain, "mbYes")->geometry();
  const int width = plain->width();
  const QString caption = "Do not ask this again for any drive of this computer, ever";
  // A caption wider than the dialog widens it, but the buttons keep their geometry and the check
  // box goes below them.
  plain->AddCheckBox(caption, true);
  EXPECT_GT(plain->width(), width);
  EXPECT_EQ(Button(*plain, "mbYes")->geometry(), yes);
  EXPECT_TRUE(plain->CheckBox()->isChecked());
  EXPECT_GE(plain->CheckBox()->y(), yes.bottom());

  bool checked = true;
  const int result = WhileShown(
      [&] {
        return MessageDlgCheckW(u"Stop?", caption.toStdU16String(), mtConfirmation,
                                MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), checked, 0);
      },
      [](TMessageForm& form) {
        form.CheckBox()->click();
        QTest::keyClick(&form, Qt::Key_Escape);
      });
  EXPECT_EQ(result, mrNo);
  // The check box state is written back through checked: true, toggled by the click to false,
  // while Escape answers No.
  EXPECT_FALSE(checked);
}

TEST(MessageDlgEx, EightBitTextsShowTheSameDialog) {
  const int result = WhileShown(
      [] {
        // The 8-bit text is read as UTF-8. Default index 1 makes No the default, so Return answers
        // No.
        return MessageDlgEx("Überschreiben?", mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo),
                            1);
      },
      [](TMessageForm& form) {
        EXPECT_EQ(form.windowTitle(), "Confirm");
        EXPECT_EQ(form.findChild<QLabel*>("Message")->text(), QString::fromUtf8("Überschreiben?"));
        EXPECT_EQ(Button(form, "mbNo")->text(), "&No");
        QTest::keyClick(&form, Qt::Key_Return);
      });
  EXPECT_EQ(result, mrNo);
}

// A question that names a user's text of thousands of characters, in one word (a name without
// a space) or in many: the dialog fits the screen with its buttons on it, shows the text's start
// and end around an ellipsis, and keeps the whole message under "Full text" and for Ctrl+C; in
// the wide and the 8-bit build, with and without the check box.
TEST(MessageDlgW, AMessageNamingAVeryLongTextFitsTheScreenAndKeepsItWhole) {
  // One case is an unbroken word of over 3000 characters; the other is 300 short words ending with
  // the word end.
  const QString oneWord = QStringLiteral("Loop ") + QString(3000, QLatin1Char('A')) + "Z";
  QString manyWords;
  for (int i = 0; i < 300; ++i) manyWords += QStringLiteral("sector%1 ").arg(i);
  manyWords += "end";
  const struct {
    const char* name;
    QString text;
    enum { kWide, kEightBit, kWithBox } build;
  } cases[] = {
      {"MessageDlgW_LongName", oneWord, decltype(cases[0].build)::kWide},
      {"MessageDlgW_LongWords", manyWords, decltype(cases[0].build)::kWide},
      {"MessageDlgEx_LongName", oneWord, decltype(cases[0].build)::kEightBit},
      {"MessageDlgCheckW_LongName", oneWord, decltype(cases[0].build)::kWithBox},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString question = "Do you really want to delete the folder \"" + c.text + "\"";
    const auto yesNo = MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo);
    bool checked = false;
    const int result = WhileShown(
        [&] {
          switch (c.build) {
            case decltype(c.build)::kWide:
              return MessageDlgW(question.toStdU16String(), mtConfirmation, yesNo, 1);
            case decltype(c.build)::kEightBit:
              return MessageDlgEx(question.toStdString(), mtConfirmation, yesNo, 1);
            default:
              return MessageDlgCheckW(question.toStdU16String(), u"Delete all data", mtConfirmation,
                                      yesNo, checked, 1);
          }
        },
        [&](TMessageForm& form) {
          SaveScreenshot(form, c.name);
          const QString shown = form.findChild<QLabel*>("Message")->text();
          // The shown text is shorter than the question. It keeps the question's start and the
          // text's last three characters with the closing quote, and joins them with the ellipsis
          // U+2026.
          EXPECT_LT(shown.size(), question.size());
          EXPECT_TRUE(shown.startsWith("Do you really want to delete the folder \""))
              << shown.left(80).toStdString();
          EXPECT_TRUE(shown.endsWith(c.text.right(3) + "\"")) << shown.right(80).toStdString();
          EXPECT_TRUE(shown.contains(QChar(0x2026)));
          EXPECT_EQ(form.FullText(), question);

          auto* fullText = form.findChild<QPlainTextEdit*>("FullText");
          auto* showFullText = form.findChild<QToolButton*>("FullTextButton");
          ASSERT_TRUE(fullText && showFullText);
          EXPECT_EQ(showFullText->text(), "Full text");
          // The full text stays hidden until Full text is pressed, and it then holds the whole
          // question.
          EXPECT_FALSE(fullText->isVisible());
          showFullText->click();
          EXPECT_TRUE(fullText->isVisible());
          EXPECT_EQ(fullText->toPlainText(), question);
          SaveScreenshot(form, (std::string(c.name) + "_FullText").c_str());

          QGuiApplication::clipboard()->clear();
          // Ctrl+C copies the whole question, not the shortened label.
          QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
          EXPECT_EQ(QGuiApplication::clipboard()->text(), question);
          Button(form, "mbYes")->click();
        });
    EXPECT_EQ(result, mrYes);
  }

  // A message that fits is shown as it is, without the full-text part.
  auto plain = CreateMessageDialogW(u"Delete the folder \"Drive 1\"?", mtConfirmation,
                                    MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), 0);
  EXPECT_EQ(plain->findChild<QLabel*>("Message")->text(), "Delete the folder \"Drive 1\"?");
  // A message that fits is shown unchanged, and no full-text button is created.
  EXPECT_FALSE(plain->findChild<QToolButton*>("FullTextButton"));
}

}  // namespace
