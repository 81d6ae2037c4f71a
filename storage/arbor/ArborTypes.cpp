#include "storage/arbor/ArborTypes.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "common/ssComExt.h"
#include "common/ssStrProcs.h"
#include "common/ssStrProcsExt.h"
#include "platform/com/SafeArray.h"

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool IsStorableScalar(VARTYPE code) {
  switch (code) {
    case VT_EMPTY: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BSTR: case VT_BOOL: case varString:
      return true;
    default:
      return false;
  }
}

// The type text of the first part of `value` that a document may not hold, if any.
std::optional<std::string> RefusedPart(const VARIANT& value) {
  if ((value.vt & VT_ARRAY) == 0 || (value.vt & VT_BYREF) != 0) {
    if (IsStorableScalar(value.vt)) return std::nullopt;
    return VarTypeToText(value);
  }
  const VARTYPE element = value.vt & VT_TYPEMASK;
  if (element == VT_UI1) return std::nullopt;
  SAFEARRAY* array = value.parray;
  LONG low = 0, high = -1;
  if (array) {
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
  }
  if (high < low) return std::nullopt;  // no element to refuse
  if (element != VT_VARIANT) {
    if (IsStorableScalar(element)) return std::nullopt;
    return VarTypeName(element);
  }
  for (LONG i = low; i <= high; ++i) {
    LONG index = i;
    void* slot = nullptr;
    if (FAILED(SafeArrayPtrOfIndex(array, &index, &slot))) return VarTypeToText(value);
    if (auto refused = RefusedPart(*static_cast<const VARIANT*>(slot))) return refused;
  }
  return std::nullopt;
}

// Pieces a backslash ends are trimmed of blanks; the last piece is kept as it stands, and
// dropped when empty.
TStringVector SplitPath(std::string_view path) {
  TStringVector pieces;
  SplitString(path, pieces, '\\');
  return pieces;
}

}  // namespace

// --- TArborPool

void* TArborPool::Allocate(std::size_t size) {
  const std::size_t rounded = (size + kGrain - 1) / kGrain * kGrain;
  const std::size_t cls = rounded / kGrain - 1;
  if (cls >= kClasses) return ::operator new(size);
  if (FreeBlock* block = FFree[cls]) {
    FFree[cls] = block->Next;
    return block;
  }
  if (FLeft < rounded) {
    constexpr std::size_t kChunk = 64 * 1024;
    FChunks.push_back(std::make_unique_for_overwrite<std::byte[]>(kChunk));
    FCursor = FChunks.back().get();
    FLeft = kChunk;
  }
  void* block = FCursor;
  FCursor += rounded;
  FLeft -= rounded;
  return block;
}

void TArborPool::Deallocate(void* block, std::size_t size) noexcept {
  const std::size_t cls = (size + kGrain - 1) / kGrain - 1;
  if (cls >= kClasses) return ::operator delete(block);
  FFree[cls] = new (block) FreeBlock{FFree[cls]};
}

// --- TPooledObject

namespace {
// Sits in front of every pooled object; 16 bytes keep the object's alignment.
struct alignas(16) PoolHeader {
  TArborPool* Pool;
};
}  // namespace

void* TPooledObject::operator new(std::size_t size, TArborPool* pool) {
  const std::size_t total = size + sizeof(PoolHeader);
  void* block = pool ? pool->Allocate(total) : ::operator new(total);
  return new (block) PoolHeader{pool} + 1;
}

void TPooledObject::operator delete(void* object, std::size_t size) noexcept {
  if (!object) return;
  PoolHeader* header = static_cast<PoolHeader*>(object) - 1;
  if (header->Pool)
    header->Pool->Deallocate(header, size + sizeof(PoolHeader));
  else
    ::operator delete(header);
}

void TPooledObject::operator delete(void* object, TArborPool*) noexcept {
  // Only reached when a constructor fails; without the size a pool block stays unused until
  // the pool goes.
  PoolHeader* header = static_cast<PoolHeader*>(object) - 1;
  if (!header->Pool) ::operator delete(header);
}

