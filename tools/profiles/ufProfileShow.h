// TfrmProfileShow: the profile management window: the choose/create window without a name
// field and an OK button, so that it manages a utility's profiles and chooses none.
#pragma once

#include "tools/profiles/ufProfileCheck.h"

class TfrmProfileShow : public TfrmProfileCheck {
 public:
  TfrmProfileShow(IKsProfileClient* client, TUTLProfile& utility, THDDProfile& scratch);
};

// Shows the management window on the utility's loaded profiles.
void ExecuteProfileShow(IKsProfileClient* client, TUTLProfile& utility);
