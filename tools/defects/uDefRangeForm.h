// The layout the two range dialogs share: two labelled number fields over OK and Cancel.
#pragma once

#include <QString>

class QDialog;
class TDefNumberEdit;

struct TDefRangeFields {
  TDefNumberEdit* First;
  TDefNumberEdit* Last;
};

// Builds the fields and buttons of `form` with the caption and the two labels, named as given.
TDefRangeFields BuildRangeForm(QDialog& form, const QString& caption, const char* firstLabel,
                               const QString& firstText, const char* firstEdit,
                               const char* lastLabel, const QString& lastText,
                               const char* lastEdit);
