// The tree store's in-memory model: a document (TArbor) that is its own root node, named nodes
// with ordered, named, typed values, and the node table that indexes every node by full path.
// Names and paths compare without regard to the case of ASCII letters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/ssListTypes.h"
#include "common/ssSortTypes.h"
#include "common/ssStreams.h"
#include "platform/com/Variant.h"

class TArbor;
class TStorageNode;
class TStorageValues;

// Memory of one document's nodes and values: blocks of a few fixed sizes handed out from
// large chunks and kept on free lists, so a load of a million values does not go to the
// general heap a million times. Freed with the document; used by one thread at a time.
class TArborPool {
 public:
  TArborPool() = default;
  TArborPool(const TArborPool&) = delete;
  TArborPool& operator=(const TArborPool&) = delete;
  void* Allocate(std::size_t size);
  void Deallocate(void* block, std::size_t size) noexcept;

 private:
  static constexpr std::size_t kGrain = 16;
  static constexpr std::size_t kClasses = 16;  // blocks up to 256 bytes
  struct FreeBlock {
    FreeBlock* Next;
  };
  std::array<FreeBlock*, kClasses> FFree{};
  std::vector<std::unique_ptr<std::byte[]>> FChunks;
  std::byte* FCursor = nullptr;
  std::size_t FLeft = 0;
};

// Nodes and values are allocated from their document's pool (or the heap without one); a
// small header remembers which, so they can be freed by plain deletion.
class TPooledObject {
 public:
  static void* operator new(std::size_t size) { return operator new(size, nullptr); }
  static void* operator new(std::size_t size, TArborPool* pool);
  static void operator delete(void* block, std::size_t size) noexcept;
  static void operator delete(void* block, TArborPool* pool) noexcept;
};

template <class T, class... Args>
std::unique_ptr<T> MakePooled(TArborPool* pool, Args&&... args) {
  return std::unique_ptr<T>(new (pool) T(std::forward<Args>(args)...));
}

// Gives automation objects a way to tell that the model object they refer to is gone: the
// token is created on first request and expires when the object is freed.
class TLifeTracked {
 public:
  std::weak_ptr<void> LifeToken();

 protected:
  TLifeTracked() = default;
  TLifeTracked(const TLifeTracked&) = delete;
  TLifeTracked& operator=(const TLifeTracked&) = delete;
  ~TLifeTracked() = default;

 private:
  std::shared_ptr<void> FToken;
};

// One named value of a node.
class TStorageValue : public TLifeTracked, public TPooledObject {
 public:
  explicit TStorageValue(std::string_view name) : FName(name) {}

  const std::string& Name() const { return FName; }
  const OleVariant& Value() const { return FValue; }
  TStorageValues* Owner() const { return FOwner; }

  // Stores a copy after the type check; marks the document changed.
  void SetValue(const VARIANT& value);
  // Takes the value over without copying; the same check applies.
  void SetValue(OleVariant&& value);
  // Removes the value from its node and frees it.
  void Delete();

 private:
  friend class TStorageValues;
  friend class TArborReader;
  std::string FName;
  OleVariant FValue;
  TStorageValues* FOwner = nullptr;
};

// The values of one node, in insertion order; owns them.
class TStorageValues : public TObjectList<TStorageValue> {
 public:
  explicit TStorageValues(TStorageNode* node) : FNode(node) {}
  TStorageNode* Node() const { return FNode; }

  // A new Empty value; raises the "already exists" message for a taken name.
  TStorageValue* Add(std::string_view name);
  TStorageValue* Find(std::string_view name) const;
  // Takes the value out and marks the document changed; the caller frees it.
  std::unique_ptr<TStorageValue> Remove(int index);
  // Moves every value of `source` to the end of this list.
  void TakeValues(TStorageValues& source);

 private:
  friend class TArborReader;
  // Appends a value whose name the caller has checked.
  TStorageValue* AddChecked(std::string_view name);

  TStorageNode* FNode;
};

