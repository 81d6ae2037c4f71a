// TDefNumberEdit: the number field of the defect dialogs. It holds a floating value as text;
// the dialogs take it as an integer, truncated or rounded.
#pragma once

#include <QLineEdit>
#include <cstdint>
#include <initializer_list>

class TDefNumberEdit : public QLineEdit {
 public:
  TDefNumberEdit(QWidget* parent, const char* name);

  // Raises for a text that is no number.
  double Value() const;
  // Whole numbers are taken exactly, also beyond the 53 bits of a double.
  std::int64_t Truncated() const;
  std::int64_t Rounded() const;
  void SetValue(std::int64_t value);
};

// True when every edit holds a number; otherwise the failure is shown and the first such edit
// takes the focus.
bool CheckNumberEdits(std::initializer_list<TDefNumberEdit*> edits);