// --- TLifeTracked

std::weak_ptr<void> TLifeTracked::LifeToken() {
  if (!FToken) FToken = std::make_shared<char>(0);
  return FToken;
}

// --- TStorageValue

void TStorageValue::SetValue(const VARIANT& value) { SetValue(OleVariant(value)); }

void TStorageValue::SetValue(OleVariant&& value) {
  if (auto refused = RefusedPart(value)) {
    const std::string owner =
        FOwner && FOwner->Node() ? FOwner->Node()->GetPath() : "/UNKNOWN NODE/";
    throw Exception("Type " + Quoted(*refused) + " can not be set for the value " +
                    Quoted(owner + "->" + FName));
  }
  if (FValue.vt == VT_EMPTY) {
    // Nothing to free: take the content over as it stands.
    static_cast<VARIANT&>(FValue) = value;
    value.vt = VT_EMPTY;
  } else {
    FValue = std::move(value);
  }
  if (FOwner && FOwner->Node() && FOwner->Node()->Storage()) FOwner->Node()->Storage()->MarkChanged();
}

void TStorageValue::Delete() {
  if (!FOwner) return;
  FOwner->Remove(FOwner->IndexOf(this));  // frees this value
}

// --- TStorageValues

TStorageValue* TStorageValues::Add(std::string_view name) {
  if (Find(name))
    throw Exception("Value " + Quoted(name) + " already exists in " + Quoted(FNode->GetPath()));
  return AddChecked(name);
}

TStorageValue* TStorageValues::AddChecked(std::string_view name) {
  auto value = MakePooled<TStorageValue>(FNode->NodePool(), name);
  value->FOwner = this;
  TStorageValue* raw = value.get();
  TObjectList::Add(std::move(value));
  return raw;
}

TStorageValue* TStorageValues::Find(std::string_view name) const {
  for (const Holder& value : FItems)
    if (SameText(value->Name(), name)) return value.get();
  return nullptr;
}

std::unique_ptr<TStorageValue> TStorageValues::Remove(int index) {
  std::unique_ptr<TStorageValue> value(Extract(index));
  value->FOwner = nullptr;
  if (FNode && FNode->Storage()) FNode->Storage()->MarkChanged();
  return value;
}

void TStorageValues::TakeValues(TStorageValues& source) {
  for (const Holder& value : source.FItems) value->FOwner = this;
  TakeAll(source);
}

// --- TStorageNode

TStorageNode::TStorageNode(std::string name, TArbor* storage, TArborPool* pool)
    : FName(std::move(name)), FStorage(storage), FPool(pool) {}

TStorageNode::~TStorageNode() = default;

std::string TStorageNode::GetPath() const {
  std::vector<const TStorageNode*> chain;
  std::size_t length = 0;
  for (const TStorageNode* node = this; node; node = node->FParent) {
    chain.push_back(node);
    length += node->FName.size() + 1;
  }
  std::string path;
  path.reserve(length);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty() || it != chain.rbegin()) path += '\\';
    path += (*it)->FName;
  }
  return path;
}

int TStorageNode::Level() const {
  int level = 0;
  for (const TStorageNode* node = FParent; node; node = node->FParent) ++level;
  return level;
}

int TStorageNode::TotalIndex() const {
  return FStorage ? FStorage->Table().IndexOfNode(this) : -1;
}

void TStorageNode::AppendChild(std::unique_ptr<TStorageNode> child) {
  child->FParent = this;
  FChildren.Add(std::move(child));
}

TStorageNode* TStorageNode::NewNode(const std::string& name) {
  if ((!FStorage || !FStorage->DisableNodeChecking) && ChildByName(name))
    throw Exception("Node " + Quoted(name) + " already exists in " + Quoted(GetPath()));
  auto child = MakePooled<TStorageNode>(FPool, name, FStorage, FPool);
  TStorageNode* raw = child.get();
  AppendChild(std::move(child));
  if (FStorage) {
    FStorage->AddToTable(raw);
    FStorage->MarkChanged();
  }
  return raw;
}

