// TfrmFolderSearch: the drive folder search dialog: which folders to look for by their last
// modification (any, today, last week, last month, an interval) and by their name.
#pragma once

#include <string>

#include "common/AncCommonW.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"
#include "platform/win32/Types.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TNDateEdit;
struct IDBClientClient3;

struct TFolderSearchData {
  static constexpr int kMaxText = 100;
  std::u16string ParentText;  // the place searched, shown only
  BYTE DateMode = 0;          // 0 any, 1 today, 2 last week, 3 last month, 4 the interval
  DATE DateFrom = 0;
  DATE DateTo = 0;
  BYTE TextMode = 0;  // 0 no name condition; 1, 2, 3 the name begins with, ends with, contains
  std::u16string Text;
};

class TfrmFolderSearch : public TAncCommonWForm {
 public:
  explicit TfrmFolderSearch(IDBClientClient3* client);
  ~TfrmFolderSearch() override;

  // True on OK with the modes, the dates and the text. The client may be nil.
  static bool Execute(TFolderSearchData& data, IDBClientClient3* client);

  // The dates of a mode below 4 (from, to); the interval keeps what it has.
  static void DatesOfMode(BYTE mode, DATE today, DATE& from, DATE& to);

  QLineEdit* edParent;
  QComboBox* cbDateMode;
  QLabel* lbFrom;
  TNDateEdit* edFrom;
  QLabel* lbTo;
  TNDateEdit* edTo;
  QComboBox* cbTextMode;
  QLabel* lbText;
  QLineEdit* edText;
  QToolButton* btHDDName;
  QPushButton* btOk;
  QPushButton* btCancel;

 protected:
  void accept() override;

 private:
  void DateModeChanged();
  void UpdateControls();

  ComPtr<IDBClientClient3> FClient;
};
