#include "storage/arbor/ArborTypes.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "common/ssComExt.h"
#include "common/ssStrProcs.h"
#include "common/ssStrProcsExt.h"
#include "platform/com/SafeArray.h"

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Nodes with more children or values than this find one by name through an index.
constexpr int kIndexedNames = 16;
// Nodes made one by one wait at the end of the table until there are more of them than this or
// twice the square root of the table's size, which balances the moves that keep them in order
// among themselves against the moves that merge them with the others.
constexpr std::size_t kUnplacedLeast = 64;

bool IsStorableScalar(VARTYPE code) {
  switch (code) {
    case VT_EMPTY:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_BOOL:
    case varString: return true;
    default: return false;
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

// CompareText of `path` with the full path of `node`, without building that path: the table's
// searches compare with many nodes.
int ComparePath(std::string_view path, const TStorageNode& node) {
  std::size_t depth = 1;
  for (const TStorageNode* up = node.Parent(); up; up = up->Parent()) ++depth;
  std::array<const TStorageNode*, 32> nearChain;
  std::vector<const TStorageNode*> farChain(depth > nearChain.size() ? depth : 0);
  const TStorageNode** chain = depth > nearChain.size() ? farChain.data() : nearChain.data();
  std::size_t level = depth;
  for (const TStorageNode* up = &node; up; up = up->Parent()) chain[--level] = up;
  const auto fold = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'a' && byte <= 'z' ? byte - 32 : byte;
  };
  std::size_t at = 0;
  for (level = 0; level < depth; ++level) {
    const std::string_view piece = chain[level]->Name();
    if (level > 0) {
      if (at == path.size()) return -1;
      if (const int diff = fold(path[at]) - '\\') return diff;
      ++at;
    }
    const std::size_t common = std::min(piece.size(), path.size() - at);
    for (std::size_t i = 0; i < common; ++i)
      if (const int diff = fold(path[at + i]) - fold(piece[i])) return diff;
    if (piece.size() > common) return -1;
    at += piece.size();
  }
  return at < path.size() ? 1 : 0;
}

// The nodes below `node`, each nested under its parent in the same document and pool; -1 when
// one is not.
std::int64_t NestedBelow(const TStorageNode& node) {
  std::int64_t count = 0;
  std::vector<const TStorageNode*> pending{&node};
  while (!pending.empty()) {
    const TStorageNode* parent = pending.back();
    pending.pop_back();
    for (const TStorageNode* child : parent->Children()) {
      if (child->Parent() != parent || child->Storage() != parent->Storage() ||
          child->NodePool() != parent->NodePool())
        return -1;
      ++count;
      pending.push_back(child);
    }
  }
  return count;
}

}  // namespace

// --- TArborPool

TArborPool::~TArborPool() {
  for (const auto& [chunk, size] : FChunks) munmap(chunk, size);
}

