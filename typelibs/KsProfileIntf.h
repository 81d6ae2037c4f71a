// The drive profile interfaces of the tools server: IKsProfileItem, through which a window or
// object finds the folders of the current drive's profile, and the host client interfaces
// IKsProfileClient to IKsProfileClient4, through which the profile windows learn about the
// host's current drive.
//
// Every member returns an HRESULT; a failure carries its message in the error info.
#pragma once

#include <cstdint>

#include "platform/com/Dispatch.h"

// How a host names one folder of a profile.
enum TProfileItemKind : std::int32_t {
  PIK_NONE = 0,
  PIK_DEFECTS = 1,
  PIK_REPORT = 2,
  PIK_DATA = 3,
};

struct IKsProfileItem : IDispatch {
  virtual HRESULT get_Name(BSTR* Value) = 0;
  virtual HRESULT put_Name(BSTR Value) = 0;
  // The profile folder.
  virtual HRESULT get_Directory(BSTR* Value) = 0;
  virtual HRESULT put_Directory(BSTR Value) = 0;
  virtual HRESULT get_DirDefects(BSTR* Value) = 0;
  virtual HRESULT get_DirData(BSTR* Value) = 0;
  virtual HRESULT get_DirReports(BSTR* Value) = 0;
  // The key of the profile's custom data in the host's tree store.
  virtual HRESULT get_CustomDataSect(BSTR* Value) = 0;
  // The folder all profiles of the utility share (rule tables and other common files).
  virtual HRESULT get_DirUtility(BSTR* Value) = 0;
  // A file name in the profile-relative form of the Defects, Data or Reports folder.
  virtual HRESULT DefFileToStr(BSTR AName, BSTR* Value) = 0;
  virtual HRESULT DataFileToStr(BSTR AName, BSTR* Value) = 0;
  virtual HRESULT RepFileToStr(BSTR AName, BSTR* Value) = 0;
  // The key of the utility's custom data.
  virtual HRESULT get_UtlCustomDataSect(BSTR* Value) = 0;
  // The folder of the profile's drive family.
  virtual HRESULT get_FamilyDir(BSTR* Value) = 0;
  // Lets the user search the profiles: a collection of the matching profile folders, or null.
  virtual HRESULT FindProfilesInteractive(IDispatch** Value) = 0;
  // Lets the user choose another profile for the item.
  virtual HRESULT ReplaceProfile() = 0;
  // Renames the profile after the current drive.
  virtual HRESULT ApplyHDDID() = 0;
};
COM_INTERFACE(IKsProfileItem, IDispatch, "{AD02B433-9AC5-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IKsProfileItem,
               DISP_GET(Name, 1) DISP_PUT(Name, 1) DISP_GET(Directory, 2) DISP_PUT(Directory, 2)
                   DISP_GET(DirDefects, 3) DISP_GET(DirData, 4) DISP_GET(DirReports, 5)
                       DISP_GET(CustomDataSect, 6) DISP_GET(DirUtility, 7)
                           DISP_METHOD(DefFileToStr, 8) DISP_METHOD(DataFileToStr, 9)
                               DISP_METHOD(RepFileToStr, 10) DISP_GET(UtlCustomDataSect, 11)
                                   DISP_GET(FamilyDir, 12) DISP_METHOD(FindProfilesInteractive, 13)
                                       DISP_METHOD(ReplaceProfile, 14) DISP_METHOD(ApplyHDDID, 15))

// Implemented by a host and handed to the profiles object; tells about the current drive.
struct IKsProfileClient : IDispatch {
  virtual HRESULT get_Vendor(BSTR* Value) = 0;
  virtual HRESULT get_Model(BSTR* Value) = 0;
  virtual HRESULT get_Firmware(BSTR* Value) = 0;
  virtual HRESULT get_Serial(BSTR* Value) = 0;
  virtual HRESULT get_ProfileDir(BSTR* Value) = 0;
};
COM_INTERFACE(IKsProfileClient, IDispatch, "{AD02B436-9AC5-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IKsProfileClient, DISP_GET(Vendor, 1) DISP_GET(Model, 2) DISP_GET(Firmware, 3)
                                     DISP_GET(Serial, 4) DISP_GET(ProfileDir, 5))

struct IKsProfileClient2 : IKsProfileClient {
  // A description of the drive.
  virtual HRESULT get_Deskription(BSTR* Value) = 0;
};
COM_INTERFACE(IKsProfileClient2, IKsProfileClient, "{C034C860-05DF-42D3-AE6E-44DC00FA33AA}")
DISPATCH_TABLE_EXTENDS(IKsProfileClient2, IKsProfileClient, DISP_GET(Deskription, 6))

struct IKsProfileClient3 : IKsProfileClient2 {
  // The drive's information table, handed to the profile search dialog.
  virtual HRESULT get_HDDInfo(IDispatch** Value) = 0;
};
COM_INTERFACE(IKsProfileClient3, IKsProfileClient2, "{5880DEDD-A692-4F13-B7D9-F699689419E1}")
DISPATCH_TABLE_EXTENDS(IKsProfileClient3, IKsProfileClient2, DISP_GET(HDDInfo, 7))

struct IKsProfileClient4 : IKsProfileClient3 {
  // Told when the item's profile is chosen or replaced; null while there is none.
  virtual HRESULT OnProfileSelect(IKsProfileItem* AProfile) = 0;
};
COM_INTERFACE(IKsProfileClient4, IKsProfileClient3, "{AD9AAD27-DCFB-464D-972F-C63ABC8DC381}")
DISPATCH_TABLE_EXTENDS(IKsProfileClient4, IKsProfileClient3, DISP_METHOD(OnProfileSelect, 8))
