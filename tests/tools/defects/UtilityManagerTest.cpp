#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <functional>
#include <optional>

#include "common/ssDlgExtW.h"
#include "harness/ComTestSupport.h"
#include "platform/com/Bstr.h"
#include "platform/registry/TRegistry.h"
#include "platform/win32/CodePage.h"
#include "tests/support/FailureOf.h"
#include "tools/defects/uHDDUtilities.h"
#include "typelibs/KsUtilityIntf.h"

namespace {

constexpr char kSection[] = "Software\\Bench\\Families\\";
constexpr GUID kFastId = MakeGuid("{11111111-2222-3333-4444-555555555555}");
constexpr GUID kSlowId = MakeGuid("{66666666-7777-8888-9999-AAAAAAAAAAAA}");

// One key of HKEY_LOCAL_MACHINE below the section, created on first use, for filling fixtures.
class FixtureKey {
 public:
  explicit FixtureKey(const std::string& path) {
    FKey.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(FKey.OpenKey(kSection + path, true)) << path;
  }
  FixtureKey& Text(const std::string& name, const std::string& value) {
    FKey.WriteString(name, value);
    return *this;
  }
  FixtureKey& Number(const std::string& name, int value) {
    FKey.WriteInteger(name, value);
    return *this;
  }
  FixtureKey& Bytes(const std::string& name, const std::vector<BYTE>& value) {
    FKey.WriteBinaryData(name, value.data(), static_cast<int>(value.size()));
    return *this;
  }

 private:
  TRegistry FKey;
};

// Two vendors in reverse name order, a vendor whose Order is no number, and one family with
// models and images.
void WriteTwoVendors() {
  FixtureKey("Vega").Text("Order", "2");
  FixtureKey("Vega\\Fast")
      .Text("ClassId", GuidToString(kFastId))
      .Text("Img", "fast.img")
      .Text("Index", "fast.idx")
      .Number("Order", 2)
      .Number("Opt", 5)
      .Text("Dir", "Vega\\Fast");
  FixtureKey("Vega\\Fast\\Models").Text("M1", "ST31000").Text("Pic", "a.bmp").Text("M2", "ST500");
  FixtureKey("Vega\\Slow").Text("ClassId", GuidToString(kSlowId)).Number("Order", 1);
  FixtureKey("Arc").Text("Order", "1");
  FixtureKey("Arc\\Solo").Text("ClassId", GuidToString(kSlowId));
  FixtureKey("Nil").Text("Order", "first");
}

std::vector<std::string> Names(const TUtilitySet& set) {
  std::vector<std::string> names;
  for (const auto& vendor : set) {
    names.push_back(vendor->Name);
    for (const auto& family : *vendor) names.push_back(" " + family->Name);
  }
  return names;
}

std::vector<std::string> Utf8Lines(const std::vector<std::u16string>& lines) {
  std::vector<std::string> result;
  for (const std::u16string& line : lines) result.push_back(WideToUtf8(line));
  return result;
}

std::string Text(BSTR text) {
  const std::string result = WideToUtf8(std::u16string_view(text, SysStringLen(text)));
  SysFreeString(text);
  return result;
}

// The tests read the texts of the language library and make tree-store documents and the
// manager through COM, so those servers are registered in the test's hive.
class DriveFamilies : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* library : {"libKestrelLngCommon.so", "libArbor.so", "libKsHDDTools.so"})
      ASSERT_EQ(CallRegistration(BinFolder() + "/" + library, "DllRegisterServer"), S_OK)
          << library;
  }
  // Tests of one run share the hive.
  void SetUp() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Bench"); }
};

