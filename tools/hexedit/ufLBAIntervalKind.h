// TfrmLBAIntervalKind: the LBA range dialog with a kind chosen from the host's list.
#pragma once

#include "tools/hexedit/uLBAFields.h"
#include "tools/hexedit/ufLBAInterval.h"

class QComboBox;

class TfrmLBAIntervalKind : public TfrmLBAInterval {
 public:
  TfrmLBAIntervalKind(IRequesterClient* client, const TIntervalKindParams& params,
                      std::int32_t kind);

  // True, the range and the index of the kind on OK (-1 when none is chosen). Raises
  // EVariantError, before anything is shown, when the kinds are not an array.
  static bool Execute(IRequesterClient* client, const TIntervalKindParams& params,
                      TLBAIntervalKindValues& values);

 protected:
  QLabel* lbKind;
  QComboBox* cbKind;
};
