/*
 * Refills a combo box with the installed font families, fixed-pitch ones only when asked, and
 * selects the current name.
 */
#include "bench/options/uFontList.h"

#include <QFontDatabase>

void FillFontList(QComboBox& list, const std::string& current, bool fixedPitchOnly) {
  list.clear();
  for (const QString& family : QFontDatabase::families())
    if (!fixedPitchOnly || QFontDatabase::isFixedPitch(family)) list.addItem(family);
  const QString name = QString::fromStdString(current);
  int index = list.findText(name);
  // A name not in the list is inserted at the top and selected.
  if (index < 0) {
    list.insertItem(0, name);
    index = 0;
  }
  list.setCurrentIndex(index);
}
