// Why the entry of a field is refused, shown in red beside the field (under it) rather than in a
// message that hides the field: the user reads the reason and types the fix in one place. It
// goes as soon as the entry is changed.
#pragma once

#include <QLabel>

#include <string>

class QLineEdit;

class TDBFieldRefusal : public QLabel {
 public:
  TDBFieldRefusal(QLineEdit& field, const char* name);
  // Shows the reason and puts the focus into the field.
  void Refuse(const std::u16string& reason);

 private:
  QLineEdit& FField;
};
