// A drive profile for tests: only its utility folder is answered.
#pragma once

#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
#include "typelibs/KsProfileIntf.h"

class TUtilityFolderProfile : public ComObject<TUtilityFolderProfile, IKsProfileItem> {
 public:
  explicit TUtilityFolderProfile(std::string folder) : FFolder(std::move(folder)) {}

  HRESULT get_DirUtility(BSTR* Value) override {
    *Value = AllocBstrUtf8(FFolder);
    return S_OK;
  }
  HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
  HRESULT get_Directory(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Directory(BSTR) override { return E_NOTIMPL; }
  HRESULT get_DirDefects(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_DirData(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_DirReports(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_CustomDataSect(BSTR*) override { return E_NOTIMPL; }
  HRESULT DefFileToStr(BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT DataFileToStr(BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT RepFileToStr(BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT get_UtlCustomDataSect(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_FamilyDir(BSTR*) override { return E_NOTIMPL; }
  HRESULT FindProfilesInteractive(IDispatch**) override { return E_NOTIMPL; }
  HRESULT ReplaceProfile() override { return E_NOTIMPL; }
  HRESULT ApplyHDDID() override { return E_NOTIMPL; }

 private:
  std::string FFolder;
};
