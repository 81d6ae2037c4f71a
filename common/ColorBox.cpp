/*
 * A combo box whose entry 0 is "Custom..." and whose other entries carry a 0x00BBGGRR colour as
 * item data, with a swatch icon. Choosing a colour entry records it in FLastIndex. Choosing
 * "Custom..." opens QColorDialog at the last colour. The result then goes through SetSelected,
 * which reuses a matching entry or places a single "Custom" entry right after "Custom..."; when
 * the dialog is cancelled, the previous entry comes back.
 */
#include "common/ColorBox.h"

#include <QColorDialog>
#include <QPixmap>

namespace {

struct TNamedColor {
  const char* name;
  TColor color;
};
constexpr TNamedColor kStandardColors[] = {
    {"Black", 0x000000},  {"Maroon", 0x000080},  {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080},  {"Teal", 0x808000},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},     {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
};
constexpr char kCustomText[] = "Custom...";
constexpr char kCustomColorText[] = "Custom";

QIcon Swatch(TColor color) {
  QPixmap pixmap(16, 12);
  pixmap.fill(ColorFromTColor(color));
  return QIcon(pixmap);
}

}  // namespace

QColor ColorFromTColor(TColor color) {
  // The byte order is swapped: 0x0000FF gives red 255, green 0, blue 0.
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TColor TColorFromColor(const QColor& color) {
  return color.red() | (color.green() << 8) | (color.blue() << 16);
}

TColorBox::TColorBox(QWidget* parent) : QComboBox(parent) {
  addItem(QString::fromLatin1(kCustomText));
  FCustomIndex = 0;
  for (const auto& [name, color] : kStandardColors) AddColor(QString::fromLatin1(name), color);
  // Index 1 is the first standard colour, so the box never opens on "Custom...".
  setCurrentIndex(1);
  FLastIndex = 1;
  connect(this, &QComboBox::activated, this, &TColorBox::ItemActivated);
}

int TColorBox::AddColor(const QString& name, TColor color, int index) {
  if (index < 0) index = count();
  insertItem(index, Swatch(color), name, QVariant(color));
  return index;
}

TColor TColorBox::Selected() const {
  const QVariant data = currentData();
  // The "Custom..." entry has no data, so it reads as 0.
  return data.isValid() ? data.toInt() : 0;
}

void TColorBox::SetSelected(TColor color) {
  // The high byte is dropped so that findData matches the stored 24-bit values: 0x01FF0000 becomes
  // 0xFF0000.
  color &= 0xFFFFFF;
  int index = findData(QVariant(color));
  if (index < 0) {
    // The custom colour stands right after "Custom...", replacing an earlier one.
    const int next = FCustomIndex + 1;
    // At most one custom entry exists; inserting after "Custom..." leaves FCustomIndex at 0.
    if (itemText(next) == QLatin1String(kCustomColorText)) removeItem(next);
    index = AddColor(QString::fromLatin1(kCustomColorText), color, next);
  }
  setCurrentIndex(index);
  FLastIndex = index;
}

void TColorBox::ItemActivated(int index) {
  if (index != FCustomIndex) {
    FLastIndex = index;
    return;
  }
  // The combo box has already moved to "Custom...", so the dialog starts from the colour stored at
  // FLastIndex.
  const QColor chosen = QColorDialog::getColor(ColorFromTColor(itemData(FLastIndex).toInt()), this);
  if (chosen.isValid())
    SetSelected(TColorFromColor(chosen));
  else
    setCurrentIndex(FLastIndex);
}
