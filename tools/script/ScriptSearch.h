// TScriptSearchForm: the text-search dialog of the script windows: a text and whether letter
// case counts. Also the search itself over a text.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <string>

#include "common/AncCommon.h"

class TScriptSearchForm : public TAncCommonForm {
 public:
  TScriptSearchForm(const std::string& caption, const std::string& text, bool caseSensitive,
                    QWidget* owner = nullptr);
  // Modal; the text (at most 255 characters) and the option change only on OK.
  static bool Execute(const std::string& caption, std::string& text, bool& caseSensitive);

  QLineEdit* edText;
  QCheckBox* cbCase;
};

// The first occurrence of `what` in `text` at or after `from`, or npos; both are compared
// upper-cased when case does not count.
std::size_t FindText(const std::string& text, const std::string& what, std::size_t from,
                     bool caseSensitive);
