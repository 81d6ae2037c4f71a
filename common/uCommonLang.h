// The common texts of the tools server, read by number from the language library
// KestrelLngCommon: the module-wide library handle (loaded here or handed in by a host), the
// string loaders that never raise, and one accessor per text number (uCommonLangList.h).
#pragma once

#include <string>

#include "common/uCommonLangList.h"
#include "platform/win32/Types.h"

// Where the language library records its location when it registers itself
// (HKEY_LOCAL_MACHINE), and the file looked for when nothing is recorded there.
inline constexpr char kCommonLangKey[] = "Software\\Marlow Lab\\LanguageDLLs\\KestrelCommon";
inline constexpr char kCommonLangValueName[] = "None";
inline constexpr char kCommonLangFileName[] = "KestrelLngCommon.dll";

// The library handle; loads the library when none is cached. A failed load gives 0 and the
// next call tries again.
HMODULE GetCommonLangHandle();
// A host's own handle of the library replaces the cached one. Nothing is loaded or freed: the
// host keeps owning its handle, and a library this module loaded is still freed at unload.
void SetCommonLangHandle(HMODULE handle);
// The unload rule: frees the library once if this module loaded it, and forgets every handle.
// Runs by itself when the module unloads.
void UnloadCommonLang();

// String `id` of a module's string table as wide text. Never raises: a negative id gives ""
// without asking for the module; a missing or empty string, or any other failure, gives the
// failure's message as the text.
std::u16string LoadModuleStringW(HMODULE (*module)(), int id);
// The module that holds this code (the tools server, or the program that links it): its own
// string table carries the texts that units keep outside the language library.
HMODULE OwnResourceModule();

std::u16string LoadCommonLangString(int id);

#define COMMON_LANG_DECLARE_ACCESSOR(name, id) std::u16string name();
COMMON_LANG_ACCESSORS(COMMON_LANG_DECLARE_ACCESSOR)
#undef COMMON_LANG_DECLARE_ACCESSOR
