// TfrmDBResSelect: picks the two modules of a comparison, one from each list; only two
// different modules of one size are accepted.
#pragma once

#include "common/AncCommonW.h"
#include "platform/win32/Types.h"

class QPushButton;
class QTreeWidget;
struct IDispatch;

class TfrmDBResSelect : public TAncCommonWForm {
 public:
  TfrmDBResSelect();

  // Each collection (IVBCollection) holds [name, module id, size in bytes] arrays; each list
  // starts on its given id. True on OK with the ids of both lists' current modules.
  static bool Execute(IDispatch* firstModules, IDispatch* secondModules, LONG& secondId,
                      LONG& firstId);

  QTreeWidget* lvRes1;
  QTreeWidget* lvRes2;
  QPushButton* btOk;
  QPushButton* btCancel;

 protected:
  void accept() override;
};

// A byte count with its digit groups parted by spaces: "1 048 576".
QString GroupedSize(const QString& digits);
