// TfrmDefSelectHeads: lets the user tick the heads, among those of a defect list's items,
// whose defects are to be selected.
#pragma once

#include "common/AncCommon.h"
#include "common/ssListTypes.h"
#include "typelibs/DefListIntf.h"

class QListWidget;

class TfrmDefSelectHeads : public TAncCommonForm {
 public:
  // One line per distinct head of the list's items, in order of first appearance.
  explicit TfrmDefSelectHeads(IKsDefectList* list);
  // On OK `heads` is cleared and receives the ticked heads in line order.
  static bool Execute(IKsDefectList* list, TIntegerList& heads);

  void TickedHeads(TIntegerList& heads) const;

 private:
  QListWidget* FlvHeads;
};
