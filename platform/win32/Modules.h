// Modules over dlopen: loading libraries, their exports, string tables, binary resources and
// version information. A library of ours carries its resources as data it exports (Resources.h).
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
// length copied, 0 when there is no such string.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);

// Version information: the block of a file that carries one, and queries into it with
// "\", "\VarFileInfo\Translation" and "\StringFileInfo\<lang><codepage>\<key>".
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data);
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);
