// TColorBox: a drop-down list of the standard colours with a "Custom..." entry that opens the
// colour chooser; the chosen colour is read and set as a 0x00BBGGRR value.
#pragma once

#include <QColor>
#include <QComboBox>
#include <cstdint>

// A colour with red in the low byte, then green, then blue (0x00BBGGRR).
using TColor = std::int32_t;

QColor ColorFromTColor(TColor color);
TColor TColorFromColor(const QColor& color);

class TColorBox : public QComboBox {
 public:
  explicit TColorBox(QWidget* parent = nullptr);

  TColor Selected() const;
  // A colour that is not among the standard ones is shown as the custom colour.
  void SetSelected(TColor color);

 private:
  void ItemActivated(int index);
  int AddColor(const QString& name, TColor color, int index = -1);

  int FCustomIndex = -1;  // the "Custom..." entry
  int FLastIndex = -1;    // the colour shown before "Custom..." was picked
};
