// What the profile dialogs share: the colour of fields that take no input, and the text of a
// profile date.
#pragma once

#include <QString>

#include "common/ssStrProcs.h"

class QWidget;

// An edit or list that takes input shows the window colour, one that does not the button face.
void SetFieldColor(QWidget* field, bool takesInput);

// The date-and-time text of a profile date in the user's format; "" for 0.
QString ProfileDateText(TDateTime value);
