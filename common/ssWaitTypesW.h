// TWaitFormW: the shared wait box (the application's icon and one line of text) shown while a
// long operation keeps the main thread busy. The module owns its one instance, made on the
// first show and kept until the application goes; callers use the class functions only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <string>

#include "common/AncCommonW.h"

class QFrame;
class QLabel;

// Where the wait box goes: x or y below 0 centres it horizontally over `area` and puts it at one
// third of the free height (the main form, or the screen when it is not centred on the form).
QPoint WaitFormPlace(QSize window, QRect area, int x, int y);

class TWaitFormW : public TAncCommonWForm {
 public:
  static constexpr int kClientWidth = 242;
  static constexpr int kClientHeight = 73;
  static constexpr int kMinWidth = 300;

  static void ShowWait(const std::u16string& text);
  static void ShowWaitAt(const std::u16string& text, int x, int y);
  // Hides the box; it stays made for the next show.
  static void HideWait();
  // Later shows centre the box on the main form (true) or on the screen (false).
  static void SetCenterOnMainForm(bool value);
  // The module's instance, nullptr before the first show.
  static TWaitFormW* Instance();

 private:
  TWaitFormW();
  void SetText(const QString& text);

  QFrame* FPanel = nullptr;
  QLabel* FImage = nullptr;
  QLabel* FLabel = nullptr;
};

// Shows the wait box for the life of the scope, hiding it also when a failure leaves the scope.
class TWaitScopeW {
 public:
  explicit TWaitScopeW(const std::u16string& text) { TWaitFormW::ShowWait(text); }
  ~TWaitScopeW() { TWaitFormW::HideWait(); }
  TWaitScopeW(const TWaitScopeW&) = delete;
  TWaitScopeW& operator=(const TWaitScopeW&) = delete;
};
