/*
 * Tests the per-utility list of drive profiles, which is kept both in a storage tree and on disk.
 * The tests cover creating a profile and reading it back, key numbering, loads that drop or skip
 * nodes, the size limit, detaching and deleting folders, importing folders from disk, external
 * folders and the search filter. Each test builds a fresh ProfileFixture, opens the profile set
 * from it and takes the utility for the fixture's family. Most steps run while a TLoadedProfiles
 * object keeps that utility's list loaded. Many tests take the tree's bytes before a load or
 * action and compare them afterwards, which proves a refused node or action wrote nothing.
 */
#include <gtest/gtest.h>

#include <utime.h>
#include <QDateTime>

#include "common/ssStrProcsExt.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Modules.h"
#include "tests/support/FailureOf.h"
#include "tests/tools/profiles/ProfileTestSupport.h"

namespace {

// Returns the listed profiles' names in UTF-8, in the order the utility iterates them, so a whole
// list can be checked against one vector.
std::vector<std::string> Names(const TUTLProfile& utility) {
  std::vector<std::string> names;
  for (const auto& profile : utility) names.push_back(WideToUtf8(profile->Name));
  return names;
}

// The local date and time of a moment given in seconds since 1970 (UTC).
TDateTime LocalDateTimeOf(std::int64_t seconds) {
  // Converts the UTC moment to local time, then counts whole days from 1899-12-30 and adds the
  // elapsed fraction of the day, the form profile dates are kept in. For example, local noon on
  // 1899-12-31 gives 1 + 43200000 / 86400000 = 1.5.
  const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
  return QDate(1899, 12, 30).daysTo(local.date()) +
         local.time().msecsSinceStartOfDay() / 86400000.0;
}

void SetModified(const std::string& path, std::int64_t seconds) {
  // Access and modification times are both set to the same moment, so the file's modified time is
  // exactly the given seconds.
  utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
  // An assertion failure here only returns from this helper; the calling test records the failure
  // and goes on.
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

TEST(ProfileList, CreatedProfileHasItsNodeFoldersAndDescription) {
  ProfileFixture fixture;
  {
    // The first list lives only in this block, so the profile is saved and the list released
    // before a fresh list reads it back below.
    const auto profiles = fixture.Open();
    TUTLProfile& utility = profiles->UtilityFor(fixture.Family.Get());
    // Keys the list hands out carry the "root\\" prefix, while the fixture's Value and HasNode
    // take paths below that root.
    EXPECT_EQ(utility.Key(), "root\\Profiles\\General\\U0");
    EXPECT_EQ(fixture.Value("Profiles\\General\\U0", "UtilityId").ToString(),
              GuidToString(kFastId));

    // NewProfileKey reserves the next P node under the utility; nothing of the profile is written
    // until Save, which runs after its folders exist.
    auto profile = std::make_unique<THDDProfile>(utility, utility.NewProfileKey());
    profile->Name = u"ST3500.01 \u0417\u0430\u043c\u0435\u0442\u043a\u0430";
    // The folder name comes from the display name; the expected folder below shows the dot turned
    // into a hyphen and everything else kept.
    profile->Root = ProfileRootFromName(WideToUtf8(profile->Name));
    profile->FamDir = "Fam";
    profile->SetDescription("First line\n\u0417\u0430\u043c\u0435\u0442\u043a\u0430");
    profile->CreateFolders();
    profile->Save();
  }
  const std::string folder =
      fixture.UtilityFolder() + "/Fam/ST3500-01 \u0417\u0430\u043c\u0435\u0442\u043a\u0430";
  for (const char* sub : {"Data", "Defects", "Reports"})
    EXPECT_TRUE(Exists(folder + "/" + sub)) << sub;
  // The description is written as the other programs of the family write it: ANSI, CR LF.
  EXPECT_EQ(ReadFile(folder + "/Info.txt"), "First line\r\n\xC7\xE0\xEC\xE5\xF2\xEA\xE0\r\n");
  const std::string node = "Profiles\\General\\U0\\P0";
  EXPECT_EQ(fixture.Value(node, "FamDir").ToString(), "Fam");
  // A profile inside the utility folder stores only its family folder; ExtPath is written only for
  // external profiles.
  EXPECT_FALSE(fixture.HasValue(node, "ExtPath"));
  // D1 is the utility's own custom data, made when its node was.
  EXPECT_EQ(fixture.Value("Profiles\\General\\U0", "CustomData").ToString(),
            "Profiles\\Custom\\D1");
  // Custom-data nodes take their numbers from one counter shared by the utility and its profiles:
  // D1 went to the utility, D2 to this profile, and the Ids counter holds the last number given,
  // 2.
  EXPECT_EQ(fixture.Value(node, "CustomData").ToString(), "Profiles\\Custom\\D2");
  EXPECT_TRUE(fixture.HasNode("Profiles\\Custom\\D2"));
  EXPECT_EQ(fixture.Value("Profiles\\Ids", "Id").ToInt(), 2);

  // Read back by a fresh list: the same profile with the description from its file.
  const auto profiles = fixture.Open();
  TUTLProfile& utility = profiles->UtilityFor(fixture.Family.Get());
  // The list is loaded only while this object lives; a fresh profile set has no items until then.
  TLoadedProfiles loaded(utility);
  ASSERT_EQ(utility.Count(), 1);
  const THDDProfile& read = *utility.GetItem(0);
  EXPECT_EQ(read.Name, u"ST3500.01 \u0417\u0430\u043c\u0435\u0442\u043a\u0430");
  EXPECT_EQ(read.Directory(), folder);
  // The description comes back from Info.txt with CR LF turned into LF and the final line end
  // dropped.
  EXPECT_EQ(read.Description(), "First line\n\u0417\u0430\u043c\u0435\u0442\u043a\u0430");
  EXPECT_GT(read.Created, 0);
  // Only one TLoadedProfiles may hold a utility at a time; a second one made while loaded is alive
  // raises this message.
  EXPECT_EQ(FailureOf([&] { TLoadedProfiles again(utility); }),
            "The profiles of this drive family are open in another window");
}

TEST(ProfileList, NewKeysSkipTakenNodes) {
  ProfileFixture fixture;
  const auto profiles = fixture.Open();
  TUTLProfile& utility = profiles->UtilityFor(fixture.Family.Get());
  // Sets the utility's counter to 3 while P3 already exists, so the key generator has to step over
  // a taken node.
  OleCheck(fixture.Document->SetValue(BStr::FromUtf8(utility.Key()), BStr(u"Id"), OleVariant(3)));
  profile_tree::Make(fixture.Document.Get(), utility.Key() + "\\P3");
  // P3 is taken, so P4 is handed out and the counter is left at 5, one past the key given.
  EXPECT_EQ(utility.NewProfileKey(), "root\\Profiles\\General\\U0\\P4");
  EXPECT_EQ(fixture.Value(utility.Key(), "Id").ToInt(), 5);

  // A utility node named after the count of its siblings that is taken already.
  profile_tree::Make(fixture.Document.Get(), "Profiles\\General\\U2");
  // After Open only U0 exists, so once U2 is made there are two siblings; the name U2 is taken, so
  // U3 is given instead.
  EXPECT_EQ(profiles->NewUtilityKey(), "root\\Profiles\\General\\U3");
}

TEST(ProfileList, ProfileWhoseFolderVanishedLeavesTheTree) {
  ProfileFixture fixture;
  const auto profiles = fixture.Open();
  TUTLProfile& utility = profiles->UtilityFor(fixture.Family.Get());
  std::string goneKey, goneCustom, offlineKey;
  {
    TLoadedProfiles loaded(utility);
    AddProfile(utility, u"Kept", "Fam");
    THDDProfile& gone = AddProfile(utility, u"Gone", "Fam");
    goneKey = gone.Key, goneCustom = gone.CustomData;
    // An external profile on a medium that is not there now.
    THDDProfile& offline = AddProfile(utility, u"Offline", "Fam");
    // MakeExternal points the profile at a folder under the given parent, and Save writes that
    // into its node before the list is released.
    offline.MakeExternal(fixture.Folder / "unplugged");
    offline.Save();
    offlineKey = offline.Key;
  }
  // The folder disappears after the first list is released, so only the next load can notice it.
  std::filesystem::remove_all(fixture.UtilityFolder() + "/Fam/Gone");

  TLoadedProfiles loaded(utility);
  // Gone and Offline both lack a folder on disk, yet only Gone's node and its custom-data node are
  // removed; Offline's node stays in the tree while not being listed.
  EXPECT_EQ(Names(utility), std::vector<std::string>{"Kept"});
  EXPECT_FALSE(fixture.HasNode(goneKey));
  EXPECT_FALSE(fixture.HasNode(goneCustom));
  EXPECT_TRUE(fixture.HasNode(offlineKey));
}

// Nodes that cannot be read, or whose folder names would lead out of their folder, are skipped
// and left in the tree as they are.
TEST(ProfileList, DamagedNodesAreSkippedAndChangeNothing) {
  // Each case lists the values written into a hand-made P9 node; a value left out is simply absent
  // from that node.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, OleVariant>> values;
  };
  // The last two cases point Root at Kept, a folder that exists, so they are skipped for the
  // damaged value itself and not for a missing folder.
  const std::vector<Case> cases = {
      {"root climbs out",
       {{"Name", OleVariant(u"Up")}, {"Root", OleVariant("..")}, {"FamDir", OleVariant("")}}},
      {"root with a separator",
       {{"Name", OleVariant(u"Deep")},
        {"Root", OleVariant("Fam/Kept")},
        {"FamDir", OleVariant("")}}},
      {"family folder climbs out",
       {{"Name", OleVariant(u"Side")}, {"Root", OleVariant("x")}, {"FamDir", OleVariant("..")}}},
      {"empty root",
       {{"Name", OleVariant(u"Empty")}, {"Root", OleVariant("")}, {"FamDir", OleVariant("Fam")}}},
      {"no root", {{"Name", OleVariant(u"Rootless")}, {"FamDir", OleVariant("Fam")}}},
      {"no name",
       {{"Root", OleVariant("Kept")},
        {"FamDir", OleVariant("Fam")},
        {"CustomData", OleVariant("")}}},
      {"a date that is none",
       {{"Name", OleVariant(u"Dated")},
        {"Root", OleVariant("Kept")},
        {"FamDir", OleVariant("Fam")},
        {"CustomData", OleVariant("")},
        {"Created", OleVariant("yesterday")}}},
  };
  // Every case gets its own fixture, so no case sees another case's node.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileFixture fixture;
    const auto profiles = fixture.Open();
    TUTLProfile& utility = profiles->UtilityFor(fixture.Family.Get());
    {
      TLoadedProfiles loaded(utility);
      AddProfile(utility, u"Kept", "Fam");
    }
    // P9 is written straight into the tree, past the profile classes, the way a node damaged
    // outside the program would look.
    const ComPtr<IStorageNode> node =
        profile_tree::Make(fixture.Document.Get(), utility.Key() + "\\P9");
    for (const auto& [name, value] : c.values) profile_tree::SetValue(node.Get(), name, value);
    // The load must leave these bytes unchanged: a skipped node is neither removed nor repaired.
    const std::vector<BYTE> before = fixture.Bytes();

    TLoadedProfiles loaded(utility);
    EXPECT_EQ(Names(utility), std::vector<std::string>{"Kept"});
    EXPECT_EQ(fixture.Bytes(), before);
    // No damaged folder name may lead the load to remove the utility folder either.
    EXPECT_TRUE(Exists(fixture.UtilityFolder()));
  }
}

