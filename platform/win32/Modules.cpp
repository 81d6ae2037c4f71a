#include "platform/win32/Modules.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/win32/CodePage.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Resources.h"

// A module is named by the address its image is loaded at, as on Windows. The dynamic loader
// answers for any address, so handles need no table of our own: every library of the process
// agrees on them, and a handle that names no loaded image is recognised as such.

namespace {

const void* ImageBase(const void* address) {
  Dl_info info{};
  if (!address || dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

// The program's own image: the one holding its program headers.
HMODULE ProgramModule() {
  static const HMODULE program = static_cast<HMODULE>(
      const_cast<void*>(ImageBase(reinterpret_cast<const void*>(getauxval(AT_PHDR)))));
  return program;
}

bool IsLoadedImage(HMODULE module) { return module && ImageBase(module) == module; }

std::string ProgramFile() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

// A dlopen reference to a loaded module, held while a call uses it.
class ModuleReference {
 public:
  // module nullptr: the program. Fails when `module` names no loaded image.
  explicit ModuleReference(HMODULE module) {
    if (!module || module == ProgramModule()) {
      FModule = ProgramModule();
      FHandle = dlopen(nullptr, RTLD_LAZY);
      return;
    }
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(module, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        info.dli_fbase != module || !map)
      return;
    FModule = module;
    FHandle = dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD);
  }
  ~ModuleReference() {
    if (FHandle) dlclose(FHandle);
  }
  ModuleReference(const ModuleReference&) = delete;
  ModuleReference& operator=(const ModuleReference&) = delete;

  explicit operator bool() const { return FHandle != nullptr; }
  void* Handle() const { return FHandle; }
  HMODULE Module() const { return FModule; }

 private:
  HMODULE FModule = nullptr;
  void* FHandle = nullptr;
};

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         std::equal(
             tail.begin(), tail.end(), text.end() - tail.size(),
             [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

// Where a module name is looked for. A path is taken as it is. A bare name is looked for in the
// folder of the program's binaries first, then by the loader's own search; a Windows library
// name ("Name.dll") also stands for the library file we build from it ("libName.so").
bool IsPath(const std::string& name) { return name.find('/') != std::string::npos; }

std::vector<std::string> Candidates(const std::string& name) {
  if (IsPath(name)) return {name};
  std::vector<std::string> names{name};
  if (EndsWithNoCase(name, ".dll")) {
    const std::string stem = name.substr(0, name.size() - 4);
    names.push_back("lib" + stem + ".so");
    names.push_back(stem + ".so");
  }
  std::vector<std::string> candidates;
  const std::string folder = std::filesystem::path(ProgramFile()).parent_path().string();
  if (!folder.empty())
    for (const auto& each : names) candidates.push_back(folder + "/" + each);
  candidates.insert(candidates.end(), names.begin(), names.end());
  return candidates;
}

HMODULE ModuleOfHandle(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
  return static_cast<HMODULE>(const_cast<void*>(ImageBase(map->l_ld)));
}

template <class Char>
DWORD CopyTruncated(const std::basic_string<Char>& text, Char* buffer, DWORD size) {
  if (size == 0) return FailWith(ERROR_INSUFFICIENT_BUFFER);
  if (text.size() >= size) {
    std::copy_n(text.data(), size - 1, buffer);
    buffer[size - 1] = Char();
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy_n(text.data(), text.size(), buffer);
  buffer[text.size()] = Char();
  return static_cast<DWORD>(text.size());
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (fileName && *fileName) {
    for (const auto& candidate : Candidates(fileName)) {
      if (IsPath(candidate) && access(candidate.c_str(), F_OK) != 0) continue;
      // The reference taken here is the one FreeLibrary gives back.
      if (void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (HMODULE module = ModuleOfHandle(handle)) return module;
        dlclose(handle);
      }
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE LoadLibraryW(LPCWSTR fileName) {
  return LoadLibraryA(fileName ? WideToUtf8(fileName).c_str() : nullptr);
}

BOOL FreeLibrary(HMODULE module) {
  if (module == ProgramModule()) return TRUE;
  ModuleReference reference(module);
  if (!reference) return FailWith(ERROR_INVALID_HANDLE);
  dlclose(reference.Handle());  // LoadLibrary's reference; the destructor drops our own
  return TRUE;
}

void* GetProcAddress(HMODULE module, LPCSTR procName) {
  ModuleReference reference(module);
  if (!reference) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Only named exports, and only the module's own: dlsym would also search its dependencies.
  void* address = IS_INTRESOURCE(procName) ? nullptr : dlsym(reference.Handle(), procName);
  if (!address || ImageBase(address) != reference.Module()) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return address;
}

HMODULE GetModuleHandleA(LPCSTR moduleName) {
  if (!moduleName) return ProgramModule();
  for (const auto& candidate : Candidates(moduleName)) {
    if (void* handle = dlopen(candidate.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
      HMODULE module = ModuleOfHandle(handle);
      dlclose(handle);
      if (module) return module;
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

std::string ModuleFileName(HMODULE module) {
  if (!module || module == ProgramModule()) return ProgramFile();
  Dl_info info{};
  if (!IsLoadedImage(module) || dladdr(module, &info) == 0 || !info.dli_fname) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return {};
  }
  std::error_code error;
  auto path = std::filesystem::absolute(info.dli_fname, error);
  return error ? std::string(info.dli_fname) : path.string();
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  const std::string path = ModuleFileName(module);
  if (path.empty()) return 0;
  return CopyTruncated(path, fileName, size);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  const std::string path = ModuleFileName(module);
  if (path.empty()) return 0;
  return CopyTruncated(Utf8ToWide(path), fileName, size);
}

HMODULE ModuleFromAddress(const void* address) {
  auto module = static_cast<HMODULE>(const_cast<void*>(ImageBase(address)));
  if (!module) SetLastError(ERROR_MOD_NOT_FOUND);
  return module;
}