TEST_F(DriveFamilies, ReadsVendorsAndFamiliesInOrder) {
  WriteTwoVendors();
  TUtilitySet set;
  EXPECT_TRUE(set.Load(kSection).empty());
  EXPECT_EQ(Names(set),
            (std::vector<std::string>{"Nil", "Arc", " Solo", "Vega", " Slow", " Fast"}));

  const THDDFamily& fast = *set.GetItem(2)->GetItem(1);
  EXPECT_EQ(fast.UtilityId, kFastId);
  EXPECT_EQ(fast.Models, (std::vector<std::string>{"ST31000", "ST500"}));
  EXPECT_EQ(fast.Images, (std::vector<std::string>{"a.bmp"}));
  EXPECT_EQ(fast.Img, "fast.img");
  EXPECT_EQ(fast.Index, "fast.idx");
  EXPECT_EQ(fast.Opt, 5);
  EXPECT_EQ(fast.Dir, "Vega\\Fast");
  EXPECT_EQ(&fast.Vendor(), set.GetItem(2));
  EXPECT_FALSE(fast.Info);

  // The first family in vendor order wins; an id nobody has finds nothing.
  EXPECT_EQ(set.FamilyById(kSlowId)->Name, "Solo");
  EXPECT_EQ(set.FamilyById(GUID_NULL), nullptr);

  // A reload starts from nothing; a missing section is no error.
  EXPECT_TRUE(set.Load("Software\\Nowhere\\").empty());
  EXPECT_EQ(set.Count(), 0);
}

