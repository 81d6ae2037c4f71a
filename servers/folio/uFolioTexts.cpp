#include "servers/folio/uFolioTexts.h"

#include "common/uCommonLang.h"

std::u16string FolioTextW(int id) { return LoadModuleStringW(OwnResourceModule, id); }
