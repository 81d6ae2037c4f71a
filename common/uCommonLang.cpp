#include "common/uCommonLang.h"

#include <filesystem>
#include <mutex>
#include <vector>

#include "common/ssFSMemory.h"
#include "platform/registry/Registry.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Modules.h"

namespace {

// Text buffer of one lookup, in UTF-16 code units with the terminating zero.
constexpr int kLangStringBufferSize = 4096;

// The module-wide handle of the language library and the part of it this module owns.
class TCommonLangLibrary {
 public:
  ~TCommonLangLibrary() { Unload(); }

  HMODULE Handle() {
    std::lock_guard lock(FLock);
    if (!FHandle) {
      // A library loaded here before a host's handle replaced it is used again, not loaded twice.
      if (!FOwnHandle) FOwnHandle = LoadRecordedLibrary();
      FHandle = FOwnHandle;
    }
    return FHandle;
  }

  void SetHandle(HMODULE handle) {
    std::lock_guard lock(FLock);
    FHandle = handle;
  }

  void Unload() {
    std::lock_guard lock(FLock);
    if (FOwnHandle) FreeLibrary(FOwnHandle);
    FOwnHandle = nullptr;
    FHandle = nullptr;
  }

 private:
  static HMODULE LoadRecordedLibrary() {
    const std::string location = ReadRegString(HKEY_LOCAL_MACHINE, kCommonLangKey,
                                               kCommonLangValueName, kCommonLangFileName);
    if (location.empty()) return nullptr;
    if (location.find('/') != std::string::npos) return LoadLibraryA(location.c_str());
    return LoadBesideOwnModule(location);
  }

  // A bare file name is looked for only in the folder of our own binaries: neither the current
  // folder nor a search path may decide which library supplies the texts. Our build names a
  // "Name.dll" library "libName.so".
  static HMODULE LoadBesideOwnModule(const std::string& fileName) {
    const std::filesystem::path folder =
        std::filesystem::path(ModuleFileName(OwnResourceModule())).parent_path();
    if (folder.empty()) return nullptr;
    std::vector<std::string> names{fileName};
    const std::filesystem::path asPath(fileName);
    if (asPath.extension() == ".dll" || asPath.extension() == ".DLL")
      names.push_back("lib" + asPath.stem().string() + ".so");
    for (const auto& name : names)
      if (HMODULE module = LoadLibraryA((folder / name).c_str())) return module;
    return nullptr;
  }

  std::mutex FLock;
  HMODULE FHandle = nullptr;
  HMODULE FOwnHandle = nullptr;
};

// An address inside this module that no other module can stand in for.
void ModuleAnchor() {}

TCommonLangLibrary& CommonLangLibrary() {
  static TCommonLangLibrary library;
  return library;
}

}  // namespace

HMODULE GetCommonLangHandle() { return CommonLangLibrary().Handle(); }

void SetCommonLangHandle(HMODULE handle) { CommonLangLibrary().SetHandle(handle); }

void UnloadCommonLang() { CommonLangLibrary().Unload(); }

HMODULE OwnResourceModule() {
  return ModuleFromAddress(reinterpret_cast<const void*>(&ModuleAnchor));
}

std::u16string LoadModuleStringW(HMODULE (*module)(), int id) {
  if (id < 0) return {};
  try {
    std::u16string text(kLangStringBufferSize, u'\0');
    const int length =
        LoadStringW(module(), static_cast<UINT>(id), text.data(), kLangStringBufferSize);
    if (length == 0) RaiseLastOSError();
    text.resize(length);
    return text;
  } catch (const std::exception& failure) {
    return Utf8ToWide(failure.what());
  }
}

std::u16string LoadCommonLangString(int id) { return LoadModuleStringW(GetCommonLangHandle, id); }

#define COMMON_LANG_DEFINE_ACCESSOR(name, id) \
  std::u16string name() { return LoadCommonLangString(id); }
COMMON_LANG_ACCESSORS(COMMON_LANG_DEFINE_ACCESSOR)
#undef COMMON_LANG_DEFINE_ACCESSOR
