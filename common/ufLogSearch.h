// TfrmLogSearch: asks for a text to search for and whether letter case counts. The text is
// typed, or picked from earlier searches when the caller keeps them.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "common/AncCommonW.h"

class QCheckBox;
class QComboBox;

class TfrmLogSearch : public TAncCommonWForm {
 public:
  // history: earlier texts, newest first, offered in the drop-down list.
  TfrmLogSearch(const QString& caption, const std::vector<std::string>& history,
                const std::string& text, bool caseSensitive, QWidget* owner = nullptr);

  std::string Text() const;
  bool CaseSensitive() const;

  // On OK returns true with the text and flag.
  static bool Execute(const QString& caption, const std::vector<std::string>& history,
                      std::string& text, bool& caseSensitive);

 private:
  QComboBox* FText;
  QCheckBox* FCaseSensitive;
};
