// The tree store's in-memory model: a document (TArbor) that is its own root node, named nodes
// with ordered, named, typed values, and the node table that indexes every node by full path.
// Names and paths compare without regard to the case of ASCII letters.
//
// A document costs a small multiple of its stored size even with millions of values: nodes,
// values and the lists of both come from the document's own pool, a value carries its name in
// its own block, and an object keeps a single flag for the automation objects that hold it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QtGlobal>

#include "common/ssListTypes.h"
#include "common/ssSortTypes.h"
#include "common/ssStreams.h"
#include "platform/com/Variant.h"
#include "platform/win32/KeyedHash.h"
#include "typelibs/ArborLib.h"

class TArbor;
class TStorageNode;

// Memory of one document's nodes, values and lists: blocks in size classes of 8 bytes handed
// out from chunks that grow with the document and kept on free lists; larger blocks come from
// the heap. Freed with the document; used by one thread at a time. A null pool is the heap.
class TArborPool {
 public:
  TArborPool() = default;
  TArborPool(const TArborPool&) = delete;
  TArborPool& operator=(const TArborPool&) = delete;
  ~TArborPool();

  static void* Allocate(TArborPool* pool, std::size_t size) {
    return pool ? pool->Take(size) : ::operator new(size);
  }
  static void Deallocate(TArborPool* pool, void* block, std::size_t size) noexcept {
    if (!pool)
      ::operator delete(block);
    else if (!pool->FReleasing || size > kLargest)
      pool->Give(block, size);
  }

 protected:
  // From here on blocks of the pool's own are left where they are: the pool goes as a whole.
  void Release() noexcept { FReleasing = true; }

 private:
  static constexpr std::size_t kGrain = 8;
  static constexpr std::size_t kClasses = 32;
  static constexpr std::size_t kLargest = kGrain * kClasses;  // larger blocks come from the heap
  struct FreeBlock {
    FreeBlock* Next;
  };
  void* Take(std::size_t size);
  void Give(void* block, std::size_t size) noexcept;

  std::array<FreeBlock*, kClasses> FFree{};
  std::vector<std::pair<void*, std::size_t>> FChunks;  // mapped blocks and their sizes
  std::byte* FCursor = nullptr;
  std::size_t FLeft = 0;
  std::size_t FNextChunk = 16 * 1024;
  bool FReleasing = false;
};

// Allocates a standard container's blocks from a pool.
template <class T>
class TArborPoolAllocator {
 public:
  using value_type = T;
  explicit TArborPoolAllocator(TArborPool* pool) noexcept : FPool(pool) {}
  template <class U>
  TArborPoolAllocator(const TArborPoolAllocator<U>& other) noexcept : FPool(other.Pool()) {}
  T* allocate(std::size_t count) {
    return static_cast<T*>(TArborPool::Allocate(FPool, count * sizeof(T)));
  }
  void deallocate(T* block, std::size_t count) noexcept {
    TArborPool::Deallocate(FPool, block, count * sizeof(T));
  }
  TArborPool* Pool() const noexcept { return FPool; }
  bool operator==(const TArborPoolAllocator& other) const noexcept { return FPool == other.FPool; }

 private:
  TArborPool* FPool;
};

// A growable array of pointers kept in a pool: a list for a node's values or children in 16
// bytes. Its owner hands it the pool and frees it with Release.
template <class T>
class TPoolArray {
 public:
  std::size_t Size() const { return FCount; }
  T* begin() const { return FData; }
  T* end() const { return FData + FCount; }
  T& operator[](std::size_t index) const {
    Q_ASSERT(index < FCount);
    return FData[index];
  }

