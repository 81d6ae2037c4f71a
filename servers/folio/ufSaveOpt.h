// TSaveOptForm: the preview's save dialog: the pages to save.
#pragma once

#include "common/AncCommon.h"
#include "servers/folio/uRepoPrinter.h"

class TPageRangeBox;

class TSaveOptForm : public TAncCommonForm {
 public:
  TSaveOptForm(int pageCount, int currentPage);

  // On OK the job takes the range and printer index -1 (the output is a file). True on OK.
  static bool Execute(TPrintJob& job, int pageCount, int currentPage);

 private:
  TPageRangeBox* FRange;
};
