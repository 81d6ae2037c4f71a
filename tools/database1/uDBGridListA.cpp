/*
 * Lets a first-generation search condition be added with its operator inside one update, and fills
 * each row with the name, the operator's text and the value's display text.
 */
#include "tools/database1/uDBGridListA.h"

#include "common/ssComExt.h"
#include "tools/database/uFindData.h"

namespace uDBGridListA {

int TDBSearchGrid::AddCondition(const std::u16string& name, int op, const VARIANT& value) {
  // An update already open by the caller stays open; only an update begun here is ended here.
  const bool suspended = Suspended();
  BeginUpdate();  // the row shows once the operator is set
  const int index = AddParam(name, value);
  Items(index).Value->Operator = static_cast<std::uint8_t>(op);
  if (!suspended) EndUpdate();
  return index;
}

void TDBSearchGrid::FillRow(int index, QStringList& cells) {
  const TDBProfileRecord& record = Items(index);
  cells = {QString::fromUtf8(record.Name),
           QString::fromStdU16String(OperatorText(record.Value->Operator)),
           QString::fromStdU16String(VarToDisplayW(record.Value->Value))};
}

}  // namespace uDBGridListA
