#include "tools/hexedit/uTypeLib.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "common/ssDlgExtW.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComApi.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Variant.h"
#include "platform/registry/TRegistry.h"
#include "platform/win32/CodePage.h"
#include "tools/hexedit/uDataAccTree.h"
#include "typelibs/ArborLib.h"

namespace {

constexpr int kNewestVersion = 2;
// A library file holds types of a dozen items each (a structure one more node and nine items
// per field) and their names, comments and expressions: libraries of some thousand types stay
// far below these.
constexpr TArborLoadLimits kLibraryLoadLimits{32 << 20, 1 << 20};

// A failure that already names the library file it comes from.
class ELibraryFileError : public ETypeLibError {
 public:
  using ETypeLibError::ETypeLibError;
};
// Unnamed types describe each other only this deep when a description is built, and a
// structure's description stops after about this many characters.
constexpr int kMaxDescriptionDepth = 16;
constexpr std::size_t kMaxDescriptionLength = 1024;

struct TBuiltInRow {
  const char* Name;
  GUID Id;
};
constexpr TBuiltInRow kBuiltInRows[] = {
    {"BYTE", MakeGuid("{D850B75D-E992-4936-ACC0-ACDC26D549C9}")},
    {"WORD", MakeGuid("{F7F1C789-48C6-444E-9BDE-C994BB9D1B42}")},
    {"DWORD", MakeGuid("{F376F552-71F1-40E5-8E96-CD7BFB290148}")},
    {"QWORD", MakeGuid("{E11BFD5C-18A4-4C42-9098-B6988B78ED9D}")},
};

// --- Reading and writing a library document ---------------------------------------------------

std::u16string Wide(const std::string& text) { return Utf8ToWide(text); }

// Reading walks the document's nodes: a missing node or value reads as Empty and nothing is
// made in the document.
OleVariant Value(IStorageNode* node, const char16_t* name) {
  OleVariant value;
  if (node) OleCheck(node->GetValueDef(BStr(name), OleVariant(), value.Out()));
  return value;
}

std::string Text(IStorageNode* node, const char16_t* name) {
  const OleVariant value = Value(node, name);
  return value.IsEmpty() || value.IsNull() ? std::string() : value.ToString();
}

std::int32_t Integer(IStorageNode* node, const char16_t* name, std::int32_t defaultValue) {
  const OleVariant value = Value(node, name);
  return value.IsEmpty() || value.IsNull() ? defaultValue : value.ToInt();
}

// The child of that name, or nullptr.
ComPtr<IStorageNode> Child(IStorageNode* node, const char16_t* name) {
  ComPtr<IStorageNode> child;
  if (!node || FAILED(node->ChildByNane(BStr(name), &child))) return nullptr;
  return child;
}

// A node's children in node order; none for a missing node.
std::vector<ComPtr<IStorageNode>> Children(IStorageNode* node) {
  std::vector<ComPtr<IStorageNode>> children;
  LONG count = 0;
  if (node) OleCheck(node->get_Count(&count));
  children.resize(static_cast<std::size_t>(count));
  for (LONG i = 0; i < count; ++i)
    OleCheck(node->get_ChildNodes(i, &children[static_cast<std::size_t>(i)]));
  return children;
}

void Put(IArborData* storage, const std::u16string& path, const char16_t* name,
         const OleVariant& value) {
  OleCheck(storage->SetValue(BStr(path), BStr(name), value));
}

std::u16string Sub(const std::u16string& path, const std::u16string& name) {
  return path + u"\\" + name;
}

std::int64_t CheckedProduct(std::int64_t a, std::int64_t b, const std::string& what) {
  std::int64_t product = 0;
  if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &product))
    throw ETypeLibError("The size of " + what + " is out of range");
  return product;
}

std::int64_t CheckedSum(std::int64_t a, std::int64_t b, const std::string& what) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum))
    throw ETypeLibError("The size of " + what + " is out of range");
  return sum;
}

