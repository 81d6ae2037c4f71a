/*
 * Keeps script projects, units and folders in a tree store and moves them between it and the
 * editor's objects. The free helpers wrap the store's COM calls through OleCheck and pack
 * type-library lists and id lists into little-endian byte arrays, which TByteReader bounds-checks
 * when read back. TStorageScriptEngine hands out fresh ids and lists or deletes stored items.
 * TMyProject and TMyUnit read into temporaries first and take the result only when the whole read
 * worked. A project's Delete choices wait in FPendingDeletes until SaveProject. TFolder mirrors a
 * folder node and its subfolders and writes its name and project list as they change.
 */
#include "tools/script/ScriptTypes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "common/ssDlgExt.h"
#include "common/ssStrProcs.h"
#include "common/ssStrProcsExt.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/KeyedHash.h"
#include "tools/script/ScriptDeleteUnit.h"
#include "tools/script/ScriptEditProject.h"
#include "tools/script/ScriptEditUnit.h"
#include "tools/script/ScriptNewUnit.h"
#include "tools/script/ScriptSelectUnit.h"

namespace {

// Reads little-endian fields of a byte array, refusing to run past its end.
class TByteReader {
 public:
  // Owns its copy of the bytes. `what` names the data in the damaged-data message and is only
  // stored as a pointer; the callers here pass string literals.
  TByteReader(std::vector<BYTE> bytes, const char* what) : FBytes(std::move(bytes)), FWhat(what) {}
  std::uint32_t Int() {
    Need(4);
    const BYTE* p = FBytes.data() + FPos;
    FPos += 4;
    // Little-endian: bytes 01 02 00 00 give 0x0201 = 513. The top byte is widened to 32 bits
    // before the shift so it never shifts into an int's sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }
  std::string Text() {
    // A text is a 32-bit byte count followed by that many bytes in the ANSI code page, and it is
    // returned as UTF-8. A count larger than the bytes left throws before anything is copied.
    const std::uint32_t size = Int();
    Need(size);
    std::string text(reinterpret_cast<const char*>(FBytes.data()) + FPos, size);
    FPos += size;
    return AnsiToUtf8(text);
  }
  // Checks an item count against the bytes left before any item is read. With items of at least
  // `minItemSize` bytes, 20 bytes left and a size of 8 allow at most 2, so a damaged count of
  // millions throws at once instead of looping.
  std::uint32_t Count(std::size_t minItemSize) {
    const std::uint32_t count = Int();
    if (count > (FBytes.size() - FPos) / minItemSize) Damaged();
    return count;
  }

 private:
  void Need(std::size_t size) {
    // Compares with the bytes left rather than adding `size` to FPos, so a huge size can't wrap
    // around and pass.
    if (size > FBytes.size() - FPos) Damaged();
  }
  [[noreturn]] void Damaged() const {
    throw Exception(std::string("The ") + FWhat + " is damaged");
  }
  std::vector<BYTE> FBytes;
  std::size_t FPos = 0;
  const char* FWhat;
};

// Appends the low byte first, to match TByteReader::Int: 513 becomes 01 02 00 00.
void PutInt(std::vector<BYTE>& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// Any failure to get bytes out of the variant is reported as damaged data of the named kind, the
// same message TByteReader gives.
std::vector<BYTE> BytesOf(const OleVariant& value, const char* what) {
  try {
    return value.ToBytes();
  } catch (const std::exception&) {
    throw Exception(std::string("The ") + what + " is damaged");
  }
}

std::string Text(IStorageNode& node, const char* name) {
  return ReadNodeValue(node, name).ToString();
}

// A text value, empty when missing: for looking through stored items, one damaged or not.
std::string TextDef(IStorageNode& node, const char* name) {
  return ReadNodeValueDef(node, name, OleVariant("")).ToString();
}

// A stored unit's display name, its internal one while it has none (as TMyUnit::Title).
std::string StoredUnitTitle(IStorageNode& node) {
  const std::string name = TextDef(node, "Name");
  return name.empty() ? TextDef(node, "InternalName") : name;
}

using TInternalNames = std::unordered_set<std::string, TKeyedHash>;  // a file's

// The stored units of the internal names an import looks for, read once: of each name the first
// stored unit's title, and the first stored unit of each code.
class TStoredNamesakes {
 public:
  // With nothing sought, the stored units are not read at all. Each stored unit whose internal
  // name is sought is grouped by that name. try_emplace keeps the first title and, for each script
  // text, the first unit, so later duplicates are ignored.
  TStoredNamesakes(IStorageNode& stored, const TInternalNames& sought) {
    for (int k = 0, n = sought.empty() ? 0 : ChildCount(stored); k < n; ++k) {
      ComPtr<IStorageNode> child = ChildNode(stored, k);
      const std::string internalName = TextDef(*child, "InternalName");
      if (!sought.contains(internalName)) continue;
      const auto [namesakes, first] = FByName.try_emplace(internalName);
      if (first) namesakes->second.FirstTitle = StoredUnitTitle(*child);
      TVBStrings script;
      // The stored script passes through TVBStrings so it is compared in the same form as a unit's
      // Script().Text() in WithCode.
      script.SetText(TextDef(*child, "Script"));
      namesakes->second.ByCode.try_emplace(script.Text(), std::move(child));
    }
  }
  // The first stored unit of the name and code; nullptr when none.
  IStorageNode* WithCode(const std::string& internalName, const std::string& code) const {
    const auto namesakes = FByName.find(internalName);
    if (namesakes == FByName.end()) return nullptr;
    const auto unit = namesakes->second.ByCode.find(code);
    return unit == namesakes->second.ByCode.end() ? nullptr : unit->second.Get();
  }
  // The title of the first stored unit of the name; nullptr when none.
  const std::string* FirstTitle(const std::string& internalName) const {
    const auto namesakes = FByName.find(internalName);
    return namesakes == FByName.end() ? nullptr : &namesakes->second.FirstTitle;
  }

 private:
  struct TNamesakes {
    std::string FirstTitle;
    std::unordered_map<std::string, ComPtr<IStorageNode>, TKeyedHash> ByCode;
  };
  std::unordered_map<std::string, TNamesakes, TKeyedHash> FByName;
};

// The first number after `last` that names no child `prefix`<number> of the node at
// `parentPath`, going on from 1 after the largest 32-bit number. A counter that is missing,
// damaged or behind the stored nodes thus never hands out a stored item's name; as no more
// numbers can be taken than the parent has children, that many tries and one more find one.
std::int32_t FreeNumberAfter(IArborData& document, const std::string& parentPath, char prefix,
                             std::int32_t last) {
  // A missing parent has no children, so the first number tried is returned at once.
  const ComPtr<IStorageNode> parent = FindNode(document, parentPath);
  const int taken = parent ? ChildCount(*parent) : 0;
  std::int32_t number = last;
  for (int tried = 0; tried <= taken; ++tried) {
    // Numbers run 1, 2, and so on, and restart at 1 after INT32_MAX or from any last value of 0 or
    // less. For example, last 5 with F6 and F7 stored: 6 and 7 are taken, and 8 is returned.
    number = number > 0 && number < INT32_MAX ? number + 1 : 1;
    if (!parent || !NodeExists(document, parentPath + "\\" + prefix + std::to_string(number)))
      return number;
  }
  throw Exception("No free number for a new node under \"" + parentPath + "\"");
}

}  // namespace

// ---- tree-store access ----

ComPtr<IStorageNode> NodeBy(IArborData& document, const std::string& path) {
  ComPtr<IStorageNode> node;
  OleCheck(document.NodeBy(BStr::FromUtf8(path), node.ReleaseAndGetAddressOf()));
  return node;
}

bool NodeExists(IArborData& document, const std::string& path) {
  VARIANT_BOOL exists = VARIANT_FALSE;
  OleCheck(document.ExistsNode(BStr::FromUtf8(path), &exists));
  return exists != VARIANT_FALSE;
}

// Asks ExistsNode first, so an absent path gives nullptr instead of reaching NodeBy.
ComPtr<IStorageNode> FindNode(IArborData& document, const std::string& path) {
  return NodeExists(document, path) ? NodeBy(document, path) : nullptr;
}

// Used for nodes that must be there: a missing one becomes an exception that names the path.
ComPtr<IStorageNode> RequireNode(IArborData& document, const std::string& path) {
  ComPtr<IStorageNode> node = FindNode(document, path);
  if (!node) throw Exception("Node \"" + path + "\" does not exist");
  return node;
}

OleVariant ReadNodeValue(IStorageNode& node, const std::string& name) {
  OleVariant value;
  OleCheck(node.GetValue(BStr::FromUtf8(name), value.Out()));
  return value;
}

// The store itself supplies `def` when the value is missing; failures other than a missing value
// still go to OleCheck.
OleVariant ReadNodeValueDef(IStorageNode& node, const std::string& name, const OleVariant& def) {
  OleVariant value;
  OleCheck(node.GetValueDef(BStr::FromUtf8(name), def, value.Out()));
  return value;
}

void WriteNodeValue(IStorageNode& node, const std::string& name, const OleVariant& value) {
  OleCheck(node.SetValue(BStr::FromUtf8(name), value));
}

// Lets callers tell a missing value from an empty one before reading it.
bool NodeHasValue(IStorageNode& node, const std::string& name) {
  VARIANT_BOOL exists = VARIANT_FALSE;
  OleCheck(node.ExistsValue(BStr::FromUtf8(name), &exists));
  return exists != VARIANT_FALSE;
}

int ChildCount(IStorageNode& node) {
  LONG count = 0;
  OleCheck(node.get_Count(&count));
  return count;
}

ComPtr<IStorageNode> ChildNode(IStorageNode& node, int index) {
  ComPtr<IStorageNode> child;
  OleCheck(node.get_ChildNodes(index, child.ReleaseAndGetAddressOf()));
  return child;
}

// The store hands back UTF-16, and the code here works in UTF-8.
std::string NodeName(IStorageNode& node) {
  BStr name;
  OleCheck(node.get_NodeName(&name));
  return Utf16ToUtf8(name.View());
}

// ---- byte arrays ----

OleVariant EncodeLibs(const TVBStrings& libs) {
  // Layout: the item count, then for each item its ANSI text as a length and bytes, then its
  // 32-bit value. One 4-byte text with value 65537 therefore takes 4 + 4 + 4 + 4 = 16 bytes.
  std::vector<BYTE> bytes;
  PutInt(bytes, static_cast<std::uint32_t>(libs.Count()));
  for (int i = 0; i < libs.Count(); ++i) {
    // Texts are stored in the ANSI code page, and TByteReader::Text turns them back into UTF-8.
    const std::string text = Utf8ToAnsi(libs[i]);
    PutInt(bytes, static_cast<std::uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    PutInt(bytes, libs.Value(i));
  }
  return OleVariant::FromBytes(bytes.data(), bytes.size());
}

TVBStrings DecodeLibs(const OleVariant& value) {
  TByteReader reader(BytesOf(value, "type library list"), "type library list");
  TVBStrings libs;
  // Each item takes at least 8 bytes (text length and value), which bounds the count. The GUID is
  // read into its own variable first so the text is read before the value, as the bytes lie; as
  // two arguments of one Add call, their order of evaluation would not be fixed.
  for (std::uint32_t i = 0, count = reader.Count(8); i < count; ++i) {
    std::string guid = reader.Text();
    libs.Add(std::move(guid), reader.Int());
  }
  return libs;
}

// The count, then each id as 32 bits. A negative id keeps its bit pattern: -1 is stored as FF FF
// FF FF and read back as -1 by DecodeIds.
OleVariant EncodeIds(const std::vector<std::int32_t>& ids) {
  std::vector<BYTE> bytes;
  PutInt(bytes, static_cast<std::uint32_t>(ids.size()));
  for (std::int32_t id : ids) PutInt(bytes, static_cast<std::uint32_t>(id));
  return OleVariant::FromBytes(bytes.data(), bytes.size());
}

std::vector<std::int32_t> DecodeIds(const OleVariant& value) {
  TByteReader reader(BytesOf(value, "project list of the folder"), "project list of the folder");
  std::vector<std::int32_t> ids;
  // Four bytes per id bound the count.
  for (std::uint32_t i = 0, count = reader.Count(4); i < count; ++i)
    ids.push_back(static_cast<std::int32_t>(reader.Int()));
  return ids;
}

OleVariant IdArray(const std::vector<std::int32_t>& ids) {
  // A zero-based VT_I4 vector, whose elements are laid out like std::int32_t, so the ids are
  // copied in one block. The OleVariant takes ownership of the array.
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(ids.size()));
  if (!array) throw std::bad_alloc();
  if (!ids.empty()) std::memcpy(array->pvData, ids.data(), ids.size() * sizeof(std::int32_t));
  return OleVariant::AdoptArray(array);
}

std::vector<std::int32_t> ReadIdArray(const OleVariant& value) {
  // A variant that is not an array is refused. The bounds are inclusive, so a three-element
  // zero-based array reads indexes 0 to 2.
  if (!value.IsArray()) throw Exception("The unit list of the project is damaged");
  std::vector<std::int32_t> ids;
  for (LONG i = value.ArrayLowBound(), high = value.ArrayHighBound(); i <= high; ++i)
    ids.push_back(value.ArrayGet(i).ToInt());
  return ids;
}

// ---- TStorageScriptEngine ----

TStorageScriptEngine::TStorageScriptEngine(ComPtr<IArborData> document, std::string rootPath)
    : FDocument(std::move(document)), FRootPath(std::move(rootPath)) {}

// The counter `name` lives under IdsPath and reads as 0 when missing. The next free number after
// it is written back before it is returned, so two calls give different ids even when no node is
// made between them.
std::int32_t TStorageScriptEngine::NextId(const char* name, const std::string& parentPath,
                                          char prefix) {
  OleVariant value;
  OleCheck(FDocument->GetValue(BStr::FromUtf8(IdsPath()), BStr::FromUtf8(name), OleVariant(0),
                               value.Out()));
  const std::int32_t id = FreeNumberAfter(*FDocument, parentPath, prefix, value.ToInt());
  OleCheck(FDocument->SetValue(BStr::FromUtf8(IdsPath()), BStr::FromUtf8(name), OleVariant(id)));
  return id;
}

void TStorageScriptEngine::DeleteProject(std::int32_t id) {
  // An id without a stored node is ignored.
  if (ComPtr<IStorageNode> node = FindNode(*FDocument, ProjectPath(id)))
    OleCheck(node->SelfDelete());
}

void TStorageScriptEngine::DeleteUnit(std::int32_t id) {
  if (ComPtr<IStorageNode> node = FindNode(*FDocument, UnitPath(id))) OleCheck(node->SelfDelete());
}

std::vector<TNamedId> TStorageScriptEngine::ListProjects() const {
  std::vector<TNamedId> list;
  ComPtr<IStorageNode> projects = FindNode(*FDocument, ProjectsPath());
  // A missing projects node lists nothing. A project whose name or id cannot be read is skipped,
  // so the list can be shorter than the child count.
  for (int i = 0, n = projects ? ChildCount(*projects) : 0; i < n; ++i) {
    try {
      ComPtr<IStorageNode> child = ChildNode(*projects, i);
      list.push_back({Text(*child, "Name"), ReadNodeValue(*child, "Id").ToInt()});
    } catch (const std::exception&) {
      // A project that cannot be read is not listed.
    }
  }
  return list;
}

std::vector<TNamedId> TStorageScriptEngine::ListUnits() const {
  std::vector<TNamedId> list;
  ComPtr<IStorageNode> units = FindNode(*FDocument, UnitsPath());
  // Unlike ListProjects, nothing is caught here: one unreadable unit makes the whole call fail.
  for (int i = 0, n = units ? ChildCount(*units) : 0; i < n; ++i) {
    ComPtr<IStorageNode> child = ChildNode(*units, i);
    list.push_back({Text(*child, "Name"), ReadNodeValue(*child, "Id").ToInt()});
  }
  return list;
}

std::string TStorageScriptEngine::ProjectName(std::int32_t id) const {
  return Text(*RequireNode(*FDocument, ProjectPath(id)), "Name");
}

std::string TStorageScriptEngine::UnitScript(std::int32_t id) const {
  return Text(*RequireNode(*FDocument, UnitPath(id)), "Script");
}

// Projects whose "Units" array or values cannot be read are left out rather than failing the whole
// search.
std::vector<TNamedId> TStorageScriptEngine::ProjectsUsingUnit(std::int32_t unitId) const {
  std::vector<TNamedId> users;
  ComPtr<IStorageNode> projects = FindNode(*FDocument, ProjectsPath());
  for (int i = 0, n = projects ? ChildCount(*projects) : 0; i < n; ++i) {
    ComPtr<IStorageNode> child = ChildNode(*projects, i);
    try {
      const std::vector<std::int32_t> ids = ReadIdArray(ReadNodeValue(*child, "Units"));
      if (std::find(ids.begin(), ids.end(), unitId) != ids.end())
        users.push_back({Text(*child, "Name"), ReadNodeValue(*child, "Id").ToInt()});
    } catch (const std::exception&) {
      // A project that cannot be read uses nothing.
    }
  }
  return users;
}

// ---- TMyUnit ----

void TMyUnit::LoadById(std::int32_t id) {
  // Id changes only after ReadValues has read everything, so a failed read leaves the unit as it
  // was.
  ReadValues(*RequireNode(FEngine->Document(), FEngine->UnitPath(id)));
  Id = id;
}

void TMyUnit::ReadValues(IStorageNode& node) {
  // Read whole before anything changes.
  const std::int32_t id = NodeHasValue(node, "Id") ? ReadNodeValue(node, "Id").ToInt() : Id;
  std::string name = Text(node, "Name"), internalName = Text(node, "InternalName"),
              desk = Text(node, "Desk");
  const bool isGlobal = ReadNodeValue(node, "IsGlobal").ToBool();
  TVBStrings script;
  script.SetText(Text(node, "Script"));
  SetScript(script);
  Id = id;
  Name = std::move(name);
  SetUnitName(std::move(internalName));
  Desk = std::move(desk);
  IsGlobal = isGlobal;
}

void TMyUnit::WriteValues(IStorageNode& node) const {
  // Writes the six values that ReadValues reads, with the script as one text.
  WriteNodeValue(node, "Id", OleVariant(Id));
  WriteNodeValue(node, "Name", OleVariant(Name));
  WriteNodeValue(node, "InternalName", OleVariant(InternalName()));
  WriteNodeValue(node, "Desk", OleVariant(Desk));
  WriteNodeValue(node, "IsGlobal", OleVariant(IsGlobal));
  WriteNodeValue(node, "Script", OleVariant(Script().Text()));
}

bool TMyUnit::Save(bool AIsNew) {
  // A new unit first gets a fresh id from the engine, so its node is written at a path that no
  // stored unit uses.
  if (AIsNew) Id = FEngine->NewUnitId();
  WriteValues(*NodeBy(FEngine->Document(), FEngine->UnitPath(Id)));
  return true;
}

// ---- TMyProject ----

struct TMyProject::TReadProject {
  // Holds a project being read. The project takes it only when the whole read has worked, so a
  // failure part way leaves the project unchanged.
  std::int32_t Id = 0;
  std::string Name, Desk, ProgId;
  TVBStrings Libs;
  TUnitList Units;
};

TMyProject::TMyProject(TStorageScriptEngine& engine) : FEngine(engine) {
  // The engine fills ExternalObjects once, when the project is made.
  FEngine.FillInternalNames(ExternalObjects);
}

std::unique_ptr<TVBUnit> TMyProject::NewUnit(bool AIsNew) {
  // Every unit of a project is a TMyUnit bound to this engine and project, and AIsNew becomes its
  // IsNew flag.
  auto unit = std::make_unique<TMyUnit>(&FEngine, this);
  unit->IsNew = AIsNew;
  return unit;
}

void TMyProject::GetInternalObject(const std::string& name, OleVariant& object, HRESULT& result) {
  FEngine.GetInternalObject(name, object, result);
}

void TMyProject::Take(TReadProject&& read) {
  // The old units are dropped before the read ones move in. Pending deletes are cleared as well,
  // because they belonged to the replaced project.
  ClearUnits();
  for (auto& unit : read.Units) AddUnit(std::move(unit));
  Id = read.Id;
  Name = std::move(read.Name);
  Desk = std::move(read.Desk);
  ProgId = std::move(read.ProgId);
  LibItems = std::move(read.Libs);
  FPendingDeletes.clear();
}

void TMyProject::LoadFromNode(IStorageNode& node) {
  TReadProject read;
  // Units are loaded from the unit store by the ids in "Units", in that order; a unit that fails
  // to load stops the load before Take.
  read.Id = ReadNodeValue(node, "Id").ToInt();
  read.Name = Text(node, "Name");
  read.Desk = Text(node, "Desk");
  read.ProgId = Text(node, "ProgId");
  for (std::int32_t unitId : ReadIdArray(ReadNodeValue(node, "Units"))) {
    std::unique_ptr<TVBUnit> unit = NewUnit(false);
    static_cast<TMyUnit&>(*unit).LoadById(unitId);
    read.Units.push_back(std::move(unit));
  }
  read.Libs = DecodeLibs(ReadNodeValue(node, "Libs"));
  Take(std::move(read));
  // The project came from the store, so saving it keeps its id.
  IsNew = false;
}

void TMyProject::LoadById(std::int32_t id) {
  LoadFromNode(*RequireNode(FEngine.Document(), FEngine.ProjectPath(id)));
}

void TMyProject::LoadByProgId(const std::string& progId) {
  ComPtr<IStorageNode> projects = FindNode(FEngine.Document(), FEngine.ProjectsPath());
  for (int i = 0, n = projects ? ChildCount(*projects) : 0; i < n; ++i) {
    ComPtr<IStorageNode> child = ChildNode(*projects, i);
    // A project without "ProgId" reads a default text instead. The first project that matches is
    // loaded.
    if (ReadNodeValueDef(*child, "ProgId", OleVariant("___???")).ToString() == progId) {
      LoadFromNode(*child);
      return;
    }
  }
  throw Exception("Script \"" + progId + "\" not found");
}

void TMyProject::WriteTo(IArborData& document) const {
  // The file holds the project's values under "Prj" and the units as children U0, U1, and so on of
  // "Units", in project order; ReadFrom reads them back in child order.
  ComPtr<IStorageNode> prj = NodeBy(document, "Prj");
  WriteNodeValue(*prj, "Name", OleVariant(Name));
  WriteNodeValue(*prj, "Desk", OleVariant(Desk));
  WriteNodeValue(*prj, "ProgId", OleVariant(ProgId));
  WriteNodeValue(*prj, "Libs", EncodeLibs(LibItems));
  ComPtr<IStorageNode> units = NodeBy(document, "Units");
  for (int i = 0; i < UnitCount(); ++i) {
    ComPtr<IStorageNode> child;
    OleCheck(
        units->NewNode(BStr::FromUtf8("U" + std::to_string(i)), child.ReleaseAndGetAddressOf()));
    Unit(i).WriteValues(*child);
  }
}

void TMyProject::ReadFrom(IArborData& document) {
  ComPtr<IStorageNode> prj = FindNode(document, "Prj");
  if (!prj) throw Exception("The data is not a script project: it has no node \"Prj\"");
  TReadProject read;
  read.Name = Text(*prj, "Name");
  read.Desk = Text(*prj, "Desk");
  read.ProgId = Text(*prj, "ProgId");
  read.Libs = DecodeLibs(ReadNodeValue(*prj, "Libs"));
  if (ComPtr<IStorageNode> units = FindNode(document, "Units")) {
    // The stored project lists its units in one array, which can hold no more.
    const int n = ChildCount(*units);
    if (n > kArborArrayLimit)
      throw Exception("The project has " + std::to_string(n) +
                      " units; a stored project keeps at most " + std::to_string(kArborArrayLimit));
    for (int i = 0; i < n; ++i) {
      // Units from a file count as new to this store. ImportFromFile may later match global ones
      // to stored units.
      std::unique_ptr<TVBUnit> unit = NewUnit(true);
      static_cast<TMyUnit&>(*unit).ReadValues(*ChildNode(*units, i));
      read.Units.push_back(std::move(unit));
    }
  }
  Take(std::move(read));
  // The project itself is new, so saving it gives it a fresh id.
  IsNew = true;
}

void TMyProject::ExportToFile(const std::string& fileName) const {
  ComPtr<IArborData> document = CoArborData::Create();
  WriteTo(*document);
  // The store writes the file beside the target and puts it in place whole.
  OleCheck(document->SaveToFile(BStr::FromUtf8(fileName), VARIANT_TRUE));
}

// Checks the project's texts and each unit's name, internal name, description and script lines,
// each labelled with its place, such as a unit's quoted title followed by ", internal name". It
// then adds the internal names that merge.
TUnkeptText TMyProject::UnkeptInFile() const {
  TUnkeptText unkept;
  const std::u16string project = u"Project " + UnkeptQuote(Name);
  unkept.Check(project, Name);
  unkept.Check(project + u", description", Desk);
  unkept.Check(project + u", ProgId", ProgId);
  for (int i = 0; i < UnitCount(); ++i) {
    const TMyUnit& unit = Unit(i);
    const std::u16string place = u"Unit " + UnkeptQuote(unit.Title());
    unkept.Check(place, unit.Name);
    unkept.Check(place + u", internal name", unit.InternalName());
    unkept.Check(place + u", description", unit.Desk);
    unkept.CheckLines(place, unit.Script().Text());
  }
  NoteMergedInternalNames(unkept);
  return unkept;
}

void TMyProject::NoteMergedInternalNames(TUnkeptText& unkept) const {
  const auto place = [](std::u16string_view what, const std::string& title,
                        const std::string& internalName) {
    return std::u16string(what) + UnkeptQuote(title) + u", internal name " +
           UnkeptQuote(internalName);
  };
  // Within the project a unit is found by its internal name whatever the case of its letters;
  // only the first of two names written alike is found. Keyed by the written name, folded.
  std::map<std::string, const TMyUnit*> written;
  for (int i = 0; i < UnitCount(); ++i) {
    const TMyUnit& unit = Unit(i);
    // Example: internal names "Lib" and "LIB" share one folded key. The second is noted as merged
    // into the first when WrittenAlike under SameText agrees.
    const auto [found, added] =
        written.try_emplace(FoldText(AsWritten(unit.InternalName())), &unit);
    const TMyUnit& first = *found->second;
    if (!added && WrittenAlike(first.InternalName(), unit.InternalName(), SameText))
      unkept.NoteMerged(place(u"Unit ", first.Title(), first.InternalName()),
                        place(u"unit ", unit.Title(), unit.InternalName()),
                        AsWritten(first.InternalName()));
  }
  // An import takes a stored unit for a global one (not the first) of exactly its internal name.
  std::map<std::string, const TMyUnit*> global;
  std::set<std::int32_t> own;
  for (int i = 0; i < UnitCount(); ++i) {
    own.insert(Unit(i).Id);
    // The root, index 0, is never matched. Of two globals written alike, only the first enters the
    // map.
    if (i > 0 && Unit(i).IsGlobal) global.try_emplace(AsWritten(Unit(i).InternalName()), &Unit(i));
  }
  ComPtr<IStorageNode> stored = FindNode(FEngine.Document(), FEngine.UnitsPath());
  // Without any global unit the stored units are not read at all.
  for (int k = 0, n = stored && !global.empty() ? ChildCount(*stored) : 0; k < n; ++k) {
    ComPtr<IStorageNode> child = ChildNode(*stored, k);
    // Stored units that are the project's own, by Id, are never reported. A stored unit without an
    // Id reads as 0.
    if (own.contains(ReadNodeValueDef(*child, "Id", OleVariant(0)).ToInt())) continue;
    const std::string internalName = TextDef(*child, "InternalName");
    const auto found = global.find(AsWritten(internalName));
    if (found == global.end()) continue;
    const TMyUnit& unit = *found->second;
    if (WrittenAlike(unit.InternalName(), internalName,
                     [](std::string_view a, std::string_view b) { return a == b; }))
      unkept.NoteMerged(place(u"Unit ", unit.Title(), unit.InternalName()),
                        place(u"the stored unit ", StoredUnitTitle(*child), internalName),
                        found->first);
  }
}

std::vector<TKeptApartUnit> TMyProject::ImportFromFile(const std::string& fileName) {
  // kProjectLoadLimits bounds what the store loads from the file. A load or read failure is
  // rethrown with the file name, and the project is unchanged by then because ReadFrom takes its
  // result only at the end.
  ComPtr<IArborData> document = CoArborData::Create(kProjectLoadLimits);
  try {
    OleCheck(document->LoadFromFile(BStr::FromUtf8(fileName)));
    ReadFrom(*document);
  } catch (const std::exception& e) {
    throw Exception("\"" + fileName + "\" is not a readable script project file: " + e.what());
  }
  // A global unit (not the first) already stored under its internal name with its code is
  // shared, not copied. One whose code differs (the file's code page can make two names one)
  // is stored as a unit of its own under a name no other unit has: the project's code still
  // finds it by its internal name, and the stored unit stays as its projects have it.
  std::vector<TKeptApartUnit> keptApart;
  ComPtr<IStorageNode> stored = FindNode(FEngine.Document(), FEngine.UnitsPath());
  if (stored) {
    TInternalNames sought;
    // Index 0, the root, is never shared.
    for (int i = 1; i < UnitCount(); ++i)
      if (Unit(i).IsGlobal && Unit(i).IsNew) sought.insert(Unit(i).InternalName());
    const TStoredNamesakes namesakes(*stored, sought);
    std::optional<TFreeNames> taken;  // every unit's name, once one is needed
    for (int i = 1; i < UnitCount(); ++i) {
      TMyUnit& unit = Unit(i);
      if (!unit.IsGlobal || !unit.IsNew) continue;
      // Same internal name and same code: the unit takes the stored unit's id and is marked as not
      // new.
      if (IStorageNode* same = namesakes.WithCode(unit.InternalName(), unit.Script().Text())) {
        unit.IsNew = false;
        unit.Id = ReadNodeValue(*same, "Id").ToInt();
        continue;
      }
      const std::string* namesake = namesakes.FirstTitle(unit.InternalName());
      // No stored unit has this internal name, so the unit keeps its name.
      if (!namesake) continue;
      // The names of the stored units and of this project's units are gathered only when the first
      // renaming is needed. Each new name is then taken and the old one released, so two renamed
      // units never get the same name.
      if (!taken) taken = UnitNames(*stored);
      std::string name = taken->Free(unit.Title(), FoldText(unit.Name) == FoldText(unit.Title()));
      taken->Release(unit.Name);
      taken->Take(name);
      unit.Name = std::move(name);
      keptApart.push_back({unit.InternalName(), *namesake, unit.Name});
    }
  }
  // Saving runs only after every global unit has been matched or renamed.
  SaveAll();
  return keptApart;
}

TFreeNames TMyProject::UnitNames(IStorageNode& stored) const {
  TFreeNames names;
  for (int k = 0, n = ChildCount(stored); k < n; ++k)
    names.Take(TextDef(*ChildNode(stored, k), "Name"));
  for (int i = 0; i < UnitCount(); ++i) names.Take(Unit(i).Name);
  return names;
}

std::int32_t TMyProject::CopyProject() {
  // As a new project it gets a fresh id when saved. Its non-global units are marked new, so each
  // gets a fresh id and its own node, while global units stay shared. For example, "Main" becomes
  // "Main(copy)".
  IsNew = true;
  Name += "(copy)";
  for (int i = 0; i < UnitCount(); ++i)
    if (!Unit(i).IsGlobal) Unit(i).IsNew = true;
  SaveAll();
  return Id;
}

std::vector<TNamedId> TMyProject::ListGlobalUnits() const {
  std::vector<TNamedId> list;
  ComPtr<IStorageNode> units = FindNode(FEngine.Document(), FEngine.UnitsPath());
  for (int i = 0, n = units ? ChildCount(*units) : 0; i < n; ++i) {
    ComPtr<IStorageNode> child = ChildNode(*units, i);
    // A unit without an "IsGlobal" value counts as not global.
    if (ReadNodeValueDef(*child, "IsGlobal", OleVariant(false)).ToBool())
      list.push_back({Text(*child, "Name"), ReadNodeValue(*child, "Id").ToInt()});
  }
  return list;
}

bool TMyProject::ApplyDeleteChoice(TMyUnit& unit, TDeleteUnitChoice choice) {
  // Exclude only takes the unit out of this project and touches nothing stored.
  if (choice == TDeleteUnitChoice::Exclude) return true;
  std::string others;
  for (const TNamedId& project : FEngine.ProjectsUsingUnit(unit.Id))
    if (project.Id != Id) others += (others.empty() ? "\"" : ", \"") + project.Name + "\"";
  if (!others.empty()) {
    MessageDlgEx("Unit \"" + unit.Name + "\" is used by the projects " + others +
                     " as well; it is only excluded from this project.",
                 mtWarning, MsgDlgBtn(mbOK), mbOK);
    return true;
  }
  // The stored unit goes only when SaveProject runs, once this project no longer lists it.
  // Returning true lets the caller take the unit out of the project.
  FPendingDeletes.push_back(unit.Id);
  return true;
}

bool TMyProject::SaveProject() {
  // A new project gets a fresh id. Its node is then written with every value, the unit ids in
  // project order.
  if (IsNew) Id = FEngine.NewProjectId();
  ComPtr<IStorageNode> node = NodeBy(FEngine.Document(), FEngine.ProjectPath(Id));
  std::vector<std::int32_t> unitIds;
  for (int i = 0; i < UnitCount(); ++i) unitIds.push_back(Unit(i).Id);
  WriteNodeValue(*node, "Id", OleVariant(Id));
  WriteNodeValue(*node, "Name", OleVariant(Name));
  WriteNodeValue(*node, "Desk", OleVariant(Desk));
  WriteNodeValue(*node, "ProgId", OleVariant(ProgId));
  WriteNodeValue(*node, "Units", IdArray(unitIds));
  WriteNodeValue(*node, "Libs", EncodeLibs(LibItems));
  // Units removed with "Delete" go now that no stored project lists them; one that another
  // project has taken up meanwhile stays.
  for (std::int32_t unitId : std::exchange(FPendingDeletes, {}))
    if (std::find(unitIds.begin(), unitIds.end(), unitId) == unitIds.end() &&
        FEngine.ProjectsUsingUnit(unitId).empty())
      FEngine.DeleteUnit(unitId);
  return true;
}

bool TMyProject::PrepareSaveProject() {
  // Only a new project whose name is blank after Trim opens its options. Cancel there stops the
  // save, and OK marks the project modified.
  if (!IsNew || !Trim(Name).empty()) return true;
  if (!EditProject()) return false;
  Modified = true;
  return true;
}

bool TMyProject::EditProject() { return TScriptEditProjectForm::Execute(Name, Desk, ProgId); }

bool TMyProject::EditUnit(TVBUnit& unit, bool AIsRoot) {
  return TScriptEditUnitForm::Execute("Unit options", AIsRoot, static_cast<TMyUnit&>(unit));
}

bool TMyProject::EditNewUnit(TVBUnit& base, bool AIsRoot) {
  TMyUnit& unit = static_cast<TMyUnit&>(base);
  // The first unit of a project is its root: it is named "Root" and edited in root mode.
  if (UnitCount() == 0) {
    unit.SetUnitName("Root");
    return TScriptEditUnitForm::Execute("New Unit", true, unit);
  }
  const int kind = TScriptNewUnitForm::Execute();
  if (kind < 0) return false;
  // Existing unit: the chosen global unit is loaded by id and marked as stored, so it is shared,
  // not copied.
  if (kind == 1) {
    std::int32_t id = 0;
    if (!TScriptSelectUnitForm::Execute(ListGlobalUnits(), id)) return false;
    unit.LoadById(id);
    unit.IsNew = false;
    return true;
  }
  return TScriptEditUnitForm::Execute("New Unit", AIsRoot, unit);
}

bool TMyProject::ConfirmDeleteUnit(TVBUnit& base) {
  TMyUnit& unit = static_cast<TMyUnit&>(base);
  // A unit that was never stored has nothing stored to keep or delete, so the base class's
  // confirmation is enough.
  if (unit.IsNew) return TVBProgram::ConfirmDeleteUnit(unit);
  const int method = TScriptDeleteUnitForm::Execute();
  if (method < 0) return false;
  return ApplyDeleteChoice(unit,
                           method == 0 ? TDeleteUnitChoice::Exclude : TDeleteUnitChoice::Delete);
}

// ---- TFolder ----

TFolder::TFolder(TStorageScriptEngine& engine, ComPtr<IStorageNode> node, TFolder* parent)
    : FEngine(engine), FNode(std::move(node)), FParent(parent) {}

std::string TFolder::NextSubFolderName() {
  // A folder without a node gets the name "error".
  if (!FNode) return "error";
  BStr path;
  OleCheck(FNode->GetPath(&path));
  // The folder node's counter "N" is moved past any existing F<number> child and written back. For
  // example, N 3 with F4 stored gives "F5" and N becomes 5.
  const std::int32_t n = FreeNumberAfter(FEngine.Document(), Utf16ToUtf8(path.View()), 'F',
                                         ReadNodeValueDef(*FNode, "N", OleVariant(0)).ToInt());
  WriteNodeValue(*FNode, "N", OleVariant(n));
  return "F" + std::to_string(n);
}

void TFolder::Load() {
  // A node without "Name" keeps the name already set. Subfolders are rebuilt from the child nodes,
  // and each loads its own subtree.
  if (NodeHasValue(*FNode, "Name")) Name = Text(*FNode, "Name");
  FFolders.clear();
  for (int i = 0, n = ChildCount(*FNode); i < n; ++i) {
    auto folder = std::make_unique<TFolder>(FEngine, ChildNode(*FNode, i), this);
    folder->Load();
    FFolders.push_back(std::move(folder));
  }
  // A folder without "Prj" has no projects.
  FProjects = NodeHasValue(*FNode, "Prj") ? DecodeIds(ReadNodeValue(*FNode, "Prj"))
                                          : std::vector<std::int32_t>{};
}

void TFolder::Store(bool recursive) {
  // A folder with a parent but no node, as after Detach, first gets a new child node under the
  // parent with the parent's next F<number> name.
  if (!FNode && FParent)
    OleCheck(FParent->FNode->NewNode(BStr::FromUtf8(FParent->NextSubFolderName()),
                                     FNode.ReleaseAndGetAddressOf()));
  WriteNodeValue(*FNode, "Name", OleVariant(Name));
  if (!recursive) return;
  // A recursive store also writes the project list and every subfolder, which makes nodes for any
  // that have none.
  WriteProjects();
  for (const auto& folder : FFolders) folder->Store(true);
}

void TFolder::WriteProjects() { WriteNodeValue(*FNode, "Prj", EncodeIds(FProjects)); }

void TFolder::AddProject(std::int32_t id) {
  // Each change to the project list is written at once.
  FProjects.push_back(id);
  WriteProjects();
}

void TFolder::RemoveProject(std::int32_t id) {
  // Only the first occurrence is removed, and an id not in the folder writes nothing.
  const auto found = std::find(FProjects.begin(), FProjects.end(), id);
  if (found == FProjects.end()) return;
  FProjects.erase(found);
  WriteProjects();
}

TFolder& TFolder::NewSubFolder(const std::string& name) {
  ComPtr<IStorageNode> node;
  // The node is made and named before the folder joins FFolders. The returned reference lasts as
  // long as the folder stays in that list.
  OleCheck(FNode->NewNode(BStr::FromUtf8(NextSubFolderName()), node.ReleaseAndGetAddressOf()));
  auto folder = std::make_unique<TFolder>(FEngine, node, this);
  folder->Name = name;
  WriteNodeValue(*node, "Name", OleVariant(name));
  FFolders.push_back(std::move(folder));
  return *FFolders.back();
}

void TFolder::DropNodes() {
  // Subfolders go first, then this node. Every FNode in the subtree is null afterwards, so a later
  // Store(true) makes them all anew.
  for (const auto& folder : FFolders) folder->DropNodes();
  if (FNode) OleCheck(FNode->SelfDelete());
  FNode = nullptr;
}

void TFolder::Delete() {
  DropNodes();
  if (FParent) Detach();  // the returned owner frees this folder
}

// Deletes the subtree's stored nodes, then moves this folder out of its parent's list and returns
// ownership of it. A folder without a parent returns nullptr.
std::unique_ptr<TFolder> TFolder::Detach() {
  DropNodes();
  if (!FParent) return nullptr;
  auto& siblings = FParent->FFolders;
  const auto self = std::find_if(siblings.begin(), siblings.end(),
                                 [this](const auto& f) { return f.get() == this; });
  std::unique_ptr<TFolder> owned = std::move(*self);
  siblings.erase(self);
  FParent = nullptr;
  return owned;
}

void TFolder::AttachTo(std::unique_ptr<TFolder> folder, TFolder& parent) {
  // The folder joins the new parent, and its whole subtree is stored again under it with fresh
  // F<number> names, since Detach dropped its nodes.
  folder->FParent = &parent;
  parent.FFolders.push_back(std::move(folder));
  parent.FFolders.back()->Store(true);
}

TFolder* TFolder::FolderOf(std::int32_t projectId) {
  // Searches depth-first: this folder, then each subfolder in order. The first folder that holds
  // the project is returned.
  if (std::find(FProjects.begin(), FProjects.end(), projectId) != FProjects.end()) return this;
  for (const auto& folder : FFolders)
    if (TFolder* found = folder->FolderOf(projectId)) return found;
  return nullptr;
}
