// A drive profile for tests, rooted in one folder.
#pragma once

#include <filesystem>
#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
#include "typelibs/KsProfileIntf.h"

// A profile whose folders lie in one root: "Defects/", "Reports/" and the root for the utility
// files; its short form of a defect file is "profile:" and its name.
class TTestProfile : public ComObject<TTestProfile, IKsProfileItem> {
 public:
  explicit TTestProfile(std::string root) : FRoot(std::move(root)) {}

  HRESULT get_DirDefects(BSTR* Value) override { return Text(Value, FRoot + "/Defects/"); }
  HRESULT get_DirReports(BSTR* Value) override { return Text(Value, FRoot + "/Reports/"); }
  HRESULT get_DirUtility(BSTR* Value) override { return Text(Value, FRoot + "/"); }
  HRESULT DefFileToStr(BSTR AName, BSTR* Value) override {
    return Text(Value, "profile:" + std::filesystem::path(BStr(AName).Utf8()).filename().string());
  }
  HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
  HRESULT get_Directory(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Directory(BSTR) override { return E_NOTIMPL; }
  HRESULT get_DirData(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_CustomDataSect(BSTR*) override { return E_NOTIMPL; }
  HRESULT DataFileToStr(BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT RepFileToStr(BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT get_UtlCustomDataSect(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_FamilyDir(BSTR*) override { return E_NOTIMPL; }
  HRESULT FindProfilesInteractive(IDispatch**) override { return E_NOTIMPL; }
  HRESULT ReplaceProfile() override { return E_NOTIMPL; }
  HRESULT ApplyHDDID() override { return E_NOTIMPL; }

 private:
  static HRESULT Text(BSTR* Value, const std::string& text) {
    *Value = AllocBstrUtf8(text);
    return S_OK;
  }
  std::string FRoot;
};