std::string Describe(const TTypeDef* type, int depth);

// A named type is shown by its name, an unnamed one by what it is.
std::string NameOrDescription(const TTypeDef* type, int depth) {
  if (!type) return "???";
  if (!type->Name.empty()) return type->Name;
  return depth >= kMaxDescriptionDepth ? std::string("...") : Describe(type, depth + 1);
}

std::string Describe(const TTypeDef* type, int depth) {
  if (type->GetKind() == tkArray) {
    const auto* array = static_cast<const TTypeDefArray*>(type);
    return "array[" + std::to_string(array->Dim) + "] of " +
           NameOrDescription(array->Element, depth);
  }
  if (type->GetKind() != tkStruct) return {};
  std::string text;
  for (const auto& field : static_cast<const TTypeDefStruct*>(type)->Fields) {
    if (text.size() > kMaxDescriptionLength) return text + "...";
    if (!text.empty()) text += ';';
    text += field->Name + ":" + NameOrDescription(field->Type, depth);
  }
  return text;
}

std::string NameForMessage(const TTypeDef* type) {
  return type->Name.empty() ? std::string("(unnamed)") : type->Name;
}

// The types a type holds by value: an array's element, the fields of a structure that have no
// value or count expression (those hold no bytes of their own).
template <class Part>
void ForEachPart(const TTypeDef* type, Part&& part) {
  if (type->GetKind() == tkArray) {
    if (const TTypeDef* element = static_cast<const TTypeDefArray*>(type)->Element) part(element);
  } else if (type->GetKind() == tkStruct) {
    for (const auto& field : static_cast<const TTypeDefStruct*>(type)->Fields)
      if (field->Type && !field->HasValue() && !field->HasCount()) part(field->Type);
  }
}

// Calls `finish` for `root` and for every type it holds by value, directly or further down,
// each once and after the types it holds; types `finished` answers true for are passed over,
// and `finish` makes it answer true for the type it is given. Walks with a stack of its own,
// so deep chains of types cost no call stack; a type that holds itself raises.
template <class Finished, class Finish>
void WalkPartsFirst(const TTypeDef* root, Finished&& finished, Finish&& finish) {
  std::unordered_set<const TTypeDef*> open;  // begun, not finished: the path down to the top
  std::vector<std::pair<const TTypeDef*, bool>> stack{{root, false}};
  while (!stack.empty()) {
    auto& [type, begun] = stack.back();
    if (finished(type)) {
      stack.pop_back();
    } else if (!begun) {
      if (!open.insert(type).second)
        throw ETypeLibError("Type \"" + NameForMessage(type) + "\" contains itself");
      begun = true;
      ForEachPart(type, [&](const TTypeDef* part) {
        if (!finished(part)) stack.emplace_back(part, false);
      });
    } else {
      const TTypeDef* done = type;
      stack.pop_back();
      open.erase(done);
      finish(done);
    }
  }
}

// The size of a type, with the size of every type it holds computed once however many paths
// lead to it, and kept by the library of each type for the next time it is asked for.
std::int64_t SizeOfType(const TTypeDef* root) {
  std::unordered_map<const TTypeDef*, std::int64_t> unowned;  // of types without a library
  const auto known = [&](const TTypeDef* type) -> const std::int64_t* {
    if (type->Owner()) return type->Owner()->KnownSize(type);
    const auto found = unowned.find(type);
    return found == unowned.end() ? nullptr : &found->second;
  };
  const auto sizeOf = [&](const TTypeDef* part) { return *known(part); };
  WalkPartsFirst(
      root, [&](const TTypeDef* type) { return known(type) != nullptr; },
      [&](const TTypeDef* type) {
        std::int64_t size = 0;
        if (type->GetKind() == tkRow) {
          size = TTypeDefRow::RowSize(static_cast<const TTypeDefRow*>(type)->RowKind);
        } else if (type->GetKind() == tkArray) {
          const auto* array = static_cast<const TTypeDefArray*>(type);
          if (array->Element)
            size =
                CheckedProduct(sizeOf(array->Element), array->Dim, "array \"" + type->Name + "\"");
        } else {
          ForEachPart(type, [&](const TTypeDef* part) {
            size = CheckedSum(size, sizeOf(part), "structure \"" + type->Name + "\"");
          });
        }
        if (type->Owner())
          type->Owner()->RememberSize(type, size);
        else
          unowned.emplace(type, size);
      });
  return sizeOf(root);
}

}  // namespace

