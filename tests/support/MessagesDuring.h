// The message dialogs that a step shows, answered as a user would.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <vector>

// Runs `step`, answering each message dialog it shows with the button named `button` ("mbYes",
// "mbNo", "mbOK"); `look` sees each dialog first (a screenshot). Returns the dialogs' texts in
// the order they came: none when the step asked nothing. Other modal windows are left to the
// step's own drivers.
inline std::vector<QString> MessagesDuring(const char* button, const std::function<void()>& step,
                                           const std::function<void(QWidget&)>& look = {}) {
  std::vector<QString> texts;
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* text = modal ? modal->findChild<QLabel*>("Message") : nullptr;
    auto* pressed = modal ? modal->findChild<QPushButton*>(button) : nullptr;
    if (!text || !pressed || !modal->isVisible()) return;
    texts.push_back(text->text());
    if (look) look(*modal);
    pressed->click();
  });
  answer.start();
  step();
  return texts;
}
