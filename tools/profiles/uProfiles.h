// Drive profiles: THDDProfile (one profile: its entry in the host's tree-store document and its
// folder on disk), TUTLProfile (the profiles of one utility, loaded for a dialog or a search and
// cleared afterwards), TProfiles (every utility of the document) and the search criteria
// TProfileSearchParams with their matching rule.
//
// Tree layout: "Profiles" holds "ProfilesFolder"; "Profiles\General" holds one node "U<n>" per
// utility with "UtilityId", "CustomData", "Id" and one node "P<n>" per profile; "Profiles\Ids"
// holds the last custom-data number; "Profiles\Custom\D<n>" are the hosts' custom-data nodes.
// A profile folder holds "Data", "Defects", "Reports" and its description "Info.txt"; a folder
// whose description is "-Info.txt" was detached from the list.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ssSortTypes.h"
#include "common/ssStrProcs.h"
#include "typelibs/ArborLib.h"
#include "typelibs/KsUtilityIntf.h"

class TProfileFolder;
class TProfiles;
class TUTLProfile;

// The current local date and time.
TDateTime ProfileNow();

// A name that makes exactly one folder inside another: not empty, not "." or "..", without a
// path separator.
bool IsPlainFolderName(const std::string& name);
// The folder name a profile takes from its name: the characters a file name cannot hold and
// every '.' become '-'.
std::string ProfileRootFromName(const std::string& name);
// A folder name a host names (a family subfolder) as one folder: the characters a file name
// cannot hold become '-', and so do the dots of "." and "..".
std::string SafeFolderName(const std::string& name);

// The criteria of a profile search.
struct TProfileSearchParams {
  static constexpr std::size_t kMaxText = 255;
  enum : BYTE { smContains = 0, smEquals = 1, smBegins = 2, smEndsWith = 3 };
  enum : BYTE { dkBetween = 1, dkMonths = 2, dkDays = 3 };

  std::string Text;  // at most kMaxText characters
  BYTE Mode = smContains;
  bool InDescription = false;  // search the description instead of the name
  bool CaseSensitive = false;
  bool DateFilter = false;
  bool UseAccessed = false;  // filter on Accessed, else on Created
  BYTE DateKind = dkBetween;
  TDateTime DateBeg = 0;
  TDateTime DateEnd = 0;
  std::int32_t Months = 1;
  std::int32_t Days = 1;
};

// One drive profile. A copy is a full copy: key, utility and pending description included.
class THDDProfile {
 public:
  // key: the path of its profile node; empty for a scratch profile.
  THDDProfile(TUTLProfile& utility, std::string key);

  TUTLProfile& Utility() const { return *FUtility; }

  std::u16string Name;
  std::string Root;     // the profile's own folder name
  std::string FamDir;   // the family subfolder of the utility folder (not external)
  bool Ext = false;     // the folder lies outside the utility folder
  std::string ExtPath;  // the folder that holds the profile folder (external)
  std::string CustomData;
  TDateTime Created = 0;
  TDateTime Accessed = 0;
  std::string Key;

  // The profile folder.
  std::string Directory() const;
  // The pending description when one was set, else the text of "Info.txt", or of "-Info.txt"
  // when there is only that ("" when neither can be read). Lines are separated by '\n'.
  std::string Description() const;
  void SetDescription(std::string text);
  bool DescriptionChanged() const { return FDescriptionChanged; }

  // Reads the values of its node; raises when one cannot be read.
  void Read();
  // Writes its node, and "Info.txt" when the description changed. Raises "No profile key
  // data" without a key.
  void Save();
  // Makes the profile live in `parent` outside the utility folder; raises for a parent that
  // cannot hold one (TUTLProfile::CheckExternalParent).
  void MakeExternal(const std::string& parent);
  // Makes the folders of a new profile ("Data", "Defects", "Reports"; a detached folder's
  // "-Info.txt" becomes "Info.txt" again, an empty "Info.txt" is made when there is none), gives
  // it a custom-data key and sets Created.
  void CreateFolders();
  // The key of its custom data, made (and kept in the profile, not yet saved) when missing.
  const std::string& EnsureCustomData();

 private:
  TUTLProfile* FUtility;
  std::string FDescription;
  bool FDescriptionChanged = false;
};

// Matching a profile against search criteria. Raises "Wrong date interval" for a date kind
// outside 1 to 3.
bool ProfileMatches(const THDDProfile& profile, const TProfileSearchParams& params, TDateTime now);

// The profiles of one utility (a drive family of the registry). The list owns its profiles and
// is kept in load order; Sort puts the most recently used first.
class TUTLProfile : public TSortedObjectList<THDDProfile> {
 public:
  enum TDeleteMode { dmDeleteFolder = 0, dmDetach = 1 };

  TUTLProfile(TProfiles& owner, ComPtr<IHDDFamily> family, std::string key);

  TProfiles& Owner() const { return *FOwner; }
  IHDDFamily* Family() const { return FFamily.Get(); }
  GUID UtilityId() const;
  // The path of its utility node.
  const std::string& Key() const { return FKey; }

  std::string CustomData;  // key of the utility's custom-data node
  TProfileSearchParams SearchParams;

  // The profiles folder followed by the family's profile folder.
  std::string Folder() const;
  // The folder of a profile inside the utility folder.
  std::string ProfileFolder(const std::string& famDir, const std::string& root) const;
  // Raises unless `parent` may hold an external profile's folder: an absolute path without "."
  // or ".." that does not hold the utility folder (nor the profiles folder above it).
  void CheckExternalParent(const std::string& parent) const;

