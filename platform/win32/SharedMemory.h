// File mappings backed by the paging file: memory shared by name between processes of the user
// (gone with its last user), or private to the process when unnamed.
#pragma once

#include "platform/win32/Errors.h"
#include "platform/win32/Types.h"

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD FILE_MAP_COPY = 0x0001;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// Only the paging file (file == INVALID_HANDLE_VALUE) backs mappings here. A named mapping that
// exists already is opened with its own size and the last error ERROR_ALREADY_EXISTS; a new one
// is zero-filled and leaves ERROR_SUCCESS.
HANDLE CreateFileMappingA(HANDLE file, void* security, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name);
HANDLE OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name);
// bytes 0 maps to the end. A view keeps its mapping alive after the handle is closed.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID address);
