// TfrmLBAKind: the LBA dialog with a kind chosen from the host's list.
#pragma once

#include "tools/hexedit/uLBAFields.h"
#include "tools/hexedit/ufLBA.h"

class QComboBox;

class TfrmLBAKind : public TfrmLBA {
 public:
  TfrmLBAKind(IRequesterClient* client, const TIntervalKindParams& params, std::int32_t kind);

  // True, the LBA and the index of the kind on OK (-1 when none is chosen); the LBA must lie on
  // the drive. Raises
  // EVariantError, before anything is shown, when the kinds are not an array.
  static bool Execute(IRequesterClient* client, const TIntervalKindParams& params,
                      TLBAKindValues& values);

 protected:
  QLabel* lbKind;
  QComboBox* cbKind;
};