TEST(ProfileList, UnreadableUtilityNodesAreSkipped) {
  ProfileFixture fixture;
  // U0's identifier does not parse, U1 names a family the registry lacks, and U3 repeats U2's
  // family; of the four, only U2 is expected in the list.
  profile_tree::SetValue(profile_tree::Make(fixture.Document.Get(), "Profiles\\General\\U0").Get(),
                         "UtilityId", OleVariant("not a GUID"));
  profile_tree::SetValue(profile_tree::Make(fixture.Document.Get(), "Profiles\\General\\U1").Get(),
                         "UtilityId",
                         OleVariant(GuidToString(kSlowId)));  // a family the registry does not know
  const ComPtr<IStorageNode> known =
      profile_tree::Make(fixture.Document.Get(), "Profiles\\General\\U2");
  profile_tree::SetValue(known.Get(), "UtilityId", OleVariant(GuidToString(kFastId)));
  profile_tree::SetValue(known.Get(), "CustomData", OleVariant("Profiles\\Custom\\D7"));
  profile_tree::SetValue(profile_tree::Make(fixture.Document.Get(), "Profiles\\General\\U3").Get(),
                         "UtilityId",
                         OleVariant(GuidToString(kFastId)));  // met before
  const std::vector<BYTE> before = fixture.Bytes();
  // U2 and U3 are both readable and name the same family, but only U2, which comes first, is kept.
  const auto profiles = fixture.Open();
  ASSERT_EQ(profiles->Count(), 1);
  EXPECT_EQ(profiles->GetItem(0)->Key(), "root\\Profiles\\General\\U2");
  // Save must write U2 back with the values it was read with and leave the three skipped nodes
  // alone.
  profiles->Save();
  EXPECT_EQ(fixture.Bytes(), before);  // written in place with what it had, others untouched
}

