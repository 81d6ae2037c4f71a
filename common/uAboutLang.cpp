#include "common/uAboutLang.h"

#include "common/uCommonLang.h"

std::u16string LoadAboutStringW(int id) { return LoadModuleStringW(OwnResourceModule, id); }