  // Reads the profiles from the tree (profiles whose folders vanished leave the tree; nodes that
  // cannot be read are skipped and kept), then applies the limit.
  void LoadProfiles();
  // The position of that very profile, -1 when it is not in the list.
  int PositionOf(const THDDProfile* profile) const {
    return TObjectList<THDDProfile>::IndexOf(profile);
  }
  // The key of a new profile node.
  std::string NewProfileKey();
  // The utility's custom-data key, made when it has none (stored when the utility is saved).
  const std::string& EnsureCustomData();
  // Writes "UtilityId" and "CustomData" into its node; withProfiles also applies the limit,
  // removes the nodes of profiles that left the list and saves every profile in it.
  void Save(bool withProfiles);
  // Drops the least recently used profiles beyond the owner's limit; true when any went.
  bool ApplyLimit();
  // Deletes or detaches the profile's folder (disk failures are ignored), removes it from the
  // list and its node and custom-data node from the tree, and frees it. A folder that is not
  // the profile's own (OwnFolder) is refused with a message naming it, and nothing is deleted.
  void DeleteProfile(THDDProfile* profile, TDeleteMode mode);
  // The profile's folder, opened for removal. It must be a plain folder (no link on its path
  // below the folder it lives in) holding a description file, and neither a utility folder,
  // the profiles folder, a folder above them, nor one that is or holds the folder of another
  // profile in the document; else it raises naming the folder. It may be missing.
  std::unique_ptr<TProfileFolder> OwnFolder(const THDDProfile& profile) const;
  // Adds the profile folders found below the utility folder that no profile of the list
  // describes, showing the progress, and saves the utility with its profiles.
  void ImportFromDisk();
  // Whether the utility folder holds subfolders (asked once, then kept).
  bool HasSubfolders();

 protected:
  int Compare(const THDDProfile* profile1, const THDDProfile* profile2) const override;

 private:
  friend class TLoadedProfiles;

  // This utility and the others of its owner.
  std::vector<const TUTLProfile*> Utilities() const;
  // The folders of the other profiles of the document's utilities: listed here or in the tree.
  std::vector<std::string> OtherProfileFolders(const THDDProfile& profile) const;

  TProfiles* FOwner;
  ComPtr<IHDDFamily> FFamily;
  std::string FKey;
  std::optional<bool> FHasSubfolders;
  bool FInUse = false;  // a dialog or a search works on the loaded list
  // The nodes the list was loaded from: a save removes those whose profiles left the list.
  std::vector<std::string> FLoadedKeys;
};

// A utility's profiles loaded for one dialog or search, and cleared when it ends. The windows
// refer to the loaded profiles, so a second load while one is in use raises instead.
class TLoadedProfiles {
 public:
  explicit TLoadedProfiles(TUTLProfile& utility);
  ~TLoadedProfiles();
  TLoadedProfiles(const TLoadedProfiles&) = delete;
  TLoadedProfiles& operator=(const TLoadedProfiles&) = delete;

 private:
  TUTLProfile& FUtility;
};

// Every utility of the host's document.
class TProfiles : public TObjectList<TUTLProfile> {
 public:
  TProfiles(ComPtr<IArborData> storage, ComPtr<IKsUtilityManager> utilityManager);

  IArborData* Storage() const { return FStorage.Get(); }
  IKsUtilityManager* UtilityManager() const { return FUtilityManager.Get(); }

  std::string ProfilesFolder;
  std::int32_t MaxPerUtility = -1;  // -1: no limit

  // Reads "ProfilesFolder" and the utility nodes: utilities already in memory stay as they are,
  // ids met before and families the registry does not know are skipped, and so are nodes that
  // cannot be read.
  void ReadUtilities();
  // The utility of that family; nullptr when there is none.
  TUTLProfile* FindUtility(const GUID& utilityId) const;
  // The utility of the family, made with a new utility node (and saved) when missing.
  TUTLProfile& UtilityFor(IHDDFamily* family);
  // Writes every utility without its profiles; a utility that fails is skipped.
  void Save();

  // The key of a new custom-data node, which is created.
  std::string NewCustomKey();
  // The key of a new utility node, which is created.
  std::string NewUtilityKey();

 private:
  ComPtr<IArborData> FStorage;
  ComPtr<IKsUtilityManager> FUtilityManager;
};

// The tree operations the profile classes share, over the host's document. Reading never
// creates a node.
namespace profile_tree {
// The node at a path ("Profiles\General", with or without the root's name in front), or null.
ComPtr<IStorageNode> Find(IArborData* storage, const std::string& path);
// The node at a path, made with its missing parents.
ComPtr<IStorageNode> Make(IArborData* storage, const std::string& path);
// Deletes the node at a path when it exists.
void Delete(IArborData* storage, const std::string& path);
std::string PathOf(IStorageNode* node);
// A value; raises the store's error when the node has none.
OleVariant Value(IStorageNode* node, const std::string& name);
OleVariant ValueDef(IStorageNode* node, const std::string& name, const OleVariant& def);
bool HasValue(IStorageNode* node, const std::string& name);
void SetValue(IStorageNode* node, const std::string& name, const OleVariant& value);
void DeleteValue(IStorageNode* node, const std::string& name);
}  // namespace profile_tree