TEST_F(DriveFamilies, UnreadableValuesAreReportedTogetherAndKeepDefaults) {
  FixtureKey("V\\Bad")
      .Text("ClassId", "not a guid")
      .Number("Img", 7)
      .Text("Index", "kept.idx")
      .Text("Order", "high")
      .Text("Info", "text")
      .Text("Dir", "Bad");
  FixtureKey("V\\Bad\\Models").Text("M1", "ST1").Number("M2", 2);
  FixtureKey("V\\Huge")
      .Text("ClassId", GuidToString(kFastId))
      .Bytes("Info", std::vector<BYTE>(65537, 1));
  FixtureKey("V\\Junk").Text("ClassId", GuidToString(kSlowId)).Bytes("Info", {1, 2, 3});

  TUtilitySet set;
  const std::vector<std::string> lines = Utf8Lines(set.Load(kSection));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0],
            "Utility ID access error (V\\Bad) : \"not a guid\" is not a valid GUID value ");
  EXPECT_EQ(lines[1], "Utility ID access error (V\\Bad) : Invalid data type for 'Img' ");
  EXPECT_EQ(lines[2].rfind("Utility data access error : ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "Utility ID access error (V\\Bad) : Invalid data type for 'M2' ");
  EXPECT_EQ(lines[4].rfind("Utility data access error : ", 0), 0u) << lines[4];
  EXPECT_EQ(lines[5].rfind("Utility data access error : ", 0), 0u) << lines[5];

  const THDDFamily& bad = *set.FamilyById(GUID_NULL);
  EXPECT_EQ(bad.Name, "Bad");
  EXPECT_EQ(bad.Img, "");
  EXPECT_EQ(bad.Index, "kept.idx");
  EXPECT_EQ(bad.Order, 0);
  EXPECT_EQ(bad.Dir, "Bad");
  EXPECT_EQ(bad.Models, std::vector<std::string>{"ST1"});
  EXPECT_FALSE(bad.Info);
  EXPECT_FALSE(set.FamilyById(kFastId)->Info);
  EXPECT_FALSE(set.FamilyById(kSlowId)->Info);
}

TEST_F(DriveFamilies, ProfileFoldersStayBelowTheProfilesFolder) {
  const struct {
    const char* dir;
    bool kept;
  } cases[] = {
      {"Plain", true}, {"Sub\\Dir", true},   {"..dots", true},        {"", true},
      {"..", false},   {"..\\Other", false}, {"a\\..\\..\\b", false}, {"\\Root", false},
      {"/etc", false}, {"C:\\Data", false},  {"a/../../b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    FixtureKey("V\\F").Text("ClassId", GuidToString(kFastId)).Text("Dir", c.dir);
    TUtilitySet set;
    const std::vector<std::string> lines = Utf8Lines(set.Load(kSection));
    EXPECT_EQ(set.FamilyById(kFastId)->Dir, c.kept ? c.dir : "");
    if (c.kept)
      EXPECT_TRUE(lines.empty());
    else
      EXPECT_EQ(lines, std::vector<std::string>{
                           "Utility ID access error (V\\F) : Profile folder \"" +
                           std::string(c.dir) + "\" is outside the profiles folder "});
  }
}

TEST_F(DriveFamilies, InfoHoldsTheFamilyDocument) {
  ComPtr<IArborData> document = CoArborData::Create();
  ASSERT_EQ(document->SetValue(BStr(u"Zones").Get(), BStr(u"Count").Get(), OleVariant(LONG{16})),
            S_OK);
  OleVariant bytes;
  ASSERT_EQ(document->SaveToVariant(VARIANT_FALSE, &bytes), S_OK);
  FixtureKey("V\\F").Text("ClassId", GuidToString(kFastId)).Bytes("Info", bytes.ToBytes());

  TUtilitySet set;
  EXPECT_TRUE(set.Load(kSection).empty());
  const ComPtr<IArborData>& info = set.FamilyById(kFastId)->Info;
  ASSERT_TRUE(info);
  OleVariant count;
  ASSERT_EQ(info->GetValue(BStr(u"Zones").Get(), BStr(u"Count").Get(), OleVariant(), &count), S_OK);
  EXPECT_EQ(count.vt, VT_I4);
  EXPECT_EQ(count.lVal, 16);
}

TEST_F(DriveFamilies, WronglyTypedOrderOrDirStopsTheLoadKeepingWhatWasRead) {
  for (const bool badDir : {false, true}) {
    SCOPED_TRACE(badDir ? "Dir" : "Order");
    SetUp();
    FixtureKey("A\\Good").Text("ClassId", GuidToString(kFastId));
    if (badDir)
      FixtureKey("Z\\F").Number("Dir", 3);
    else
      FixtureKey("Z").Number("Order", 3);
    TUtilitySet set;
    EXPECT_EQ(FailureOf([&] { set.Load(kSection); }),
              std::string("Invalid data type for '") + (badDir ? "Dir" : "Order") + "'");
    EXPECT_EQ(Names(set), (std::vector<std::string>{"A", " Good"}));
  }
}

// --- the automation objects ---

ComPtr<IKsUtilityManager> LoadedManager(const char* section = kSection) {
  ComPtr<IKsUtilityManager> manager = CoKsUtilityManager::Create();
  OleCheck(manager->Load(BStr(Utf8ToWide(section)).Get()));
  return manager;
}

TEST_F(DriveFamilies, ManagerWalksVendorsAndFindsFamilies) {
  WriteTwoVendors();
  const ComPtr<IKsUtilityManager> manager = LoadedManager();
  LONG count = 0;
  ASSERT_EQ(manager->get_VendorsCount(&count), S_OK);
  EXPECT_EQ(count, 3);

  ComPtr<IHDDVendor> vega;
  ASSERT_EQ(manager->get_Vendors(2, &vega), S_OK);
  BSTR text = nullptr;
  vega->get_VendorName(&text);
  EXPECT_EQ(Text(text), "Vega");
  LONG order = 0;
  vega->get_Order(&order);
  EXPECT_EQ(order, 2);
  vega->get_FamiliesCount(&count);
  EXPECT_EQ(count, 2);

  ComPtr<IHDDFamily> fast;
  ASSERT_EQ(vega->get_Families(1, &fast), S_OK);
  fast->get_FamilyName(&text);
  EXPECT_EQ(Text(text), "Fast");
  fast->get_Models(&text);
  EXPECT_EQ(Text(text), "ST31000\nST500\n");
  fast->get_Images(&text);
  EXPECT_EQ(Text(text), "a.bmp\n");
  fast->get_ProfileDir(&text);
  EXPECT_EQ(Text(text), "Vega\\Fast");
  fast->get_ImgFile(&text);
  EXPECT_EQ(Text(text), "fast.img");
  fast->get_IdxFile(&text);
  EXPECT_EQ(Text(text), "fast.idx");
  LONG options = 0;
  fast->get_Options(&options);
  EXPECT_EQ(options, 5);
  ComPtr<IDispatch> data;
  ASSERT_EQ(fast->get_Data(&data), S_OK);
  EXPECT_FALSE(data);
  ComPtr<IHDDVendor> back;
  ASSERT_EQ(fast->get_Vendor(&back), S_OK);
  back->get_VendorName(&text);
  EXPECT_EQ(Text(text), "Vega");

  ComPtr<IHDDFamily> found;
  ASSERT_EQ(manager->FamilyById(kFastId, &found), S_OK);
  GUID id{};
  found->get_UtilityId(&id);
  EXPECT_EQ(id, kFastId);
  ASSERT_EQ(manager->FamilyById(MakeGuid("{00000000-0000-0000-0000-000000000001}"), &found), S_OK);
  EXPECT_FALSE(found);

  ComPtr<IHDDVendor> none;
  EXPECT_EQ(MessageOf(manager->get_Vendors(3, &none)), "List index out of bounds (3)");
  EXPECT_EQ(MessageOf(vega->get_Families(-1, &fast)), "List index out of bounds (-1)");
}

TEST_F(DriveFamilies, HandedOutObjectsOutliveReloadAndManager) {
  WriteTwoVendors();
  ComPtr<IKsUtilityManager> manager = LoadedManager();
  ComPtr<IHDDFamily> fast;
  ASSERT_EQ(manager->FamilyById(kFastId, &fast), S_OK);
  ASSERT_EQ(manager->Load(BStr(u"Software\\Nowhere\\").Get()), S_OK);
  LONG count = -1;
  manager->get_VendorsCount(&count);
  EXPECT_EQ(count, 0);
  manager = nullptr;

  BSTR text = nullptr;
  ASSERT_EQ(fast->get_FamilyName(&text), S_OK);
  EXPECT_EQ(Text(text), "Fast");
  ComPtr<IHDDVendor> vendor;
  ASSERT_EQ(fast->get_Vendor(&vendor), S_OK);
  vendor->get_VendorName(&text);
  EXPECT_EQ(Text(text), "Vega");
}

TEST_F(DriveFamilies, LoadShowsEveryErrorInOneDialog) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "defectsTests";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);

  FixtureKey("V\\One").Text("ClassId", "1");
  FixtureKey("V\\Two").Text("ClassId", "2");
  std::optional<QString> shown;
  QTimer::singleShot(0, [&] {
    auto* form = dynamic_cast<TMessageForm*>(QApplication::activeModalWidget());
    if (!form) {
      if (QWidget* other = QApplication::activeModalWidget()) other->close();
      return;
    }
    if (auto* message = form->findChild<QLabel*>("Message")) shown = message->text();
    form->done(mrOk);
  });
  const ComPtr<IKsUtilityManager> manager = LoadedManager();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->toStdString(),
            "Utility ID access error (V\\One) : \"1\" is not a valid GUID value \n"
            "Utility ID access error (V\\Two) : \"2\" is not a valid GUID value ");
}

}  // namespace

