// Files, folders and devices through the Win32 file API. Paths use '/'; paths of the device
// namespace ("\\.\PhysicalDrive0", "\\.\C:") go to the opener the storage layer installs.
#pragma once

#include <string>

#include "platform/win32/Errors.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Types.h"

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000u;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

// Opens a path of the device namespace; returns INVALID_HANDLE_VALUE with the last error set.
using DeviceNamespaceOpener = HANDLE (*)(const std::string& path, DWORD access, DWORD shareMode,
                                         DWORD flags);
// Installed once by the storage layer; without it device paths fail with ERROR_FILE_NOT_FOUND.
void SetDeviceNamespaceOpener(DeviceNamespaceOpener opener);
bool IsDeviceNamespacePath(const std::string& path);

HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode, void* security, DWORD creation,
                   DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, void* security, DWORD creation,
                   DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void* overlapped);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                      DWORD moveMethod);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
BOOL FlushFileBuffers(HANDLE file);
BOOL SetEndOfFile(HANDLE file);
// Sends a control code to the device a handle names (KernelObject::IoControl).
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inSize,
                     LPVOID outBuffer, DWORD outSize, LPDWORD bytesReturned, void* overlapped);
// Sizes and positions below 4 GiB, with the high half apart.
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard };

struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
};

// Lists the entries of a folder whose names fit the last component of pattern ('*' any run,
// '?' one character, letters compared without case; "*.*" is every name), "." and ".."
// included, in name order. INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing fits,
// ERROR_PATH_NOT_FOUND when the folder is missing. Names starting with '.' carry
// FILE_ATTRIBUTE_HIDDEN; files without write permission FILE_ATTRIBUTE_READONLY.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
// FALSE with ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);

BOOL CreateDirectoryA(LPCSTR path, void* security);
BOOL RemoveDirectoryA(LPCSTR path);
// A read-only file is not deleted (ERROR_ACCESS_DENIED), as on Windows.
BOOL DeleteFileA(LPCSTR path);
// Without MOVEFILE_REPLACE_EXISTING an existing target fails with ERROR_ALREADY_EXISTS. Files
// move between volumes only with MOVEFILE_COPY_ALLOWED (MoveFileA sets it).
BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags);
BOOL MoveFileA(LPCSTR existing, LPCSTR target);
// Copies contents, permissions and the last write time. The target is written under a
// temporary name and renamed, so a failed copy leaves an existing target as it was.
// failIfExists: an existing target fails with ERROR_FILE_EXISTS.
BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists);
DWORD GetFileAttributesA(LPCSTR path);
BOOL GetFileAttributesExA(LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID information);
// Only FILE_ATTRIBUTE_READONLY has an effect: it clears (or restores the owner's) write
// permission of a file.
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);

// The calls below return the length copied (without the terminating zero), or, when the buffer
// is too small, the size needed including it; 0 on failure.
// $TMPDIR or /tmp, ending with '/'.
DWORD GetTempPathA(DWORD bufferSize, LPSTR buffer);
// The folder of the system's shared libraries, "/usr/lib": it lies on the system volume, which
// is what callers look for.
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
DWORD GetCurrentDirectoryA(DWORD bufferSize, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);
// Names a file "<folder>/<up to 3 characters of prefix><4 hex digits>.TMP" in target (MAX_PATH
// bytes). With unique 0 the number is chosen and the file created empty with mode 0600 (never
// opening an existing one); otherwise the name is only built. Returns the number, 0 on failure.
UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR target);
