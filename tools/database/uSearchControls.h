// What the search dialogs share: a combo box that fills its list on first drop-down, and the
// hourglass while the server is asked.
#pragma once

#include <QComboBox>
#include <QGuiApplication>
#include <functional>

// Tells its owner before its list drops down, so that the owner fills the list on first use.
class TDropDownComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

  std::function<void()> OnDropDown;

  void showPopup() override {
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
  }
};

class TWaitCursor {
 public:
  TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};