GUID ParseGuidText(const std::string& text, const std::string& what) {
  const std::optional<GUID> guid = StringToGuid(text);
  if (!guid) throw ETypeLibError("\"" + text + "\" is not a valid GUID (" + what + ")");
  return *guid;
}

// --- TTypeDef --------------------------------------------------------------------------------

const GUID& TTypeDef::Id() {
  if (!FId) EnsureId();
  return *FId;
}

void TTypeDef::EnsureId() {
  if (FId) return;
  GUID id{};
  OleCheck(CoCreateGuid(&id));
  FId = id;
  FModified = true;
}

void TTypeDef::BeforeRemove() {
  if (FOwner) FOwner->Modified = true;
}

bool TTypeDef::Uses(const TTypeDef*) const { return false; }

void TTypeDef::SaveToStorage(IArborData* storage, const std::u16string& path) const {
  Put(storage, path, u"k", OleVariant(static_cast<LONG>(GetKind())));
  Put(storage, path, u"n", OleVariant(Name));
  Put(storage, path, u"c", OleVariant(Comment));
  if (FId) Put(storage, path, u"id", OleVariant(GuidToString(*FId)));
  Put(storage, path, u"iu", OleVariant(IncludeOnly));
}

void TTypeDef::LoadFromStorage(IStorageNode& node) {
  Name = Text(&node, u"n");
  Comment = Text(&node, u"c");
  const std::string id = Text(&node, u"id");
  if (!id.empty()) FId = ParseGuidText(id, "type \"" + Name + "\"");
  const OleVariant includeOnly = Value(&node, u"iu");
  IncludeOnly = !includeOnly.IsEmpty() && !includeOnly.IsNull() && includeOnly.ToBool();
}

// --- Rows ------------------------------------------------------------------------------------

const char* TTypeDefRow::BuiltInName(TRowKind kind) { return kBuiltInRows[kind].Name; }

GUID TTypeDefRow::BuiltInId(TRowKind kind) { return kBuiltInRows[kind].Id; }

void TTypeDefRow::EnsureId() {
  if (FId) return;
  FId = BuiltInId(RowKind);
  FModified = true;
}

void TTypeDefRow::SaveToStorage(IArborData* storage, const std::u16string& path) const {
  TTypeDef::SaveToStorage(storage, path);
  Put(storage, path, u"row", OleVariant(static_cast<LONG>(RowKind)));
}

void TTypeDefRow::LoadFromStorage(IStorageNode& node) {
  TTypeDef::LoadFromStorage(node);
  const std::int32_t kind = Integer(&node, u"row", 0);
  if (kind < rkByte || kind > rkQWord)
    throw ETypeLibError("Row \"" + Name + "\" has the unknown kind " + std::to_string(kind));
  RowKind = static_cast<TRowKind>(kind);
  // A row without an identifier of its own is the built-in row of its kind.
  if (!FId) FId = BuiltInId(RowKind);
}

std::string TTypeDefRow::GetTypeText(const TStructField* field) const {
  static const char* const kUnsigned[] = {"BYTE", "WORD", "DWORD", "Int64"};
  static const char* const kSigned[] = {"Shortint", "Smallint", "Longint", "Int64"};
  return field && field->Has(foSign) ? kSigned[RowKind] : kUnsigned[RowKind];
}

// --- Arrays ----------------------------------------------------------------------------------

std::int64_t TTypeDefArray::GetSize() const { return SizeOfType(this); }

std::string TTypeDefArray::GetDescription() const { return Describe(this, 0); }

