// What the search dialogs share: named labels and buttons, a combo box that fills its list on
// first drop-down, and the hourglass while the server is asked.
#pragma once

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <functional>
#include <string>

// The widget with its object name, as the tests and the style sheets find it.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

inline QLabel* NewLabel(QWidget* parent, const char* name, const std::u16string& text,
                        QWidget* buddy = nullptr) {
  auto* label = new QLabel(QString::fromStdU16String(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setBuddy(buddy);
  return label;
}

// A button that never takes Enter from the dialog's OK.
inline QPushButton* NewButton(QWidget* parent, const char* name, const std::u16string& text) {
  auto* button = new QPushButton(QString::fromStdU16String(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  return button;
}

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
