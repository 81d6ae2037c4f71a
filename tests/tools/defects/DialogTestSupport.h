// What the defect dialog tests share: a driver for the next modal dialog, answers to message
// dialogs, and screenshots.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "tests/support/Screenshot.h"
#include "tests/support/Watchdog.h"

// Runs `drive` on the first modal dialog that is `wanted`, waiting through the event loop until
// it is up (at most 60 s, however loaded the machine: a dialog that a worker thread's result
// brings up may come late); a dialog the driver leaves open is closed, so that a failing check
// cannot hang the test.
inline void DriveModal(std::function<bool(QDialog&)> wanted, std::function<void(QDialog&)> drive,
                       QDeadlineTimer deadline, int turn) {
  // The first turns look at once; later ones every 10 ms, so waiting costs no CPU.
  QTimer::singleShot(turn < 100 ? 0 : 10, [wanted = std::move(wanted), drive = std::move(drive),
                                           deadline, turn]() mutable {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !wanted(*dialog)) {
      if (!deadline.hasExpired())
        return DriveModal(std::move(wanted), std::move(drive), deadline, turn + 1);
      ADD_FAILURE() << "no modal dialog is shown";
      return;
    }
    drive(*dialog);
    if (dialog->isVisible()) dialog->done(-1);
  });
}

// The next modal dialog shown after the one active now. That one is held by a guarded pointer:
// a dialog that comes up after it has gone may take its address.
inline void OnNextModal(std::function<void(QDialog&)> drive) {
  DriveModal([before = QPointer<QWidget>(QApplication::activeModalWidget())](
                 QDialog& dialog) { return &dialog != before.data(); },
             std::move(drive), QDeadlineTimer(kWatchdogMs), 0);
}

// The next modal dialog of the object name, whatever message dialogs come before it.
inline void OnModalNamed(const char* name, std::function<void(QDialog&)> drive) {
  DriveModal([name](QDialog& dialog) { return dialog.objectName() == QLatin1String(name); },
             std::move(drive), QDeadlineTimer(kWatchdogMs), 0);
}

// The next message dialog, whatever other modal windows (a batch window, the dialog up now while
// the work it started runs) come and go before it.
inline void OnMessage(std::function<void(QDialog&)> drive) {
  DriveModal([](QDialog& dialog) { return dialog.findChild<QLabel*>("Message") != nullptr; },
             std::move(drive), QDeadlineTimer(kWatchdogMs), 0);
}

template <class T = QWidget>
T* Child(QWidget& form, const char* name) {
  T* child = form.findChild<T*>(QString::fromLatin1(name));
  if (!child) ADD_FAILURE() << "no " << name << " in " << form.objectName().toStdString();
  return child;
}

inline void Click(QWidget& form, const char* name) {
  if (auto* button = Child<QAbstractButton>(form, name)) button->click();
}

// Answers the next message dialog with the button `button` ("mbYes", "mbNo", "mbOK") and
// keeps its text in `message` when given.
inline void AnswerMessage(const char* button, QString* message = nullptr) {
  OnNextModal([button, message](QDialog& dialog) {
    if (message)
      if (auto* label = Child<QLabel>(dialog, "Message")) *message = label->text();
    Click(dialog, button);
  });
}
