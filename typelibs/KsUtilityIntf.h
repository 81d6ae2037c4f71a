// The drive vendors and families interfaces of the tools server: IKsUtilityManager for the
// whole registry (class KsUtilityManager), IHDDVendor for one vendor and IHDDFamily for one
// drive family. Members with GUID arguments are reached through the vtable only: a GUID is
// no automation type, so the dispatch tables leave those DISPIDs out.
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"

inline constexpr CLSID CLASS_KsUtilityManager = MakeGuid("{AD02B423-9AC5-11D8-8A84-008048196D8C}");
inline constexpr const char* kKsUtilityManagerProgId = "KsHDDTools.KsUtilityManager";

struct IHDDVendor;

struct IHDDFamily : IDispatch {
  virtual HRESULT get_FamilyName(BSTR* Value) = 0;
  virtual HRESULT get_UtilityId(GUID* Value) = 0;
  virtual HRESULT get_Models(BSTR* Value) = 0;
  virtual HRESULT get_ProfileDir(BSTR* Value) = 0;
  virtual HRESULT get_Vendor(IHDDVendor** Value) = 0;
  virtual HRESULT get_Data(IDispatch** Value) = 0;
  virtual HRESULT get_Images(BSTR* Value) = 0;
  virtual HRESULT get_ImgFile(BSTR* Value) = 0;
  virtual HRESULT get_IdxFile(BSTR* Value) = 0;
  virtual HRESULT get_Options(LONG* Value) = 0;
};
COM_INTERFACE(IHDDFamily, IDispatch, "{AD02B425-9AC5-11D8-8A84-008048196D8C}")

struct IHDDVendor : IDispatch {
  virtual HRESULT get_Families(LONG AIndex, IHDDFamily** Value) = 0;
  virtual HRESULT get_VendorName(BSTR* Value) = 0;
  virtual HRESULT get_Order(LONG* Value) = 0;
  virtual HRESULT get_FamiliesCount(LONG* Value) = 0;
};
COM_INTERFACE(IHDDVendor, IDispatch, "{AD02B427-9AC5-11D8-8A84-008048196D8C}")

DISPATCH_TABLE(IHDDFamily, DISP_GET(FamilyName, 1) DISP_GET(Models, 3) DISP_GET(ProfileDir, 4)
                               DISP_GET(Vendor, 5) DISP_GET(Data, 6) DISP_GET(Images, 7)
                                   DISP_GET(ImgFile, 8) DISP_GET(IdxFile, 9) DISP_GET(Options, 10))

DISPATCH_TABLE(IHDDVendor, DISP_GET(Families, 1) DISP_GET(VendorName, 2) DISP_GET(Order, 3)
                               DISP_GET(FamiliesCount, 4))

struct IKsUtilityManager : IDispatch {
  virtual HRESULT get_Vendors(LONG AIndex, IHDDVendor** Value) = 0;
  virtual HRESULT Load(BSTR ASection) = 0;
  // None (and success) when no family has that utility id.
  virtual HRESULT FamilyById(const GUID& AUtilityId, IHDDFamily** Value) = 0;
  virtual HRESULT get_VendorsCount(LONG* Value) = 0;
};
COM_INTERFACE(IKsUtilityManager, IDispatch, "{AD02B421-9AC5-11D8-8A84-008048196D8C}")
DISPATCH_TABLE(IKsUtilityManager,
               DISP_GET(Vendors, 1) DISP_METHOD_NORESULT(Load, 2) DISP_GET(VendorsCount, 4))

struct CoKsUtilityManager {
  static ComPtr<IKsUtilityManager> Create() {
    return CreateComObjectAs<IKsUtilityManager>(CLASS_KsUtilityManager, "libKsHDDTools.so");
  }
};
