// TfrmLBAInterval: the LBA dialog asking for a range, begin in edLBA and end in edEndLBA. Base of
// the range dialogs with a kind or a pattern.
#pragma once

#include "tools/hexedit/ufLBA.h"

class TfrmLBAInterval : public TfrmLBA {
 public:
  explicit TfrmLBAInterval(IRequesterClient* client);

  // True and the range on OK; the range is taken only when it lies on the drive, begin first.
  static bool Execute(IRequesterClient* client, const std::u16string& caption, std::int64_t& begLBA,
                      std::int64_t& endLBA);

 protected:
  void SetTexts() override;
  bool CanClose() override;
  QLineEdit* MaxTarget() const override { return edEndLBA; }
  // Shows the range; reads it back once the dialog was accepted.
  void ShowRange(std::int64_t begLBA, std::int64_t endLBA);
  void ReadRange(std::int64_t& begLBA, std::int64_t& endLBA) const;

  QLabel* lbFinishLBA;
  QLineEdit* edEndLBA;
};
