// Resources carried by our own binaries, and the Win32 calls that read them.
//
// A binary (a shared library, or the program) gets its resources from a resource script that
// win32_add_resources() (Resources.cmake) compiles into a generated source file. That file:
//   - exports one C function, ResourceDirectorySymbol, returning the binary's ResourceDirectory:
//     the string table, the binary resources and the version block. LoadString, FindResource
//     and the rest find it with dlsym on the module and check that the symbol is the module's
//     own, not one of a library it depends on;
//   - places the version block in the ELF section VersionSectionName as well, so that
//     GetFileVersionInfo reads it from the file without loading it (no code of the file runs).
//
// Resource script, UTF-8, one entry a line; blank lines and lines starting with '#' are skipped:
//   10002 "Cancel"                   string table entry; \n, \t, \" and \\ escapes
//   FILEVERSION 1.2.0.15             fixed version numbers (also PRODUCTVERSION)
//   TRANSLATION 0409 04E4            language and code page, hex; starts a string block
//   VALUE CompanyName "Marlow Lab"   a version string of the current block (0409 04E4 when no
//                                    TRANSLATION came first)
//   RCDATA 1000 "package.bin"        a binary resource of type RT_RCDATA, the file's bytes
//   RESOURCE 23 5 "page.htm"         a binary resource of any numeric type
// File names are relative to the script's folder.
#pragma once

#include <cstddef>

#include "platform/win32/Types.h"

// --- The data a binary exports ---------------------------------------------------------------

struct ResourceString {
  UINT id;
  UINT offset;  // into ResourceDirectory::texts, UTF-16 code units
  UINT length;  // in code units, without the terminating zero that follows
};

struct ResourceData {
  UINT type;
  UINT id;
  const BYTE* data;
  DWORD size;
};

struct ResourceDirectory {
  UINT format;                    // ResourceDirectoryFormat
  const ResourceString* strings;  // sorted by id
  UINT stringCount;
  const char16_t* texts;
  const ResourceData* data;  // sorted by type, then id
  UINT dataCount;
  const BYTE* versionBlock;  // nullptr: no version information
  DWORD versionSize;
};

constexpr UINT ResourceDirectoryFormat = 1;
inline constexpr char ResourceDirectorySymbol[] = "Win32ResourceDirectory";
inline constexpr char VersionSectionName[] = ".win32.version";
using ResourceDirectoryFunction = const ResourceDirectory* (*)();

// --- Version block ---------------------------------------------------------------------------

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
constexpr DWORD VS_FFI_FILEFLAGSMASK = 0x0000003F;
constexpr DWORD VOS__WINDOWS32 = 0x00000004;
constexpr DWORD VFT_APP = 0x00000001;
constexpr DWORD VFT_DLL = 0x00000002;

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// The block GetFileVersionInfo copies, little-endian, 4-byte aligned:
//   VersionBlockHeader
//   DWORD translations[translationCount]       language in the low word, code page in the high
//   stringCount entries, each two zero-terminated UTF-8 texts: the query path
//   ("\StringFileInfo\040904E4\CompanyName", hex digits in upper case) and the value.
struct VersionBlockHeader {
  DWORD signature;  // VersionBlockSignature
  DWORD size;       // of the whole block
  VS_FIXEDFILEINFO fixed;
  DWORD translationCount;
  DWORD stringCount;
};
static_assert(sizeof(VersionBlockHeader) == 68);
constexpr DWORD VersionBlockSignature = 0x52455657;  // "WVER"

// --- Win32 calls -----------------------------------------------------------------------------

using HRSRC = const struct HRSRC__*;
using HGLOBAL = void*;

inline bool IS_INTRESOURCE(LPCSTR name) { return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0; }
inline LPCSTR MAKEINTRESOURCEA(UINT id) {
  return reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(id)));
}
inline LPCSTR MAKEINTRESOURCE(UINT id) { return MAKEINTRESOURCEA(id); }
inline const LPCSTR RT_RCDATA = MAKEINTRESOURCEA(10);

// Binary resources by numeric type and id (MAKEINTRESOURCEA); named ones do not exist here.
// module nullptr: the program.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);

// The resource directory of a module (nullptr: the program), or nullptr with the last error
// set when it carries none.
const ResourceDirectory* ModuleResources(HMODULE module);
