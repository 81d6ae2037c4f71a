// TfrmDBSearchInfo: lets the user pick one parameter of a table (a drive's information) to
// search for.
#pragma once

#include <string>

#include "common/AncCommonW.h"
#include "platform/com/Variant.h"
#include "typelibs/CollectionLib.h"

class QPushButton;
class TframeProfile;

class TfrmDBSearchInfo : public TAncCommonWForm {
 public:
  explicit TfrmDBSearchInfo(IVBTable* table);

  TframeProfile& Frame() const { return *frameProfile; }
  // OK is enabled while a parameter is chosen.
  void UpdateOk();

 private:
  TframeProfile* frameProfile;
  QPushButton* btOk;
};

// Runs the dialog on the table; true when a parameter was chosen, which comes back in name and
// value.
bool ExecuteSearchInfo(IVBTable* table, std::string& name, OleVariant& value);