  void Reserve(TArborPool* pool, std::size_t capacity) {
    if (capacity > FCapacity) Regrow(pool, capacity);
  }
  // Room for one more entry. The array doubles when full, so n appends cost time and memory
  // in proportion to n.
  void MakeRoom(TArborPool* pool) {
    if (FCount == FCapacity) Regrow(pool, FCapacity < 2 ? 4 : std::size_t{FCapacity} * 2);
  }
  void Append(TArborPool* pool, T item) {
    MakeRoom(pool);
    FData[FCount++] = item;
  }
  void Erase(std::size_t index) {
    Q_ASSERT(index < FCount);
    std::memmove(FData + index, FData + index + 1, (FCount - index - 1) * sizeof(T));
    --FCount;
  }
  // Moves every entry of `source` to the end of this array.
  void TakeAll(TArborPool* pool, TPoolArray& source) {
    if (FCount == 0) {
      Release(pool);
      std::swap(*this, source);
      return;
    }
    Reserve(pool, FCount + source.FCount);
    for (T item : source) FData[FCount++] = item;
    source.Release(pool);
  }
  void Release(TArborPool* pool) noexcept {
    if (FData) TArborPool::Deallocate(pool, FData, FCapacity * sizeof(T));
    FData = nullptr;
    FCount = FCapacity = 0;
  }

 private:
  void Regrow(TArborPool* pool, std::size_t capacity) {
    T* data = static_cast<T*>(TArborPool::Allocate(pool, capacity * sizeof(T)));
    if (FCount) std::memcpy(data, FData, FCount * sizeof(T));
    if (FData) TArborPool::Deallocate(pool, FData, FCapacity * sizeof(T));
    FData = data;
    FCapacity = static_cast<std::uint32_t>(capacity);
  }

  T* FData = nullptr;
  std::uint32_t FCount = 0;
  std::uint32_t FCapacity = 0;
};

// Lets automation objects tell that a node or value they refer to is gone. A token is made on
// request and expires when the object is freed; the object keeps only a flag that one exists.
namespace arbor_life {
std::weak_ptr<void> TokenFor(const void* object, bool& tracked);
void Expire(const void* object) noexcept;
}  // namespace arbor_life

// One named value of a node. Its name follows it in the same block.
class TStorageValue {
 public:
  std::string_view Name() const { return {NameData(), FNameSize}; }
  const OleVariant& Value() const { return FValue; }
  std::weak_ptr<void> LifeToken() { return arbor_life::TokenFor(this, FTracked); }

 private:
  friend class TStorageValues;
  friend class TStorageNode;
  friend class TArborReader;
  // Made and freed only by its node's value list.
  static TStorageValue* Make(TArborPool* pool, std::string_view name) {
    if (name.size() > UINT32_MAX) throw std::length_error("value name too long");
    return new (TArborPool::Allocate(pool, BlockSize(name.size()))) TStorageValue(name);
  }
  static void Free(TArborPool* pool, TStorageValue* value) noexcept {
    const std::size_t size = BlockSize(value->FNameSize);
    value->~TStorageValue();
    TArborPool::Deallocate(pool, value, size);
  }
  explicit TStorageValue(std::string_view name)
      : FNameSize(static_cast<std::uint32_t>(name.size())) {
    new (&FValue) OleVariant();
    if (!name.empty()) std::memcpy(const_cast<char*>(NameData()), name.data(), name.size());
  }
  ~TStorageValue() {
    if (FValue.vt >= VT_BSTR && FValue.vt != VT_BOOL) VariantClear(&FValue);  // texts and arrays
    if (FTracked) arbor_life::Expire(this);
  }
  static std::size_t BlockSize(std::size_t nameSize) {
    return std::max(sizeof(TStorageValue), offsetof(TStorageValue, FNameHead) + nameSize);
  }
  const char* NameData() const {
    return reinterpret_cast<const char*>(this) + offsetof(TStorageValue, FNameHead);
  }

  union {
    OleVariant FValue;  // cleared by hand: most values hold nothing to free
  };
  std::uint32_t FNameSize;
  bool FTracked = false;
  char FNameHead[3];  // the first bytes of the name; the rest follow in the block
};

