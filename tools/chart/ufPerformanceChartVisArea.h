// TfrmPerformanceChartVisArea: the dialog that asks for the width of a chart's visible part,
// in LBAs, offering the usual widths and the whole drive.
#pragma once

#include <cstdint>
#include <string>

#include "common/AncCommonW.h"

class QComboBox;

class TfrmPerformanceChartVisArea : public TAncCommonWForm {
 public:
  // maxSize: what the maximal-LBA button enters (the drive's maximal LBA + 1).
  TfrmPerformanceChartVisArea(const std::u16string& caption, std::int64_t size,
                              std::int64_t maxSize, QWidget* owner = nullptr);

  // True and the entered width in `size` when the user confirmed a whole number above 0.
  static bool Execute(const std::u16string& caption, std::int64_t& size, std::int64_t maxSize,
                      QWidget* owner = nullptr);
  // The entered text as a whole 64-bit number above 0, if it is one.
  bool Size(std::int64_t& size) const;
  // OK closes the dialog only on a width it can take.
  void accept() override;

 private:
  QComboBox* edSize = nullptr;
};
