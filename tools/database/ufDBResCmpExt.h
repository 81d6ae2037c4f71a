// TfrmDBResCmpExt: the attributes on which an extended folder comparison matches modules.
#pragma once

#include <string>
#include <vector>

#include "common/AncCommonW.h"

class QListWidget;
class QPushButton;

class TfrmDBResCmpExt : public TAncCommonWForm {
 public:
  TfrmDBResCmpExt();

  // All names in their order, the chosen ones ticked (case ignored). True on OK, with the
  // chosen names replaced by the ticked ones in list order; at least one must be ticked.
  static bool Execute(const std::vector<std::u16string>& names,
                      std::vector<std::u16string>& chosen);

  QListWidget* clbAttributes;
  QPushButton* btOk;
  QPushButton* btCancel;

 protected:
  void accept() override;

 private:
  std::vector<std::u16string> Ticked() const;
};
