/*
 * Implements the resource calls over the ResourceDirectory a module exports, plus version
 * information read straight from a file. ModuleResources finds the directory through
 * GetProcAddress and checks its format. LoadStringW, LoadStringA, FindResourceA, LoadResource and
 * SizeofResource then read strings and binary resources out of it; an HRSRC is the address of a
 * ResourceData entry inside that directory. Version information never loads the file:
 * VersionSectionReader parses the ELF64 section headers and returns the block in the section named
 * VersionSectionName, which GetFileVersionInfoA copies and VerQueryValueA walks. Each failing path
 * sets the last error before returning an empty or null result.
 */
#include "platform/win32/Resources.h"

#include <elf.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/CodePage.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Modules.h"

namespace {

// Binary search that relies on the strings being sorted by id: with ids 10, 20, 30, id 20 lands on
// 20 and matches, while id 25 lands on 30, fails the id check and gives nullptr.
const ResourceString* FindString(const ResourceDirectory& directory, UINT id) {
  const ResourceString* end = directory.strings + directory.stringCount;
  const ResourceString* found = std::lower_bound(
      directory.strings, end, id, [](const ResourceString& s, UINT key) { return s.id < key; });
  return found != end && found->id == id ? found : nullptr;
}

// The string's text, or an empty view with the last error set.
std::u16string_view StringResource(HINSTANCE instance, UINT id) {
  const ResourceDirectory* directory = ModuleResources(instance);
  // ModuleResources has already set the last error, so it is kept as it stands.
  if (!directory) return {};
  const ResourceString* entry = FindString(*directory, id);
  // A zero-length entry counts as missing, so an empty text is never returned as a success.
  if (!entry || entry->length == 0) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return {};
  }
  // offset and length count UTF-16 code units, so the view points into the module's own text
  // without a copy and is only valid while the module stays loaded.
  return {directory->texts + entry->offset, entry->length};
}

// Reads the version block from the section that carries it, without loading the file.
class VersionSectionReader {
 public:
  // The block, or an empty vector with the last error set.
  static std::vector<BYTE> Read(const std::string& fileName) {
    // errno is cleared so that a value left by an earlier call is not taken as this open's cause;
    // a failed open that sets no errno is reported as ERROR_FILE_NOT_FOUND.
    errno = 0;
    std::ifstream file(fileName, std::ios::binary);
    if (!file) {
      SetLastError(errno ? Win32ErrorFromErrno(errno) : ERROR_FILE_NOT_FOUND);
      return {};
    }
    VersionSectionReader reader(file);
    std::vector<BYTE> block = reader.Find();
    // FError stays ERROR_RESOURCE_TYPE_NOT_FOUND unless Damaged() replaced it, so a file with no
    // version section can be told apart from a malformed one.
    if (block.empty()) SetLastError(reader.FError);
    return block;
  }

 private:
  explicit VersionSectionReader(std::ifstream& file) : FFile(file) {}

  // Caps both the section-name table and the version section at 16 MiB, so sizes read from the
  // file cannot request a huge allocation.
  static constexpr std::uint64_t kMaxSection = 16u << 20;

  bool ReadAt(std::uint64_t offset, void* buffer, std::uint64_t size) {
    // A short earlier read leaves eof and fail set, and a failed stream ignores seekg and read, so
    // the state is reset first; success means exactly size bytes arrived.
    FFile.clear();
    FFile.seekg(static_cast<std::streamoff>(offset));
    FFile.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
    return static_cast<std::uint64_t>(FFile.gcount()) == size;
  }