// The values of one node, in insertion order; owns them. A node of a document with many values
// finds one by name through an index of its document.
class TStorageValues {
 public:
  explicit TStorageValues(TStorageNode* node) : FNode(node) {}
  TStorageValues(const TStorageValues&) = delete;
  TStorageValues& operator=(const TStorageValues&) = delete;

  TStorageNode* Node() const { return FNode; }
  int Count() const { return static_cast<int>(FItems.Size()); }
  // Raises the list index error for an index outside the list.
  TStorageValue* GetItem(int index) const;
  TStorageValue* const* begin() const { return FItems.begin(); }
  TStorageValue* const* end() const { return FItems.end(); }
  TStorageValue* Find(std::string_view name) const;
  int IndexOf(const TStorageValue* value) const;

  // A new Empty value; raises the "already exists" message for a taken name.
  TStorageValue* Add(std::string_view name);
  // Removes and frees the value at `index`; marks the document changed.
  void Delete(int index);
  // Frees every value.
  void Clear() noexcept;

 private:
  friend class TStorageNode;
  friend class TArbor;
  friend class TArborReader;
  // Appends a value whose name the caller has checked.
  TStorageValue* AddChecked(std::string_view name);
  TArbor* Storage() const;

  TStorageNode* FNode;
  TPoolArray<TStorageValue*> FItems;
};

// A named node with values and owned children (insertion order).
class TStorageNode {
 public:
  // A free node that belongs to `storage` (may be nullptr) and takes its children and values
  // from `pool` (the heap when nullptr); children are made with NewNode.
  TStorageNode(std::string name, TArbor* storage, TArborPool* pool = nullptr);
  TStorageNode(const TStorageNode&) = delete;
  TStorageNode& operator=(const TStorageNode&) = delete;
  virtual ~TStorageNode();

  const std::string& Name() const { return FName; }
  TStorageNode* Parent() const { return FParent; }
  TArbor* Storage() const { return FStorage; }
  TStorageValues& Values() { return FValues; }
  const TStorageValues& Values() const { return FValues; }
  TArborPool* NodePool() const { return FPool; }
  std::weak_ptr<void> LifeToken() { return arbor_life::TokenFor(this, FTracked); }

  int Count() const { return static_cast<int>(FChildren.Size()); }
  // Raises the list index error for an index outside the list.
  TStorageNode* GetChild(int index) const;
  std::span<TStorageNode* const> Children() const { return {FChildren.begin(), FChildren.Size()}; }

  // Full path: the parent's path, a backslash and the name; the root's path is its name.
  std::string GetPath() const;
  int Level() const;
  // Index in the document's node table, -1 without a document.
  int TotalIndex() const;

  // A new child; marks the document changed.
  TStorageNode* NewNode(const std::string& name);
  TStorageNode* ChildByName(std::string_view name) const;
  // Frees the child at `index` with its subtree; marks the document changed.
  void Delete(int index);
  // Asks the parent to delete this node; the root stays.
  void SelfDelete();

  const OleVariant& GetValue(std::string_view name) const;
  OleVariant GetValueDef(std::string_view name, const VARIANT& defaultValue) const;
  bool ExistsValue(std::string_view name) const;
  void SetValue(std::string_view name, const VARIANT& value);
  // Stores a copy in one of this node's values after the type check; marks the document changed.
  void SetValueOf(TStorageValue& value, const VARIANT& newValue);
  // Removes one of this node's values and frees it; marks the document changed.
  void DeleteValue(TStorageValue& value);

 private:
  friend class TArbor;
  friend class TArborReader;
  // A child of this node's pool, not yet in any document's table.
  TStorageNode* AppendChild(std::string name);
  static void FreeChild(TArborPool* pool, TStorageNode* child) noexcept;
  void FreeChildren() noexcept;