TStorageNode* TStorageNode::ChildByName(std::string_view name) const {
  for (int i = 0; i < FChildren.Count(); ++i)
    if (SameText(FChildren[i]->FName, name)) return FChildren[i];
  return nullptr;
}

void TStorageNode::Delete(int index) {
  TStorageNode* child = FChildren.GetItem(index);
  if (FStorage) FStorage->UnregisterSubtree(child);
  FChildren.Delete(index);
  if (FStorage) FStorage->MarkChanged();
}

void TStorageNode::SelfDelete() {
  if (FParent) FParent->Delete(FParent->FChildren.IndexOf(this));
}

const OleVariant& TStorageNode::GetValue(std::string_view name) const {
  if (const TStorageValue* value = FValues.Find(name)) return value->Value();
  throw Exception("Node " + Quoted(GetPath()) + " does not have value " + Quoted(name));
}

OleVariant TStorageNode::GetValueDef(std::string_view name, const VARIANT& defaultValue) const {
  if (const TStorageValue* value = FValues.Find(name)) return value->Value();
  return OleVariant(defaultValue);
}

bool TStorageNode::ExistsValue(std::string_view name) const { return FValues.Find(name) != nullptr; }

void TStorageNode::SetValue(const std::string& name, const VARIANT& value) {
  TStorageValue* stored = FValues.Find(name);
  if (!stored) stored = FValues.Add(name);
  stored->SetValue(value);
}

// --- TNodeTable

int TNodeTable::Compare(const TStorageNode* node1, const TStorageNode* node2) const {
  return CompareText(node1->GetPath(), node2->GetPath());
}

TStorageNode* TNodeTable::FindPath(std::string_view path) const {
  const auto compareX = [&](int i) { return CompareText(path, FItems[i]->GetPath()); };
  if (Sorted()) {
    const int index = sorting::SortedSearch(Count(), compareX);
    return index >= 0 ? FItems[index].get() : nullptr;
  }
  for (int i = 0; i < Count(); ++i)
    if (compareX(i) == 0) return FItems[i].get();
  return nullptr;
}

int TNodeTable::IndexOfNode(const TStorageNode* node) const {
  if (Sorted()) {
    // Equal paths (duplicate names) sit side by side around any match.
    const std::string path = node->GetPath();
    const auto compareX = [&](int i) { return CompareText(path, FItems[i]->GetPath()); };
    const int found = sorting::SortedSearch(Count(), compareX);
    if (found >= 0) {
      for (int i = found; i >= 0 && compareX(i) == 0; --i)
        if (FItems[i].get() == node) return i;
      for (int i = found + 1; i < Count() && compareX(i) == 0; ++i)
        if (FItems[i].get() == node) return i;
    }
  }
  return TObjectList::IndexOf(node);
}

bool TNodeTable::Sort() {
  // The order of a comparison sort by CompareText, with each path folded once; the keys are
  // consistent, so the library sort is safe here.
  std::vector<std::pair<std::string, TStorageNode*>> keyed;
  keyed.reserve(FItems.size());
  for (const Holder& node : FItems) keyed.emplace_back(FoldText(node->GetPath()), node.get());
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  bool moved = false;
  std::vector<TStorageNode*> order;
  order.reserve(keyed.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    order.push_back(keyed[i].second);
    moved = moved || keyed[i].second != FItems[i].get();
  }
  if (moved) Reorder(order);
  return moved;
}

// --- TArbor

TArbor::TArbor() : TStorageNode("root", this, this) {
  FNodeTable.SetSorted(true);
  FNodeTable.Add(static_cast<TStorageNode*>(this));
}

TArbor::~TArbor() {
  FNodeTable.Clear();
  FChildren.Clear();
}