void* TArborPool::Take(std::size_t size) {
  const std::size_t rounded = (size + kGrain - 1) / kGrain * kGrain;
  const std::size_t cls = rounded / kGrain - 1;
  if (cls >= kClasses) return ::operator new(size);
  if (FreeBlock* block = FFree[cls]) {
    FFree[cls] = block->Next;
    return block;
  }
  if (FLeft < rounded) {
    // The rest of the old chunk stays unused; chunks double up to 2 MiB, so a small document
    // stays small and a large one costs few allocations. Their pages are all wanted soon, so
    // they are mapped at once rather than one fault at a time.
    FChunks.reserve(FChunks.size() + 1);
    void* chunk = mmap(nullptr, FNextChunk, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (chunk == MAP_FAILED) throw std::bad_alloc();
    FChunks.emplace_back(chunk, FNextChunk);
    FCursor = static_cast<std::byte*>(chunk);
    FLeft = FNextChunk;
    FNextChunk = std::min<std::size_t>(FNextChunk * 2, 2 << 20);
  }
  void* block = FCursor;
  FCursor += rounded;
  FLeft -= rounded;
  return block;
}

void TArborPool::Give(void* block, std::size_t size) noexcept {
  const std::size_t cls = (size + kGrain - 1) / kGrain - 1;
  if (cls >= kClasses) return ::operator delete(block);
  FFree[cls] = new (block) FreeBlock{FFree[cls]};
}

// --- life tokens

namespace {

struct LifeRegistry {
  std::mutex Lock;
  std::unordered_map<const void*, std::shared_ptr<void>> Tokens;
};

// Never destroyed: documents may still be freed while static objects go.
LifeRegistry& Lives() {
  static LifeRegistry* registry = new LifeRegistry;
  return *registry;
}

}  // namespace

std::weak_ptr<void> arbor_life::TokenFor(const void* object, bool& tracked) {
  LifeRegistry& lives = Lives();
  std::lock_guard lock(lives.Lock);
  std::shared_ptr<void>& token = lives.Tokens[object];
  if (!token) token = std::make_shared<char>(0);
  tracked = true;
  return token;
}

void arbor_life::Expire(const void* object) noexcept {
  LifeRegistry& lives = Lives();
  std::lock_guard lock(lives.Lock);
  lives.Tokens.erase(object);
}

// --- TStorageValues

TStorageValue* TStorageValues::GetItem(int index) const {
  CheckListIndex(index, FItems.Size());
  return FItems[static_cast<std::size_t>(index)];
}

TArbor* TStorageValues::Storage() const { return FNode->Storage(); }

TStorageValue* TStorageValues::Find(std::string_view name) const {
  if (Storage() && Count() > kIndexedNames) return Storage()->IndexedValue(*FNode, name);
  for (TStorageValue* value : FItems)
    if (SameText(value->Name(), name)) return value;
  return nullptr;
}

int TStorageValues::IndexOf(const TStorageValue* value) const {
  const auto found = std::find(FItems.begin(), FItems.end(), value);
  return found == FItems.end() ? -1 : static_cast<int>(found - FItems.begin());
}

TStorageValue* TStorageValues::Add(std::string_view name) {
  if (Find(name))
    throw Exception("Value " + Quoted(name) + " already exists in " + Quoted(FNode->GetPath()));
  return AddChecked(name);
}

TStorageValue* TStorageValues::AddChecked(std::string_view name) {
  TArborPool* pool = FNode->NodePool();
  FItems.MakeRoom(pool);  // so the append below cannot fail
  TStorageValue* value = TStorageValue::Make(pool, name);
  FItems.Append(pool, value);
  if (Storage()) Storage()->ValueAdded(*FNode, *value);
  return value;
}

void TStorageValues::Delete(int index) {
  TStorageValue* value = GetItem(index);
  if (Storage()) Storage()->ValueRemoved(*FNode, *value);
  FItems.Erase(static_cast<std::size_t>(index));
  TStorageValue::Free(FNode->NodePool(), value);
  if (Storage()) Storage()->MarkChanged();
}

void TStorageValues::Clear() noexcept {
  TArborPool* pool = FNode->NodePool();
  for (TStorageValue* value : FItems) TStorageValue::Free(pool, value);
  FItems.Release(pool);
}

// --- TStorageNode

TStorageNode::TStorageNode(std::string name, TArbor* storage, TArborPool* pool)
    : FName(std::move(name)), FStorage(storage), FPool(pool) {}

TStorageNode::~TStorageNode() {
  FValues.Clear();
  FreeChildren();
  if (FTracked) arbor_life::Expire(this);
}

TStorageNode* TStorageNode::AppendChild(std::string name) {
  FChildren.MakeRoom(FPool);  // so the append below cannot fail
  void* block = TArborPool::Allocate(FPool, sizeof(TStorageNode));
  auto* child = new (block) TStorageNode(std::move(name), FStorage, FPool);
  child->FParent = this;
  FChildren.Append(FPool, child);
  if (FStorage) FStorage->ChildAdded(*this, *child);
  return child;
}

void TStorageNode::FreeChild(TArborPool* pool, TStorageNode* child) noexcept {
  child->~TStorageNode();
  TArborPool::Deallocate(pool, child, sizeof(TStorageNode));
}

void TStorageNode::FreeChildren() noexcept {
  for (TStorageNode* child : FChildren) FreeChild(FPool, child);
  FChildren.Release(FPool);
}

TStorageNode* TStorageNode::GetChild(int index) const {
  CheckListIndex(index, FChildren.Size());
  return FChildren[static_cast<std::size_t>(index)];
}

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

int TStorageNode::TotalIndex() const { return FStorage ? FStorage->Table().IndexOfNode(this) : -1; }

TStorageNode* TStorageNode::NewNode(const std::string& name) {
  if ((!FStorage || !FStorage->DisableNodeChecking) && ChildByName(name))
    throw Exception("Node " + Quoted(name) + " already exists in " + Quoted(GetPath()));
  TStorageNode* child = AppendChild(name);
  if (FStorage) {
    FStorage->AddToTable(child);
    FStorage->MarkChanged();
  }
  return child;
}

TStorageNode* TStorageNode::ChildByName(std::string_view name) const {
  if (FStorage && Count() > kIndexedNames) return FStorage->IndexedChild(*this, name);
  for (TStorageNode* child : FChildren)
    if (SameText(child->FName, name)) return child;
  return nullptr;
}

void TStorageNode::Delete(int index) {
  TStorageNode* child = GetChild(index);
  Q_ASSERT(child->FParent == this);
  if (FStorage) FStorage->UnregisterSubtree(child);
  FChildren.Erase(static_cast<std::size_t>(index));
  FreeChild(FPool, child);
  if (FStorage) FStorage->MarkChanged();
}

void TStorageNode::SelfDelete() {
  if (!FParent) return;
  const auto& siblings = FParent->FChildren;
  FParent->Delete(
      static_cast<int>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin()));
}