TEST(ProfileList, LimitKeepsTheMostRecentlyUsed) {
  ProfileFixture fixture;
  std::string oldKey;
  {
    const auto profiles = fixture.Open();
    TUTLProfile& utility = profiles->UtilityFor(fixture.Family.Get());
    TLoadedProfiles loaded(utility);
    // The list opened below with a limit of two keeps the two largest of these values, 45000 and
    // then 44000, newest first, and drops the profile given 40000.
    AddProfile(utility, u"Old", "Fam", 40000);
    AddProfile(utility, u"Newest", "Fam", 45000);
    AddProfile(utility, u"Middle", "Fam", 44000);
    // Item 0 is Old: while this list is loaded, items keep the order in which they were added.
    oldKey = utility.GetItem(0)->Key;
  }
  // The argument of Open is the most profiles the utility's list may keep.
  const auto profiles = fixture.Open(2);
  TUTLProfile& utility = profiles->UtilityFor(fixture.Family.Get());
  TLoadedProfiles loaded(utility);
  EXPECT_EQ(Names(utility), (std::vector<std::string>{"Newest", "Middle"}));
  // The dropped profile loses only its node; its folder stays on disk.
  EXPECT_FALSE(fixture.HasNode(oldKey));
  EXPECT_TRUE(Exists(fixture.UtilityFolder() + "/Fam/Old/Data"));
  EXPECT_TRUE(fixture.HasValue(utility.Key(), "Id"));  // the utility node keeps its counter
}

