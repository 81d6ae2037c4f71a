// TfrmCMDBase: the base of the test wizard's pages. A page shows a bold title and a
// description above its controls, and the buttons "<<" (back), ">>" (next, after the page's
// own check) and "Cancel"; F1 shows the page's help topic. A page reads the test record when
// it opens and writes it back only when the user leaves it with ">>".
#pragma once

#include <string>

#include "bench/engine/TestParams.h"
#include "bench/window/uCMDControls.h"
#include "common/AncCommon.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

enum class TWizardResult { Next, Back, Cancel };

class TfrmCMDBase : public TAncCommonForm {
 public:
  TfrmCMDBase(const TTestDialogHost& host, QWidget* owner = nullptr);

  // Sets the texts, the step number of the caption and the help topic; the Help button is
  // hidden (F1 stays) and the other buttons move one place to the right.
  void Setup(int step, const std::string& helpTopic);
  // Shows the page modally: Next for ">>", Back for "<<", Escape or the title bar's close,
  // Cancel for "Cancel".
  TWizardResult Execute();

  // The page's fields from the record and the walk's error handling.
  virtual void Load(const TTestParams& params, const TLBAWalkParams& walk) = 0;
  // Called on Next only.
  virtual void Store(TTestParams& params, TLBAWalkParams& walk) const = 0;

 protected:
  // The page's title, description and control texts; the base sets "Cancel" and "Help".
  virtual void SetTexts();
  // True to close the page with Next; false keeps it open (the page moves the focus).
  virtual bool CheckNext() { return true; }
  // Where a page puts its controls.
  QVBoxLayout* Body() const { return FBody; }

  const TTestDialogHost& FHost;
  QLabel* lbCaption;
  QLabel* lbDesk;
  QPushButton* btPrior;
  QPushButton* btNext;
  QPushButton* btCancel;
  QPushButton* btHelp;

 private:
  QVBoxLayout* FBody;
  std::string FHelpTopic;
};
