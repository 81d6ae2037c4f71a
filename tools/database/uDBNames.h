// The checks of the names and keys a user types into the database windows before they go to
// the server: a NUL would cut the text short in one engine and not in the other, and a lone
// UTF-16 surrogate has no UTF-8 form, so the server would store another text than was typed.
#pragma once

#include <string>
#include <string_view>

// Why the text (what it is, e.g. "module name") cannot be stored; empty when it can.
std::u16string DBTextError(std::u16string_view text, std::u16string_view what);

// As DBTextError, and a folder needs a name: one with nothing visible (empty, blanks, zero-width
// or other invisible characters) would show a nameless folder.
std::u16string DBFolderNameError(std::u16string_view name);
// Why the module name will not do when nothing visible is in it (a nameless module cannot be
// told apart in its list); empty when there is a name.
std::u16string DBModuleNameMissing(std::u16string_view name);
