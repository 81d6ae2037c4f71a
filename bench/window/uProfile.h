// The test bench's own drive profile: a fixed IKsProfileItem rooted in one folder, by default
// the program's, which the tools server's windows use for their start folders and the default
// defect file. Its Defects, Data and Reports folders lie in the root where they can be written
// there, else in a second root (the user's data folder). It owns its roots and name; it
// manages no other profiles.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/ComObject.h"
#include "typelibs/KsProfileIntf.h"

class TSysProfileImpl : public ComObject<TSysProfileImpl, IKsProfileItem> {
 public:
  // root: the profile's folder; a '/' is appended when missing. fallback: where the Defects,
  // Data and Reports folders go when they cannot be written in the root; none when empty.
  explicit TSysProfileImpl(const std::string& root, const std::string& fallback = {});
  // The profile rooted in the folder of the program file (a portable copy keeps its files
  // beside it), falling back on the user's data folder.
  static ComPtr<IKsProfileItem> ForProgramFolder();
  // $XDG_DATA_HOME/DriveBench, by default ~/.local/share/DriveBench.
  static std::string UserDataFolder();

  HRESULT get_Name(BSTR* Value) override;
  HRESULT put_Name(BSTR Value) override;
  HRESULT get_Directory(BSTR* Value) override;
  HRESULT put_Directory(BSTR Value) override;
  HRESULT get_DirDefects(BSTR* Value) override;
  HRESULT get_DirData(BSTR* Value) override;
  HRESULT get_DirReports(BSTR* Value) override;
  HRESULT get_CustomDataSect(BSTR* Value) override;
  HRESULT get_DirUtility(BSTR* Value) override;
  HRESULT DefFileToStr(BSTR AName, BSTR* Value) override;
  HRESULT DataFileToStr(BSTR AName, BSTR* Value) override;
  HRESULT RepFileToStr(BSTR AName, BSTR* Value) override;
  HRESULT get_UtlCustomDataSect(BSTR* Value) override;
  HRESULT get_FamilyDir(BSTR* Value) override;
  HRESULT FindProfilesInteractive(IDispatch** Value) override;
  HRESULT ReplaceProfile() override;
  HRESULT ApplyHDDID() override;

 private:
  void SetRoot(const std::string& root);
  // The root followed by `sub` (the root itself for an empty `sub`), its folder path created
  // when missing; for a `sub` that cannot be written there, the fallback's.
  std::string ExistingFolder(const std::string& sub) const;
  // The name relative to the profile when it lies in root + word + '/': "/" + word + "/" +
  // the rest; otherwise the name as it is.
  std::u16string ToProfileRelative(std::u16string_view name, const std::string& word) const;

  std::string FRoot;      // ends with '/'
  std::string FFallback;  // ends with '/', or empty
  std::u16string FName = u"Profile";
};
