// TfrmDBDirEdit: the folder name dialog: the folder's key and last modification shown read-only,
// the name edited.
#pragma once

#include <functional>
#include <string>

#include "common/AncCommonW.h"

class QLineEdit;
class QPushButton;

class TfrmDBDirEdit : public TAncCommonWForm {
 public:
  TfrmDBDirEdit();

  // Stores the folder under the name; a failure raises.
  using TStore = std::function<void(const std::u16string& name)>;

  // True on OK, with the edited name stored by `store`. A name the database cannot keep (none,
  // or one with a NUL or a lone surrogate) and a failing store are shown, and the dialog stays
  // open with what was typed.
  static bool Execute(const std::u16string& caption, const std::u16string& folderKey,
                      std::u16string& name, const std::u16string& lastModified,
                      const TStore& store = {});

  QLineEdit* edFolderKey;
  QLineEdit* edName;
  QLineEdit* edDate;
  QPushButton* btOk;
  QPushButton* btCancel;

 protected:
  void accept() override;

 private:
  TStore FStore;
};
