// TfrmCMDPercent: the wizard page of a partial test: the percent of the disk and the number of
// areas it is spread over, with the amount it comes to.
#pragma once

#include "bench/window/ufCMDBase.h"

class QLabel;
class QSlider;
class QSpinBox;

class TfrmCMDPercent : public TfrmCMDBase {
 public:
  explicit TfrmCMDPercent(const TTestDialogHost& host, QWidget* owner = nullptr);

  void Load(const TTestParams& params, const TLBAWalkParams& walk) override;
  void Store(TTestParams& params, TLBAWalkParams& walk) const override;
  // Sectors of `percent` of the drive: all of them at 100.
  static std::int64_t SectorsOf(std::uint64_t lastLBA, int percent);

 protected:
  void SetTexts() override;

 private:
  void ShowAmount(int percent);

  QSlider* tbPercent;
  QSpinBox* udAreas;
  QLabel* lbPercent;
  QLabel* lbSectors;
  QLabel* lbVolume;
};