  std::vector<BYTE> Find() {
    Elf64_Ehdr elf{};
    // e_shnum 0 also fails here because any e_shstrndx is >= 0, which guarantees that sections is
    // non-empty and that the name-table index is in range.
    if (!ReadAt(0, &elf, sizeof elf) || std::memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0 ||
        elf.e_ident[EI_CLASS] != ELFCLASS64 || elf.e_ident[EI_DATA] != ELFDATA2LSB ||
        elf.e_shentsize != sizeof(Elf64_Shdr) || elf.e_shstrndx >= elf.e_shnum)
      return {};  // not one of our binaries: it carries no version information
    std::vector<Elf64_Shdr> sections(elf.e_shnum);
    if (!ReadAt(elf.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
      return Damaged();
    const Elf64_Shdr& nameTable = sections[elf.e_shstrndx];
    if (nameTable.sh_size > kMaxSection) return Damaged();
    std::string names(nameTable.sh_size, '\0');
    if (!ReadAt(nameTable.sh_offset, names.data(), names.size())) return Damaged();

    // Only the first section with the name decides; later ones with the same name are never read.
    for (const Elf64_Shdr& section : sections) {
      // sh_name is checked against the table size before it is used as an offset, and strcmp stops
      // at the zero std::string keeps after its last character.
      if (section.sh_name >= names.size() ||
          std::strcmp(names.c_str() + section.sh_name, VersionSectionName) != 0)
        continue;
      if (section.sh_size < sizeof(VersionBlockHeader) || section.sh_size > kMaxSection)
        return Damaged();
      std::vector<BYTE> block(section.sh_size);
      if (!ReadAt(section.sh_offset, block.data(), block.size())) return Damaged();
      VersionBlockHeader header;
      std::memcpy(&header, block.data(), sizeof header);
      // The header's size may be smaller than the section, so the block is trimmed to it: a
      // 4096-byte section whose header says 212 yields 212 bytes; a size under 68 or past the
      // section is damaged.
      if (header.signature != VersionBlockSignature || header.size < sizeof header ||
          header.size > block.size())
        return Damaged();
      block.resize(header.size);
      return block;
    }
    return {};
  }

  std::vector<BYTE> Damaged() {
    FError = ERROR_INVALID_DATA;
    return {};
  }

  std::ifstream& FFile;
  DWORD FError = ERROR_RESOURCE_TYPE_NOT_FOUND;
};

std::vector<BYTE> ReadVersionBlock(LPCSTR fileName) {
  // Null or empty names are refused before the file system sees them.
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  return VersionSectionReader::Read(fileName);
}

}  // namespace

const ResourceDirectory* ModuleResources(HMODULE module) {
  auto function =
      reinterpret_cast<ResourceDirectoryFunction>(GetProcAddress(module, ResourceDirectorySymbol));
  if (!function) {
    // Only a missing export becomes ERROR_RESOURCE_DATA_NOT_FOUND; other errors from
    // GetProcAddress, such as an unknown module, pass through unchanged.
    if (GetLastError() == ERROR_PROC_NOT_FOUND) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const ResourceDirectory* directory = function();
  if (!directory || directory->format != ResourceDirectoryFormat) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return directory;
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
  const std::u16string_view text = StringResource(instance, id);
  if (bufferMax == 0) {
    // The caller asked for a read-only pointer to the text itself.
    if (buffer) *reinterpret_cast<LPCWSTR*>(buffer) = text.empty() ? nullptr : text.data();
    // In pointer mode a missing string gives 0 and a null pointer, so the caller tells it apart by
    // the returned length.
    return static_cast<int>(text.size());
  }
  if (!buffer || bufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // One unit is kept for the terminator: bufferMax 5 with "Cancel" copies "Canc" and returns 4; a
  // missing string leaves just the terminator and returns 0 with the last error set.
  const auto count = std::min<std::size_t>(text.size(), bufferMax - 1);
  std::copy_n(text.data(), count, buffer);
  buffer[count] = u'\0';
  return static_cast<int>(count);
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax) {
  // Unlike LoadStringW there is no pointer mode, because the UTF-8 text exists only in a
  // temporary, so bufferMax 0 is an error.
  if (!buffer || bufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string text = WideToUtf8(StringResource(instance, id));
  // Cut at a character boundary, never inside a UTF-8 sequence.
  auto count = std::min<std::size_t>(text.size(), bufferMax - 1);
  // Backs up over continuation bytes only when the text is cut: "né" is 6E C3 A9, and with
  // bufferMax 3 count 2 lands on A9, so count drops to 1 and only "n" is copied.
  if (count < text.size())
    while (count > 0 && (static_cast<BYTE>(text[count]) & 0xC0) == 0x80) --count;
  std::copy_n(text.data(), count, buffer);
  buffer[count] = '\0';
  return static_cast<int>(count);
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  const ResourceDirectory* directory = ModuleResources(module);
  if (!directory) return nullptr;
  // Only numeric types are searched; a string type fails as type-not-found.
  if (!IS_INTRESOURCE(type)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  const auto typeId = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(type));
  const auto id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
  bool typeFound = false;
  // A linear walk, so it does not rely on the sort order; a named resource never matches but still
  // marks its type as found, which gives ERROR_RESOURCE_NAME_NOT_FOUND.
  for (UINT i = 0; i < directory->dataCount; ++i) {
    const ResourceData& entry = directory->data[i];
    if (entry.type != typeId) continue;
    typeFound = true;
    if (IS_INTRESOURCE(name) && entry.id == id) return reinterpret_cast<HRSRC>(&entry);
  }
  SetLastError(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

// The module is ignored: the HGLOBAL is the resource's bytes themselves, and LockResource returns
// them unchanged.
HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<BYTE*>(reinterpret_cast<const ResourceData*>(resource)->data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return reinterpret_cast<const ResourceData*>(resource)->size;
}

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
  // The handle is always 0, and GetFileVersionInfoA ignores it; each of the two calls reads the
  // file again.
  if (handle) *handle = 0;
  return static_cast<DWORD>(ReadVersionBlock(fileName).size());
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD size, LPVOID data) {
  const std::vector<BYTE> block = ReadVersionBlock(fileName);
  // ReadVersionBlock has already set the last error.
  if (block.empty()) return FALSE;
  // A cut block would leave queries reading past its end: refuse it instead.
  if (!data || size < block.size()) return FailWith(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(data, block.data(), block.size());
  return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length) {
  const auto* header = static_cast<const VersionBlockHeader*>(block);
  if (!header || !subBlock || !buffer || header->signature != VersionBlockSignature ||
      header->size < sizeof *header)
    return FailWith(ERROR_INVALID_PARAMETER);
  const auto* begin = static_cast<const char*>(block);
  const char* end = begin + header->size;
  const char* translations = begin + sizeof *header;
  // Computed in size_t so a large translationCount cannot wrap, then checked against the bytes
  // after the header.
  const std::size_t translationBytes = std::size_t{header->translationCount} * sizeof(DWORD);
  if (translationBytes > header->size - sizeof *header) return FailWith(ERROR_INVALID_DATA);

  auto answer = [&](const void* value, std::size_t size) {
    *buffer = const_cast<void*>(value);
    if (length) *length = static_cast<UINT>(size);
    return TRUE;
  };
  if (std::strcmp(subBlock, "\\") == 0) return answer(&header->fixed, sizeof header->fixed);
  // This path is matched case-insensitively, while "\" must match exactly.
  if (strcasecmp(subBlock, "\\VarFileInfo\\Translation") == 0) {
    if (translationBytes == 0) return FailWith(ERROR_RESOURCE_NAME_NOT_FOUND);
    return answer(translations, translationBytes);
  }
  // String entries follow the translations; each step finds both terminators before end, so a
  // missing terminator or an overstated stringCount stops the walk within header->size.
  const char* entry = translations + translationBytes;
  for (DWORD i = 0; i < header->stringCount; ++i) {
    const char* pathEnd = static_cast<const char*>(std::memchr(entry, 0, end - entry));
    if (!pathEnd) break;
    const char* value = pathEnd + 1;
    const char* valueEnd = static_cast<const char*>(std::memchr(value, 0, end - value));
    if (!valueEnd) break;
    // The returned length counts the value's terminating zero: value "abc" gives 4.
    if (strcasecmp(entry, subBlock) == 0) return answer(value, valueEnd - value + 1);
    entry = valueEnd + 1;
  }
  return FailWith(ERROR_RESOURCE_NAME_NOT_FOUND);
}
