/*
 * Reads plug-in registrations from HKEY_LOCAL_MACHINE and turns each into a THEPluginUnit owned by
 * the manager. Raw pointers to the units are filed in a THEPluginNode tree whose branches follow
 * each unit's menu path. LoadCategories loads every category into a temporary manager of its own,
 * which sorts that category's units by Index and Caption. It then moves the units into this
 * manager and sorts the tree's branches by name. The checked state of the branches is saved and
 * restored as a list of joined paths, and a unit's plug-in object is made only when GetPlugin is
 * first called.
 */
#include "tools/hexedit/uHEPlugins.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <charconv>

#include "common/ssAppWindow.h"
#include "common/ssComExt.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComApi.h"
#include "platform/com/ErrorInfo.h"
#include "platform/registry/TRegistry.h"
#include "platform/win32/CodePage.h"
#include "typelibs/Prefstore.h"

namespace {

// Joins category names in GetPath; saved selections are compared with these joined strings, so
// changing it makes earlier saved choices match no branch.
constexpr char kPathSeparator[] = " ** ";

// The date of the class's server file; 0 when the class or its file cannot be found.
std::int64_t ServerFileAge(const GUID& classId) {
  // GetComServerPath may raise for an unknown class; that, like a missing file, reads as 0, which
  // ReadCategory takes as "not usable".
  try {
    const QFileInfo file(QString::fromStdString(GetComServerPath(classId)));
    return file.exists() ? file.lastModified().toMSecsSinceEpoch() : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// A decimal number, or `fallback` for text that is none.
std::int32_t Decimal(const std::string& text, std::int32_t fallback) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only text that is wholly a number counts: "12" gives 12, while "12a", " 12" and "" give the
  // fallback.
  return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value
                                                                                   : fallback;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Every separator ends one part, so "A\B" gives {"A","B"}, "" gives {""} and "A\" gives
  // {"A",""}.
  while (true) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Value names P0, P1, ... of the selection list; LoadSelection and SaveSelection both number from
// 0.
std::u16string ItemName(int index) { return u"P" + Utf8ToWide(std::to_string(index)); }

}  // namespace

// --- Units -----------------------------------------------------------------------------------

std::vector<std::string> THEPluginUnit::MenuPath() const {
  // For example Category "Tools" with no CategoryExt gives {"Tools"}, and CategoryExt "Tools\Disk"
  // gives {"Tools","Disk"}.
  return Split(CategoryExt.empty() ? Category : CategoryExt, '\\');
}

IHexEditorPlugin* THEPluginUnit::GetPlugin() {
  // The object is kept only after Initialize succeeds, so a failing Initialize raises and the next
  // call starts over.
  if (!FPlugin) {
    ComPtr<IHexEditorPlugin> plugin = CreateComObjectAs<IHexEditorPlugin>(ClassId);
    // The host window goes over as a handle-sized integer; a unit without an owner passes an empty
    // variant as context.
    OleCheck(plugin->Initialize(reinterpret_cast<LONG_PTR>(ServerAppWindow()),
                                Owner ? Owner->Context() : OleVariant()));
    FPlugin = std::move(plugin);
  }
  return FPlugin.Get();
}

// --- Category nodes --------------------------------------------------------------------------

int THEPluginNode::Depth() const { return FParent ? FParent->Depth() + 1 : -1; }

std::string THEPluginNode::GetPath() const {
  // The root adds no name: a top-level node "A" has path "A", and its child "B" has "A ** B".
  if (!FParent) return {};
  const std::string above = FParent->GetPath();
  return above.empty() ? FName : above + kPathSeparator + FName;
}

bool THEPluginNode::HasChecked() const {
  return FChecked || std::any_of(FChildren.begin(), FChildren.end(),
                                 [](const auto& child) { return child->HasChecked(); });
}

// Checking a node checks its whole subtree, so HasChecked finds the check at any level below.
void THEPluginNode::SetChecked(bool value) {
  FChecked = value;
  for (const auto& child : FChildren) child->SetChecked(value);
}

// The root's own flag is never reported; a checked child stands for its whole subtree, so only its
// path is stored.
void THEPluginNode::GetCheckedPaths(std::vector<std::string>& paths) const {
  for (const auto& child : FChildren) {
    if (child->FChecked)
      paths.push_back(child->GetPath());
    else
      child->GetCheckedPaths(paths);
  }
}

// Only ever checks: unlisted nodes keep their state, and below a listed node nothing more is
// searched because SetChecked already covers it.
void THEPluginNode::ApplyCheckedPaths(const std::vector<std::string>& paths) {
  for (const auto& child : FChildren) {
    if (std::find(paths.begin(), paths.end(), child->GetPath()) != paths.end())
      child->SetChecked(true);
    else
      child->ApplyCheckedPaths(paths);
  }
}

// Each level uses one path element: a unit with path {"A","B"} goes from the root (depth -1,
// element 0) into child "A" (depth 0, element 1) and into child "B" (depth 1). There next is 2, no
// element remains, and the unit is stored in that node's FPlugins.
void THEPluginNode::AddUnit(THEPluginUnit* unit) {
  const std::vector<std::string> path = unit->MenuPath();
  const auto next = static_cast<std::size_t>(Depth() + 1);
  if (next >= path.size()) {
    FPlugins.push_back(unit);
    return;
  }
  // An existing child of the same name is reused, so units sharing a prefix share branches; a new
  // child is appended in arrival order until SortChildren runs.
  const auto found = std::find_if(FChildren.begin(), FChildren.end(),
                                  [&](const auto& child) { return child->FName == path[next]; });
  THEPluginNode* child =
      found != FChildren.end()
          ? found->get()
          : FChildren.emplace_back(std::make_unique<THEPluginNode>(this, path[next])).get();
  child->AddUnit(unit);
}

void THEPluginNode::SortChildren() {
  // Stable and by byte order of the names, so equal names keep their arrival order; the plug-in
  // lists are left as they are.
  std::stable_sort(FChildren.begin(), FChildren.end(),
                   [](const auto& a, const auto& b) { return a->FName < b->FName; });
  for (const auto& child : FChildren) child->SortChildren();
}

void THEPluginNode::Clear() {
  // Destroys the child nodes; the units listed in FPlugins belong to the manager and stay alive.
  FChildren.clear();
  FPlugins.clear();
  FChecked = false;
}

// --- The manager -----------------------------------------------------------------------------

THEPluginManager::THEPluginManager() = default;

// Empties the tree before the units it points at are destroyed.
THEPluginManager::~THEPluginManager() { Clear(); }

void THEPluginManager::Clear() {
  FRoot.Clear();
  FUnits.clear();
}

std::vector<std::string> THEPluginManager::GetCategoryNames() {
  TRegistry registry(KEY_READ);
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  if (!registry.OpenKeyReadOnly(kHexEditorPluginsKey)) return {};
  return registry.GetKeyNames();
}

void THEPluginManager::LoadPlugins(const std::string& platform) {
  LoadCategories(GetCategoryNames(), platform, OleVariant(LONG{0}));
}

void THEPluginManager::LoadCategories(const std::vector<std::string>& names,
                                      const std::string& platform, const OleVariant& context) {
  // Replaces whatever was loaded before.
  Clear();
  FContext = context;
  for (const std::string& name : names) {
    // Each category is loaded and sorted in a manager of its own, so Index and Caption order units
    // only within their category, and categories follow the order of names.
    THEPluginManager category;
    category.LoadCategory(name, platform, context);
    // AddPlugin resets Owner to this manager and files the unit in this tree; the temporary keeps
    // only emptied pointers and is destroyed at the end of the iteration.
    for (auto& unit : category.FUnits) AddPlugin(std::move(unit));
  }
  // Sorts branches only; the plug-ins inside a branch keep category order, then Index, then
  // Caption.
  FRoot.SortChildren();
}

void THEPluginManager::LoadCategory(const std::string& name, const std::string& platform,
                                    const OleVariant& context) {
  Clear();
  FContext = context;
  ReadCategory(name, platform);
  SortUnits();
}

void THEPluginManager::AddPlugin(std::unique_ptr<THEPluginUnit> unit) {
  // Owner is set before the tree sees the unit, and the raw pointer is taken before ownership
  // moves into FUnits.
  unit->Owner = this;
  FRoot.AddUnit(unit.get());
  FUnits.push_back(std::move(unit));
}

void THEPluginManager::ReadCategory(const std::string& name, const std::string& platform) {
  TRegistry registry(KEY_READ);
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  const std::string key = kHexEditorPluginsKey + name + "\\";
  if (!registry.OpenKeyReadOnly(key)) return;
  // Each subkey names a class by GUID; the plug-in starts as usable only when that class's server
  // file is found.
  for (const std::string& subkey : registry.GetKeyNames()) {
    GUID classId = StringToGuid(subkey).value_or(GUID{});
    std::int64_t age = ServerFileAge(classId);
    bool usable = age != 0;
    if (!registry.OpenKeyReadOnly("\\" + key + subkey)) continue;
    auto unit = std::make_unique<THEPluginUnit>();
    const std::string caption = registry.ReadString("Caption");
    const std::string captionUtf = registry.ReadString("CaptionUTF");
    // Captions travel in UTF-8 in this registry: both values read the same way.
    unit->Caption = Utf8ToWide(captionUtf.empty() ? caption : captionUtf);
    unit->CategoryExt = registry.ReadString("CategoryExt");
    // A missing or non-numeric Options reads as -1, and Index as 0.
    unit->Options = Decimal(registry.ReadString("Options"), -1);
    unit->Index = Decimal(registry.ReadString("Index"), 0);
    unit->Category = name;
    // A Platforms subkey maps platform names to class GUIDs of other builds.
    if (registry.OpenKeyReadOnly("\\" + key + subkey + "\\Platforms")) {
      // With a platform named, its entry decides: a GUID there replaces the class and makes the
      // unit usable without a file check, and an entry that is no GUID makes it unusable. With no
      // entry, the subkey's own class and verdict stay.
      if (!platform.empty()) {
        const std::string entry = registry.ReadString(platform);
        if (!entry.empty()) {
          const std::optional<GUID> chosen = StringToGuid(entry);
          usable = chosen.has_value();
          if (chosen) classId = *chosen;
        }
      } else {
        // The build whose server file is the newest, the plug-in's own included.
        std::optional<std::string> newest;
        for (const std::string& valueName : registry.GetValueNames()) {
          const std::string entry = registry.ReadString(valueName);
          if (entry.empty()) continue;
          const std::int64_t entryAge = ServerFileAge(StringToGuid(entry).value_or(GUID{}));
          // Only a strictly newer file wins, so a build whose server file is missing (age 0) is
          // never chosen and ties keep the earlier value. Example: own file age 100 and entries
          // aged 90 and 120 choose the 120 one; with none newer, the own class stays.
          if (entryAge > age) {
            age = entryAge;
            newest = entry;
          }
        }
        if (newest) {
          const std::optional<GUID> chosen = StringToGuid(*newest);
          usable = chosen.has_value();
          if (chosen) classId = *chosen;
        }
      }
    }
    unit->ClassId = classId;
    // Unusable units are dropped here and never reach the tree.
    if (usable) AddPlugin(std::move(unit));
  }
}

void THEPluginManager::SortUnits() {
  // Index first, then Caption by UTF-16 code units; stable, so equal keys keep registry order.
  std::stable_sort(FUnits.begin(), FUnits.end(), [](const auto& a, const auto& b) {
    if (a->Index != b->Index) return a->Index < b->Index;
    return a->Caption < b->Caption;
  });
  // The tree lists each category's plug-ins in the same order.
  FRoot.Clear();
  // Clearing drops only the tree's pointers; the units themselves stay in FUnits and are filed
  // again in sorted order.
  for (const auto& unit : FUnits) FRoot.AddUnit(unit.get());
}

void THEPluginManager::LoadSelection(const std::u16string& section, IPrefstoreObject& settings) {
  LONG count = 0, mode = 0;
  // A missing Num or Mode reads as 0, so an empty section restores no checks and hierarchical
  // mode.
  OleCheck(settings.ReadInteger(BStr(section), BStr(u"Num"), 0, &count));
  OleCheck(settings.ReadInteger(BStr(section), BStr(u"Mode"), 0, &mode));
  // Stored as an integer and truncated to a byte here.
  MenuMode = static_cast<BYTE>(mode);
  std::vector<std::string> paths;
  for (LONG i = 0; i < count; ++i) {
    OleVariant path;
    OleCheck(settings.ReadValue(BStr(section), BStr(ItemName(i)), OleVariant(u""), path.Out()));
    paths.push_back(path.ToString());
  }
  // Existing checks are not cleared first, and paths that match no current branch are ignored.
  FRoot.ApplyCheckedPaths(paths);
}

void THEPluginManager::SaveSelection(const std::u16string& section,
                                     IPrefstoreObject& settings) const {
  std::vector<std::string> paths;
  FRoot.GetCheckedPaths(paths);
  // Num, written after the values, bounds how many P values LoadSelection reads back.
  for (std::size_t i = 0; i < paths.size(); ++i)
    OleCheck(settings.WriteValue(BStr(section), BStr(ItemName(static_cast<int>(i))),
                                 OleVariant(Utf8ToWide(paths[i]))));
  OleCheck(settings.WriteInteger(BStr(section), BStr(u"Num"), static_cast<LONG>(paths.size())));
  OleCheck(settings.WriteInteger(BStr(section), BStr(u"Mode"), MenuMode));
}

namespace {

// A host's program file name and the platform whose Platforms entries it loads.
struct TPlatformHost {
  const char* ProgramFile;
  const char* Platform;
};
// No program of this suite builds plug-ins for a platform of its own; hosts of the family that
// do are listed here.
constexpr std::array<TPlatformHost, 0> kPlatformHosts{};

}  // namespace

std::string GetPlatformName() {
  const std::string program =
      QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
  // The first host whose file name equals the program's, case ignored, gives the name; with no
  // match the result is empty, and ReadCategory then picks the newest build.
  for (const TPlatformHost& host : kPlatformHosts)
    if (QString::fromUtf8(host.ProgramFile)
            .compare(QString::fromStdString(program), Qt::CaseInsensitive) == 0)
      return host.Platform;
  return {};
}