// A chain of arrays of arrays is walked in a loop, however long it is.
bool TTypeDefArray::IsModified() const {
  const TTypeDefArray* link = this;
  for (; link->Element && link->Element->GetKind() == tkArray;
       link = static_cast<const TTypeDefArray*>(link->Element))
    if (link->FModified) return true;
  return link->FModified || (link->Element && link->Element->IsModified());
}

void TTypeDefArray::ClearModified() {
  TTypeDefArray* link = this;
  for (; link->Element && link->Element->GetKind() == tkArray;
       link = static_cast<TTypeDefArray*>(link->Element))
    link->FModified = false;
  link->FModified = false;
  if (link->Element) link->Element->ClearModified();
}

void TTypeDefArray::ResolveReferences() {
  if (FOwner) FOwner->ForgetSizes();
  Element = FOwner ? FOwner->FindById(ElementId) : nullptr;
  Invalid = Element == nullptr;
}

void TTypeDefArray::BeforeRemove() {
  TTypeDef::BeforeRemove();
  if (Element && Element->Name.empty() && FOwner) {
    TTypeDef* element = std::exchange(Element, nullptr);
    FOwner->RemoveType(element);
  }
}

void TTypeDefArray::SaveToStorage(IArborData* storage, const std::u16string& path) const {
  TTypeDef::SaveToStorage(storage, path);
  Put(storage, path, u"dim", OleVariant(static_cast<LONG>(Dim)));
  Put(storage, path, u"elid", OleVariant(GuidToString(ElementId)));
}

void TTypeDefArray::LoadFromStorage(IStorageNode& node) {
  TTypeDef::LoadFromStorage(node);
  Dim = Integer(&node, u"dim", 0);
  if (Dim < 0)
    throw ETypeLibError("Array \"" + Name + "\" has the negative dimension " + std::to_string(Dim));
  ElementId = ParseGuidText(Text(&node, u"elid"), "element of array \"" + Name + "\"");
}

std::string TTypeDefArray::GetTypeText(const TStructField* field) const {
  std::string text;
  const TTypeDef* type = this;
  for (; type && type->GetKind() == tkArray;
       type = static_cast<const TTypeDefArray*>(type)->Element)
    text += "array[0.." +
            std::to_string(std::int64_t{static_cast<const TTypeDefArray*>(type)->Dim} - 1) +
            "] of ";
  return text + (type ? type->GetTypeText(field) : std::string("???"));
}

// --- Fields ----------------------------------------------------------------------------------

TStructField::TStructField()
    : FOffset(std::make_unique<TDataExpression>()),
      FValue(std::make_unique<TDataExpression>()),
      FCount(std::make_unique<TDataExpression>()) {}

TStructField::~TStructField() = default;

bool TStructField::HasOffset() const { return !OffsetText.empty(); }
bool TStructField::HasValue() const { return !ValueText.empty(); }
bool TStructField::HasCount() const { return !CountText.empty(); }

const TMaskInfo* TStructField::MaskOf(std::int64_t value) const {
  for (const TMaskInfo& mask : Masks)
    if (mask.Value == value) return &mask;
  return nullptr;
}

// --- Structures ------------------------------------------------------------------------------

TStructField* TTypeDefStruct::FieldByName(const std::string& name) const {
  const int index = IndexOfField(name);
  return index < 0 ? nullptr : Fields[index];
}

int TTypeDefStruct::IndexOfField(const std::string& name) const {
  for (int i = 0; i < Fields.Count(); ++i)
    if (Fields[i]->Name == name) return i;
  return -1;
}

// --- TFieldNames -----------------------------------------------------------------------------

int TFieldNames::IndexOf(const TTypeDefStruct& scope, const std::string& name) {
  auto [indexed, added] = FIndex.try_emplace(&scope);
  if (added)
    for (int i = 0; i < scope.Fields.Count(); ++i)
      indexed->second.try_emplace(scope.Fields[i]->Name, i);
  const auto found = indexed->second.find(name);
  return found == indexed->second.end() ? -1 : found->second;
}

