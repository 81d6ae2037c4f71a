#include "tools/hexedit/uLBAFields.h"

#include <QComboBox>

QComboBox* NewPatternBox(QWidget& parent) {
  auto* box = new QComboBox(&parent);
  box->setObjectName(QStringLiteral("cbPattern"));
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->addItems({QStringLiteral("0000"), QStringLiteral("FFFF"), QStringLiteral("0F0F"),
                 QStringLiteral("5555")});
  return box;
}

void ShowPattern(QComboBox& box, std::uint16_t pattern) {
  box.setEditText(QStringLiteral("%1").arg(pattern, 4, 16, QLatin1Char('0')).toUpper());
}

std::optional<std::uint16_t> ReadPattern(const QComboBox& box) {
  const QString text = box.currentText().trimmed();
  if (text.isEmpty() || text.size() > 8) return std::nullopt;
  bool ok = false;
  const std::uint32_t value = text.toUInt(&ok, 16);
  if (!ok) return std::nullopt;
  return static_cast<std::uint16_t>(value & 0xFFFF);
}

QComboBox* NewKindBox(QWidget& parent, const OleVariant& kinds, std::int32_t selected) {
  const LONG low = kinds.ArrayLowBound();
  const LONG high = kinds.ArrayHighBound();
  auto* box = new QComboBox(&parent);
  box->setObjectName(QStringLiteral("cbKind"));
  for (LONG i = low; i <= high; ++i)
    box->addItem(QString::fromStdU16String(kinds.ArrayGet(i).ToWide()));
  box->setCurrentIndex(selected >= 0 && selected < box->count() ? selected : -1);
  return box;
}