namespace {

// A caller that gives no place for a result gets E_POINTER.
TEST_F(DriveFamilies, EveryResultNeedsASlot) {
  WriteTwoVendors();
  const ComPtr<IKsUtilityManager> manager = LoadedManager();
  ComPtr<IHDDVendor> vendor;
  OleCheck(manager->get_Vendors(2, &vendor));
  ComPtr<IHDDFamily> family;
  OleCheck(vendor->get_Families(1, &family));
  const std::pair<const char*, std::function<HRESULT()>> calls[] = {
      {"FamilyName", [&] { return family->get_FamilyName(nullptr); }},
      {"UtilityId", [&] { return family->get_UtilityId(nullptr); }},
      {"Models", [&] { return family->get_Models(nullptr); }},
      {"ProfileDir", [&] { return family->get_ProfileDir(nullptr); }},
      {"Vendor", [&] { return family->get_Vendor(nullptr); }},
      {"Data", [&] { return family->get_Data(nullptr); }},
      {"Images", [&] { return family->get_Images(nullptr); }},
      {"ImgFile", [&] { return family->get_ImgFile(nullptr); }},
      {"IdxFile", [&] { return family->get_IdxFile(nullptr); }},
      {"Options", [&] { return family->get_Options(nullptr); }},
      {"Families", [&] { return vendor->get_Families(0, nullptr); }},
      {"VendorName", [&] { return vendor->get_VendorName(nullptr); }},
      {"Order", [&] { return vendor->get_Order(nullptr); }},
      {"FamiliesCount", [&] { return vendor->get_FamiliesCount(nullptr); }},
      {"Vendors", [&] { return manager->get_Vendors(0, nullptr); }},
      {"FamilyById", [&] { return manager->FamilyById(kFastId, nullptr); }},
      {"VendorsCount", [&] { return manager->get_VendorsCount(nullptr); }},
  };
  for (const auto& [member, call] : calls) EXPECT_EQ(call(), E_POINTER) << member;
}

}  // namespace