const OleVariant& TStorageNode::GetValue(std::string_view name) const {
  if (const TStorageValue* value = FValues.Find(name)) return value->Value();
  throw Exception("Node " + Quoted(GetPath()) + " does not have value " + Quoted(name));
}

OleVariant TStorageNode::GetValueDef(std::string_view name, const VARIANT& defaultValue) const {
  if (const TStorageValue* value = FValues.Find(name)) return value->Value();
  return OleVariant(defaultValue);
}

bool TStorageNode::ExistsValue(std::string_view name) const {
  return FValues.Find(name) != nullptr;
}

void TStorageNode::SetValue(std::string_view name, const VARIANT& value) {
  TStorageValue* stored = FValues.Find(name);
  if (!stored) stored = FValues.AddChecked(name);
  SetValueOf(*stored, value);
}

void TStorageNode::SetValueOf(TStorageValue& value, const VARIANT& newValue) {
  if (auto refused = RefusedPart(newValue))
    throw Exception("Type " + Quoted(*refused) + " can not be set for the value " +
                    Quoted(GetPath() + "->" + std::string(value.Name())));
  value.FValue = OleVariant(newValue);
  if (FStorage) FStorage->MarkChanged();
}

void TStorageNode::DeleteValue(TStorageValue& value) { FValues.Delete(FValues.IndexOf(&value)); }

// --- TNodeTable

int TNodeTable::Compare(const TStorageNode* node1, const TStorageNode* node2) const {
  return ComparePath(node1->GetPath(), *node2);
}

TStorageNode* TNodeTable::FindPath(std::string_view path) const {
  const auto compareX = [&](int i) { return ComparePath(path, *FItems[i]); };
  if (Sorted()) {
    const int placed = Count() - static_cast<int>(FUnplaced);
    int index = sorting::SortedSearch(placed, compareX);
    if (index < 0) {
      index = sorting::SortedSearch(static_cast<int>(FUnplaced),
                                    [&](int i) { return compareX(placed + i); });
      if (index >= 0) index += placed;
    }
    return index >= 0 ? FItems[index].get() : nullptr;
  }
  for (int i = 0; i < Count(); ++i)
    if (compareX(i) == 0) return FItems[i].get();
  return nullptr;
}

