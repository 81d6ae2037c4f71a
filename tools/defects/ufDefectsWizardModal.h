// TfrmDefectsWizardModalNew: the defects editor as a modal window of its own, with a fixed
// border; its Close command closes the window instead of asking the host.
#pragma once

#include "tools/defects/ufDefectsWizard.h"

class TfrmDefectsWizardModalNew : public TfrmDefectsWizardNew {
 public:
  explicit TfrmDefectsWizardModalNew(IDefectEditClient* client, QWidget* parent = nullptr);

  // Shows `list` captioned `caption` at three quarters of the screen, centred, until closed.
  static void Display(IKsDefectList* list, IDefectEditClient* client, const QString& caption);

 protected:
  void DoClose() override;
};