std::int64_t TTypeDefStruct::GetSize() const { return SizeOfType(this); }

std::string TTypeDefStruct::GetDescription() const { return Describe(this, 0); }

bool TTypeDefStruct::IsModified() const {
  return FModified ||
         std::any_of(Fields.begin(), Fields.end(), [](const auto& f) { return f->Modified; });
}

bool TTypeDefStruct::HasExpressionErrors() const {
  return std::any_of(Fields.begin(), Fields.end(), [](const auto& f) { return f->Error; });
}

bool TTypeDefStruct::HasUnresolved() const {
  return std::any_of(Fields.begin(), Fields.end(),
                     [](const auto& f) { return f->Type == nullptr; });
}

void TTypeDefStruct::ClearModified() {
  FModified = false;
  for (const auto& field : Fields) field->Modified = false;
}

void TTypeDefStruct::ResolveReferences() {
  if (FOwner) FOwner->ForgetSizes();
  for (const auto& field : Fields) field->Type = FOwner ? FOwner->FindById(field->TypeId) : nullptr;
}

void TTypeDefStruct::ParseExpressions() {
  for (const auto& field : Fields) {
    field->Error = false;
    field->ErrorMessage.clear();
    const std::pair<const std::string*, TDataExpression*> expressions[] = {
        {&field->ValueText, &field->Value()},
        {&field->OffsetText, &field->Offset()},
        {&field->CountText, &field->Count()},
    };
    for (const auto& [text, expression] : expressions) {
      try {
        TDataParser(FOwner, this).Parse(*text, *expression);
      } catch (const std::exception& failure) {
        // The field keeps what was parsed before the failure and is marked.
        field->Error = true;
        if (field->ErrorMessage.empty()) field->ErrorMessage = failure.what();
      }
    }
  }
}

void TTypeDefStruct::BeforeRemove() {
  TTypeDef::BeforeRemove();
  if (!FOwner) return;
  for (const auto& field : Fields)
    if (field->Type && field->Type->Name.empty())
      FOwner->RemoveType(std::exchange(field->Type, nullptr));
}

bool TTypeDefStruct::Uses(const TTypeDef* type) const {
  if (!type) return false;
  for (const auto& field : Fields) {
    if (field->Type == type) return true;
    if (field->Type && field->Type->GetKind() == tkArray && field->Type->Uses(type)) return true;
  }
  return false;
}

void TTypeDefStruct::SaveToStorage(IArborData* storage, const std::u16string& path) const {
  TTypeDef::SaveToStorage(storage, path);
  const std::u16string fields = Sub(path, u"Flds");
  for (int i = 0; i < Fields.Count(); ++i) {
    const TStructField& field = *Fields[i];
    const std::u16string at = Sub(fields, u"F" + Wide(std::to_string(i)));
    Put(storage, at, u"n", OleVariant(field.Name));
    Put(storage, at, u"t", OleVariant(field.Text));
    Put(storage, at, u"id", OleVariant(GuidToString(field.TypeId)));
    Put(storage, at, u"opts", OleVariant(static_cast<LONG>(field.Options)));
    for (std::size_t m = 0; m < field.Masks.size(); ++m) {
      const std::u16string mask = Sub(Sub(at, u"MI"), u"M" + Wide(std::to_string(m)));
      Put(storage, mask, u"M", OleVariant(static_cast<LONG>(field.Masks[m].Value)));
      Put(storage, mask, u"N", OleVariant(field.Masks[m].Name));
    }
    const std::u16string expressions = Sub(at, u"Expr");
    Put(storage, expressions, u"Off", OleVariant(field.OffsetText));
    Put(storage, expressions, u"Val", OleVariant(field.ValueText));
    Put(storage, expressions, u"Num", OleVariant(field.CountText));
  }
}

