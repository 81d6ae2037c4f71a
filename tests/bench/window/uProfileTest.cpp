/*
 * Tests TSysProfileImpl, a profile item that answers folder and file-name queries relative to a
 * root folder, both through its IKsProfileItem methods and by name through the dispatch table.
 * Text and Converted call a getter or converter through a member pointer, check the HRESULT with
 * OleCheck and return the BSTR as UTF-8, so one case table can cover many members. SysProfileTest
 * gives each test a fresh temporary folder and removes it afterwards; its profile is rooted in a
 * "Bench" subfolder that does not exist until a getter creates it. Further tests cover the
 * fallback to the user data folder, the program-folder profile and a host client serving four
 * interface generations.
 */
#include "bench/window/uProfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/com/Com.h"
#include "platform/win32/Modules.h"
#include "tests/support/FailureOf.h"

namespace fs = std::filesystem;

namespace {

using TextGetter = HRESULT (IKsProfileItem::*)(BSTR*);
using NameConverter = HRESULT (IKsProfileItem::*)(BSTR, BSTR*);

// The member pointer lets a case table choose the getter; a failed HRESULT goes to OleCheck rather
// than yielding an empty text.
std::string Text(IKsProfileItem& item, TextGetter getter) {
  BStr value;
  OleCheck((item.*getter)(&value));
  return value.Utf8();
}

std::string Converted(IKsProfileItem& item, NameConverter convert, const char* name) {
  BStr value;
  OleCheck((item.*convert)(BStr::FromUtf8(name), &value));
  return value.Utf8();
}

// A profile rooted in a fresh folder "Bench" below a temporary folder.
class SysProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place and creates the folder, so the pattern must be a writable
    // array.
    char pattern[] = "/tmp/sysprofile-XXXXXX";
    FTemp = mkdtemp(pattern);
    FRoot = FTemp / "Bench";
    // Only the path is stored; the Bench folder itself is made later by the getters.
    FItem = MakeComObject<TSysProfileImpl>(FRoot.string());
  }
  void TearDown() override { fs::remove_all(FTemp); }

  fs::path FTemp;
  fs::path FRoot;
  ComPtr<IKsProfileItem> FItem;
};

