// TfrmAbout: the test bench's about box, the general one with a line naming the developer whose
// web address opens on a click.
#pragma once

#include "bench/window/ssAbout.h"

class TfrmAbout : public TAboutForm {
 public:
  explicit TfrmAbout(QWidget* owner = nullptr);

  // The Help menu's "About": the box for the running program. Raises, showing nothing, when
  // the program carries no version information.
  static void ShowAbout();
  void SetDeveloper();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void lbDeveloperClick();

  TAboutRow FDeveloper;
};
