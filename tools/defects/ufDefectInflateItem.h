// TfrmDefectInflateItem: the dialog that edits one row of a size rule table, its bound and
// its size, as two 32-bit numbers.
#pragma once

#include <QString>

#include "common/AncCommonW.h"
#include "tools/defects/uDefListTypesNew.h"

class QLabel;
class QPushButton;
class TNIntEdit;

class TfrmDefectInflateItem : public TAncCommonWForm {
 public:
  // maxEnabled: whether the bound may change (the last row keeps its open bound).
  TfrmDefectInflateItem(const QString& caption, const QString& sizeCaption,
                        const QString& valueCaption, bool maxEnabled);

  // Shows the row's Max and Size; on OK they are written back and true returned.
  static bool Execute(const QString& caption, const QString& sizeCaption,
                      const QString& valueCaption, bool maxEnabled, TSizeBasedRow& row);

  void LoadRow(const TSizeBasedRow& row);
  // The entered row; the edits raise for a text that is no 32-bit number.
  TSizeBasedRow EnteredRow(const TSizeBasedRow& row) const;

 protected:
  void accept() override;

 private:
  QLabel* FlbDefectSize;
  QLabel* FlbInflateSize;
  TNIntEdit* FedDefectSize;
  TNIntEdit* FbtInflateSize;
  QPushButton* FbtOk;
  QPushButton* FbtCancel;
};
