// The texts of the hex editor's windows: numbers 45000 to 45188 of the tools server's own
// string table (uHexEditorTexts.txt), read by number or through one accessor per text.
#pragma once

#include <string>

#include "tools/hexedit/uHexEditorTextList.h"

// The text of that number; a negative number gives an empty text, a number without a text
// the system's message for the failed lookup (it never raises).
std::u16string LoadHexEditorText(int number);

#define HEX_EDITOR_DECLARE_TEXT(name, id) std::u16string name();
HEX_EDITOR_TEXTS(HEX_EDITOR_DECLARE_TEXT)
#undef HEX_EDITOR_DECLARE_TEXT

// The hex editor's caption of its search, text 45104, as the test bench asks for it.
std::u16string HELngSearch();