void TTypeDefStruct::LoadFromStorage(IStorageNode& node) {
  TTypeDef::LoadFromStorage(node);
  Fields.Clear();
  for (const ComPtr<IStorageNode>& at : Children(Child(&node, u"Flds").Get())) {
    auto field = std::make_unique<TStructField>();
    field->Name = Text(at.Get(), u"n");
    field->Text = Text(at.Get(), u"t");
    field->TypeId =
        ParseGuidText(Text(at.Get(), u"id"), "field \"" + field->Name + "\" of \"" + Name + "\"");
    field->Options = Integer(at.Get(), u"opts", 0) & kFieldOptionMask;
    for (const ComPtr<IStorageNode>& mask : Children(Child(at.Get(), u"MI").Get()))
      field->Masks.push_back({Integer(mask.Get(), u"M", 0), Text(mask.Get(), u"N")});
    const ComPtr<IStorageNode> expressions = Child(at.Get(), u"Expr");
    field->OffsetText = Text(expressions.Get(), u"Off");
    field->ValueText = Text(expressions.Get(), u"Val");
    field->CountText = Text(expressions.Get(), u"Num");
    Fields.Add(std::move(field));
  }
}

// --- TTypeLib --------------------------------------------------------------------------------

struct TTypeLib::TTypeIndex {
  std::unordered_map<GUID, TTypeDef*, TKeyedHash> Types;  // a library file chooses the ids
};

// What one load shares: the files of the libraries being read (an include cycle raises), and
// each library read so far by its file and by the names it was included under.
struct TTypeLib::TLoad {
  explicit TLoad(TTypeLib& first) : First(first) {}
  TTypeLib& First;  // the library the load began with, which owns the others
  std::vector<std::string> Chain;
  std::unordered_map<std::string, TTypeLib*, TKeyedHash> Read;
  std::unordered_map<std::string, TTypeLib*, TKeyedHash> Named;  // null while being read
};

namespace {

std::string CanonicalName(const std::string& fileName) {
  std::error_code ignored;
  return std::filesystem::weakly_canonical(fileName, ignored).string();
}

// The file registered for a library name; raises when there is none.
std::string RegisteredFile(const std::string& library) {
  std::string file;
  TRegistry registry(KEY_READ);
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  if (registry.OpenKeyReadOnly(kTypeLibsKey + library)) file = registry.ReadString("file");
  if (file.empty())
    throw ETypeLibError("The included type definition library \"" + library +
                        "\" is not registered");
  return file;
}

}  // namespace

TTypeLib::TTypeLib() = default;
TTypeLib::~TTypeLib() { Clear(); }

const std::int64_t* TTypeLib::KnownSize(const TTypeDef* type) const {
  const auto found = FSizes.find(type);
  return found == FSizes.end() ? nullptr : &found->second;
}

void TTypeLib::RememberSize(const TTypeDef* type, std::int64_t size) const {
  FSizes.insert_or_assign(type, size);
}

TTypeDef* TTypeLib::NewType(TTypeKind kind) {
  std::unique_ptr<TTypeDef> type;
  switch (kind) {
    case tkRow: type = std::make_unique<TTypeDefRow>(this); break;
    case tkStruct: type = std::make_unique<TTypeDefStruct>(this); break;
    case tkArray: type = std::make_unique<TTypeDefArray>(this); break;
  }
  TTypeDef* made = type.get();
  FTypes.Add(std::move(type));
  ForgetSizes();
  return made;
}

void TTypeLib::RemoveType(TTypeDef* type) {
  const int index = FTypes.IndexOf(type);
  if (index < 0) return;
  ForgetSizes();
  type->BeforeRemove();
  // BeforeRemove may have removed other types before this one.
  FTypes.Delete(FTypes.IndexOf(type));
}

void TTypeLib::Clear() {
  ForgetSizes();
  FTypes.Clear();
  FIncludes.Clear();
  FLoaded.Clear();
}

