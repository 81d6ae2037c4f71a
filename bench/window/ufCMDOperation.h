// TfrmCMDOperation: the wizard's first page. The user checks the operations of the run; the
// list beside shows them in run order, which the arrows change. A write or a cache test must
// be confirmed for the drive before the page lets the user on.
#pragma once

#include <vector>

#include "bench/window/ufCMDBase.h"

class QCheckBox;
class QListWidget;
class QToolButton;

class TfrmCMDOperation : public TfrmCMDBase {
 public:
  explicit TfrmCMDOperation(const TTestDialogHost& host, QWidget* owner = nullptr);

  void Load(const TTestParams& params, const TLBAWalkParams& walk) override;
  void Store(TTestParams& params, TLBAWalkParams& walk) const override;
  // The operations in the list, in run order.
  std::vector<BYTE> Order() const;

 protected:
  void SetTexts() override;
  bool CheckNext() override;

 private:
  void BoxClicked(BYTE kind, bool checked);
  void Move(int by);
  void UpdateArrows();

  QCheckBox* FBoxes[4];  // by operation: verify, read, write, cache test
  QListWidget* lbOrder;
  QToolButton* sbUp;
  QToolButton* sbDown;
};
