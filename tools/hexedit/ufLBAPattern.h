// TfrmLBAPattern: the LBA dialog with a 16-bit fill pattern.
#pragma once

#include "tools/hexedit/ufLBA.h"

class QComboBox;

class TfrmLBAPattern : public TfrmLBA {
 public:
  explicit TfrmLBAPattern(IRequesterClient* client);

  // True, the LBA and the pattern on OK. The LBA must lie on the drive and the pattern be
  // hexadecimal; the dialog stays open on the field that is not.
  static bool Execute(IRequesterClient* client, const std::u16string& caption, std::int64_t& lba,
                      std::uint16_t& pattern);

 protected:
  void SetTexts() override;
  bool CanClose() override;

  QLabel* lbPattern;
  QComboBox* cbPattern;
};