// A named node with values and owned children (insertion order).
class TStorageNode : public TLifeTracked, public TPooledObject {
 public:
  // A free node that belongs to `storage` (may be nullptr) and takes its children and values
  // from `pool` (the heap when nullptr); children are made with NewNode.
  TStorageNode(std::string name, TArbor* storage, TArborPool* pool = nullptr);
  virtual ~TStorageNode();

  const std::string& Name() const { return FName; }
  TStorageNode* Parent() const { return FParent; }
  TArbor* Storage() const { return FStorage; }
  TStorageValues& Values() { return FValues; }
  const TStorageValues& Values() const { return FValues; }
  TArborPool* NodePool() const { return FPool; }

  int Count() const { return FChildren.Count(); }
  TStorageNode* GetChild(int index) const { return FChildren.GetItem(index); }
  const TObjectList<TStorageNode>& Children() const { return FChildren; }

  // Full path: the parent's path, a backslash and the name; the root's path is its name.
  virtual std::string GetPath() const;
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
  void SetValue(const std::string& name, const VARIANT& value);

 private:
  friend class TArbor;
  friend class TArborReader;
  void AppendChild(std::unique_ptr<TStorageNode> child);

  std::string FName;
  TStorageValues FValues{this};
  TStorageNode* FParent = nullptr;
  TArbor* FStorage = nullptr;
  TArborPool* FPool = nullptr;
  TObjectList<TStorageNode> FChildren;
};

// Every node of a document in full-path order (while not in an update); refers only.
class TNodeTable : public TSortedObjectList<TStorageNode> {
 public:
  TNodeTable() : TSortedObjectList<TStorageNode>(false) {}
  // The node whose full path equals `path` (used as it stands), or nullptr.
  TStorageNode* FindPath(std::string_view path) const;
  // The entry of exactly this node, -1 when it is not registered.
  int IndexOfNode(const TStorageNode* node) const;
  // Paths are worked out once per node rather than once per comparison.
  bool Sort() override;
  // Drops the entries of every node for which `dropped` answers true, in one pass.
  template <class Pred>
  void RemoveIf(Pred dropped) {
    std::erase_if(FItems, [&](const Holder& entry) { return dropped(entry.get()); });
  }

 protected:
  int Compare(const TStorageNode* node1, const TStorageNode* node2) const override;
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
  void SetValue(std::string_view path, const std::string& name, const VARIANT& value);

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

  void AddToTable(TStorageNode* node);
  void RemoveFromTable(TStorageNode* node);

  // The stream format: version 1 (or 2 with `ext`), packed with zlib level 9 when `zip`. The
  // document is made in memory first, so a failure writes nothing to the stream.
  void SaveToStream(bool ext, TStream& stream, bool zip);
  // Reads one document from the stream's position, leaving the stream after it. The document
  // changes only when the whole document was read; every failure names `message` first.
  void LoadFromStream(const std::string& message, TStream& stream);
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
  friend class TArborReader;
  OleVariant SaveBytesVariant(bool ext, bool zip);
  void SaveFile(const std::string& fileName, bool ext, bool zip);
  // Frees every child of the root, keeping the root's values.
  void ClearChildren();
  // Takes over a tree the reader built: its name, values and children replace the root's.
  void Adopt(TStorageNode& root, std::vector<TStorageNode*> nodesInReadOrder);
  void UnregisterSubtree(TStorageNode* node);
  // The table, sorted first when a load left that for later: many loaded documents are never
  // searched by path, and those that are pay for the sort once.
  TNodeTable& Table() const;

  mutable TNodeTable FNodeTable;
  mutable bool FSortPending = false;
  int FUpdateCount = 0;
  bool FChanged = false;
  WORD FVersion = 0;
  bool FPacked = false;
  std::size_t FSaveSizeHint = 0;  // the node records' size at the last save
};

// The whole content of a file; a failure names the file.
std::vector<std::uint8_t> LoadBinaryFile(const std::string& fileName);
