#include "tools/database1/uDBModuleKinds.h"

#include <QComboBox>

#include "common/ExceptionW.h"
#include "common/uCommonLang.h"

std::u16string ModuleKindText(int kind) {
  switch (kind) {
    case 0: return lngCustomData();
    case 1: return lngMicrocode();
    case 2: return lngRAMDump();
    case 3: return lngROMDump();
    case 4: return lngAdaptiveData();
    case 5: return lngTracks();
    case 6: return lngTextData();
    default: throw Exception("Wrong Module kind (" + std::to_string(kind) + ")");
  }
}

void AddModuleKinds(QComboBox& box) {
  for (int kind = 0; kind < kModuleKindCount; ++kind)
    box.addItem(QString::fromStdU16String(ModuleKindText(kind)), kind);
}

int ModuleKindIndex(const QComboBox& box, int kind) { return box.findData(kind); }
