// TGotoForm: asks the number of the page the preview goes to.
#pragma once

#include "common/AncCommon.h"

class QSpinBox;

class TGotoForm : public TAncCommonForm {
 public:
  TGotoForm(int pageCount, int currentPage);

  // `page` counts from 0, the user's numbers from 1. True on OK with the chosen page.
  static bool Execute(int& page, int pageCount);

 private:
  QSpinBox* FPage;
};
