// TfrmSelLBA: asks a range of LBAs.
#pragma once

#include <cstdint>

#include "common/AncCommon.h"

class TDefNumberEdit;

class TfrmSelLBA : public TAncCommonForm {
 public:
  TfrmSelLBA();
  // On OK both values are the entered ones, truncated; no order is imposed.
  static bool Execute(std::int64_t& firstLBA, std::int64_t& lastLBA);

 protected:
  void accept() override;

 private:
  TDefNumberEdit* FedBegLBA;
  TDefNumberEdit* FedEndLBA;
};