void TTypeLib::LoadFromFile(const std::string& fileName) {
  TLoad load(*this);
  Load(fileName, load);
  for (int kind = rkByte; kind <= rkQWord; ++kind) {
    const GUID id = TTypeDefRow::BuiltInId(static_cast<TRowKind>(kind));
    if (FindById(id)) continue;
    auto* row = static_cast<TTypeDefRow*>(NewType(tkRow));
    row->Name = TTypeDefRow::BuiltInName(static_cast<TRowKind>(kind));
    row->RowKind = static_cast<TRowKind>(kind);
    row->SetId(id);
  }
}

void TTypeLib::Load(const std::string& fileName, TLoad& load) {
  const std::string canonical = CanonicalName(fileName);
  if (std::find(load.Chain.begin(), load.Chain.end(), canonical) != load.Chain.end())
    throw ELibraryFileError("Type definition library \"" + fileName + "\" includes itself");
  FFileName = fileName;
  load.Chain.push_back(canonical);
  try {
    ComPtr<IArborData> document = CoArborData::Create(kLibraryLoadLimits);
    OleCheck(document->LoadFromFile(BStr(Wide(fileName))));
    LoadStorage(document.Get(), load);
  } catch (const ELibraryFileError&) {
    Clear();
    throw;
  } catch (const std::exception& failure) {
    Clear();
    throw ELibraryFileError("Type definition library \"" + fileName + "\": " + failure.what());
  }
  load.Chain.pop_back();
  load.Read.emplace(canonical, this);
}

void TTypeLib::LoadFromStorage(IArborData* storage) {
  TLoad load(*this);
  if (!FFileName.empty()) load.Chain.push_back(CanonicalName(FFileName));
  try {
    LoadStorage(storage, load);
  } catch (...) {
    Clear();
    throw;
  }
}

void TTypeLib::LoadStorage(IArborData* storage, TLoad& load) {
  Clear();
  ComPtr<IStorageNode> root;
  OleCheck(storage->get_Root(&root));
  const ComPtr<IStorageNode> custom = Child(root.Get(), u"custom");
  const std::int32_t version = Integer(custom.Get(), u"version", 1);
  Id = ParseGuidText(Text(custom.Get(), u"id"), "library");
  Name = Text(custom.Get(), u"name");
  if (version > kNewestVersion)
    MessageDlgW(u"This library has been saved by the version newer then this one!", mtWarning,
                MsgDlgBtn(mbOK), 0, nullptr);
  for (const ComPtr<IStorageNode>& node : Children(Child(root.Get(), u"types").Get())) {
    const std::int32_t kind = Integer(node.Get(), u"k", -1);
    if (kind != tkRow && kind != tkStruct && kind != tkArray) continue;
    NewType(static_cast<TTypeKind>(kind))->LoadFromStorage(*node);
  }
  LoadIncludes(Child(root.Get(), u"include").Get(), load);
  FResolving = std::make_unique<TTypeIndex>();
  IndexTypes(*FResolving);
  for (const auto& type : FTypes) type->ResolveReferences();
  FResolving.reset();
  CheckContainment();
  FParsingNames = std::make_unique<TFieldNames>();
  for (const auto& type : FTypes)
    if (type->GetKind() == tkStruct) type->ParseExpressions();
  FParsingNames.reset();
  // Every type is cleared in turn, so an array need not clear the chain of elements below it.
  for (const auto& type : FTypes)
    type->GetKind() == tkArray ? type->ClearOwnModified() : type->ClearModified();
  RemoveUnusedUnnamed();
  Modified = false;
}

void TTypeLib::LoadIncludes(IStorageNode* includes, TLoad& load) {
  FIncludes.Clear();
  LONG count = 0;
  if (includes) OleCheck(includes->get_ValueCount(&count));
  std::unordered_set<const TTypeLib*> listed;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IStorageValue> value;
    OleCheck(includes->get_Values(i, &value));
    OleVariant name;
    OleCheck(value->get_Value(name.Out()));
    const std::string library = name.ToString();
    // A library read before in this load, whoever included it, is not read again.
    TTypeLib*& included = load.Named[library];
    if (!included) {
      const std::string file = RegisteredFile(library);
      if (const auto read = load.Read.find(CanonicalName(file)); read != load.Read.end()) {
        included = read->second;
      } else {
        auto made = std::make_unique<TTypeLib>();
        TTypeLib* reading = made.get();
        load.First.FLoaded.Add(std::move(made));
        reading->Load(file, load);
        included = reading;
      }
    }
    if (listed.insert(included).second) FIncludes.Add(included);
  }
}

