// TfrmPerformanceChartProfileExt: the modal window that shows a chart's profile with an
// optional description above it; Escape closes it.
#pragma once

#include <string>

#include "common/AncCommonW.h"
#include "typelibs/CollectionLib.h"

class QAction;
class QLabel;
class TframeProfileExt;

class TfrmPerformanceChartProfileExt : public TAncCommonWForm {
 public:
  explicit TfrmPerformanceChartProfileExt(QWidget* owner = nullptr);

  // Shows the profile modally under the caption, the description above it when there is one;
  // the window goes when it closes. A profile that cannot be read raises before it shows.
  static void Execute(const std::u16string& caption, const std::u16string& description,
                      IVBProfile* profile, QWidget* owner = nullptr);

 private:
  QLabel* lbDesk = nullptr;
  TframeProfileExt* frameProfile = nullptr;
  QAction* actClose = nullptr;
};
