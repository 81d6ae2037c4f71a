// The profiles object KsProfiles of the registered tools server, reached late-bound through
// IDispatch as a host's script would, with the profile items it hands out.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "platform/com/ComApi.h"
#include "tests/support/FailureOf.h"
#include "tests/tools/defects/DialogTestSupport.h"
#include "tests/tools/profiles/ProfileTestSupport.h"
#include "typelibs/KsProfilesIntf.h"

namespace {

// Wraps an interface in a variant for use as a late-bound argument.
OleVariant Object(IDispatch* object) { return OleVariant(object); }

// Counts the children of the tree node at the path; OleCheck throws if the count fails.
LONG ChildCount(const ProfileFixture& fixture, const std::string& path) {
  LONG count = 0;
  OleCheck(profile_tree::Find(fixture.Document.Get(), path)->get_Count(&count));
  return count;
}

TEST(ProfilesObject, WorksThroughIDispatch) {
  ProfileFixture fixture;
  // Created through its class id, so the registered tools server answers the calls.
  const ComPtr<IDispatch> profiles = CreateComObjectAs<IDispatch>(CLASS_KsProfiles);
  ASSERT_TRUE(profiles);
  const ComPtr<TestClient> client = MakeComObject<TestClient>();
  client->Deskription = u"From the bench";

  // Only the data members work before Load.
  EXPECT_EQ(FailureOf([&] { DispCall(profiles.Get(), u"Save"); }), "Missing call \"Load\"");
  EXPECT_EQ(FailureOf([&] { DispGetProperty(profiles.Get(), u"MaxProfilesPerUtl"); }),
            "Missing call \"Load\"");
  EXPECT_FALSE(DispGetProperty(profiles.Get(), u"HasData").ToBool());
  DispCall(profiles.Get(), u"SetData", {OleVariant(5)});
  EXPECT_TRUE(DispCall(profiles.Get(), u"GetData").IsEmpty());
  // A family registry is refused as the storage because it is no tree-store document.
  EXPECT_EQ(FailureOf([&] {
              DispCall(profiles.Get(), u"Load",
                       {Object(fixture.Families.Get()), Object(fixture.Families.Get())});
            }),
            "The profile storage is no tree-store document");

  DispCall(profiles.Get(), u"Load",
           {Object(fixture.Document.Get()), Object(fixture.Families.Get())});
  // Without a setting the limit reads -1.
  EXPECT_EQ(DispGetProperty(profiles.Get(), u"MaxProfilesPerUtl").ToInt(), -1);
  DispSetProperty(profiles.Get(), u"MaxProfilesPerUtl", OleVariant(5));
  EXPECT_EQ(DispGetProperty(profiles.Get(), u"MaxProfilesPerUtl").ToInt(), 5);

  // The family's utility node is made at once, and only once.
  const OleVariant item = DispCall(profiles.Get(), u"GetProfileInterface",
                                   {Object(fixture.Family.Get()), Object(client.Get())});
  EXPECT_EQ(fixture.Value("Profiles\\General\\U0", "UtilityId").ToString(), GuidToString(kFastId));
  DispCall(profiles.Get(), u"GetProfileInterface",
           {Object(fixture.Family.Get()), Object(client.Get())});
  // The second call for the same family adds no second utility node.
  EXPECT_EQ(ChildCount(fixture, "Profiles\\General"), 1);

  IDispatch* profile = item.Dispatch();
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(DispGetProperty(profile, u"DirUtility").ToString(), fixture.UtilityFolder());
  // A path outside the profile comes back unchanged.
  EXPECT_EQ(DispCall(profile, u"RepFileToStr", {OleVariant(u"/tmp/r.rep")}).ToString(),
            "/tmp/r.rep");

  // The first member that needs the profile lets the user create it.
  OnNextModal([](QDialog& window) {
    EXPECT_EQ(Child<QLineEdit>(window, "edName")->text(), "Vx-A1-B-X1");
    OnNextModal([](QDialog& editor) { Click(editor, "btOk"); });
    Click(window, "btOk");
  });
  const std::string folder = fixture.UtilityFolder() + "/Fam/Vx-A1-B-X1";
  // Reading DirData needs the profile, so it opens the choose/create window, whose handler is
  // registered just above.
  EXPECT_EQ(DispGetProperty(profile, u"DirData").ToString(), folder + "/Data");
  // No notice was typed, so Info.txt holds only the client's description.
  EXPECT_EQ(ReadFile(folder + "/Info.txt"), "From the bench\r\n");
  EXPECT_EQ(DispCall(profile, u"RepFileToStr", {OleVariant(folder + "/Reports/r.rep")}).ToString(),
            "<HDD Profile>/Reports/r.rep");
  // The client was told of exactly one profile.
  EXPECT_EQ(client->Selections, std::vector<bool>{true});

  // The management window shows it and chooses nothing.
  OnNextModal([](QDialog& window) {
    EXPECT_EQ(window.windowTitle(), "Profile management");
    EXPECT_EQ(Child<QTreeWidget>(window, "lvProfiles")->topLevelItemCount(), 1);
    Click(window, "btCancel");
  });
  DispCall(profiles.Get(), u"ShowProfiles", {Object(fixture.Family.Get())});

  // Save keeps the profile nodes and the utility's counter.
  const std::string utility = "Profiles\\General\\U0";
  // Read before Save so the counter can be compared after it.
  const LONG id = fixture.Value(utility, "Id").ToInt();
  DispCall(profiles.Get(), u"Save");
  EXPECT_EQ(ChildCount(fixture, utility), 1);
  EXPECT_EQ(fixture.Value(utility, "Id").ToInt(), id);
  EXPECT_EQ(fixture.Value(utility + "\\P0", "Name").ToWide(), u"Vx-A1-B-X1");
}

TEST(ProfilesObject, ItemsOutliveTheObject) {
  ProfileFixture fixture;
  ComPtr<IKsProfiles> profiles = CoKsProfiles::Create();
  OleCheck(profiles->Load(fixture.Document.Get(), fixture.Families.Get()));
  ComPtr<IKsProfileItem> item;
  // A null client is accepted.
  OleCheck(profiles->GetProfileInterface(fixture.Family.Get(), nullptr, &item));
  // Without a family the call fails with E_INVALIDARG.
  EXPECT_EQ(profiles->GetProfileInterface(nullptr, nullptr, &item), E_INVALIDARG);
  OleCheck(profiles->GetProfileInterface(fixture.Family.Get(), nullptr, &item));
  // Drops the test's reference to the profiles object; the item still answers afterwards.
  profiles = nullptr;
  BStr folder;
  OleCheck(item->get_DirUtility(&folder));
  EXPECT_EQ(folder.Utf8(), fixture.UtilityFolder());
}

}  // namespace
