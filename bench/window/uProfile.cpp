#include "bench/window/uProfile.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/ssSysExt.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/Modules.h"

namespace {

// Hands the text `make` gives out as a new BSTR; a failure becomes the error result.
template <class Make>
HRESULT ReturnText(BSTR* out, Make&& make) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return SafeCall([&] { *out = AllocBstr(make()); });
}

char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// Whether text begins with prefix, ASCII letters compared without case.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (FoldAscii(text[i]) != FoldAscii(prefix[i])) return false;
  return true;
}

}  // namespace

TSysProfileImpl::TSysProfileImpl(const std::string& root, const std::string& fallback) {
  SetRoot(root);
  if (!fallback.empty()) FFallback = IncludeBackslash(fallback);
}

ComPtr<IKsProfileItem> TSysProfileImpl::ForProgramFolder() {
  const std::filesystem::path program(ModuleFileName(nullptr));
  return MakeComObject<TSysProfileImpl>(program.parent_path().string(), UserDataFolder());
}

std::string TSysProfileImpl::UserDataFolder() {
  // Only an absolute XDG_DATA_HOME counts; a relative one is to be ignored.
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return IncludeBackslash(data) + "DriveBench";
  const char* home = std::getenv("HOME");
  return IncludeBackslash(home && home[0] ? home : "/tmp") + ".local/share/DriveBench";
}

void TSysProfileImpl::SetRoot(const std::string& root) {
  FRoot = root;
  if (FRoot.empty() || FRoot.back() != '/') FRoot += '/';
}

std::string TSysProfileImpl::ExistingFolder(const std::string& sub) const {
  const std::string folder = FRoot + sub;
  if (FFallback.empty() || sub.empty()) {
    FindExistingDir(true, folder);
    return folder;
  }
  try {
    FindExistingDir(true, folder);
    if (access(folder.c_str(), W_OK) == 0) return folder;
  } catch (const std::exception&) {
    // Not beside the program: in the user's data folder.
  }
  const std::string own = FFallback + sub;
  FindExistingDir(true, own);
  return own;
}

std::u16string TSysProfileImpl::ToProfileRelative(std::u16string_view name,
                                                  const std::string& word) const {
  for (const std::string& root : {FRoot, FFallback}) {
    if (root.empty()) continue;
    const std::u16string folder = Utf8ToUtf16(root + word + '/');
    if (StartsWithNoCase(name, folder))
      return u'/' + Utf8ToUtf16(word) + u'/' + std::u16string(name.substr(folder.size()));
  }
  return std::u16string(name);
}

HRESULT TSysProfileImpl::get_Name(BSTR* Value) {
  return ReturnText(Value, [&] { return FName; });
}

HRESULT TSysProfileImpl::put_Name(BSTR Value) {
  return SafeCall([&] { FName = BstrView(Value); });
}

HRESULT TSysProfileImpl::get_Directory(BSTR* Value) {
  return ReturnText(Value, [&] { return Utf8ToUtf16(ExistingFolder("")); });
}

HRESULT TSysProfileImpl::put_Directory(BSTR Value) {
  return SafeCall([&] { SetRoot(Utf16ToUtf8(BstrView(Value))); });
}

HRESULT TSysProfileImpl::get_DirDefects(BSTR* Value) {
  return ReturnText(Value, [&] { return Utf8ToUtf16(ExistingFolder("Defects")); });
}

HRESULT TSysProfileImpl::get_DirData(BSTR* Value) {
  return ReturnText(Value, [&] { return Utf8ToUtf16(ExistingFolder("Data")); });
}

HRESULT TSysProfileImpl::get_DirReports(BSTR* Value) {
  return ReturnText(Value, [&] { return Utf8ToUtf16(ExistingFolder("Reports")); });
}

HRESULT TSysProfileImpl::get_CustomDataSect(BSTR* Value) {
  return ReturnText(Value, [] { return std::u16string(u"Custom"); });
}

HRESULT TSysProfileImpl::get_DirUtility(BSTR* Value) { return get_Directory(Value); }

HRESULT TSysProfileImpl::DefFileToStr(BSTR AName, BSTR* Value) {
  return ReturnText(Value, [&] { return ToProfileRelative(BstrView(AName), "Defects"); });
}

HRESULT TSysProfileImpl::DataFileToStr(BSTR AName, BSTR* Value) {
  return ReturnText(Value, [&] { return ToProfileRelative(BstrView(AName), "Data"); });
}

HRESULT TSysProfileImpl::RepFileToStr(BSTR AName, BSTR* Value) {
  return ReturnText(Value, [&] { return ToProfileRelative(BstrView(AName), "Reports"); });
}

HRESULT TSysProfileImpl::get_UtlCustomDataSect(BSTR* Value) { return get_CustomDataSect(Value); }

HRESULT TSysProfileImpl::get_FamilyDir(BSTR* Value) { return get_Directory(Value); }

HRESULT TSysProfileImpl::FindProfilesInteractive(IDispatch** Value) {
  if (!Value) return E_POINTER;
  *Value = nullptr;
  return S_OK;
}

HRESULT TSysProfileImpl::ReplaceProfile() { return S_OK; }

HRESULT TSysProfileImpl::ApplyHDDID() { return S_OK; }
