#include "tools/hexedit/uHexEditorTexts.h"

#include "common/uCommonLang.h"

std::u16string LoadHexEditorText(int number) {
  return LoadModuleStringW(OwnResourceModule, number);
}

#define HEX_EDITOR_DEFINE_TEXT(name, id) \
  std::u16string name() { return LoadHexEditorText(id); }
HEX_EDITOR_TEXTS(HEX_EDITOR_DEFINE_TEXT)
#undef HEX_EDITOR_DEFINE_TEXT

std::u16string HELngSearch() { return hetSearch45104(); }
