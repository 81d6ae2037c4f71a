// Modules over dlopen: loading libraries, their exports, string tables, binary resources and
// version information. A library of ours carries its resources as data it exports (Resources.h).
//
// An HMODULE is the address the module's image is loaded at, so every library of the process
// agrees on it, and one that names no loaded image fails with ERROR_MOD_NOT_FOUND (or
// ERROR_INVALID_HANDLE in FreeLibrary) instead of crashing. A bare library name is looked for
// in the folder of the program's binaries first, then by the loader's search; "Name.dll" also
// stands for the library we build as "libName.so".
#pragma once

#include <string>

#include "platform/win32/Types.h"

HMODULE LoadLibraryA(LPCSTR fileName);
HMODULE LoadLibraryW(LPCWSTR fileName);
BOOL FreeLibrary(HMODULE module);
void* GetProcAddress(HMODULE module, LPCSTR procName);
// nullptr: the program itself.
HMODULE GetModuleHandleA(LPCSTR moduleName);
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// The module that holds the given address (the caller's own library, for a server).
HMODULE ModuleFromAddress(const void* address);
std::string ModuleFileName(HMODULE module);

// Copies string `id` of the module's string table (module nullptr: the program); returns the
// length copied, 0 with an empty buffer and the last error set when there is no such string.
// LoadStringW with bufferMax 0 stores a read-only pointer to the text in *buffer instead.
// LoadStringA gives UTF-8, cut at a character boundary.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);

// Version information: the block of a file that carries one, and queries into it with
// "\", "\VarFileInfo\Translation" and "\StringFileInfo\<lang><codepage>\<key>". The file is
// read, not loaded (Resources.h); GetFileVersionInfoA refuses a buffer smaller than the block.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data);
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);
