// What the drive profile tests share: a drive family and a registry of families, a host client
// that describes its drive, and a fixture with a tree-store document whose profiles folder is a
// temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness/TempFolder.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "tools/profiles/uProfiles.h"
#include "typelibs/ArborLib.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsProfileIntf.h"
#include "typelibs/KsUtilityIntf.h"

inline constexpr GUID kFastId = MakeGuid("{11111111-2222-3333-4444-555555555555}");
inline constexpr GUID kSlowId = MakeGuid("{66666666-7777-8888-9999-AAAAAAAAAAAA}");

// A drive family: only its utility id and profile folder are asked for.
class TestFamily : public ComObject<TestFamily, IHDDFamily> {
 public:
  TestFamily(GUID id, std::u16string dir) : FId(id), FDir(std::move(dir)) {}
  HRESULT get_UtilityId(GUID* Value) override {
    return SafeGet(Value, [&] { return FId; });
  }
  HRESULT get_ProfileDir(BSTR* Value) override {
    return SafeGet(Value, [&] { return AllocBstr(FDir); });
  }
  HRESULT get_FamilyName(BSTR* Value) override {
    return SafeGet(Value, [] { return AllocBstr(u"Fast"); });
  }
  HRESULT get_Models(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Vendor(IHDDVendor**) override { return E_NOTIMPL; }
  HRESULT get_Data(IDispatch**) override { return E_NOTIMPL; }
  HRESULT get_Images(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_ImgFile(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_IdxFile(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Options(LONG*) override { return E_NOTIMPL; }

 private:
  GUID FId;
  std::u16string FDir;
};

// A registry that knows the families it was given.
class TestFamilies : public ComObject<TestFamilies, IKsUtilityManager> {
 public:
  explicit TestFamilies(std::vector<ComPtr<IHDDFamily>> families)
      : FFamilies(std::move(families)) {}
  HRESULT FamilyById(const GUID& id, IHDDFamily** Value) override {
    return SafeCall([&] {
      IHDDFamily*& slot = OutSlot(Value);
      slot = nullptr;
      for (const ComPtr<IHDDFamily>& family : FFamilies) {
        GUID own{};
        family->get_UtilityId(&own);
        if (own == id) slot = ComPtr<IHDDFamily>(family).Detach();
      }
    });
  }
  HRESULT get_Vendors(LONG, IHDDVendor**) override { return E_NOTIMPL; }
  HRESULT Load(BSTR) override { return E_NOTIMPL; }
  HRESULT get_VendorsCount(LONG* Value) override {
    return SafeGet(Value, [] { return 0; });
  }

 private:
  std::vector<ComPtr<IHDDFamily>> FFamilies;
};

// A host's client: its drive's description, its information table, and the profiles it was told.
class TestClient : public ComObject<TestClient, IKsProfileClient4> {
 public:
  std::u16string Vendor = u"Vx", Model, Firmware = u"A1/B", Serial = u"X1", Dir = u"Fam",
                 Deskription;
  ComPtr<IDispatch> Info;
  std::vector<bool> Selections;  // true: told a profile, false: told none

  HRESULT get_Vendor(BSTR* Value) override { return Text(Value, Vendor); }
  HRESULT get_Model(BSTR* Value) override { return Text(Value, Model); }
  HRESULT get_Firmware(BSTR* Value) override { return Text(Value, Firmware); }
  HRESULT get_Serial(BSTR* Value) override { return Text(Value, Serial); }
  HRESULT get_ProfileDir(BSTR* Value) override { return Text(Value, Dir); }
  HRESULT get_Deskription(BSTR* Value) override { return Text(Value, Deskription); }
  HRESULT get_HDDInfo(IDispatch** Value) override {
    return SafeGet(Value, [&] { return ComPtr<IDispatch>(Info).Detach(); });
  }
  HRESULT OnProfileSelect(IKsProfileItem* AProfile) override {
    Selections.push_back(AProfile != nullptr);
    return S_OK;
  }

 private:
  static HRESULT Text(BSTR* out, const std::u16string& text) {
    return SafeGet(out, [&] { return AllocBstr(text); });
  }
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// A document whose profiles folder is a temporary folder, with the family Fast (folder
// "Vega\Fast") known to the registry.
class ProfileFixture {
 public:
  ProfileFixture()
      : Document(CoArborData::Create()),
        Family(MakeComObject<TestFamily>(kFastId, u"Vega\\Fast")),
        Families(MakeComObject<TestFamilies>(std::vector<ComPtr<IHDDFamily>>{Family})) {
    OleCheck(
        Document->SetValue(BStr(u"Profiles"), BStr(u"ProfilesFolder"), OleVariant(Folder.Path())));
  }

  // The utility folder of the family Fast.
  std::string UtilityFolder() const { return Folder / "Vega/Fast"; }

  // A fresh TProfiles over the document, its utilities read.
  std::unique_ptr<TProfiles> Open(std::int32_t limit = -1) const {
    auto profiles = std::make_unique<TProfiles>(Document, ComPtr<IKsUtilityManager>(Families));
    profiles->ReadUtilities();
    profiles->MaxPerUtility = limit;
    return profiles;
  }

  // The document's bytes, to tell whether anything in it changed.
  std::vector<BYTE> Bytes() const {
    OleVariant bytes;
    OleCheck(Document->SaveToVariant(VARIANT_FALSE, &bytes));
    return bytes.ToBytes();
  }

  bool HasNode(const std::string& path) const {
    return profile_tree::Find(Document.Get(), path) != nullptr;
  }
  OleVariant Value(const std::string& path, const std::string& name) const {
    return profile_tree::Value(profile_tree::Find(Document.Get(), path).Get(), name);
  }
  bool HasValue(const std::string& path, const std::string& name) const {
    return profile_tree::HasValue(profile_tree::Find(Document.Get(), path).Get(), name);
  }

  TempFolder Folder;
  ComPtr<IArborData> Document;
  ComPtr<IHDDFamily> Family;
  ComPtr<IKsUtilityManager> Families;
};

// Makes a profile of the utility with its folders, as the create command does, and saves it.
inline THDDProfile& AddProfile(TUTLProfile& utility, const std::u16string& name,
                               const std::string& famDir, TDateTime accessed = 0) {
  auto profile = std::make_unique<THDDProfile>(utility, utility.NewProfileKey());
  profile->Name = name;
  profile->Root = ProfileRootFromName(WideToUtf8(name));
  profile->FamDir = famDir;
  profile->CreateFolders();
  profile->Accessed = accessed;
  profile->Save();
  THDDProfile& added = *profile;
  utility.Add(std::move(profile));
  return added;
}