  std::string FName;
  TStorageValues FValues{this};
  TPoolArray<TStorageNode*> FChildren;
  TStorageNode* FParent = nullptr;
  TArbor* FStorage = nullptr;
  TArborPool* FPool = nullptr;
  bool FTracked = false;
};

// Every node of a document in full-path order (while not in an update); refers only.
//
// Nodes made one by one go to the end, in order among themselves, and are merged with the
// others a batch at a time: inserting each in its place would move the entries behind it, so
// that n new nodes would cost n * n steps. Searches by path look in both parts.
class TNodeTable : public TSortedObjectList<TStorageNode> {
 public:
  TNodeTable() : TSortedObjectList<TStorageNode>(false) {}
  // The node whose full path equals `path` (used as it stands), or nullptr.
  TStorageNode* FindPath(std::string_view path) const;
  // The entry of exactly this node, -1 when it is not registered.
  int IndexOfNode(const TStorageNode* node) const;
  // Paths are worked out once per node rather than once per comparison.
  bool Sort() override;
  void Clear() override;
  // Drops the entries of every node for which `dropped` answers true, in one pass.
  template <class Pred>
  void RemoveIf(Pred dropped) {
    Place();
    std::erase_if(FItems, [&](const Holder& entry) { return dropped(entry.get()); });
  }
  // Adds a node of a sorted table at the end, to be merged with the others later.
  void AddUnplaced(TStorageNode* node);
  // Merges the nodes added at the end with the others.
  void Place();

 protected:
  int Compare(const TStorageNode* node1, const TStorageNode* node2) const override;

 private:
  std::size_t FUnplaced = 0;  // the entries at the end that are not merged yet
};

// One tree document; the document is its own root node. The pool comes first so that it
// outlives every node and value.
class TArbor : private TArborPool, public TStorageNode {
 public:
  TArbor();
  ~TArbor() override;

  TStorageNode* Search(std::string_view path) const;
  bool ExistsNode(std::string_view path) const;
  // The node at the path, creating every missing node on the way (which marks the document
  // changed). A first piece that is not the root name is taken as below the root.
  TStorageNode* NodeBy(std::string_view path);
  OleVariant GetValue(std::string_view path, std::string_view name, const VARIANT& defaultValue);
  void SetValue(std::string_view path, std::string_view name, const VARIANT& value);

  int TotalCount() const { return FNodeTable.Count(); }
  TStorageNode* TotalItems(int index) const { return Table().GetItem(index); }
  const TNodeTable& NodeTable() const { return Table(); }

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

  bool Changed() const { return FChanged; }
  void MarkChanged() { FChanged = true; }
  void FlushChanged() { FChanged = false; }
  WORD Version() const { return FVersion; }
  bool Packed() const { return FPacked; }
  bool DisableNodeChecking = false;
  bool IgnoreTable = false;
  // What a load may build; a document beyond it is refused and this one stays as it was.
  TArborLoadLimits LoadLimits = kArborDefaultLoadLimits;

  // Registers a node made one by one (its place found later).
  void AddToTable(TStorageNode* node);
  void RemoveFromTable(TStorageNode* node);

  // The stream format: version 1 (or 2 with `ext`), packed with zlib level 9 when `zip`. The
  // document is made in memory first, so a failure writes nothing to the stream.
  void SaveToStream(bool ext, TStream& stream, bool zip);
  // Reads one document from the stream's position, leaving the stream after it. The document
  // changes only when the whole document was read; every failure names `message` first.
  void LoadFromStream(const std::string& message, TStream& stream);
  // A file is replaced only once the new one is complete.
  void SaveToFile(const std::string& fileName, bool zip);
  void SaveToFileExt(const std::string& fileName, bool zip);
  void LoadFromFile(const std::string& fileName);
  std::vector<std::uint8_t> SaveToBytes(bool ext, bool zip);
  void LoadFromBytes(const std::vector<std::uint8_t>& bytes);
  OleVariant SaveToVariant(bool zip) { return SaveBytesVariant(false, zip); }
  OleVariant SaveToVariantExt(bool zip) { return SaveBytesVariant(true, zip); }
  // Empty: the root loses its children and keeps its values; otherwise a byte array.
  void LoadFromVariant(const VARIANT& data);

