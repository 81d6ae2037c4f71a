// TfrmPasteAsText: asks how clipboard text is pasted into the data: as it is, or converted to
// bytes from hexadecimal numbers between separators.
#pragma once

#include <string>

#include "common/AncCommonW.h"
#include "platform/win32/Types.h"

class QLabel;
class QLineEdit;
class QRadioButton;

struct TPasteAsTextData {
  static constexpr int kMaxSeparator = 32;
  BYTE Mode = 0;  // 0 the text as it is, 1 converted to binary data
  std::u16string Separator;
};

class TfrmPasteAsText : public TAncCommonWForm {
 public:
  TfrmPasteAsText();

 private:
  friend bool ExecutePasteAsText(TPasteAsTextData& settings);
  void UpdateSeparator();

  QRadioButton* rbText;
  QRadioButton* rbBinary;
  QLabel* lbSeparator;
  QLineEdit* edSeparator;
};

// Shows the dialog preset from the settings; true on OK, and only then are they changed (the
// separator cut to 32 characters).
bool ExecutePasteAsText(TPasteAsTextData& settings);
