/*
 * Maps the seven first-generation module kinds to their texts, raising on any other number, and
 * fills kind boxes with them.
 */
#include "tools/database1/uDBModuleKinds.h"

#include <QComboBox>

#include "platform/win32/Exceptions.h"

std::u16string ModuleKindText(int kind) {
  if (kind < 0 || kind >= kModuleKindCount)
    throw Exception("Wrong Module kind (" + std::to_string(kind) + ")");
  return DBModuleKindText(kind);
}

void AddModuleKinds(QComboBox& box) {
  for (int kind = 0; kind < kModuleKindCount; ++kind)
    box.addItem(QString::fromStdU16String(DBModuleKindText(kind)), kind);
}
