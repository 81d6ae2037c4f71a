// The module kinds of the first-generation database: 0 "Custom data" to 6 "Text data", the
// texts of the language library, and the kind boxes that offer them.
#pragma once

#include <string>

class QComboBox;

inline constexpr int kModuleKindCount = 7;
inline constexpr int kTextModuleKind = 6;

// The kind's text; any other number raises "Wrong Module kind (%d)".
std::u16string ModuleKindText(int kind);
// Appends the seven kinds, each with its number as the item's data.
void AddModuleKinds(QComboBox& box);
// The item whose data is the kind, -1 when there is none.
int ModuleKindIndex(const QComboBox& box, int kind);