 private:
  friend class TStorageNode;
  friend class TStorageValues;
  friend class TArborReader;
  friend class TArborLoader;
  OleVariant SaveBytesVariant(bool ext, bool zip);
  void SaveFile(const std::string& fileName, bool ext, bool zip);
  // Frees every child of the root, keeping the root's values.
  void ClearChildren();
  // Takes over a tree the reader built: its name, values and children replace the root's.
  void Adopt(TStorageNode& root, std::vector<TStorageNode*> nodesInReadOrder);
  // Drops the node and all below it from the table and the children's indexes.
  void UnregisterSubtree(TStorageNode* node);
  // The table, sorted first when a load left that for later: many loaded documents are never
  // searched by path, and those that are pay for the sort once. `placed`: the nodes made one
  // by one in their places too, which a search by path does not need.
  TNodeTable& Table(bool placed = true) const;

  // The children or the values of a node with many of them by name, made when first asked for,
  // so that a lookup or an addition costs a step however many there are: the first of each
  // name in list order. An index holds the items, found by their names, in the document's pool.
  // A parent's index of children goes when one of its children goes; a node's index of values
  // loses a value that goes, and goes with the node.
  struct TFoldedHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept {
      return static_cast<std::size_t>(FoldedKeyedHash(name));
    }
    template <class T>
    std::size_t operator()(const T* item) const noexcept {
      return (*this)(item->Name());
    }
  };
  struct TFoldedEqual {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      return Same(NameOf(a), NameOf(b));
    }
    static bool Same(std::string_view a, std::string_view b) noexcept;
    static std::string_view NameOf(std::string_view name) noexcept { return name; }
    template <class T>
    static std::string_view NameOf(const T* item) noexcept {
      return item->Name();
    }
  };
  template <class T>
  using TNameIndex = std::unordered_set<T*, TFoldedHash, TFoldedEqual, TArborPoolAllocator<T*>>;
  template <class T>
  using TNameIndexes = std::unordered_map<const TStorageNode*, TNameIndex<T>>;
  template <class T, class Items>
  T* FindIndexed(TNameIndexes<T>& indexes, const TStorageNode& owner, const Items& items,
                 std::string_view name) const;
  template <class T>
  static void AddIndexed(TNameIndexes<T>& indexes, const TStorageNode& owner, T& item) noexcept;
  TStorageNode* IndexedChild(const TStorageNode& parent, std::string_view name) const {
    return FindIndexed(FChildIndexes, parent, parent.Children(), name);
  }
  void ChildAdded(const TStorageNode& parent, TStorageNode& child) noexcept {
    AddIndexed(FChildIndexes, parent, child);
  }
  TStorageValue* IndexedValue(const TStorageNode& node, std::string_view name) const {
    return FindIndexed(FValueIndexes, node, node.Values(), name);
  }
  void ValueAdded(const TStorageNode& node, TStorageValue& value) noexcept {
    AddIndexed(FValueIndexes, node, value);
  }
  void ValueRemoved(const TStorageNode& node, const TStorageValue& value) noexcept;

  mutable TNameIndexes<TStorageNode> FChildIndexes;
  mutable TNameIndexes<TStorageValue> FValueIndexes;
  mutable TNodeTable FNodeTable;
  mutable bool FSortPending = false;
  int FUpdateCount = 0;
  bool FChanged = false;
  WORD FVersion = 0;
  bool FPacked = false;
  std::size_t FSaveSizeHint = 0;  // the node records' size at the last load or save
};

// The whole content of a file; a failure names the file.
std::vector<std::uint8_t> LoadBinaryFile(const std::string& fileName);
