// TfrmSelCyl: asks a range of cylinders.
#pragma once

#include <cstdint>

#include "common/AncCommon.h"

class TDefNumberEdit;

class TfrmSelCyl : public TAncCommonForm {
 public:
  TfrmSelCyl();
  // On OK both values are the entered ones, truncated to 32 bits.
  static bool Execute(std::int32_t& firstCylinder, std::int32_t& lastCylinder);

 protected:
  void accept() override;

 private:
  TDefNumberEdit* FedBegCyl;
  TDefNumberEdit* FedEndCyl;
};
