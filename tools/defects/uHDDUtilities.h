// The drive vendors and families that hosts keep in the registry: THDDFamily (one family and
// the utility that serves it), THDDVendor (a vendor owning its families in Order order) and
// TUtilitySet (all vendors in Order order), loaded from one registry section.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/ssSortTypes.h"
#include "platform/com/Unknown.h"
#include "typelibs/ArborLib.h"

class THDDVendor;

class THDDFamily {
 public:
  THDDFamily(std::string name, THDDVendor& vendor) : Name(std::move(name)), FVendor(&vendor) {}

  THDDVendor& Vendor() const { return *FVendor; }

  std::string Name;
  GUID UtilityId{};
  std::vector<std::string> Models;
  std::vector<std::string> Images;
  std::string Dir;  // the family's profile folder, below the common profiles folder
  int Order = 0;
  ComPtr<IArborData> Info;  // none when the family has no data
  std::string Img;
  std::string Index;
  int Opt = 0;

 private:
  THDDVendor* FVendor;
};

class THDDVendor : public TSortedObjectList<THDDFamily> {
 public:
  explicit THDDVendor(std::string name) : Name(std::move(name)) {}

  std::string Name;
  int Order = 0;

 protected:
  int Compare(const THDDFamily* family1, const THDDFamily* family2) const override;
};

class TUtilitySet : public TSortedObjectList<THDDVendor> {
 public:
  // Replaces the content with the vendors below HKEY_LOCAL_MACHINE\<section> (the section
  // ends with a backslash). Keys and values that cannot be read, and profile folders that lead
  // out of the profiles folder, are skipped and described in the returned lines; a vendor's "Order"
  // or a family's "Dir" of a type other than string stops the load with the registry's error,
  // keeping what was read so far.
  std::vector<std::u16string> Load(const std::string& section);

  // The first family, in vendor and family order, served by that utility; nullptr if none.
  THDDFamily* FamilyById(const GUID& utilityId) const;

 protected:
  int Compare(const THDDVendor* vendor1, const THDDVendor* vendor2) const override;
};
