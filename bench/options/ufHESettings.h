// TfrmHESettings: the "Hex Edit Settings" dialog over the fifteen stored fields of a
// THexEditSettings record.
#pragma once

#include <QDialog>

#include "bench/options/uHexEditSettings.h"

class QComboBox;
class QSpinBox;
class TColorBox;

class TfrmHESettings : public QDialog {
 public:
  explicit TfrmHESettings(QWidget* parent = nullptr);

  void SetSettings(const THexEditSettings& settings);
  // Writes the fifteen fields back; ScrollMode and the error colours stay as they are.
  void GetSettings(THexEditSettings& settings) const;

 private:
  QSpinBox* FBytePerRow;
  QSpinBox* FBytePerCol;
  QComboBox* FFont;
  QSpinBox* FFontSize;
  QSpinBox* FRowSpace;
  QComboBox* FTranslation;
  TColorBox* FColors[9];
};

// Runs the dialog modally; true on "Ok", and only then is the record changed.
bool ShowHexEditSettingsDialog(THexEditSettings& settings);
