// TfrmLBAIntervalPattern: the LBA range dialog with a 16-bit fill pattern.
#pragma once

#include "tools/hexedit/ufLBAInterval.h"

class QComboBox;

class TfrmLBAIntervalPattern : public TfrmLBAInterval {
 public:
  explicit TfrmLBAIntervalPattern(IRequesterClient* client);

  // True, the range and the pattern on OK. The range must lie on the drive and the pattern be
  // hexadecimal; the dialog stays open on the field that is not.
  static bool Execute(IRequesterClient* client, const std::u16string& caption, std::int64_t& begLBA,
                      std::int64_t& endLBA, std::uint16_t& pattern);

 protected:
  void SetTexts() override;
  bool CanClose() override;

  QLabel* lbPattern;
  QComboBox* cbPattern;
};
