/*
 * Shows a search's profile conditions as grid rows of parameter, operator and value, and turns
 * them back into the variant array the criteria carry. Rows are stored by the TDBProfileGrid base
 * through AddParam. This class sets each row's operator and supplies the header and cell texts
 * that the base asks for when it draws. Conditions reads the stored records back in row order.
 */
#include "tools/database/uDBSearchGrid.h"

#include "common/ssComExt.h"
#include "common/ssQtText.h"
#include "common/uCommonLang.h"
#include "tools/database/uFindData.h"

TDBSearchGrid::TDBSearchGrid(QTableWidget* grid) : TDBProfileGrid(grid, TOwnTexts{}) { InitGrid(); }

int TDBSearchGrid::AddCondition(const std::u16string& name, int op, const VARIANT& value) {
  // Updates are ended here only when this call started the suspension, so a caller's own
  // BeginUpdate stays in force while it adds several rows.
  const bool suspended = Suspended();
  BeginUpdate();  // the row shows once the operator is set
  // An operator that takes no value gets Null whatever value was passed, so "Exists" never carries
  // a stale value.
  const int index = AddParam(name, OperatorTakesValue(op) ? OleVariant(value) : OleVariant::Null());
  Items(index).Value->Operator = static_cast<std::uint8_t>(op);
  if (!suspended) EndUpdate();
  return index;
}

OleVariant TDBSearchGrid::Conditions() const {
  OleVariant conditions =
      OleVariant::AdoptArray(SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(Count())));
  for (int i = 0; i < Count(); ++i) {
    const TDBProfileRecord& record = Items(i);
    conditions.ArrayPut(
        i, OleVariant::ArrayOf({OleVariant(std::string(record.Name)),
                                OleVariant(LONG{record.Value->Operator}), record.Value->Value}));
  }
  return conditions;
}

void TDBSearchGrid::FillHeader(QStringList& cells) {
  cells = {Q(lngParameter_10021()), Q(lngOperator()), Q(lngValue_10023())};
}

void TDBSearchGrid::FillRow(int index, QStringList& cells) {
  const TDBProfileRecord& record = Items(index);
  const int op = record.Value->Operator;
  // The value cell stays blank for operators without a value, even though the record holds Null
  // there.
  cells = {QString::fromUtf8(record.Name), Q(OperatorText(op)),
           OperatorTakesValue(op) ? Q(VarToDisplayW(record.Value->Value)) : QString()};
}