std::vector<const TTypeLib*> TTypeLib::SearchOrder() const {
  std::vector<const TTypeLib*> order;
  std::unordered_set<const TTypeLib*> seen;
  std::vector<const TTypeLib*> pending{this};
  while (!pending.empty()) {
    const TTypeLib* library = pending.back();
    pending.pop_back();
    if (!seen.insert(library).second) continue;
    order.push_back(library);
    for (int i = library->FIncludes.Count() - 1; i >= 0; --i)
      pending.push_back(library->FIncludes[i]);
  }
  return order;
}

void TTypeLib::IndexTypes(TTypeIndex& index) const {
  // In FindById's order, the first of an identifier staying.
  for (const TTypeLib* library : SearchOrder())
    for (const auto& type : library->FTypes)
      if (type->HasId()) index.Types.try_emplace(type->Id(), type.get());
}

TTypeDef* TTypeLib::FindById(const GUID& id) const {
  if (FResolving) {
    const auto found = FResolving->Types.find(id);
    return found == FResolving->Types.end() ? nullptr : found->second;
  }
  for (const auto& type : FTypes)
    if (type->HasId() && type->Id() == id) return type.get();
  if (FIncludes.Count() == 0) return nullptr;
  const std::vector<const TTypeLib*> order = SearchOrder();
  for (auto library = order.begin() + 1; library != order.end(); ++library)
    for (const auto& type : (*library)->FTypes)
      if (type->HasId() && type->Id() == id) return type.get();
  return nullptr;
}

void TTypeLib::FillTypeList(TTypeList& list, bool firstCall, bool withHidden) const {
  if (firstCall) list.clear();
  for (const TTypeLib* library : SearchOrder()) {
    const bool own = library == this;
    for (const auto& type : library->FTypes) {
      if (type->Name.empty()) continue;
      if (((own && firstCall) || type->GetKind() != tkRow) &&
          (!own || withHidden || !type->IncludeOnly))
        list.emplace_back(type->Name, type.get());
    }
  }
}

void TTypeLib::RemoveUnusedUnnamed() {
  // What a named type reaches through its fields and elements stays; the other unnamed types
  // go together, so none of them can free a type that stays.
  std::unordered_set<const TTypeDef*> reached;
  std::vector<const TTypeDef*> pending;
  for (const auto& type : FTypes)
    if (!type->Name.empty()) pending.push_back(type.get());
  while (!pending.empty()) {
    const TTypeDef* type = pending.back();
    pending.pop_back();
    if (!reached.insert(type).second) continue;
    if (type->GetKind() == tkArray) {
      if (const TTypeDef* element = static_cast<const TTypeDefArray*>(type)->Element)
        pending.push_back(element);
    } else if (type->GetKind() == tkStruct) {
      for (const auto& field : static_cast<const TTypeDefStruct*>(type)->Fields)
        if (field->Type) pending.push_back(field->Type);
    }
  }
  FTypes.DeleteIf([&](const TTypeDef* type) { return !reached.contains(type); });
}

// A type that contains itself by value would have no size and no end when decoded: such a
// library is refused. Fields with a value or count expression hold no bytes of their own.
void TTypeLib::CheckContainment() const {
  std::unordered_set<const TTypeDef*> finished;
  for (const auto& type : FTypes)
    WalkPartsFirst(
        type.get(), [&](const TTypeDef* part) { return finished.contains(part); },
        [&](const TTypeDef* part) { finished.insert(part); });
}