TEST_F(SysProfileTest, FoldersLieInTheRootAndAreCreatedWhenRead) {
  const struct {
    const char* member;
    TextGetter getter;
    const char* below;  // the folder below the root
  } cases[] = {
      {"Directory", &IKsProfileItem::get_Directory, ""},
      {"DirUtility", &IKsProfileItem::get_DirUtility, ""},
      {"FamilyDir", &IKsProfileItem::get_FamilyDir, ""},
      {"DirDefects", &IKsProfileItem::get_DirDefects, "Defects"},
      {"DirData", &IKsProfileItem::get_DirData, "Data"},
      {"DirReports", &IKsProfileItem::get_DirReports, "Reports"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    // Removing the root before each case proves the getter itself creates the folder; the first
    // three members give the root with a trailing slash (root + "/" + "").
    fs::remove_all(FRoot);
    EXPECT_EQ(Text(*FItem, c.getter), FRoot.string() + "/" + c.below);
    EXPECT_TRUE(fs::is_directory(FRoot / c.below));
  }
}

TEST_F(SysProfileTest, DirectoryPutWithoutSlashMovesEveryFolder) {
  const fs::path other = FTemp / "Other";
  // Put without a trailing slash: Directory reads back with one added, the subfolders follow the
  // new root, and the old root never appears.
  OleCheck(FItem->put_Directory(BStr::FromUtf8(other.string())));
  EXPECT_EQ(Text(*FItem, &IKsProfileItem::get_DirData), other.string() + "/Data");
  EXPECT_EQ(Text(*FItem, &IKsProfileItem::get_Directory), other.string() + "/");
  EXPECT_FALSE(fs::exists(FRoot));
}

TEST_F(SysProfileTest, FolderThatCannotBeMadeFailsWithItsMessageOnBothRoads) {
  // A plain file at the would-be root makes every subfolder impossible to create.
  std::ofstream(FTemp / "file") << "x";
  OleCheck(FItem->put_Directory(BStr::FromUtf8((FTemp / "file").string())));

  BStr value;
  // The interface call returns a failing HRESULT, while the dispatch call raises an error whose
  // message names the path.
  EXPECT_TRUE(FAILED(FItem->get_DirReports(&value)));
  const std::string message = FailureOf([&] { DispGetProperty(FItem.Get(), u"DirReports"); });
  EXPECT_NE(message.find((FTemp / "file").string()), std::string::npos) << message;
}

TEST(SysProfile, FileNamesInProfileRelativeForm) {
  // The root match ignores ASCII case and the result uses the folder's own spelling, so
  // "/OPT/bench/reports/sub/r.rep" becomes "/Reports/sub/r.rep". A file in another converter's
  // folder, the bare folder, a folder that merely shares a prefix (DefectsOld) and a relative name
  // all come back unchanged.
  auto item = MakeComObject<TSysProfileImpl>("/opt/Bench/");
  const auto def = &IKsProfileItem::DefFileToStr;
  const auto data = &IKsProfileItem::DataFileToStr;
  const auto rep = &IKsProfileItem::RepFileToStr;
  const struct {
    NameConverter convert;
    const char* name;
    const char* expected;
  } cases[] = {
      {def, "/opt/BENCH/Defects/a.lba", "/Defects/a.lba"},
      {def, "/opt/Bench/Data/a.lba", "/opt/Bench/Data/a.lba"},
      {data, "/opt/Bench/Data/a.lba", "/Data/a.lba"},
      {rep, "/OPT/bench/reports/sub/r.rep", "/Reports/sub/r.rep"},
      {def, "/opt/Bench/Defects", "/opt/Bench/Defects"},
      {def, "/opt/Bench/DefectsOld/a.lba", "/opt/Bench/DefectsOld/a.lba"},
      {def, "a.lba", "a.lba"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Converted(*item, c.convert, c.name), c.expected);
  }
  // Only ASCII letters are compared without case.
  auto accented = MakeComObject<TSysProfileImpl>("/opt/Bänch");
  EXPECT_EQ(Converted(*accented, def, "/opt/BäNCH/Defects/a"), "/Defects/a");
  EXPECT_EQ(Converted(*accented, def, "/opt/BÄNCH/Defects/a"), "/opt/BÄNCH/Defects/a");
}

TEST(SysProfile, FixedAnswersThroughTheDispatchTable) {
  ComPtr<IKsProfileItem> item = MakeComObject<TSysProfileImpl>("/opt/Bench");
  // Name starts as "Profile" and a value set by dispatch is seen through the interface; the custom
  // section names are fixed, the interactive search gives no object and the last two calls return
  // S_OK.
  EXPECT_EQ(DispGetProperty(item.Get(), u"Name").ToString(), "Profile");
  DispSetProperty(item.Get(), u"Name", OleVariant("Bench 7"));
  EXPECT_EQ(Text(*item, &IKsProfileItem::get_Name), "Bench 7");
  EXPECT_EQ(DispGetProperty(item.Get(), u"CustomDataSect").ToString(), "Custom");
  EXPECT_EQ(DispGetProperty(item.Get(), u"UtlCustomDataSect").ToString(), "Custom");
  // The lower-case "/opt/bench/data" still matches the root, giving "/Data/x".
  EXPECT_EQ(DispCall(item.Get(), u"DataFileToStr", {OleVariant("/opt/bench/data/x")}).ToString(),
            "/Data/x");
  EXPECT_EQ(DispCall(item.Get(), u"FindProfilesInteractive").Dispatch(), nullptr);
  EXPECT_EQ(item->ReplaceProfile(), S_OK);
  EXPECT_EQ(item->ApplyHDDID(), S_OK);
}

// A host's drive client of the newest generation; remembers the profile it is told about.
class HostClient : public ComObject<HostClient, IKsProfileClient4> {
 public:
  // The comma expression stores the answer and then yields S_OK; the getters below answer with a
  // null text or object.
  HRESULT get_Vendor(BSTR* Value) override { return *Value = AllocBstr(u"Kestrel"), S_OK; }
  HRESULT get_Model(BSTR* Value) override { return *Value = AllocBstr(u"K-500"), S_OK; }
  HRESULT get_Firmware(BSTR* Value) override { return *Value = nullptr, S_OK; }
  HRESULT get_Serial(BSTR* Value) override { return *Value = nullptr, S_OK; }
  HRESULT get_ProfileDir(BSTR* Value) override { return *Value = nullptr, S_OK; }
  HRESULT get_Deskription(BSTR* Value) override { return *Value = nullptr, S_OK; }
  HRESULT get_HDDInfo(IDispatch** Value) override { return *Value = nullptr, S_OK; }
  HRESULT OnProfileSelect(IKsProfileItem* AProfile) override {
    Selected = AProfile;
    return S_OK;
  }
  ComPtr<IKsProfileItem> Selected;
};

TEST(SysProfile, HostClientGenerationsShareOneObjectAndOneDispatchTable) {
  auto client = MakeComObject<HostClient>();
  // Each of the four IIDs must be answered from the one IUnknown, so every generation is served by
  // the same object.
  IUnknown* unknown = client->Identity();
  for (const IID* iid : {&IID_IKsProfileClient, &IID_IKsProfileClient2, &IID_IKsProfileClient3,
                         &IID_IKsProfileClient4}) {
    ComPtr<IUnknown> found;
    EXPECT_EQ(unknown->QueryInterface(*iid, found.AsOut()), S_OK);
  }
  auto* dispatch = static_cast<IKsProfileClient4*>(client.Get());
  EXPECT_EQ(DispGetProperty(dispatch, u"Vendor").ToString(), "Kestrel");
  // "model" in lower case still finds Model, so names are looked up without case.
  EXPECT_EQ(DispGetProperty(dispatch, u"model").ToString(), "K-500");

  ComPtr<IKsProfileItem> item = MakeComObject<TSysProfileImpl>("/opt/Bench");
  // The item is passed by dispatch as an IDispatch argument; the client keeps it in Selected.
  DispCall(dispatch, u"OnProfileSelect", {OleVariant(static_cast<IDispatch*>(item.Get()))});
  EXPECT_EQ(client->Selected, item);
}

// A program folder that cannot take the Defects, Data and Reports folders (here a file stands
// where the folder would be, which stops also a superuser) leaves them in the user's data
// folder; where the program folder can take them, they stay beside the program.
TEST_F(SysProfileTest, FoldersThatCannotBeBesideTheProgramGoToTheUserDataFolder) {
  // An empty file named "readonly" stands where a folder would be needed, so nothing below it can
  // be created.
  std::ofstream(FTemp / "readonly");
  const fs::path own = FTemp / "own";
  // The second argument is the user data folder used when folders cannot be made beside the
  // program.
  auto blocked =
      MakeComObject<TSysProfileImpl>((FTemp / "readonly" / "Bench").string(), own.string());
  auto portable = MakeComObject<TSysProfileImpl>(FRoot.string(), own.string());
  for (const auto& [getter, below] : {std::pair{&IKsProfileItem::get_DirDefects, "Defects"},
                                      std::pair{&IKsProfileItem::get_DirData, "Data"},
                                      std::pair{&IKsProfileItem::get_DirReports, "Reports"}}) {
    EXPECT_EQ(Text(*blocked, getter), (own / below).string());
    EXPECT_TRUE(fs::is_directory(own / below));
    // With a usable program folder the same getters stay below FRoot.
    EXPECT_EQ(Text(*portable, getter), (FRoot / below).string());
  }
  const std::string kept = (own / "Defects" / "a.LBA").string();
  // A file in the relocated Defects folder still converts to "/Defects/a.LBA", whichever place the
  // folder ended in.
  EXPECT_EQ(Converted(*blocked, &IKsProfileItem::DefFileToStr, kept.c_str()), "/Defects/a.LBA");
}

TEST(SysProfile, UserDataFolderFollowsXdgDataHome) {
  // XDG_DATA_HOME is saved for restoring; HOME is set to itself, or to "/root" when unset, so the
  // fallback path is defined.
  const char* savedData = std::getenv("XDG_DATA_HOME");
  const std::string keep = savedData ? savedData : "";
  setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/root", 1);
  const std::string home = std::getenv("HOME");
  setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(TSysProfileImpl::UserDataFolder(), "/srv/data/DriveBench");
  // A relative value is ignored and the folder falls back below HOME, as when the variable is
  // unset.
  setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(TSysProfileImpl::UserDataFolder(), home + "/.local/share/DriveBench");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(TSysProfileImpl::UserDataFolder(), home + "/.local/share/DriveBench");
  // Restores a previous value; if there was none, the variable stays unset.
  if (savedData) setenv("XDG_DATA_HOME", keep.c_str(), 1);
}

TEST(SysProfile, ProgramProfileIsRootedInTheProgramFolder) {
  auto item = TSysProfileImpl::ForProgramFolder();
  // ModuleFileName(nullptr) gives the running program's file; the profile root is its folder with
  // a trailing slash.
  const fs::path program(ModuleFileName(nullptr));
  EXPECT_EQ(Text(*item, &IKsProfileItem::get_Directory), program.parent_path().string() + "/");
}

}  // namespace
