// TfrmDefectsAttrEdit: edits one attribute value of a defect as text; the text becomes a value
// of the type the attribute defines.
#pragma once

#include <QString>
#include <string>

#include "common/AncCommonW.h"
#include "platform/com/Variant.h"
#include "typelibs/DefListIntf.h"

class QLineEdit;

// The 64-bit number of a doArrayAsInt64 value: the array [low, high] of 32-bit halves.
std::int64_t AttrInt64(const VARIANT& value);
// The value as the dialog shows it: a 64-bit attribute as its plain decimal number, any other
// in the Variant's display form.
QString AttrValueText(std::int32_t options, const VARIANT& value);
// The value the text stands for under the attribute's type and options; raises the conversion
// error for a text that is no valid number or date.
OleVariant AttrValueFromText(std::int32_t attrType, std::int32_t options, const QString& text);

class TfrmDefectsAttrEdit : public TAncCommonWForm {
 public:
  TfrmDefectsAttrEdit(const QString& name, IDefectListAttr* attr, const VARIANT& value);
  // On OK `value` becomes the entered value; a text that does not convert keeps the dialog open.
  static bool Execute(const QString& name, IDefectListAttr* attr, OleVariant& value);

  const OleVariant& NewValue() const { return FNewValue; }

 protected:
  void accept() override;

 private:
  std::int32_t FAttrType = 0;
  std::int32_t FOptions = 0;
  OleVariant FNewValue;
  QLineEdit* FedParamName;
  QLineEdit* FedValue;
};
