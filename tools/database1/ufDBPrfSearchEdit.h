// TfrmDBPrfSearchEdit: edits one profile condition of a first-generation search: the
// parameter's name, the operator, and the value's type and text, or a list of values for "IN".
// Every other operator, "Exists" and "Not exists" too, takes one value that must convert.
#pragma once

#include <string>

#include "common/AncCommon.h"
#include "platform/com/Variant.h"
#include "tools/database1/uDBGridListA.h"
#include "tools/dbsearch/uSearchPages.h"

class QComboBox;

class TfrmDBPrfSearchEdit : public TAncCommonForm, private TConditionValuePages {
 public:
  static constexpr int kListHeight = 400;
  static constexpr int kValueHeight = 200;

  TfrmDBPrfSearchEdit(const std::u16string& caption,
                      const uDBGridListA::TDBProfileRecord& condition);

  // True on OK with the condition's name, operator and value changed.
  static bool Execute(const std::u16string& caption, uDBGridListA::TDBProfileRecord& condition);

  QComboBox* cbName;
  using TConditionValuePages::btAdd;
  using TConditionValuePages::btDelete;
  using TConditionValuePages::btReplace;
  using TConditionValuePages::cbOperator;
  using TConditionValuePages::cbType;
  using TConditionValuePages::edCurrent;
  using TConditionValuePages::edValue;
  using TConditionValuePages::lbValues;
  using TConditionValuePages::nbValue;

 protected:
  void accept() override;

 private:
  void OperatorChanged();

  std::u16string FResultName;
  int FResultOperator = 0;
  OleVariant FResultValue;
};
