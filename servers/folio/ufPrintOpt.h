// TPrintOptForm: the preview's print dialog: the printer (or the output named by the job), its
// set-up, and the pages to print.
#pragma once

#include "common/AncCommon.h"
#include "servers/folio/uRepoPrinter.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class TPageRangeBox;

class TPrintOptForm : public TAncCommonForm {
 public:
  TPrintOptForm(const TPrintJob& job, int pageCount, int currentPage);

  // On OK the job takes the range and the chosen printer, which also becomes the session's
  // selected printer; on Cancel the selection is as it was. True on OK.
  static bool Execute(TPrintJob& job, int pageCount, int currentPage);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Setup();
  void Collect(TPrintJob& job) const;

  QComboBox* FPrinters = nullptr;  // when the job names no output
  QLineEdit* FOutputName = nullptr;
  QPushButton* FSetupButton;
  TPageRangeBox* FRange;
};
