// The message dialog's buttons as a user sees them with every button shown.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

// Every button of a message dialog made with all eleven buttons: each with its own caption,
// left to right in the order the buttons' flags have.
inline void ExpectEveryButtonInItsOrder(const QWidget& form) {
  const struct {
    const char* name;
    const char* caption;
  } order[] = {{"mbYes", "&Yes"},
               {"mbNo", "&No"},
               {"mbOK", "OK"},
               {"mbCancel", "Cancel"},
               {"mbAbort", "&Abort"},
               {"mbRetry", "&Retry"},
               {"mbIgnore", "&Ignore"},
               {"mbAll", "&All"},
               {"mbNoToAll", "N&o to All"},
               {"mbYesToAll", "Yes to &All"},
               {"mbHelp", "&Help"}};
  int left = -1;
  for (const auto& [name, caption] : order) {
    const auto* button = form.findChild<QPushButton*>(name);
    ASSERT_TRUE(button) << name;
    EXPECT_EQ(button->text(), caption);
    EXPECT_GT(button->x(), left) << name;
    left = button->x();
  }
}

// Presses Enter on a question as a user would, which answers it with its default button; whether
// that default was No.
inline bool EnterOnQuestion(QWidget& question) {
  const auto* no = question.findChild<QPushButton*>("mbNo");
  const bool noByDefault = no && no->isDefault();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&question, &enter);
  return noByDefault;
}
