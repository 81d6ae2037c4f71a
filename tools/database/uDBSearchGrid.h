// TDBSearchGrid: the profile conditions of a search in a grid: parameter, operator, value.
#pragma once

#include "tools/database/uDBGridListW.h"

class TDBSearchGrid : public TDBProfileGrid {
 public:
  explicit TDBSearchGrid(QTableWidget* grid);

  // Appends a condition; "Exists" and "Not exists" keep no value (Null).
  int AddCondition(const std::u16string& name, int op, const VARIANT& value);
  // The conditions in grid order as the criteria hold them: a variant array of
  // [name, operator, value].
  OleVariant Conditions() const;

 protected:
  void FillHeader(QStringList& cells) override;
  void FillRow(int index, QStringList& cells) override;
};
