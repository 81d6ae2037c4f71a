// TfrmDBDirEdit: the folder name dialog: the folder's key and last modification shown read-only,
// the name edited.
#pragma once

#include <string>

#include "common/AncCommonW.h"

class QLineEdit;
class QPushButton;

class TfrmDBDirEdit : public TAncCommonWForm {
 public:
  TfrmDBDirEdit();

  // True on OK, with the edited name.
  static bool Execute(const std::u16string& caption, const std::u16string& folderKey, std::u16string& name,
                      const std::u16string& lastModified);

  QLineEdit* edFolderKey;
  QLineEdit* edName;
  QLineEdit* edDate;
  QPushButton* btOk;
  QPushButton* btCancel;
};
