// TAncCommonWForm: the base of windows with wide texts. Qt texts are wide already, so it is
// the 8-bit base under its own name; descendants keep the class they were designed on.
#pragma once

#include "common/AncCommon.h"

class TAncCommonWForm : public TAncCommonForm {
 public:
  using TAncCommonForm::TAncCommonForm;
};
