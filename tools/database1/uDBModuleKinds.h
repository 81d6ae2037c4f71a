// The module kinds of the first-generation database: the first seven of the database's kinds,
// 0 "Custom data" to 6 "Text data", and the kind boxes that offer them.
#pragma once

#include <string>

#include "tools/database/uDBModuleData.h"

class QComboBox;

inline constexpr int kModuleKindCount = 7;
inline constexpr int kTextModuleKind = kDBTextDataKind;

// The kind's text; any other number raises "Wrong Module kind (%d)".
std::u16string ModuleKindText(int kind);
// Appends the seven kinds, each with its number as the item's data.
void AddModuleKinds(QComboBox& box);
