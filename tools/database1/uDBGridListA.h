// The record lists of the first-generation windows: the 8-bit twins of TGridListW and of the
// profile grid. Their texts are 8-bit (UTF-8 in memory) and a grid cell shows any text, so the
// twins are those classes under the first generation's names; the profile grid's names sit in
// its unit's namespace, beside the storage generation's.
#pragma once

#include "tools/database/uDBGridListW.h"
#include "tools/database/uDBSearchGrid.h"
#include "tools/database/uGridListW.h"

using TGridList = TGridListW;

namespace uDBGridListA {
using TDBProfileValue = ::TDBProfileValue;
using TDBProfileRecord = ::TDBProfileRecord;
using TDBProfileGrid = ::TDBProfileGrid;

// The conditions of a first-generation search: every condition keeps and shows its value,
// "Exists" and "Not exists" too.
class TDBSearchGrid : public ::TDBSearchGrid {
 public:
  using ::TDBSearchGrid::TDBSearchGrid;
  int AddCondition(const std::u16string& name, int op, const VARIANT& value);

 protected:
  void FillRow(int index, QStringList& cells) override;
};

}  // namespace uDBGridListA