int TNodeTable::IndexOfNode(const TStorageNode* node) const {
  if (Sorted()) {
    // Equal paths (duplicate names) sit side by side around any match.
    const int placed = Count() - static_cast<int>(FUnplaced);
    const std::string path = node->GetPath();
    const auto compareX = [&](int i) { return ComparePath(path, *FItems[i]); };
    const int found = sorting::SortedSearch(placed, compareX);
    if (found >= 0) {
      for (int i = found; i >= 0 && compareX(i) == 0; --i)
        if (FItems[i].get() == node) return i;
      for (int i = found + 1; i < placed && compareX(i) == 0; ++i)
        if (FItems[i].get() == node) return i;
    }
  }
  return TObjectList::IndexOf(node);
}

void TNodeTable::Clear() {
  TSortedObjectList::Clear();
  FUnplaced = 0;
}

void TNodeTable::AddUnplaced(TStorageNode* node) {
  const int placed = Count() - static_cast<int>(FUnplaced);
  const std::string path = node->GetPath();
  Insert(placed +
             sorting::InsertionPoint(static_cast<int>(FUnplaced),
                                     [&](int i) { return ComparePath(path, *FItems[placed + i]); }),
         Referring(node));
  ++FUnplaced;
  const auto waiting = static_cast<std::size_t>(2 * std::sqrt(static_cast<double>(Count())));
  if (FUnplaced > std::max(kUnplacedLeast, waiting)) Place();
}

void TNodeTable::Place() {
  if (!Sorted()) FUnplaced = 0;  // an unsorted table places nothing
  if (FUnplaced == 0) return;
  const std::size_t placed = FItems.size() - FUnplaced;
  // The new entries, in order among themselves, each go behind the entries with its path as a
  // sorted insertion puts it: a search for each, then one pass from the end that moves each
  // entry behind the first new one's place once.
  std::vector<std::size_t> places;
  std::vector<Holder> added;
  places.reserve(FUnplaced);
  added.reserve(FUnplaced);
  for (std::size_t i = placed; i < FItems.size(); ++i) {
    const std::string path = FItems[i]->GetPath();
    places.push_back(static_cast<std::size_t>(sorting::InsertionPoint(
        static_cast<int>(placed), [&](int k) { return ComparePath(path, *FItems[k]); })));
    added.push_back(std::move(FItems[i]));
  }
  std::size_t to = FItems.size();
  std::size_t from = placed;  // the entries before `from` are not moved yet
  for (std::size_t k = added.size(); k-- > 0;) {
    while (from > places[k]) FItems[--to] = std::move(FItems[--from]);
    FItems[--to] = std::move(added[k]);
  }
  FUnplaced = 0;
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
  FUnplaced = 0;
  return moved;
}

// --- TArbor

TArbor::TArbor() : TStorageNode("root", this, this) {
  FNodeTable.SetSorted(true);
  FNodeTable.Add(static_cast<TStorageNode*>(this));
}

TArbor::~TArbor() {
  FNodeTable.Clear();
  // The nodes and values still free what they own elsewhere (texts, arrays, large lists);
  // their own blocks go with the pool.
  TArborPool::Release();
}

TNodeTable& TArbor::Table(bool placed) const {
  if (FSortPending) {
    FSortPending = false;
    FNodeTable.SetSorted(true);
  }
  if (placed) FNodeTable.Place();
  return FNodeTable;
}

void TArbor::AddToTable(TStorageNode* node) {
  if (IgnoreTable) return;
  // An unsorted table (in an update, or with a sort pending) is sorted whole later.
  if (FNodeTable.Sorted())
    FNodeTable.AddUnplaced(node);
  else
    FNodeTable.Add(node);
}

void TArbor::RemoveFromTable(TStorageNode* node) {
  // Also while IgnoreTable is on: a node registered earlier must not stay behind freed.
  const int index = Table().IndexOfNode(node);
  if (index >= 0) FNodeTable.Delete(index);
}

