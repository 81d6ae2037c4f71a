/*
 * Keeps the profiles of drive-family utilities as nodes of a tree document and matches them
 * against profile folders on disk. TProfiles reads the utility nodes below Profiles\General, knows
 * the profiles folder and hands out new utility and custom-data keys. Each TUTLProfile loads,
 * limits, saves, imports and deletes its THDDProfile entries, and each THDDProfile reads and
 * writes its own node and description file. Values read from the tree that name folders or
 * custom-data nodes are checked before they are used, so that a damaged node cannot lead a
 * deletion out of the profile's own folder or node.
 */
#include "tools/profiles/uProfiles.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "common/ssAppWindow.h"
#include "common/ssDirTreeW.h"
#include "common/ssStrProcsExt.h"
#include "common/ssSysExt.h"
#include "common/ssWaitTypesW.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Guid.h"
#include "platform/win32/AtomicFile.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/FileIo.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Timing.h"
#include "tools/profiles/uProfileFolder.h"
#include "typelibs/TallyLib.h"

namespace {

constexpr char kProfilesNode[] = "Profiles";
constexpr char kGeneralNode[] = "Profiles\\General";
constexpr char kIdsNode[] = "Profiles\\Ids";
// A custom key is this prefix with a number appended, as "Profiles\Custom\D8".
constexpr char kCustomPrefix[] = "Profiles\\Custom\\D";
constexpr char kInfoFile[] = "Info.txt";
constexpr char kDetachedInfoFile[] = "-Info.txt";
// Created below every profile folder by CreateFolders.
constexpr const char* kProfileSubfolders[] = {"Data", "Defects", "Reports"};

std::string Joined(const std::string& folder, const std::string& name) {
  return IncludeBackslash(folder) + name;
}

bool FolderExists(const std::string& path) {
  std::error_code error;
  // The error_code overload keeps a missing or unreadable path from raising; it just gives false.
  return std::filesystem::is_directory(path, error);
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The subfolders of a folder in name order; names beginning with '.' are left out.
std::vector<std::string> SubfolderNames(const std::string& folder) {
  // An error while listing ends the list with the names found so far, unsorted input still sorted.
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code kindError;
    // An entry whose kind cannot be read counts as no folder.
    if (!name.empty() && name.front() != '.' && it->is_directory(kindError)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TDateTime LocalDateTime(const FILETIME& utc) {
  FILETIME local{};
  SYSTEMTIME time{};
  // Stays 0 when either conversion fails, so the result is then the empty date.
  DATE date = 0;
  if (FileTimeToLocalFileTime(&utc, &local) && FileTimeToSystemTime(&local, &time))
    SystemTimeToVariantTime(&time, &date);
  return date;
}

// The files below a profile folder with their modification times, the descriptions left out.
class TDataFileFinder : public TFileFinder {
 public:
  std::vector<TDateTime> Times;

 protected:
  bool FoundItem(const std::string&, const std::string& relative, const TSearchRec& item) override {
    // Folders are still descended into by the finder's mode; only files are counted.
    if (item.IsDir()) return true;
    // Only the description files directly in the profile folder are skipped; files of those names
    // deeper down count as data.
    if (relative.empty() && (item.Name == kInfoFile || item.Name == kDetachedInfoFile)) return true;
    Times.push_back(LocalDateTime(item.Time));
    return true;
  }
};

// A description file's text in memory: lines joined by '\n', without a trailing line break.
std::string ReadDescriptionFile(const std::string& fileName) {
  std::string bytes;
  try {
    // A missing or unreadable file reads as an empty description.
    bytes = ReadRegularFile(fileName);
  } catch (const std::exception&) {
    return {};
  }
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // CR LF becomes one '\n' and a lone CR becomes '\n': "a\r\nb\r\n" gives "a\nb" after the last
    // '\n' is dropped below.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i] == '\r' ? '\n' : bytes[i];
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return AnsiToUtf8(text);
}

// The text as the lines of a description file: every line, ended by CR LF as the other
// programs of the family write it. A CR or an LF ends a line; CR LF ends one.
std::string DescriptionFileBytes(const std::string& text) {
  // The reverse of ReadDescriptionFile: "a\nb" becomes "a\r\nb\r\n", and reading that back gives
  // "a\nb" again.
  const std::string ansi = Utf8ToAnsi(text);
  std::string bytes;
  for (std::size_t i = 0; i < ansi.size(); ++i) {
    if (ansi[i] == '\r' || ansi[i] == '\n') {
      if (ansi[i] == '\r' && i + 1 < ansi.size() && ansi[i + 1] == '\n') ++i;
      bytes += "\r\n";
    } else {
      bytes += ansi[i];
    }
  }
  // Every line gets its ending, the last too; an empty text stays an empty file.
  if (!ansi.empty()) bytes += "\r\n";
  return bytes;
}

std::string GuidText(IHDDFamily* family) {
  GUID id{};
  OleCheck(family->get_UtilityId(&id));
  return GuidToString(id);
}

// The family's profile folder below the profiles folder, with '/' between its pieces.
std::string FamilyProfileDir(IHDDFamily* family) {
  BStr dir;
  OleCheck(family->get_ProfileDir(&dir));
  std::string text = dir.Utf8();
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

QString Folded(const std::u16string& text, bool caseSensitive) {
  const QString q = QString::fromStdU16String(text);
  // Both sides of a case-insensitive match go through here, so upper-casing both is enough.
  return caseSensitive ? q : q.toUpper();
}

// The time of a Variant value; raises the conversion error for a text that is none.
TDateTime DateValue(const OleVariant& value) { return value.ChangeType(VT_DATE).date; }

}  // namespace

// --- tree ------------------------------------------------------------------------------------

namespace profile_tree {

ComPtr<IStorageNode> Find(IArborData* storage, const std::string& path) {
  ComPtr<IStorageNode> node;
  // The root's name lets a key start with it or not: "Root\Profiles\X" and "Profiles\X" reach the
  // same node.
  OleCheck(storage->get_Root(&node));
  BStr rootName;
  OleCheck(node->get_NodeName(&rootName));
  std::vector<std::string> pieces;
  SplitString(path, pieces, '\\');
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i == 0 && SameText(pieces[0], rootName.Utf8())) continue;
    ComPtr<IStorageNode> child;
    OleCheck(node->ChildByNane(BStr::FromUtf8(pieces[i]), &child));
    // Null as soon as one piece has no child, so callers test the result instead of catching.
    if (!child) return nullptr;
    node = child;
  }
  return node;
}

ComPtr<IStorageNode> Make(IArborData* storage, const std::string& path) {
  ComPtr<IStorageNode> node;
  OleCheck(storage->NodeBy(BStr::FromUtf8(path), &node));
  return node;
}

void Delete(IArborData* storage, const std::string& path) {
  if (path.empty()) return;
  // An empty key stands for no node, so nothing is deleted; a missing node is no error either.
  if (const ComPtr<IStorageNode> node = Find(storage, path)) OleCheck(node->SelfDelete());
}

std::string PathOf(IStorageNode* node) {
  BStr path;
  OleCheck(node->GetPath(&path));
  return path.Utf8();
}

OleVariant Value(IStorageNode* node, const std::string& name) {
  OleVariant value;
  OleCheck(node->GetValue(BStr::FromUtf8(name), &value));
  return value;
}

OleVariant ValueDef(IStorageNode* node, const std::string& name, const OleVariant& def) {
  OleVariant value;
  OleCheck(node->GetValueDef(BStr::FromUtf8(name), def, &value));
  return value;
}

bool HasValue(IStorageNode* node, const std::string& name) {
  VARIANT_BOOL exists = VARIANT_FALSE;
  OleCheck(node->ExistsValue(BStr::FromUtf8(name), &exists));
  return exists != VARIANT_FALSE;
}

void SetValue(IStorageNode* node, const std::string& name, const OleVariant& value) {
  OleCheck(node->SetValue(BStr::FromUtf8(name), value));
}

void DeleteValue(IStorageNode* node, const std::string& name) {
  // Deleting a value that is not there is no error.
  if (!HasValue(node, name)) return;
  ComPtr<IStorageValue> value;
  OleCheck(node->ValByName(BStr::FromUtf8(name), &value));
  OleCheck(value->Delete());
}

}  // namespace profile_tree

namespace tree = profile_tree;

namespace {

// A custom-data key of a profile or a utility: empty, or one node "Profiles\Custom\D<n>" (the
// document root's name may stand in front). A key naming any other node would hand a subtree
// of the document that the profile does not own to whatever clears or deletes its custom data.
std::string OwnCustomDataKey(IArborData* storage, const std::string& key) {
  // Empty means the owner has no custom data yet.
  if (key.empty()) return key;
  std::vector<std::string> pieces;
  SplitString(key, pieces, '\\');
  // Four pieces can only be a key with the root's name in front; dropping it leaves the three the
  // check below expects.
  if (pieces.size() == 4) {
    ComPtr<IStorageNode> root;
    OleCheck(storage->get_Root(&root));
    BStr rootName;
    OleCheck(root->get_NodeName(&rootName));
    if (SameText(pieces.front(), rootName.Utf8())) pieces.erase(pieces.begin());
  }
  // "D12" passes; "D" alone, "D1x" or "X12" do not.
  const auto numbered = [](const std::string& name) {
    return name.size() >= 2 && (name[0] == 'D' || name[0] == 'd') &&
           std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (pieces.size() != 3 || !SameText(pieces[0], "Profiles") || !SameText(pieces[1], "Custom") ||
      !numbered(pieces[2]))
    throw Exception("The custom data key \"" + key + "\" names no custom data node");
  // The key is returned as given, root name included, since Find accepts it either way.
  return key;
}

// Where a profile node puts its folder: the one reading of a node's kind (inside the utility
// folder or external), shared by the loader's check and the profile's own values. Raises for a
// value that would lead out of the profile's place.
struct TProfilePlace {
  std::string Root;
  bool Ext = false;
  std::string FamDir;   // inside
  std::string ExtPath;  // external
};

TProfilePlace ReadPlace(IStorageNode* node, const TUTLProfile& utility) {
  TProfilePlace place;
  // Root must be one folder name, so Joined(..., Root) stays directly inside the parent.
  place.Root = tree::Value(node, "Root").ToString();
  if (!IsPlainFolderName(place.Root))
    throw Exception("The profile folder \"" + place.Root + "\" is no folder name");
  // A node without "Ext" is an inside profile.
  if (tree::HasValue(node, "Ext")) {
    const OleVariant ext = tree::Value(node, "Ext");
    // A text such as "true" is refused rather than converted.
    if (ext.Type() != VT_BOOL) throw Exception("The profile kind \"Ext\" is not a Boolean value");
    place.Ext = ext.ToBool();
  }
  if (place.Ext) {
    place.ExtPath = tree::Value(node, "ExtPath").ToString();
    // Raises when the external parent is relative, names "." or "..", or holds the utility folder.
    utility.CheckExternalParent(place.ExtPath);
  } else {
    place.FamDir = tree::Value(node, "FamDir").ToString();
    // An empty FamDir puts the profile directly in the utility folder, as ProfileFolder does.
    if (!place.FamDir.empty() && !IsPlainFolderName(place.FamDir))
      throw Exception("The family folder \"" + place.FamDir + "\" is no folder name");
  }
  return place;
}

}  // namespace

// --- names and times -------------------------------------------------------------------------

TDateTime ProfileNow() {
  // Local time, as the dates shown to the user and compared in ProfileMatches.
  SYSTEMTIME now;
  GetLocalTime(&now);
  DATE date = 0;
  SystemTimeToVariantTime(&now, &date);
  return date;
}

bool IsPlainFolderName(const std::string& name) {
  // Refuses "", ".", "..", any '/' or '\\', and an embedded NUL, so the name can never step out of
  // its parent.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

std::string ProfileRootFromName(const std::string& name) {
  // Every dot becomes '-' as well: "My.Drive" gives "My-Drive".
  return ReplaceChars(ReplaceBadFileChars(name, '-'), ".", '-');
}

std::string SafeFolderName(const std::string& name) {
  const std::string safe = ReplaceBadFileChars(name, '-');
  // Dots stay unless the whole name is "." or "..", which become "-" and "--".
  return safe == "." || safe == ".." ? ReplaceChars(safe, ".", '-') : safe;
}

// --- THDDProfile -----------------------------------------------------------------------------

THDDProfile::THDDProfile(TUTLProfile& utility, std::string key)
    : Key(std::move(key)), FUtility(&utility) {}

std::string THDDProfile::Directory() const {
  // External profiles live in ExtPath, inside ones below the utility folder, optionally in FamDir.
  if (Ext) return Joined(ExtPath, Root);
  return FUtility->ProfileFolder(FamDir, Root);
}

std::string THDDProfile::Description() const {
  // Once set, the text in memory wins until Save writes it; before that the file is read on every
  // call.
  if (FDescriptionChanged) return FDescription;
  // A new profile in a detached folder starts with that folder's description.
  const std::string folder = Directory();
  const std::string info = Joined(folder, kInfoFile);
  // Info.txt is preferred; the detached file only fills in when there is none.
  return ReadDescriptionFile(FileExists(info) ? info : Joined(folder, kDetachedInfoFile));
}

void THDDProfile::SetDescription(std::string text) {
  FDescription = std::move(text);
  FDescriptionChanged = true;
}

void THDDProfile::Read() {
  const ComPtr<IStorageNode> node = tree::Find(FUtility->Owner().Storage(), Key);
  // Read needs an existing node; Save is what creates one.
  if (!node) throw Exception("Profile node \"" + Key + "\" does not exist");
  Name = tree::Value(node.Get(), "Name").ToWide();
  const TProfilePlace place = ReadPlace(node.Get(), *FUtility);
  Root = place.Root;
  Ext = place.Ext;
  ExtPath = place.ExtPath;
  FamDir = place.FamDir;
  // A custom key naming any other node raises here, so the profile is not read.
  CustomData = OwnCustomDataKey(FUtility->Owner().Storage(),
                                tree::Value(node.Get(), "CustomData").ToString());
  const TDateTime now = ProfileNow();
  // Missing dates default to now; a stored text that is no date raises.
  Created = DateValue(tree::ValueDef(node.Get(), "Created", OleVariant::Date(now)));
  Accessed = DateValue(tree::ValueDef(node.Get(), "Accessed", OleVariant::Date(now)));
}

void THDDProfile::Save() {
  // An empty key would make Make write into the document root.
  if (Key.empty()) throw Exception("No profile key data");
  const ComPtr<IStorageNode> node = tree::Make(FUtility->Owner().Storage(), Key);
  tree::SetValue(node.Get(), "Name", OleVariant(Name));
  tree::SetValue(node.Get(), "Ext", OleVariant(Ext));
  // The loader tells the two kinds apart by "FamDir", so the other kind's value goes.
  if (Ext) {
    tree::SetValue(node.Get(), "ExtPath", OleVariant(ExtPath));
    tree::DeleteValue(node.Get(), "FamDir");
  } else {
    tree::SetValue(node.Get(), "FamDir", OleVariant(FamDir));
    tree::DeleteValue(node.Get(), "ExtPath");
  }
  tree::SetValue(node.Get(), "Root", OleVariant(Root));
  tree::SetValue(node.Get(), "CustomData", OleVariant(CustomData));
  tree::SetValue(node.Get(), "Created", OleVariant::Date(Created));
  tree::SetValue(node.Get(), "Accessed", OleVariant::Date(Accessed));
  if (FDescriptionChanged) {
    // The file goes into the profile folder, which must already exist; the flag is cleared only
    // after the write succeeds.
    WriteFileAtomically(Joined(Directory(), kInfoFile), DescriptionFileBytes(FDescription));
    FDescriptionChanged = false;
  }
}

void THDDProfile::MakeExternal(const std::string& parent) {
  // Raises before any field changes, so a refused parent leaves the profile as it was.
  FUtility->CheckExternalParent(parent);
  Ext = true;
  ExtPath = parent;
  // Save removes the stored "FamDir" for external profiles as well.
  FamDir.clear();
}

void THDDProfile::CreateFolders() {
  const std::string folder = Directory();
  for (const char* subfolder : kProfileSubfolders) FindExistingDir(true, Joined(folder, subfolder));
  const std::string detached = Joined(folder, kDetachedInfoFile);
  const std::string info = Joined(folder, kInfoFile);
  // A folder detached earlier gets its description back as the profile's own Info.txt.
  if (FileExists(detached) && !MoveFileA(detached.c_str(), info.c_str())) RaiseLastOSError();
  // The description file marks the folder as the profile's own: only such a folder is deleted.
  if (!FileExists(info)) WriteFileAtomically(info, "");
  // Each call hands out a fresh custom key, replacing the one the profile held.
  CustomData = FUtility->Owner().NewCustomKey();
  Created = ProfileNow();
}

const std::string& THDDProfile::EnsureCustomData() {
  // A key is made only on first need, so a profile that never uses custom data creates no node.
  if (CustomData.empty()) CustomData = FUtility->Owner().NewCustomKey();
  return CustomData;
}

bool ProfileMatches(const THDDProfile& profile, const TProfileSearchParams& params, TDateTime now) {
  if (!params.Text.empty()) {
    // Both texts are UTF-16 QStrings so that the comparison and case folding work on characters,
    // not bytes.
    const QString pattern = Folded(Utf8ToWide(params.Text), params.CaseSensitive);
    const QString text =
        Folded(params.InDescription ? Utf8ToWide(profile.Description()) : profile.Name,
               params.CaseSensitive);
    bool found = false;
    switch (params.Mode) {
      case TProfileSearchParams::smEquals: found = text == pattern; break;
      case TProfileSearchParams::smBegins: found = text.startsWith(pattern); break;
      case TProfileSearchParams::smEndsWith: found = text.endsWith(pattern); break;
      // Any other mode looks for the pattern anywhere in the text.
      default: found = text.contains(pattern); break;
    }
    if (!found) return false;
  }
  if (!params.DateFilter) return true;
  const double today = std::floor(now);
  double low = 0, high = 0;
  switch (params.DateKind) {
    // DateEnd + 1 takes in the whole last day: DateEnd 45000 admits dates up to 45001.0.
    case TProfileSearchParams::dkBetween: low = params.DateBeg, high = params.DateEnd + 1; break;
    case TProfileSearchParams::dkMonths:
      // A month counts as 30 days: 2 months back from today 45000 sets low to 44940.
      low = today - 30.0 * params.Months, high = today + 1;
      break;
    // Days 7 on a now of 45000.6 gives low 44993 and high 45001, so today counts fully.
    case TProfileSearchParams::dkDays: low = today - params.Days, high = today + 1; break;
    default: throw Exception("Wrong date interval");
  }
  const TDateTime date = params.UseAccessed ? profile.Accessed : profile.Created;
  // Both bounds are inclusive.
  return date >= low && date <= high;
}

// --- TUTLProfile -----------------------------------------------------------------------------

TUTLProfile::TUTLProfile(TProfiles& owner, ComPtr<IHDDFamily> family, std::string key)
    : FOwner(&owner), FFamily(std::move(family)), FKey(std::move(key)) {}

GUID TUTLProfile::UtilityId() const {
  GUID id{};
  // Read from the family every time, so FindUtility compares live ids.
  OleCheck(FFamily->get_UtilityId(&id));
  return id;
}

std::string TUTLProfile::Folder() const {
  // ProfilesFolder followed by the family's own folder, whose pieces use '/'.
  return IncludeBackslash(FOwner->ProfilesFolder) + FamilyProfileDir(FFamily.Get());
}

std::string TUTLProfile::ProfileFolder(const std::string& famDir, const std::string& root) const {
  return famDir.empty() ? Joined(Folder(), root) : Joined(Joined(Folder(), famDir), root);
}

namespace {

// A path without empty pieces and without a trailing '/'.
std::string Normalized(const std::string& path) {
  std::vector<std::string> pieces;
  // "//a/b/" gives "/a/b"; an empty path or one of slashes only gives "/".
  SplitString(path, pieces, '/');
  std::string normal;
  for (const std::string& piece : pieces)
    if (!piece.empty()) normal += '/' + piece;
  return normal.empty() ? "/" : normal;
}

bool Among(const std::vector<TFolderId>& ids, const TFolderId& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

void TUTLProfile::CheckExternalParent(const std::string& parent) const {
  const auto refuse = [&](const std::string& why) {
    throw Exception("The folder \"" + parent + "\" cannot hold a profile folder: " + why + ".");
  };
  // Only absolute paths are accepted, so the parent does not depend on the current folder.
  if (parent.empty() || parent.front() != '/') refuse("it is no absolute path");
  std::vector<std::string> pieces;
  SplitString(parent, pieces, '/');
  // Any "." or ".." piece is refused outright, before normalising.
  if (std::any_of(pieces.begin(), pieces.end(),
                  [](const std::string& p) { return p == "." || p == ".."; }))
    refuse("it names \".\" or \"..\"");
  const std::string normal = Normalized(parent);
  const std::string utility = Normalized(Folder());
  // Compared by id too, so a parent that reaches the utility folder or a folder above it through a
  // link is also refused.
  const std::vector<TFolderId> above = FolderAndAncestors(Folder());
  const std::optional<TFolderId> id = FolderIdOf(normal);
  if (utility == normal || utility.starts_with(IncludeBackslash(normal)) ||
      (id && Among(above, *id)))
    refuse("it holds the utility folder");
}

int TUTLProfile::Compare(const THDDProfile* profile1, const THDDProfile* profile2) const {
  // A more recently accessed profile sorts first; equal times compare equal.
  if (profile1->Accessed > profile2->Accessed) return -1;
  return profile1->Accessed < profile2->Accessed ? 1 : 0;
}

void TUTLProfile::LoadProfiles() {
  Clear();
  // FLoadedKeys lists only nodes that became profiles, and Save later deletes those nodes whose
  // profiles are gone.
  FLoadedKeys.clear();
  IArborData* storage = FOwner->Storage();
  const ComPtr<IStorageNode> node = tree::Find(storage, FKey);
  if (!node) return;
  try {
    // A custom key naming another node is dropped rather than adopted.
    CustomData = OwnCustomDataKey(storage, tree::Value(node.Get(), "CustomData").ToString());
  } catch (const std::exception&) {
    CustomData.clear();
  }
  LONG count = 0;
  OleCheck(node->get_Count(&count));
  // The index advances by hand: after a node is deleted its successors move down one, so the same
  // index is read again with count one less.
  for (LONG index = 0; index < count;) {
    ComPtr<IStorageNode> child;
    OleCheck(node->get_ChildNodes(index, &child));
    try {
      const std::string key = tree::PathOf(child.Get());
      // A value that would lead elsewhere marks a damaged node: it is kept, not used.
      const TProfilePlace place = ReadPlace(child.Get(), *this);
      const std::string custom = OwnCustomDataKey(
          storage, tree::ValueDef(child.Get(), "CustomData", OleVariant("")).ToString());
      const std::string folder =
          place.Ext ? Joined(place.ExtPath, place.Root) : ProfileFolder(place.FamDir, place.Root);
      // A profile whose folder is gone leaves the tree with its custom data.
      if (!FolderExists(folder)) {
        // An external folder whose parent is missing lies on a medium that is not there now.
        if (place.Ext && !FolderExists(place.ExtPath)) {
          ++index;
          continue;
        }
        tree::Delete(storage, custom);
        OleCheck(child->SelfDelete());
        --count;
        continue;
      }
      auto profile = std::make_unique<THDDProfile>(*this, key);
      profile->Read();
      Add(std::move(profile));
      FLoadedKeys.push_back(key);
    } catch (const std::exception&) {
      // An unreadable node stays in the tree as it is.
    }
    ++index;
  }
  // Loading may drop the least recent profiles beyond the limit, which also saves.
  ApplyLimit();
}

std::string TUTLProfile::NewProfileKey() {
  IArborData* storage = FOwner->Storage();
  const ComPtr<IStorageNode> node = tree::Make(storage, FKey);
  std::int32_t next =
      tree::ValueDef(node.Get(), "Id", OleVariant(static_cast<std::int32_t>(Count()))).ToInt();
  const std::string path = tree::PathOf(node.Get());
  std::string key;
  do {
    key = path + "\\P" + std::to_string(next);
    ++next;
  } while (tree::Find(storage, key));
  // Written at once, before the profile is saved, so a later call does not hand out the same key.
  tree::SetValue(node.Get(), "Id", OleVariant(next));
  return key;
}

const std::string& TUTLProfile::EnsureCustomData() {
  if (CustomData.empty()) CustomData = FOwner->NewCustomKey();
  return CustomData;
}

void TUTLProfile::Save(bool withProfiles) {
  IArborData* storage = FOwner->Storage();
  // Written in place: the profile nodes and "Id" below the node stay.
  const ComPtr<IStorageNode> node = tree::Make(storage, FKey);
  tree::SetValue(node.Get(), "UtilityId", OleVariant(GuidText(FFamily.Get())));
  // Makes a custom key first when there is none, so every saved utility node names one.
  tree::SetValue(node.Get(), "CustomData", OleVariant(EnsureCustomData()));
  if (!withProfiles) return;
  // Called first so that dropped profiles leave FLoadedKeys below; ApplyLimit calls Save(true) in
  // turn only when it removed profiles, and then the count is within the limit.
  ApplyLimit();
  // Nodes that were loaded but whose profiles left the list are removed from the tree.
  for (const std::string& key : FLoadedKeys) {
    const bool kept = std::any_of(begin(), end(),
                                  [&](const auto& profile) { return SameText(profile->Key, key); });
    if (!kept) tree::Delete(storage, key);
  }
  FLoadedKeys.clear();
  for (const auto& profile : *this) {
    try {
      profile->Save();
      // Only profiles written now count as loaded, so a failed one is not deleted by a later Save.
      FLoadedKeys.push_back(profile->Key);
    } catch (const std::exception&) {
      // A profile that cannot be written is left as the tree has it.
    }
  }
}

bool TUTLProfile::ApplyLimit() {
  const std::int32_t limit = FOwner->MaxPerUtility;
  // A negative limit means no limit.
  if (limit < 0 || Count() <= limit) return false;
  Sort();
  IArborData* storage = FOwner->Storage();
  while (Count() > limit) {
    // The dropped profile leaves the tree with its custom data; its folder stays on disk.
    const THDDProfile& dropped = *GetItem(Count() - 1);
    tree::Delete(storage, dropped.CustomData);
    tree::Delete(storage, dropped.Key);
    TObjectList<THDDProfile>::Delete(Count() - 1);
  }
  Save(true);
  return true;
}

std::vector<const TUTLProfile*> TUTLProfile::Utilities() const {
  std::vector<const TUTLProfile*> utilities{this};
  // This utility first, then every other one of the owner.
  for (const auto& utility : *FOwner)
    if (utility.get() != this) utilities.push_back(utility.get());
  return utilities;
}

std::vector<std::string> TUTLProfile::OtherProfileFolders(const THDDProfile& profile) const {
  std::vector<std::string> folders;
  for (const auto& listed : *this)
    if (listed.get() != &profile && !SameText(listed->Key, profile.Key))
      folders.push_back(listed->Directory());
  IArborData* storage = FOwner->Storage();
  for (const TUTLProfile* utility : Utilities()) {
    const ComPtr<IStorageNode> node = tree::Find(storage, utility->Key());
    LONG count = 0;
    // A utility without a node or whose count cannot be read adds nothing.
    if (!node || FAILED(node->get_Count(&count))) continue;
    for (LONG index = 0; index < count; ++index) {
      try {
        ComPtr<IStorageNode> child;
        OleCheck(node->get_ChildNodes(index, &child));
        // The profile's own node is skipped, as in the list above.
        if (SameText(tree::PathOf(child.Get()), profile.Key)) continue;
        // Nodes of every utility are read here, not just loaded profiles, so unloaded or
        // unreadable-but-placed profiles still protect their folders.
        const TProfilePlace place = ReadPlace(child.Get(), *utility);
        folders.push_back(place.Ext ? Joined(place.ExtPath, place.Root)
                                    : utility->ProfileFolder(place.FamDir, place.Root));
      } catch (const std::exception&) {
        // A node that names no folder keeps none.
      }
    }
  }
  return folders;
}

std::unique_ptr<TProfileFolder> TUTLProfile::OwnFolder(const THDDProfile& profile) const {
  const std::string path = profile.Directory();
  const auto refuse = [&](const std::string& why) {
    throw Exception("The folder \"" + path + "\" is not removed: " + why + ".");
  };
  std::unique_ptr<TProfileFolder> folder;
  try {
    if (profile.Ext) {
      // Checked again, as ExtPath may have been set without MakeExternal.
      CheckExternalParent(profile.ExtPath);
      folder =
          std::make_unique<TProfileFolder>(profile.ExtPath, std::vector<std::string>{profile.Root});
    } else {
      folder = std::make_unique<TProfileFolder>(
          Folder(), profile.FamDir.empty()
                        ? std::vector<std::string>{profile.Root}
                        : std::vector<std::string>{profile.FamDir, profile.Root});
    }
  } catch (const std::exception& failure) {
    // A refused piece or a link on the path is reported as the reason the folder is not removed.
    refuse(failure.what());
  }
  // A missing folder is no danger: the caller removes nothing on disk but the profile still
  // leaves.
  if (!folder->Exists()) return folder;
  // Only a folder marked by one of the two description files is taken as the profile's own.
  if (!folder->HoldsFile(kInfoFile) && !folder->HoldsFile(kDetachedInfoFile))
    refuse("it holds no description file of the profile");
  const TFolderId id = folder->Id();
  // Refuses the folder itself or any folder above a utility folder, by identity, so links cannot
  // disguise one.
  for (const TUTLProfile* utility : Utilities())
    if (Among(FolderAndAncestors(utility->Folder()), id))
      refuse("it is a utility folder, the profiles folder or a folder above them");
  // Compared by name too, for folders that are not on disk now.
  const std::string inside = IncludeBackslash(Normalized(path));
  for (const std::string& other : OtherProfileFolders(profile))
    if (IncludeBackslash(Normalized(other)).starts_with(inside) ||
        Among(FolderAndAncestors(other), id))
      refuse("it is or holds the folder of another profile, \"" + other + "\"");
  return folder;
}

void TUTLProfile::DeleteProfile(THDDProfile* profile, TDeleteMode mode) {
  const int index = PositionOf(profile);
  if (index < 0) throw Exception("The profile is not in the list");
  IArborData* storage = FOwner->Storage();
  // Everything is checked before anything goes.
  const std::string custom = OwnCustomDataKey(storage, profile->CustomData);
  const std::unique_ptr<TProfileFolder> folder = OwnFolder(*profile);
  try {
    if (!folder->Exists()) {
      // Nothing on disk to remove.
    } else if (mode == dmDeleteFolder) {
      folder->Remove();
    } else {
      // Any earlier detached description goes first so that the rename can take its name.
      folder->DeleteFile(kDetachedInfoFile);
      // Without a description the mark is an empty file, so that no import takes it back.
      if (!folder->RenameFile(kInfoFile, kDetachedInfoFile))
        folder->CreateEmptyFile(kDetachedInfoFile);
    }
  } catch (const std::exception&) {
    // What stays on disk stays; the profile leaves the list all the same.
  }
  // The custom node and profile node go only after the disk step, whatever it did.
  tree::Delete(storage, custom);
  tree::Delete(storage, profile->Key);
  // Keeps Save from deleting the node a second time.
  std::erase_if(FLoadedKeys, [&](const std::string& key) { return SameText(key, profile->Key); });
  TObjectList<THDDProfile>::Delete(index);
}

namespace {

// One line of the import's progress window, started and stopped around a count of steps.
class TImportStep {
 public:
  TImportStep(IProgressItem* item, int range) : FItem(item) {
    // Each step resets its line to 0 of range and starts it; the destructor stops it even when the
    // import raises.
    OleCheck(FItem->put_Range(range));
    OleCheck(FItem->put_Pos(0));
    OleCheck(FItem->Start());
  }
  // The result of Stop is ignored, as a destructor may not raise.
  ~TImportStep() { FItem->Stop(); }
  void Done(int count) {
    OleCheck(FItem->put_Pos(count));
    // Lets the progress window repaint during the long loops.
    ProcessMessages();
  }

 private:
  IProgressItem* FItem;
};

ComPtr<IProgressItem> AddProgressLine(IMultiProgress* progress, const std::u16string& message) {
  ComPtr<IProgressItem> item;
  OleCheck(progress->AddSub(&item));
  OleCheck(item->put_MessageToAuto(BStr(message)));
  return item;
}

}  // namespace

void TUTLProfile::ImportFromDisk() {
  const ComPtr<IMultiProgress> progress = CoMultiProgress::Create();
  OleCheck(progress->Init(reinterpret_cast<LONG_PTR>(ServerAppWindow())));
  OleCheck(progress->put_Caption(BStr(u"Profiles import")));
  OleCheck(progress->put_Width(250));
  OleCheck(progress->put_PBHeight(15));
  OleCheck(progress->put_VSpace(5));
  OleCheck(progress->put_ButtonAlign(MPC_AL_NONE));
  OleCheck(progress->ShowCenter());
  const ComPtr<IProgressItem> familyLine = AddProgressLine(progress.Get(), lngImportedFamilies());
  const ComPtr<IProgressItem> profileLine = AddProgressLine(progress.Get(), lngImportedProfiles());
  const ComPtr<IProgressItem> fileLine = AddProgressLine(progress.Get(), lngFilesChecked());

  // Profiles already in the list keep their entries (names, custom data, dates); only
  // folders that no profile describes are added.
  const auto described = [&](const std::string& famDir, const std::string& root) {
    // Compared as full paths, so a profile in the list with the same family and root is not added
    // again.
    const std::string folder = ProfileFolder(famDir, root);
    return std::any_of(begin(), end(),
                       [&](const auto& profile) { return profile->Directory() == folder; });
  };
  const std::string utilityFolder = Folder();
  // Only two levels are scanned: family folders, then profile folders inside each.
  const std::vector<std::string> families = SubfolderNames(utilityFolder);
  TImportStep familyStep(familyLine.Get(), static_cast<int>(families.size()));
  for (std::size_t f = 0; f < families.size(); ++f) {
    const std::string familyFolder = Joined(utilityFolder, families[f]);
    const std::vector<std::string> folders = SubfolderNames(familyFolder);
    TImportStep profileStep(profileLine.Get(), static_cast<int>(folders.size()));
    for (std::size_t p = 0; p < folders.size(); ++p) {
      const std::string folder = Joined(familyFolder, folders[p]);
      // Detached folders are left out, so that a profile deleted without its folder does not come
      // back.
      if (!FileExists(Joined(folder, kDetachedInfoFile)) && !described(families[f], folders[p])) {
        TDataFileFinder finder;
        finder.Mode = TFileFinder::fmReportThenDescend;
        // Collects the modification times of all files below the folder, excluding its description
        // files.
        finder.Find(folder, "*.*");
        TImportStep fileStep(fileLine.Get(), static_cast<int>(finder.Times.size()));
        // The file line is filled at once, since the files were already counted.
        fileStep.Done(static_cast<int>(finder.Times.size()));

        // NewProfileKey stores the raised counter right away, before the profile is saved.
        auto profile = std::make_unique<THDDProfile>(*this, NewProfileKey());
        profile->Name = Utf8ToWide(folders[p]);
        profile->Root = folders[p];
        profile->FamDir = families[f];
        if (finder.Times.empty()) {
          profile->Created = ProfileNow();
          // A folder without data files gets now as its creation and 0, the empty date, as its
          // last access.
          profile->Accessed = 0;
        } else {
          const auto [oldest, newest] =
              std::minmax_element(finder.Times.begin(), finder.Times.end());
          // The oldest file time stands for creation and the newest for the last access.
          profile->Created = *oldest;
          profile->Accessed = *newest;
        }
        Add(std::move(profile));
      }
      profileStep.Done(static_cast<int>(p + 1));
    }
    familyStep.Done(static_cast<int>(f + 1));
  }
  // Writes the new profiles, and may drop the least recent ones over the limit.
  Save(true);
}

bool TUTLProfile::HasSubfolders() {
  // Checked once and cached; later calls do not scan the folder again.
  if (!FHasSubfolders) {
    TWaitFormW::ShowWait(lngUtilityFolderChecking());
    FHasSubfolders = !SubfolderNames(Folder()).empty();
    TWaitFormW::HideWait();
  }
  return *FHasSubfolders;
}

TLoadedProfiles::TLoadedProfiles(TUTLProfile& utility) : FUtility(utility) {
  // Only one window may hold a utility's profiles at a time.
  if (utility.FInUse)
    throw Exception("The profiles of this drive family are open in another window");
  try {
    utility.LoadProfiles();
  } catch (...) {
    // A failed load leaves no half-filled list and keeps the utility free.
    utility.Clear();
    throw;
  }
  // Set only after a load that succeeded, so the destructor never clears a utility it did not
  // take.
  utility.FInUse = true;
}

TLoadedProfiles::~TLoadedProfiles() {
  FUtility.FInUse = false;
  // The list is emptied so that the next holder loads it fresh from the tree.
  FUtility.Clear();
}

// --- TProfiles -------------------------------------------------------------------------------

TProfiles::TProfiles(ComPtr<IArborData> storage, ComPtr<IKsUtilityManager> utilityManager)
    : FStorage(std::move(storage)), FUtilityManager(std::move(utilityManager)) {}

void TProfiles::ReadUtilities() {
  ProfilesFolder.clear();
  if (const ComPtr<IStorageNode> node = tree::Find(FStorage.Get(), kProfilesNode)) {
    try {
      ProfilesFolder = tree::ValueDef(node.Get(), "ProfilesFolder", OleVariant("")).ToString();
    } catch (const std::exception&) {
      // A value that cannot be read as text falls back to the default.
      ProfilesFolder.clear();
    }
  }
  if (ProfilesFolder.empty())
    ProfilesFolder =
        IncludeBackslash(std::filesystem::path(ModuleFileName(nullptr)).parent_path().string()) +
        "!Profiles";

  const ComPtr<IStorageNode> general = tree::Find(FStorage.Get(), kGeneralNode);
  if (!general) return;
  LONG count = 0;
  OleCheck(general->get_Count(&count));
  std::vector<GUID> seen;
  for (LONG index = 0; index < count; ++index) {
    try {
      ComPtr<IStorageNode> child;
      OleCheck(general->get_ChildNodes(index, &child));
      const std::optional<GUID> id = StringToGuid(tree::Value(child.Get(), "UtilityId").ToString());
      // Nodes without a readable GUID, and later nodes of a GUID already seen, are skipped.
      if (!id || std::find(seen.begin(), seen.end(), *id) != seen.end()) continue;
      seen.push_back(*id);
      // A utility already in the list keeps its entry when the nodes are read again.
      if (FindUtility(*id)) continue;
      ComPtr<IHDDFamily> family;
      OleCheck(FUtilityManager->FamilyById(*id, &family));
      // A family the manager does not know gets no utility.
      if (!family) continue;
      auto utility = std::make_unique<TUTLProfile>(*this, family, tree::PathOf(child.Get()));
      try {
        utility->CustomData = OwnCustomDataKey(
            FStorage.Get(), tree::ValueDef(child.Get(), "CustomData", OleVariant("")).ToString());
      } catch (const std::exception&) {
        // A key naming another node is not the utility's: it gets a key of its own when needed.
      }
      Add(std::move(utility));
    } catch (const std::exception&) {
      // A utility node that cannot be read is skipped.
    }
  }
}

TUTLProfile* TProfiles::FindUtility(const GUID& utilityId) const {
  for (const auto& utility : *this)
    if (utility->UtilityId() == utilityId) return utility.get();
  return nullptr;
}

TUTLProfile& TProfiles::UtilityFor(IHDDFamily* family) {
  GUID id{};
  OleCheck(family->get_UtilityId(&id));
  if (TUTLProfile* utility = FindUtility(id)) return *utility;
  auto utility = std::make_unique<TUTLProfile>(*this, ComPtr<IHDDFamily>(family), NewUtilityKey());
  // A new utility is written at once, so its node names its family and a custom key.
  utility->Save(false);
  TUTLProfile& made = *utility;
  Add(std::move(utility));
  return made;
}

void TProfiles::Save() {
  for (const auto& utility : *this) {
    try {
      // Only the utility nodes are written here, not their profiles.
      utility->Save(false);
    } catch (const std::exception&) {
      // The next utility is written all the same.
    }
  }
}

std::string TProfiles::NewCustomKey() {
  const ComPtr<IStorageNode> ids = tree::Make(FStorage.Get(), kIdsNode);
  // The stored counter names the last key handed out: "Id" 7 gives D8 and stores 8; a missing
  // counter gives D1.
  const std::int32_t next = tree::ValueDef(ids.Get(), "Id", OleVariant(0)).ToInt() + 1;
  const std::string key = kCustomPrefix + std::to_string(next);
  // The node is created now, so the key names an existing node from the start.
  tree::Make(FStorage.Get(), key);
  tree::SetValue(ids.Get(), "Id", OleVariant(next));
  return key;
}

std::string TProfiles::NewUtilityKey() {
  const ComPtr<IStorageNode> general = tree::Make(FStorage.Get(), kGeneralNode);
  LONG count = 0;
  OleCheck(general->get_Count(&count));
  const std::string path = tree::PathOf(general.Get());
  // The number of nodes names the new one; after a node was removed that name can be taken.
  std::string key;
  // E.g. with U0 and U2 left, count 2 tries U2, finds it taken and settles on U3.
  for (LONG n = count;; ++n) {
    key = path + "\\U" + std::to_string(n);
    if (!tree::Find(FStorage.Get(), key)) break;
  }
  tree::Make(FStorage.Get(), key);
  return key;
}
