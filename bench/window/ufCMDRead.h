// TfrmCMDRead: the wizard page of a read test: copying to a second drive and the data
// integrity test, which a write earlier in the run makes possible.
#pragma once

#include "bench/window/ufCMDBase.h"

class QCheckBox;
class QLabel;

class TfrmCMDRead : public TfrmCMDBase {
 public:
  explicit TfrmCMDRead(const TTestDialogHost& host, QWidget* owner = nullptr);

  void Load(const TTestParams& params, const TLBAWalkParams& walk) override;
  void Store(TTestParams& params, TLBAWalkParams& walk) const override;
  // A write comes before the first read of the operation list.
  static bool WriteBeforeRead(const TTestParams& params);
  // How the page names a drive: model, firmware and serial from IDENTIFY when it has them,
  // else vendor, product and revision, then the capacity.
  static std::string DriveText(const TDriveDescription& drive);

 protected:
  void SetTexts() override;
  // A copy's target must be confirmed for writing and hold the range.
  bool CheckNext() override;

 private:
  void CopyClicked();
  void Select();
  void UpdateStates();

  TTestParams FWork;
  QCheckBox* chbCopy;
  QPushButton* btSelect;
  QLabel* lbDest;
  QCheckBox* chbIntegrityTest;
  QLabel* lbIntegrityDesk;
};
