#include "tools/defects/uHDDUtilities.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "common/uCommonLang.h"
#include "platform/registry/TRegistry.h"
#include "platform/win32/CodePage.h"

namespace {

constexpr int kMaxInfoSize = 65536;

// `pattern` with each "%s" replaced by the next of `args`.
std::u16string FormatText(std::u16string pattern, std::initializer_list<std::string> args) {
  std::size_t at = 0;
  for (const std::string& arg : args) {
    at = pattern.find(u"%s", at);
    if (at == std::u16string::npos) break;
    const std::u16string wide = Utf8ToWide(arg);
    pattern.replace(at, 2, wide);
    at += wide.size();
  }
  return pattern;
}

// A decimal number, or 0 for anything else.
int DecimalOrZero(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

int IntegerOrZero(const TRegistry& key, const std::string& name) {
  try {
    return key.ReadInteger(name);
  } catch (const std::exception&) {
    return 0;
  }
}

GUID ReadGuid(const TRegistry& key, const std::string& name) {
  const std::string text = key.ReadString(name);
  const std::optional<GUID> guid = StringToGuid(text);
  if (!guid) throw ERegistryException("\"" + text + "\" is not a valid GUID value");
  return *guid;
}

// Profile folders are joined below the common profiles folder, so a folder that names a root
// or climbs out with ".." would lead elsewhere.
void CheckProfileDir(const std::string& dir) {
  bool escapes = !dir.empty() &&
                 (dir.front() == '\\' || dir.front() == '/' || dir.find(':') != std::string::npos);
  std::size_t start = 0;
  while (!escapes && start <= dir.size()) {
    const std::size_t end = std::min(dir.find_first_of("\\/", start), dir.size());
    escapes = dir.compare(start, end - start, "..") == 0;
    start = end + 1;
  }
  if (escapes)
    throw ERegistryException("Profile folder \"" + dir + "\" is outside the profiles folder");
}

ComPtr<IArborData> ReadInfo(const TRegistry& key) {
  std::vector<BYTE> bytes(kMaxInfoSize);
  bytes.resize(static_cast<std::size_t>(key.ReadBinaryData("Info", bytes.data(), kMaxInfoSize)));
  ComPtr<IArborData> info = CoArborData::Create();
  OleCheck(info->LoadFromVariant(OleVariant::FromBytes(bytes.data(), bytes.size())));
  return info;
}

// Reads one family; what cannot be read keeps its default and is described in `errors`.
std::unique_ptr<THDDFamily> LoadFamily(THDDVendor& vendor, const std::string& vendorPath,
                                       const std::string& name,
                                       std::vector<std::u16string>& errors) {
  auto family = std::make_unique<THDDFamily>(name, vendor);
  const std::string familyName = vendor.Name + "\\" + name;
  const std::string familyPath = vendorPath + "\\" + name;

  TRegistry key(KEY_READ);
  key.SetRootKey(HKEY_LOCAL_MACHINE);
  if (!key.OpenKeyReadOnly(familyPath)) {
    errors.push_back(FormatText(lngRegistryKeyAccessError(), {familyName}));
  } else {
    const auto utilityField = [&](auto read) {
      try {
        read();
      } catch (const std::exception& e) {
        errors.push_back(FormatText(lngUtilityIDAccessError(), {familyName, e.what()}));
      }
    };
    utilityField([&] { family->UtilityId = ReadGuid(key, "ClassId"); });
    utilityField([&] { family->Img = key.ReadString("Img"); });
    utilityField([&] { family->Index = key.ReadString("Index"); });
    family->Order = IntegerOrZero(key, "Order");
    family->Opt = IntegerOrZero(key, "Opt");
    const std::string dir = key.ReadString("Dir");
    utilityField([&] {
      CheckProfileDir(dir);
      family->Dir = dir;
    });
    if (key.ValueExists("Info")) {
      try {
        family->Info = ReadInfo(key);
      } catch (const std::exception& e) {
        errors.push_back(FormatText(lngUtilityDataAccessError(), {e.what()}));
      }
    }
  }

  TRegistry models(KEY_READ);
  models.SetRootKey(HKEY_LOCAL_MACHINE);
  if (models.OpenKeyReadOnly(familyPath + "\\Models\\")) {
    for (const std::string& valueName : models.GetValueNames()) {
      const bool isModel = !valueName.empty() && valueName.front() == 'M';
      try {
        (isModel ? family->Models : family->Images).push_back(models.ReadString(valueName));
      } catch (const ERegistryException& e) {
        errors.push_back(FormatText(lngUtilityIDAccessError(), {familyName, e.what()}));
      }
    }
  }
  return family;
}

}  // namespace

int THDDVendor::Compare(const THDDFamily* family1, const THDDFamily* family2) const {
  return (family1->Order > family2->Order) - (family1->Order < family2->Order);
}

int TUtilitySet::Compare(const THDDVendor* vendor1, const THDDVendor* vendor2) const {
  return (vendor1->Order > vendor2->Order) - (vendor1->Order < vendor2->Order);
}

std::vector<std::u16string> TUtilitySet::Load(const std::string& section) {
  Clear();
  std::vector<std::u16string> errors;
  TRegistry sectionKey(KEY_READ);
  sectionKey.SetRootKey(HKEY_LOCAL_MACHINE);
  if (!sectionKey.OpenKeyReadOnly(section)) return errors;

  for (const std::string& vendorName : sectionKey.GetKeyNames()) {
    auto vendor = std::make_unique<THDDVendor>(vendorName);
    const std::string vendorPath = section + vendorName;
    TRegistry vendorKey(KEY_READ);
    vendorKey.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!vendorKey.OpenKeyReadOnly(vendorPath)) {
      errors.push_back(FormatText(lngRegistryKeyAccessError(), {vendorName}));
    } else {
      vendor->Order = DecimalOrZero(vendorKey.ReadString("Order"));
      for (const std::string& familyName : vendorKey.GetKeyNames())
        vendor->Add(LoadFamily(*vendor, vendorPath, familyName, errors));
    }
    vendor->Sort();
    Add(std::move(vendor));
  }
  Sort();
  return errors;
}

THDDFamily* TUtilitySet::FamilyById(const GUID& utilityId) const {
  for (const auto& vendor : *this)
    for (const auto& family : *vendor)
      if (family->UtilityId == utilityId) return family.get();
  return nullptr;
}
