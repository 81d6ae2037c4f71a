// The automation objects of the drive vendors and families registry: TKsUtilityManager owns
// the loaded TUtilitySet; the vendor and family objects it hands out share that set, so they
// stay valid after a reload or after the manager is gone (a reload starts a new set).
#pragma once

#include <memory>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"
#include "tools/defects/uHDDUtilities.h"
#include "typelibs/KsUtilityIntf.h"

using TUtilitySetRef = std::shared_ptr<const TUtilitySet>;

class THDDFamilyImpl : public ComObject<THDDFamilyImpl, IHDDFamily> {
 public:
  THDDFamilyImpl(TUtilitySetRef set, const THDDFamily& family)
      : FSet(std::move(set)), FFamily(family) {}

  HRESULT get_FamilyName(BSTR* Value) override;
  HRESULT get_UtilityId(GUID* Value) override;
  HRESULT get_Models(BSTR* Value) override;
  HRESULT get_ProfileDir(BSTR* Value) override;
  HRESULT get_Vendor(IHDDVendor** Value) override;
  HRESULT get_Data(IDispatch** Value) override;
  HRESULT get_Images(BSTR* Value) override;
  HRESULT get_ImgFile(BSTR* Value) override;
  HRESULT get_IdxFile(BSTR* Value) override;
  HRESULT get_Options(LONG* Value) override;

 private:
  TUtilitySetRef FSet;
  const THDDFamily& FFamily;
};

class THDDVendorImpl : public ComObject<THDDVendorImpl, IHDDVendor> {
 public:
  THDDVendorImpl(TUtilitySetRef set, const THDDVendor& vendor)
      : FSet(std::move(set)), FVendor(vendor) {}

  HRESULT get_Families(LONG AIndex, IHDDFamily** Value) override;
  HRESULT get_VendorName(BSTR* Value) override;
  HRESULT get_Order(LONG* Value) override;
  HRESULT get_FamiliesCount(LONG* Value) override;

 private:
  TUtilitySetRef FSet;
  const THDDVendor& FVendor;
};

class TKsUtilityManager : public ComObject<TKsUtilityManager, IKsUtilityManager> {
 public:
  HRESULT get_Vendors(LONG AIndex, IHDDVendor** Value) override;
  HRESULT Load(BSTR ASection) override;
  HRESULT FamilyById(const GUID& AUtilityId, IHDDFamily** Value) override;
  HRESULT get_VendorsCount(LONG* Value) override;

 private:
  std::shared_ptr<TUtilitySet> FSet = std::make_shared<TUtilitySet>();
};

// The creatable classes of the vendors and families registry, for the tools server's class table.
std::vector<ComClassInfo> UtilityManagerClasses();
