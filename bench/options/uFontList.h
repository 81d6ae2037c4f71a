// Filling a font list for the option dialogs.
#pragma once

#include <QComboBox>
#include <string>

// The installed font families (fixed-pitch ones only, when asked), with `current` selected;
// a name that is not installed is kept in the list so that it survives an unchanged "Ok".
void FillFontList(QComboBox& list, const std::string& current, bool fixedPitchOnly);