TNodeTable& TArbor::Table() const {
  if (FSortPending) {
    FSortPending = false;
    FNodeTable.SetSorted(true);
  }
  return FNodeTable;
}

void TArbor::AddToTable(TStorageNode* node) {
  if (!IgnoreTable) Table().Add(node);
}

void TArbor::RemoveFromTable(TStorageNode* node) {
  // Also while IgnoreTable is on: a node registered earlier must not stay behind freed.
  const int index = Table().IndexOfNode(node);
  if (index >= 0) FNodeTable.Delete(index);
}

void TArbor::UnregisterSubtree(TStorageNode* node) {
  if (node->Count() == 0) {
    RemoveFromTable(node);
    return;
  }
  std::unordered_set<const TStorageNode*> subtree;
  std::vector<const TStorageNode*> pending{node};
  while (!pending.empty()) {
    const TStorageNode* current = pending.back();
    pending.pop_back();
    subtree.insert(current);
    for (int i = 0; i < current->Count(); ++i) pending.push_back(current->GetChild(i));
  }
  FNodeTable.RemoveIf([&](const TStorageNode* entry) { return subtree.contains(entry); });
}

TStorageNode* TArbor::Search(std::string_view path) const { return Table().FindPath(path); }

bool TArbor::ExistsNode(std::string_view path) const {
  std::vector<std::string> pieces = SplitPath(path);
  if (pieces.empty() || !SameText(pieces.front(), Name())) pieces.insert(pieces.begin(), Name());
  return Search(JoinStrings(pieces, '\\')) != nullptr;
}

TStorageNode* TArbor::NodeBy(std::string_view path) {
  if (TStorageNode* found = Search(path)) return found;
  std::vector<std::string> pieces = SplitPath(path);
  if (pieces.empty()) {
    pieces.push_back(Name());
  } else if (!SameText(pieces.front(), Name())) {
    pieces.insert(pieces.begin(), Name());
    if (TStorageNode* found = Search(JoinStrings(pieces, '\\'))) return found;
  }
  TStorageNode* node = this;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    TStorageNode* child = node->ChildByName(pieces[i]);
    node = child ? child : node->NewNode(pieces[i]);
  }
  return node;
}

OleVariant TArbor::GetValue(std::string_view path, std::string_view name,
                            const VARIANT& defaultValue) {
  return NodeBy(path)->GetValueDef(name, defaultValue);
}

void TArbor::SetValue(std::string_view path, const std::string& name, const VARIANT& value) {
  NodeBy(path)->SetValue(name, value);
}

void TArbor::BeginUpdate() {
  if (FUpdateCount == 0) {
    FSortPending = false;  // the update's end sorts
    FNodeTable.SetSorted(false);
  }
  ++FUpdateCount;
}

void TArbor::EndUpdate() {
  if (FUpdateCount <= 0) return;
  if (--FUpdateCount == 0) FNodeTable.SetSorted(true);
}

void TArbor::ClearChildren() {
  FNodeTable.Clear();
  FSortPending = false;
  FNodeTable.SetSorted(FUpdateCount == 0);
  FChildren.Clear();
  AddToTable(this);
}

void TArbor::Adopt(TStorageNode& root, std::vector<TStorageNode*> nodesInReadOrder) {
  FNodeTable.Clear();
  FChildren.Clear();
  FName = std::move(root.FName);
  FValues.Clear();
  FValues.TakeValues(root.FValues);
  for (int i = 0; i < root.Count(); ++i) root.GetChild(i)->FParent = this;
  FChildren.TakeAll(root.FChildren);
  for (TStorageNode* node : nodesInReadOrder) node->FStorage = this;
  // Registered in read order, then sorted once unless an update is running.
  FNodeTable.SetSorted(false);
  if (!IgnoreTable) {
    FNodeTable.Add(static_cast<TStorageNode*>(this));
    for (TStorageNode* node : nodesInReadOrder) FNodeTable.Add(node);
  }
  FSortPending = FUpdateCount == 0;
}