TEST(ProfileList, DetachKeepsTheFolderAndDeleteRemovesIt) {
  ProfileFixture fixture;
  const auto profiles = fixture.Open();
  TUTLProfile& utility = profiles->UtilityFor(fixture.Family.Get());
  TLoadedProfiles loaded(utility);
  THDDProfile& described = AddProfile(utility, u"Described", "Fam");
  described.SetDescription("Notes");
  described.Save();
  AddProfile(utility, u"Plain", "Fam");
  THDDProfile& doomed = AddProfile(utility, u"Doomed", "Fam");
  const std::string describedKey = described.Key, describedCustom = described.CustomData;

  // Detaching removes the profile's node and custom-data node but keeps its folder, renaming
  // Info.txt to -Info.txt.
  utility.DeleteProfile(&described, TUTLProfile::dmDetach);
  // With Described gone, item 0 is Plain, which has no description but still gets the mark file.
  utility.DeleteProfile(utility.GetItem(0), TUTLProfile::dmDetach);
  utility.DeleteProfile(&doomed, TUTLProfile::dmDeleteFolder);
  EXPECT_EQ(utility.Count(), 0);
  const std::string fam = fixture.UtilityFolder() + "/Fam";
  // The description is written with a CR LF line end even when it is one line.
  EXPECT_EQ(ReadFile(fam + "/Described/-Info.txt"), "Notes\r\n");
  EXPECT_FALSE(Exists(fam + "/Described/Info.txt"));
  EXPECT_TRUE(Exists(fam + "/Described/Data"));
  EXPECT_TRUE(Exists(fam + "/Plain/-Info.txt"));  // marked, so that no import takes it back
  EXPECT_FALSE(Exists(fam + "/Doomed"));
  EXPECT_FALSE(fixture.HasNode(describedKey));
  EXPECT_FALSE(fixture.HasNode(describedCustom));

  // A detached folder given to a new profile is taken up again with its description, which the
  // profile shows from the start.
  THDDProfile fresh(utility, "");
  fresh.Root = "Described", fresh.FamDir = "Fam";
  // While the folder is still detached, the description is read from -Info.txt.
  EXPECT_EQ(fresh.Description(), "Notes");
  THDDProfile& again = AddProfile(utility, u"Described", "Fam");
  EXPECT_EQ(again.Description(), "Notes");
  // Adding a profile for that folder takes it back: the mark file is gone and the description
  // stays.
  EXPECT_FALSE(Exists(fam + "/Described/-Info.txt"));
}

