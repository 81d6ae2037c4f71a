// Driving modal dialogs in the window tests: finding controls by object name, pressing
// buttons, and acting on the next modal form of a class once it is up.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <functional>

#include "bench/window/fmSPTIDevMenu.h"
#include "common/ssDlgExtW.h"

template <class Control>
Control* Find(QWidget& form, const char* name) {
  auto* control = form.findChild<Control*>(QString::fromLatin1(name));
  EXPECT_TRUE(control) << name;
  return control;
}

inline void Click(QWidget& form, const char* name) { Find<QAbstractButton>(form, name)->click(); }

// Runs `drive` on the next modal form of the given class once it is up.
template <class Form>
void OnModal(std::function<void(Form&)> drive) {
  auto* timer = new QTimer;
  timer->setInterval(1);
  QObject::connect(timer, &QTimer::timeout, [timer, drive] {
    auto* form = dynamic_cast<Form*>(QApplication::activeModalWidget());
    if (!form || !form->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    drive(*form);
  });
  timer->start();
}

// Presses a button of the next modal form of the class.
template <class Form>
void Press(const char* button) {
  OnModal<Form>([button](Form& form) { Click(form, button); });
}

// Picks a disk in the next device menu; a warning that follows is checked and closed, and
// `next` then runs on the menu shown again.
inline void PickInMenu(DWORD disk, const char* warning, std::function<void()> next) {
  OnModal<TfrmSPTIDevMenu>([=](TfrmSPTIDevMenu& menu) {
    if (warning)
      OnModal<TMessageForm>([=](TMessageForm& message) {
        EXPECT_EQ(Find<QLabel>(message, "Message")->text(), QString::fromUtf8(warning));
        next();
        Click(message, "mbOK");
      });
    menu.Select({disk, DEVICE_KIND_DISK});
    Click(menu, "btOk");
  });
}
