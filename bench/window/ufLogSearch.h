// TfrmLogSearch: the "Find in the log" dialog: the text, picked from or added to the search
// history kept in the settings, and whether letter case counts.
#pragma once

#include <string>

#include "bench/window/LogClasses.h"
#include "common/AncCommon.h"

class QCheckBox;
class QComboBox;

class TfrmLogSearch : public TAncCommonForm {
 public:
  TfrmLogSearch(const TLogSearchHistory& history, const std::string& text, bool caseSensitive,
                QWidget* owner = nullptr);

  std::string Text() const;
  bool CaseSensitive() const;

  // Shows the dialog with the history of `settings` (may be nullptr). On OK returns true with
  // the text and flag, and stores the history with the text on top.
  static bool Execute(IPrefstoreObject* settings, std::string& text, bool& caseSensitive);

 private:
  QComboBox* FText;
  QCheckBox* FCaseSensitive;
};
