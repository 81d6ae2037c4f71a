// TScriptSelectUnitForm: "Unit choose to add": the stored global units in a TExtListBox.
#pragma once

#include <cstdint>
#include <vector>

#include "common/AncCommon.h"
#include "tools/script/LBExt.h"

struct TNamedId;

class TScriptSelectUnitForm : public TAncCommonForm {
 public:
  TScriptSelectUnitForm(const std::vector<TNamedId>& units, QWidget* owner = nullptr);
  // Modal; false without opening when there is no unit (a warning says so).
  static bool Execute(const std::vector<TNamedId>& units, std::int32_t& id);

  TExtListBox* lbUnits;

 private:
  std::vector<std::int32_t> FIds;
};