void TArbor::UnregisterSubtree(TStorageNode* node) {
  if (node->Parent()) FChildIndexes.erase(node->Parent());
  if (node->Count() == 0) {
    FValueIndexes.erase(node);
    RemoveFromTable(node);
    return;
  }
  std::unordered_set<const TStorageNode*> subtree;
  std::vector<const TStorageNode*> pending{node};
  while (!pending.empty()) {
    const TStorageNode* current = pending.back();
    pending.pop_back();
    subtree.insert(current);
    if (!FChildIndexes.empty()) FChildIndexes.erase(current);
    if (!FValueIndexes.empty()) FValueIndexes.erase(current);
    for (TStorageNode* child : current->Children()) pending.push_back(child);
  }
  FNodeTable.RemoveIf([&](const TStorageNode* entry) { return subtree.contains(entry); });
  Q_ASSERT(FNodeTable.IndexOfNode(node) < 0);
}

bool TArbor::TFoldedEqual::Same(std::string_view a, std::string_view b) noexcept {
  return SameText(a, b);
}

template <class T, class Items>
T* TArbor::FindIndexed(TNameIndexes<T>& indexes, const TStorageNode& owner, const Items& items,
                       std::string_view name) const {
  TArborPool* pool = const_cast<TArbor*>(this);
  auto [index, made] = indexes.try_emplace(&owner, TArborPoolAllocator<T*>(pool));
  if (made) {
    try {
      const auto count = static_cast<std::size_t>(items.end() - items.begin());
      index->second.reserve(count);
      for (T* item : items) index->second.insert(item);
      // A node's values, loaded or set, have distinct names: its index holds each of them.
      if constexpr (std::is_same_v<T, TStorageValue>) Q_ASSERT(index->second.size() == count);
    } catch (...) {
      indexes.erase(index);
      throw;
    }
  }
  const auto found = index->second.find(name);
  return found == index->second.end() ? nullptr : *found;
}

template <class T>
void TArbor::AddIndexed(TNameIndexes<T>& indexes, const TStorageNode& owner, T& item) noexcept {
  const auto index = indexes.find(&owner);
  if (index == indexes.end()) return;
  try {
    [[maybe_unused]] const bool added = index->second.insert(&item).second;
    if constexpr (std::is_same_v<T, TStorageValue>) Q_ASSERT(added);
  } catch (...) {
    indexes.erase(index);  // made again when next asked for
  }
}

void TArbor::ValueRemoved(const TStorageNode& node, const TStorageValue& value) noexcept {
  const auto index = FValueIndexes.find(&node);
  if (index == FValueIndexes.end()) return;
  const auto found = index->second.find(value.Name());
  if (found != index->second.end() && *found == &value) index->second.erase(found);
}

TStorageNode* TArbor::Search(std::string_view path) const { return Table(false).FindPath(path); }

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

void TArbor::SetValue(std::string_view path, std::string_view name, const VARIANT& value) {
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
  FChildIndexes.clear();
  FValueIndexes.clear();
  FNodeTable.Clear();
  FSortPending = false;
  FNodeTable.SetSorted(FUpdateCount == 0);
  FreeChildren();
  AddToTable(this);
}

void TArbor::Adopt(TStorageNode& root, std::vector<TStorageNode*> nodesInReadOrder) {
  FChildIndexes.clear();
  FValueIndexes.clear();
  FNodeTable.Clear();
  FreeChildren();
  FName = std::move(root.FName);
  FValues.Clear();
  FValues.FItems.TakeAll(this, root.FValues.FItems);
  for (TStorageNode* child : root.FChildren) child->FParent = this;
  FChildren.TakeAll(this, root.FChildren);
  for (TStorageNode* node : nodesInReadOrder) node->FStorage = this;
  // Registered in read order, then sorted once unless an update is running.
  FNodeTable.SetSorted(false);
  if (!IgnoreTable) {
    FNodeTable.Reserve(static_cast<int>(nodesInReadOrder.size()) + 1);
    FNodeTable.Add(static_cast<TStorageNode*>(this));
    for (TStorageNode* node : nodesInReadOrder) FNodeTable.Add(node);
  }
  FSortPending = FUpdateCount == 0;
  // Every node the reader made hangs in the tree once, and the table holds each of them.
  Q_ASSERT(NestedBelow(*this) == static_cast<std::int64_t>(nodesInReadOrder.size()));
  Q_ASSERT(IgnoreTable || FNodeTable.Count() == static_cast<int>(nodesInReadOrder.size()) + 1);
}