// Hostile profile nodes: none may make a delete or a detach remove anything but a folder of
// its own profile. Those the loader refuses stay unlisted and untouched; the others are listed,
// and deleting or detaching them is refused with the folder named, and nothing goes.
TEST(ProfileList, DeletionNeverLeavesTheProfilesOwnFolder) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, OleVariant>> values;
    // Whether the loader must accept the node; a refused node must stay in the tree unlisted.
    bool listed;
  };
  // Every case's node gets the name Hostile, which the deletion loop below uses to find it, and an
  // empty custom-data key.
  const auto named = [](std::vector<std::pair<const char*, OleVariant>> values) {
    values.insert(values.begin(),
                  {{"Name", OleVariant(u"Hostile")}, {"CustomData", OleVariant("")}});
    return values;
  };
  // External nodes give the parent folder in ExtPath and the profile folder in Root; in-tree nodes
  // give a family folder and a profile folder below the utility folder.
  const auto external = [&](const std::string& parent, const char* root) {
    return named(
        {{"Ext", OleVariant(true)}, {"ExtPath", OleVariant(parent)}, {"Root", OleVariant(root)}});
  };
  const auto inside = [&](const char* famDir, const char* root) {
    return named({{"FamDir", OleVariant(famDir)}, {"Root", OleVariant(root)}});
  };
  const std::vector<Case> cases = {
      {"external in the profiles folder", external("<profiles>", "outside"), false},
      {"external in a link to the profiles folder", external("<profiles>/link-to-profiles", "Vega"),
       false},
      {"external at the root", external("/", "no-such-folder-here"), false},
      {"external relative", external("outside", "x"), false},
      {"external at ..", external("..", "x"), false},
      {"external empty", external("", "outside"), false},
      {"external climbing", external("<utility>/../../outside/..", "outside"), false},
      {"a kind that is text, with a family folder",
       named({{"Ext", OleVariant("yes")},
              {"FamDir", OleVariant("Fam")},
              {"ExtPath", OleVariant("<profiles>")},
              {"Root", OleVariant("outside")}}),
       false},
      {"a kind that is a number",
       named({{"Ext", OleVariant(1)},
              {"ExtPath", OleVariant("<profiles>")},
              {"Root", OleVariant("outside")}}),
       false},
      {"family folder is a link", inside("LinkFam", "Victim"), true},
      {"profile folder is a link", inside("Fam", "LinkRoot"), true},
      {"empty family folder naming a family folder", inside("", "Fam"), true},
      {"the folder of another profile", inside("Fam", "Kept"), true},
      {"no description file", inside("Fam", "Bare"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileFixture fixture;
    const auto profiles = fixture.Open();
    TUTLProfile& utility = profiles->UtilityFor(fixture.Family.Get());
    {
      TLoadedProfiles loaded(utility);
      AddProfile(utility, u"Kept", "Fam");
    }
    // Canary files sit wherever a wrong removal could reach: outside the profiles folder, behind
    // the links, in Kept's folder, directly in Fam, and in Bare, which has no Info.txt.
    const std::string outside = fixture.Folder / "outside", fam = fixture.UtilityFolder() + "/Fam";
    const std::vector<std::string> canaries = {outside + "/canary.txt",
                                               outside + "/Info.txt",
                                               fixture.Folder / "victims/Victim/canary.txt",
                                               fixture.Folder / "victims/Victim/Info.txt",
                                               fam + "/Kept/Info.txt",
                                               fam + "/Info.txt",
                                               fam + "/Bare/canary.txt"};
    for (const std::string& canary : canaries) WriteFile(canary, "canary");
    // LinkFam inside the utility folder leads to the victims folder, LinkRoot inside Fam leads
    // outside, and link-to-profiles inside the profiles folder leads back to that folder itself.
    std::filesystem::create_directory_symlink(fixture.Folder / "victims",
                                              fixture.UtilityFolder() + "/LinkFam");
    std::filesystem::create_directory_symlink(outside, fam + "/LinkRoot");
    std::filesystem::create_directory_symlink(fixture.Folder.Path(),
                                              fixture.Folder / "link-to-profiles");

    const ComPtr<IStorageNode> node =
        profile_tree::Make(fixture.Document.Get(), utility.Key() + "\\P9");
    for (const auto& [name, value] : c.values) {
      // The <profiles> and <utility> marks in text values are replaced by the fixture's real
      // folders, which are known only at run time; values that are not text are written unchanged.
      std::string text = value.Type() == VT_BSTR ? value.ToString() : "";
      for (const auto& [mark, folder] :
           {std::pair<std::string, std::string>{"<profiles>", fixture.Folder.Path()},
            {"<utility>", fixture.UtilityFolder()}})
        if (text.starts_with(mark)) text.replace(0, mark.size(), folder);
      profile_tree::SetValue(node.Get(), name, value.Type() == VT_BSTR ? OleVariant(text) : value);
    }
    const std::vector<BYTE> before = fixture.Bytes();

    TLoadedProfiles loaded(utility);
    EXPECT_EQ(utility.Count(), c.listed ? 2 : 1);
    // Both modes are tried on the Hostile profile when it is listed. Each must fail with a message
    // that starts by naming its folder; the rest of the message is not checked.
    for (const auto mode : {TUTLProfile::dmDeleteFolder, TUTLProfile::dmDetach}) {
      for (int i = 0; i < utility.Count(); ++i) {
        THDDProfile* profile = utility.GetItem(i);
        if (profile->Name != u"Hostile") continue;
        const std::string refused = "The folder \"" + profile->Directory() + "\" is not removed: ";
        EXPECT_EQ(
            FailureOf([&] { utility.DeleteProfile(profile, mode); }).substr(0, refused.size()),
            refused);
      }
    }
    // An unchanged count shows that neither refusal removed the profile from the list.
    EXPECT_EQ(utility.Count(), c.listed ? 2 : 1);
    EXPECT_EQ(fixture.Bytes(), before);
    for (const std::string& canary : canaries) EXPECT_EQ(ReadFile(canary), "canary") << canary;
    // A refused detach must not mark Kept's folder either, not even in the case whose Root names
    // it.
    EXPECT_FALSE(Exists(fam + "/Kept/-Info.txt"));
  }
}

// Custom-data keys naming any node but a custom-data node of their own are refused: a load
// that drops a profile whose folder vanished removes nothing else.
TEST(ProfileList, ForeignCustomDataKeysAreRefused) {
  // Each key names either an ancestor of the custom-data nodes, the utility node, a path that
  // climbs with "..", a node under another root, or a D node whose suffix is not a number.
  for (const char* key :
       {"Profiles", "root", "Profiles\\General", "Profiles\\General\\U0", "Profiles\\Custom",
        "Profiles\\Custom\\D1\\..", "Other\\Profiles\\Custom\\D1", "Profiles\\Custom\\Dx"}) {
    SCOPED_TRACE(key);
    ProfileFixture fixture;
    const auto profiles = fixture.Open();
    TUTLProfile& utility = profiles->UtilityFor(fixture.Family.Get());
    // Making this node gives one key a real target, so a wrong removal would show up in the tree's
    // bytes.
    profile_tree::Make(fixture.Document.Get(), "Other\\Profiles\\Custom\\D1");
    // Gone has no folder on disk, so the load drops the profile from the list; because of the
    // refused key nothing is removed, not even P9, and the bytes stay the same.
    const ComPtr<IStorageNode> node =
        profile_tree::Make(fixture.Document.Get(), utility.Key() + "\\P9");
    for (const auto& [name, value] :
         std::vector<std::pair<const char*, OleVariant>>{{"Name", OleVariant(u"Gone")},
                                                         {"Root", OleVariant("Gone")},
                                                         {"FamDir", OleVariant("Fam")},
                                                         {"CustomData", OleVariant(key)}})
      profile_tree::SetValue(node.Get(), name, value);
    const std::vector<BYTE> before = fixture.Bytes();
    TLoadedProfiles loaded(utility);
    EXPECT_EQ(utility.Count(), 0);
    EXPECT_EQ(fixture.Bytes(), before);
  }
}

TEST(ProfileList, ImportAddsUndescribedFoldersAndKeepsListedProfiles) {
  ProfileFixture fixture;
  const auto profiles = fixture.Open();
  TUTLProfile& utility = profiles->UtilityFor(fixture.Family.Get());
  TLoadedProfiles loaded(utility);
  THDDProfile& known = AddProfile(utility, u"Known drive", "Fam", 44000);
  const std::string knownKey = known.Key, knownCustom = known.CustomData;
  // Listed, and moved outside the utility folder.
  std::filesystem::create_directories(fixture.Folder / "elsewhere");
  std::filesystem::rename(known.Directory(), fixture.Folder / "elsewhere/Known drive");
  known.MakeExternal(fixture.Folder / "elsewhere");
  known.Save();

  const std::string fam = fixture.UtilityFolder() + "/Fam";
  // A has a description and two files whose modified times are set below; B carries the detach
  // mark; C is an empty folder under a second family folder.
  WriteFile(fam + "/A/Info.txt", "About A\r\n");
  WriteFile(fam + "/A/Data/first.bin", "1");
  WriteFile(fam + "/A/Defects/later.lba", "2");
  SetModified(fam + "/A/Data/first.bin", 1600000000);
  SetModified(fam + "/A/Defects/later.lba", 1700000000);
  WriteFile(fam + "/B/-Info.txt", "");
  std::filesystem::create_directories(fixture.UtilityFolder() + "/Other/C");

  // Import adds new folders after the listed profiles and keeps Known drive with its key and
  // custom data, even though its folder moved out of the utility folder.
  utility.ImportFromDisk();
  // B is not imported because of its -Info.txt mark.
  EXPECT_EQ(Names(utility), (std::vector<std::string>{"Known drive", "A", "C"}));
  EXPECT_EQ(utility.GetItem(0)->Key, knownKey);
  EXPECT_EQ(utility.GetItem(0)->CustomData, knownCustom);
  const THDDProfile& a = *utility.GetItem(1);
  EXPECT_EQ(a.FamDir, "Fam");
  EXPECT_EQ(a.Description(), "About A");
  // Created takes the older file time and Accessed the newer one, each checked to within one
  // second, 1/86400 of a day.
  EXPECT_NEAR(a.Created, LocalDateTimeOf(1600000000), 1.0 / 86400);
  EXPECT_NEAR(a.Accessed, LocalDateTimeOf(1700000000), 1.0 / 86400);
  const THDDProfile& c = *utility.GetItem(2);
  EXPECT_EQ(c.FamDir, "Other");
  // C holds no files, so it has no access date, yet it still gets a creation date and a node of
  // its own.
  EXPECT_EQ(c.Accessed, 0);
  EXPECT_GT(c.Created, 0);
  EXPECT_TRUE(fixture.HasNode(c.Key));
}

TEST(ProfileList, MovedProfileIsFoundAtItsNewPlace) {
  ProfileFixture fixture;
  const auto profiles = fixture.Open();
  TUTLProfile& utility = profiles->UtilityFor(fixture.Family.Get());
  std::string key;
  {
    TLoadedProfiles loaded(utility);
    THDDProfile& profile = AddProfile(utility, u"Mover", "Fam");
    key = profile.Key;
    // The profiles folder holds the utility folder: no profile may live in it.
    EXPECT_EQ(FailureOf([&] { profile.MakeExternal(fixture.Folder.Path()); }),
              "The folder \"" + fixture.Folder.Path() +
                  "\" cannot hold a profile folder: it holds the utility folder.");
    // The folder is moved by hand first, and MakeExternal is then given its new parent.
    std::filesystem::create_directories(fixture.Folder / "moved");
    std::filesystem::rename(profile.Directory(), fixture.Folder / "moved/Mover");
    profile.MakeExternal(fixture.Folder / "moved");
    profile.Save();
  }
  // Save of an external profile drops FamDir from its node and stores the parent folder in
  // ExtPath.
  EXPECT_FALSE(fixture.HasValue(key, "FamDir"));
  EXPECT_EQ(fixture.Value(key, "ExtPath").ToString(), fixture.Folder / "moved");
  TLoadedProfiles loaded(utility);
  ASSERT_EQ(utility.Count(), 1);
  EXPECT_TRUE(utility.GetItem(0)->Ext);
  // The directory is the stored parent folder joined with the profile's folder name.
  EXPECT_EQ(utility.GetItem(0)->Directory(), fixture.Folder / "moved/Mover");
}

TEST(ProfileList, ProfilesFolderDefaultsBesideTheProgram) {
  ProfileFixture fixture;
  // An empty ProfilesFolder value makes Open fall back to the default place.
  OleCheck(fixture.Document->SetValue(BStr(u"Profiles"), BStr(u"ProfilesFolder"), OleVariant("")));
  const auto profiles = fixture.Open();
  // That default is a "!Profiles" folder beside the running executable, whose path
  // ModuleFileName(nullptr) gives.
  EXPECT_EQ(profiles->ProfilesFolder,
            std::filesystem::path(ModuleFileName(nullptr)).parent_path().string() + "/!Profiles");
}

TEST(ProfileSearch, MatchesTextAndDates) {
  ProfileFixture fixture;
  const auto profiles = fixture.Open();
  TUTLProfile& utility = profiles->UtilityFor(fixture.Family.Get());
  // With now at 45000.5, the profile was created 10.25 days ago and used 0.75 days ago.
  const TDateTime now = 45000.5;
  THDDProfile profile(utility, "");
  profile.Name = u"ST3500-01";
  profile.SetDescription("Returned by customer");
  profile.Created = 44990.25;   // ten days ago
  profile.Accessed = 44999.75;  // yesterday

  struct Case {
    const char* name;
    TProfileSearchParams params;
    bool matches;
  };
  // Builds parameters for a text search; dates builds a date filter, filling Months and Days with
  // the same count so one helper serves both kinds.
  const auto text = [](std::string value, BYTE mode, bool inDescription = false,
                       bool caseSensitive = false) {
    TProfileSearchParams params;
    params.Text = std::move(value), params.Mode = mode, params.InDescription = inDescription;
    params.CaseSensitive = caseSensitive;
    return params;
  };
  const auto dates = [](BYTE kind, bool accessed, TDateTime beg, TDateTime end, int count) {
    TProfileSearchParams params;
    params.DateFilter = true, params.UseAccessed = accessed, params.DateKind = kind;
    params.DateBeg = beg, params.DateEnd = end, params.Months = count, params.Days = count;
    return params;
  };
  // "created between" 44990 and 44990 matches a creation at 44990.25, so the end date covers its
  // whole day, while a range starting at 44991 misses it. The last day holds the use 0.75 days
  // ago; the creation 10.25 days ago is outside 9 days but inside one month.
  const std::vector<Case> cases = {
      {"no text", text("", TProfileSearchParams::smEquals), true},
      {"contains", text("3500", TProfileSearchParams::smContains), true},
      {"ends with 01", text("01", TProfileSearchParams::smEndsWith), true},
      {"ends with 010", text("010", TProfileSearchParams::smEndsWith), false},
      {"begins, any case", text("st35", TProfileSearchParams::smBegins), true},
      {"begins, case sensitive", text("st35", TProfileSearchParams::smBegins, false, true), false},
      {"equals", text("ST3500-01", TProfileSearchParams::smEquals), true},
      {"in the notice", text("customer", TProfileSearchParams::smContains, true), true},
      {"name word in the notice", text("ST3500", TProfileSearchParams::smContains, true), false},
      {"created between", dates(TProfileSearchParams::dkBetween, false, 44990, 44990, 0), true},
      {"created before the range", dates(TProfileSearchParams::dkBetween, false, 44991, 45000, 0),
       false},
      {"used in the last day", dates(TProfileSearchParams::dkDays, true, 0, 0, 1), true},
      {"created in the last 9 days", dates(TProfileSearchParams::dkDays, false, 0, 0, 9), false},
      {"created in the last month", dates(TProfileSearchParams::dkMonths, false, 0, 0, 1), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProfileMatches(profile, c.params, now), c.matches) << c.name;
  // A date kind of 0 is none of the kinds tried above, and the check raises this message instead
  // of giving an answer.
  EXPECT_EQ(FailureOf([&] { ProfileMatches(profile, dates(0, false, 0, 0, 1), now); }),
            "Wrong date interval");
}

}  // namespace
